// The input stream RapidJSON's reader reads: one current character over a
// ReadBuffer, a count of the characters taken, and the input limit checked
// as each one is taken. RapidJSON calls Peek and Take several times per byte,
// so both stay inline and non-virtual and test one byte each; refills, zero
// bytes and the limit are out of line.
//
// A zero byte counts as no character: Take reads one ahead and skips it, and
// a Peek that reads one reports the end of the input at that point.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "qxoapi/contentstream/rapidjson.h"
#include "qxoapi/objmodel.h"
#include "qxstd/errors.h"
#include "qxstd/streams.h"
#include "qxstd/trace.h"
#include "std/err/qxerrors.h"
#include "std/io/readbuffer.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace QXOAPI {

// The current character is the byte under a cursor into the ReadBuffer's
// block: Peek is a load and a test, Take a load, a test, a step and a test of
// the byte read ahead. Everything else is a zero byte under the cursor and
// goes out of line: no current character, a zero byte of the input, the end
// of the bytes at hand (the buffer keeps a zero byte there), and the input
// limit (the byte where it falls is hidden behind a zero while the block is
// scanned). The taken count follows from the cursor's position.
class RJsonStreamWrapper {
public:
    typedef char Ch;

    static const int32_t BUFFER_SIZE = 4096;
    // Bytes that may be read at once from a zero byte on.
    static const size_t SCAN_ROOM = ReadBuffer::SCAN_ROOM;

    RJsonStreamWrapper(QXSTDSTM::SeqReadStream* pReadStream, uint32_t nLimit)
        : m_nLimit(nLimit), m_oBuffer(pReadStream, BUFFER_SIZE) {
        // No character is current: the cursor stands on the zero byte before
        // the data, with nothing taken.
        m_pCur = m_oBuffer.Next() - 1;
        m_nBias = -Offset(m_pCur);
    }
    RJsonStreamWrapper(const RJsonStreamWrapper&) = delete;
    RJsonStreamWrapper& operator=(const RJsonStreamWrapper&) = delete;

    Ch Peek() {
        Ch c = static_cast<Ch>(*m_pCur);
        if (RAPIDJSON_LIKELY(c != 0)) return c;
        return PeekSlow();
    }

    Ch Take() {
        Ch c = static_cast<Ch>(*m_pCur);
        if (RAPIDJSON_LIKELY(c != 0)) {
            // The byte after it becomes current.
            if (RAPIDJSON_UNLIKELY(*++m_pCur == 0)) AfterTake();
            return c;
        }
        return TakeSlow();
    }

    // The characters taken so far, as a 32-bit count.
    size_t Tell() const { return static_cast<uint32_t>(Taken()); }

    uint32_t GetLimit() const { return m_nLimit; }

    // The platform's trace level of the module, as it was when the stream
    // was last read: code outside the parse, which alone could change the
    // level, runs only there. Asking the platform for every parse event
    // would cost more than the event.
    int32_t TraceLevel() const { return m_nTraceLevel; }
    void RefreshTraceLevel() { m_nTraceLevel = QXSTD::GetModuleTraceLevel(MODULE); }
    // How often the stream has been read.
    uint32_t ReadCount() const { return m_nReads; }

    // The bytes at hand from the current character on, to be scanned in
    // place: a zero byte ends them (the end of the block, the hidden byte of
    // the limit, a zero byte of the input), and a whole word may be read
    // beyond it.
    const char* Cursor() const { return reinterpret_cast<const char*>(m_pCur); }
    // Takes n characters at once, as n Takes would: the n bytes from the
    // cursor and the one behind them are within the bytes at hand.
    void TakeRun(size_t n) { m_pCur += n; }

    // The text of a number, kept while the parser scans it (see
    // stream_parser): the characters it takes are read in place, and only
    // where the scan leaves the bytes at hand (a zero byte, the end of a
    // block) are those taken so far copied aside.
    struct NumberText {
        const uint8_t* m_pRun;     // where the characters taken in place begin
        std::string m_strEarlier;  // those taken before the scan left the bytes at hand
    };
    void BeginNumber(NumberText* pText) {
        pText->m_pRun = m_pCur;
        m_pNumberText = pText;
    }
    // The text of the number begun: valid until the stream is used again.
    void EndNumber() {
        NumberText* pText = m_pNumberText;
        m_pNumberText = nullptr;
        if (pText->m_strEarlier.empty()) {
            m_pNumber = reinterpret_cast<const char*>(pText->m_pRun);
            m_nNumber = static_cast<size_t>(m_pCur - pText->m_pRun);
        } else {
            pText->m_strEarlier.append(reinterpret_cast<const char*>(pText->m_pRun),
                                       static_cast<size_t>(m_pCur - pText->m_pRun));
            m_pNumber = pText->m_strEarlier.data();
            m_nNumber = pText->m_strEarlier.size();
        }
    }
    void AbandonNumber() { m_pNumberText = nullptr; }
    const char* GetNumberText() const { return m_pNumber; }
    size_t GetNumberLength() const { return m_nNumber; }

    // A string that the reader would copy byte by byte, taken whole: with the
    // cursor on its opening quote, a string with no escape, no byte below
    // 0x20 and no zero byte, whose closing quote lies within the bytes at
    // hand with another byte behind it there. Its text (between the quotes)
    // stays in place until the stream is used again. Any other string is
    // left untaken (false), for the reader to scan as it always does. The
    // hidden byte of the limit and the end of the bytes at hand are zero
    // bytes, so taking the string whole can never pass either.
    bool TakePlainString(const char*& pText, size_t& nLength) {
        const uint8_t* const pBegin = m_pCur + 1;
        const uint8_t* const p = FindStringStop(pBegin);
        if (*p != '"' || p[1] == 0) return false;
        pText = reinterpret_cast<const char*>(pBegin);
        nLength = static_cast<size_t>(p - pBegin);
        m_pCur = p + 1;
        return true;
    }

    // The first quote, backslash or byte below 0x20 from p on; the zero byte
    // behind the bytes at hand ends the search, and the buffer has room to
    // read a whole word beyond it.
    static const uint8_t* FindStringStop(const uint8_t* p) {
#if defined(__SSE2__)
        const __m128i vQuote = _mm_set1_epi8('"');
        const __m128i vBackslash = _mm_set1_epi8('\\');
        const __m128i vControl = _mm_set1_epi8(0x1F);
        for (;; p += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i vStop =
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, vQuote), _mm_cmpeq_epi8(v, vBackslash)),
                             _mm_cmpeq_epi8(_mm_max_epu8(v, vControl), vControl));
            const unsigned nMask = static_cast<unsigned>(_mm_movemask_epi8(vStop));
            if (nMask != 0) return p + __builtin_ctz(nMask);
        }
#else
        // Eight bytes at a time: a borrow can only mark bytes above a byte
        // that is really marked, so the lowest mark is exact.
        const uint64_t nOnes = 0x0101010101010101ull, nHighs = 0x8080808080808080ull;
        for (;; p += 8) {
            uint64_t w;
            std::memcpy(&w, p, sizeof w);
            const uint64_t wQuote = w ^ (nOnes * '"'), wBackslash = w ^ (nOnes * '\\');
            const uint64_t nStop = ((w - nOnes * 0x20) & ~w) | ((wQuote - nOnes) & ~wQuote) |
                                   ((wBackslash - nOnes) & ~wBackslash);
            if ((nStop & nHighs) != 0) return p + (__builtin_ctzll(nStop & nHighs) >> 3);
        }
#endif
    }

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

    int64_t Offset(const uint8_t* p) const { return static_cast<int64_t>(p - m_oBuffer.Base()); }
    // Every step of the cursor counts one character taken, except where the
    // slow paths correct the bias.
    int64_t Taken() const { return m_nBias + Offset(m_pCur); }

    // The cursor stands on a zero byte after a character was taken.
    void AfterTake();
    Ch PeekSlow();
    Ch TakeSlow();

    // Makes the byte after the cursor current, as the buffer hands it out,
    // and answers it (0 when there was none). The count is kept.
    uint8_t ReadChar();
    // A slow path is about to move the cursor elsewhere: the characters of
    // a number taken so far go aside; afterwards the number goes on from
    // the cursor.
    void SaveNumberRun() {
        if (m_pNumberText) {
            m_pNumberText->m_strEarlier.append(reinterpret_cast<const char*>(m_pNumberText->m_pRun),
                                               static_cast<size_t>(m_pCur - m_pNumberText->m_pRun));
        }
    }
    void ResumeNumberRun() {
        if (m_pNumberText) m_pNumberText->m_pRun = m_pCur;
    }
    // The hidden byte back in place, and a new one hidden where the limit
    // now falls.
    void Unhide() {
        if (m_pHidden) {
            *m_pHidden = m_chHidden;
            m_pHidden = nullptr;
        }
    }
    void Hide();
    void CheckLimit() const {
        if (m_nLimit != 0 && Taken() > static_cast<int64_t>(m_nLimit)) TooLong();
    }

    [[noreturn]] void TooLong() const;

    const uint8_t* m_pCur;  // the current character; a zero byte when none is
    int64_t m_nBias;        // taken count = m_nBias + offset of m_pCur
    uint32_t m_nLimit;      // 0: no limit
    int32_t m_nTraceLevel = 0;
    uint32_t m_nReads = 0;
    uint8_t* m_pHidden = nullptr;  // where the limit falls in the block, if it does
    uint8_t m_chHidden = 0;
    NumberText* m_pNumberText = nullptr;  // the number being scanned, if one is
    const char* m_pNumber = "";
    size_t m_nNumber = 0;
    ReadBuffer m_oBuffer;
};

__attribute__((noinline)) inline uint8_t RJsonStreamWrapper::ReadChar() {
    const int64_t nTaken = Taken();
    m_oBuffer.SetNext(m_pCur + 1);
    uint8_t c = 0;
    int32_t nReadCount = m_oBuffer.ReadByte(c);
    QXSTD::assertion_check(nReadCount <= 1, "nReadCount <= 1", Src(), __LINE__);
    // A byte handed out stands just before the buffer's next one; with none,
    // a zero byte stands there.
    m_pCur = m_oBuffer.Next() - 1;
    if (nReadCount <= 0) c = 0;
    m_nBias = nTaken - Offset(m_pCur);
    RefreshTraceLevel();
    ++m_nReads;
    return c;
}

__attribute__((noinline)) inline void RJsonStreamWrapper::Hide() {
    if (m_nLimit == 0) return;
    // The position the cursor reaches with the character that takes the count
    // beyond the limit; it lies ahead of the cursor while the count is within
    // the limit.
    const int64_t nStop = static_cast<int64_t>(m_nLimit) + 1 - m_nBias;
    if (nStop > Offset(m_pCur) && nStop < Offset(m_oBuffer.End())) {
        m_pHidden = const_cast<uint8_t*>(m_oBuffer.Base()) + nStop;
        m_chHidden = *m_pHidden;
        *m_pHidden = 0;
    }
}

__attribute__((noinline)) inline void RJsonStreamWrapper::AfterTake() {
    SaveNumberRun();
    Unhide();
    // The byte read ahead is real unless the cursor passed the bytes at hand.
    if (m_pCur == m_oBuffer.End()) {
        --m_pCur;
        const int64_t nTaken = Taken() + 1;
        ReadChar();
        m_nBias = nTaken - Offset(m_pCur);
    }
    ResumeNumberRun();
    CheckLimit();
    Hide();
}

__attribute__((noinline)) inline RJsonStreamWrapper::Ch RJsonStreamWrapper::PeekSlow() {
    SaveNumberRun();
    Unhide();
    if (*m_pCur == 0) ReadChar();
    Hide();
    ResumeNumberRun();
    return static_cast<Ch>(*m_pCur);
}

__attribute__((noinline)) inline RJsonStreamWrapper::Ch RJsonStreamWrapper::TakeSlow() {
    // Nothing is current (the hidden byte always lies ahead of the cursor):
    // the character read becomes current, is taken, and stays current.
    SaveNumberRun();
    Unhide();
    Ch c = static_cast<Ch>(ReadChar());
    ResumeNumberRun();
    if (c != 0) {
        ++m_nBias;
        CheckLimit();
    }
    Hide();
    return c;
}

__attribute__((noinline)) inline void RJsonStreamWrapper::TooLong() const {
    QXERR_throwError(ERR_MODULE, ERR_TOO_LONG, Src(), __LINE__,
                     L"JSON parse error: data length can't be more than %u bytes", m_nLimit);
}

}  // namespace QXOAPI
