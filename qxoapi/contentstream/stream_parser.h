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

// Whether parses begun from now on take the plain path: RapidJSON's own scan
// of every object, string and number, without the shortcuts that take the
// writer's compact form whole from the bytes at hand (FASTPATHS.md). Both
// paths give the same values and the same errors at the same positions; the
// switch lets tests and the differential fuzz target hold them to that.
// Process-wide; off at start.
void SetPlainParsing(bool bPlain);
bool PlainParsing();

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
    // How often the parse has read its stream so far.
    uint32_t ReadCount() const { return m_oStream.ReadCount(); }
    SaxHandler& GetHandler() { return m_oHandler; }

private:
    [[noreturn]] void RaiseFailure();

    RJsonStreamWrapper::Input m_oInput;  // with the read block: a parse allocates nothing for it
    RJsonStreamWrapper m_oStream;
    SaxHandler m_oHandler;
    bool m_bParsed;
    QXSTD::CAutoPtr<QXERR::Error> m_pFailure;  // the error of a failed parse
};

}  // namespace QXOAPI
