// One document read from a byte stream: the input stream RapidJSON reads,
// the builder its events go to, and whether the whole document has been
// parsed. The document is parsed once, on the first demand.
#pragma once

#include <cstdint>

#include "qxoapi/contentstream/rjson_stream_wrapper.h"
#include "qxoapi/contentstream/sax_handler.h"
#include "qxstd/base.h"
#include "qxstd/errors.h"
#include "qxstd/streams.h"

namespace QXOAPI {

// A number of the JSON text, classified as RapidJSON classifies numbers, with
// reals converted exactly (the nearest double). The text must be one that
// RapidJSON's number syntax accepted.
struct JsonNumber {
    enum Kind { INT, UINT, INT64, DOUBLE, TOO_BIG };
    Kind m_eKind;
    int32_t m_nInt;           // INT
    uint32_t m_nUint;         // UINT
    QXSTD::int64 m_nInt64;    // INT64; an unsigned value above 2^63 - 1 as its 64 bits
    double m_dValue;          // DOUBLE
};
JsonNumber ReadJsonNumber(const char* szText, size_t nLength);

class StreamParser {
public:
    // Takes the process-wide input limit as it stands now.
    explicit StreamParser(QXSTDSTM::SeqReadStream* pReadStream);
    StreamParser(const StreamParser&) = delete;
    StreamParser& operator=(const StreamParser&) = delete;

    // Parses the whole document unless that was done. A parse that failed is
    // final: every later call raises the same error again and reads nothing.
    void Parse();

    bool IsParsed() const { return m_bParsed; }
    // The trace level the parse events go by.
    int32_t TraceLevel() const { return m_oStream.TraceLevel(); }
    SaxHandler& GetHandler() { return m_oHandler; }

private:
    [[noreturn]] void RaiseFailure();

    RJsonStreamWrapper m_oStream;
    SaxHandler m_oHandler;
    bool m_bParsed;
    QXSTD::CAutoPtr<QXERR::Error> m_pFailure;  // the error of a failed parse
};

}  // namespace QXOAPI
