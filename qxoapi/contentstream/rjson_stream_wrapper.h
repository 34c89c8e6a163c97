// The input stream RapidJSON's reader reads: one current character over a
// ReadBuffer, a count of the characters taken, and the input limit checked
// as each one is taken. RapidJSON calls Peek and Take several times per byte,
// so both stay inline and non-virtual; only refills and the limit error are
// out of line.
//
// A zero byte counts as no character: Take reads one ahead and skips it, and
// a Peek that reads one reports the end of the input at that point.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qxoapi/contentstream/rapidjson.h"
#include "qxoapi/errors.h"
#include "qxstd/errors.h"
#include "qxstd/streams.h"
#include "std/io/readbuffer.h"

namespace QXOAPI {

class RJsonStreamWrapper {
public:
    typedef char Ch;

    static const int32_t BUFFER_SIZE = 4096;

    RJsonStreamWrapper(QXSTDSTM::SeqReadStream* pReadStream, uint32_t nLimit)
        : m_chCurrent(0),
          m_nTaken(0),
          m_nLimit(nLimit),
          m_nMaxTaken(nLimit != 0 ? nLimit : UINT32_MAX),
          m_oBuffer(pReadStream, BUFFER_SIZE) {}
    RJsonStreamWrapper(const RJsonStreamWrapper&) = delete;
    RJsonStreamWrapper& operator=(const RJsonStreamWrapper&) = delete;

    Ch Peek() {
        if (m_chCurrent == 0) m_chCurrent = ReadChar();
        return m_chCurrent;
    }

    Ch Take() {
        Ch c = m_chCurrent;
        m_chCurrent = ReadChar();
        if (c == 0) c = m_chCurrent;
        if (c != 0 && ++m_nTaken > m_nMaxTaken) TooLong();
        return c;
    }

    size_t Tell() const { return m_nTaken; }

    uint32_t GetLimit() const { return m_nLimit; }

    // Only RapidJSON's in-situ parsing writes to its input; it is never used
    // here, but the reader's code refers to these.
    Ch* PutBegin() {
        RAPIDJSON_ASSERT(false);
        return nullptr;
    }
    void Put(Ch) { RAPIDJSON_ASSERT(false); }
    void Flush() { RAPIDJSON_ASSERT(false); }
    size_t PutEnd(Ch*) {
        RAPIDJSON_ASSERT(false);
        return 0;
    }

private:
    static const char* Src() { return "qxoapi/contentstream/rjson_stream_wrapper"; }

    Ch ReadChar() {
        uint8_t c = 0;
        int32_t nReadCount = m_oBuffer.ReadByte(c);
        QXSTD::assertion_check(nReadCount <= 1, "nReadCount <= 1", Src(), __LINE__);
        return nReadCount > 0 ? static_cast<Ch>(c) : 0;
    }

    [[noreturn]] void TooLong() const;

    Ch m_chCurrent;     // 0: no character is current
    uint32_t m_nTaken;  // characters taken so far
    uint32_t m_nLimit;  // 0: no limit
    uint32_t m_nMaxTaken;  // the limit, or no count at all when there is none
    ReadBuffer m_oBuffer;
};

__attribute__((noinline)) inline void RJsonStreamWrapper::TooLong() const {
    QXERR_throwError(ERR_MODULE, ERR_TOO_LONG, Src(), __LINE__,
                     L"JSON parse error: data length can't be more than %u bytes", m_nLimit);
}

}  // namespace QXOAPI
