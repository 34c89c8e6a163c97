// The input stream RapidJSON's reader reads: one current character over a
// ReadBuffer, a count of the characters taken, and the input limit checked
// as each one is taken. RapidJSON calls Peek and Take several times per byte,
// so both stay inline and non-virtual and are a few instructions each;
// refills, zero bytes and the limit are out of line.
//
// A zero byte counts as no character: the Peek after the Take that reached it
// skips it, and a Peek that reads one reports the end of the input at that
// point.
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
// block: Peek is a load and a test, Take a load, a test, a step and a
// comparison of the cursor with the input's stop. A Peek on a zero byte goes
// out of line: no current character, or a zero byte of the input. A Take
// that reaches the stop goes out of line at once, as the one that took the
// character: the stop is the end of the bytes at hand (the buffer keeps a
// zero byte there), or the byte where the input limit falls when that comes
// first (it is hidden behind a zero while the block is scanned, so that the
// scans in place stop there too). So the limit is checked, and the next
// block read, before the reader does anything with the character taken,
// without a load of the byte behind it. The taken count follows from the
// cursor's position.
//
// The wrapper is the cursor and a pointer to its input (the block, the
// count, the limit). RapidJSON's reader copies a stream that allows it into
// a local while it scans a string, a number or white space, so that the
// cursor lives in a register instead of being stored and loaded again around
// every byte it writes; the out-of-line paths therefore take the cursor and
// answer the new one, and never see the wrapper itself.
class RJsonStreamWrapper {
public:
    typedef char Ch;

    static const int32_t BUFFER_SIZE = 4096;
    // Bytes that may be read at once from a zero byte on.
    static const size_t SCAN_ROOM = ReadBuffer::SCAN_ROOM;

    class Input;

    // A cursor at the start of oInput, which the caller keeps while the
    // cursor and its copies are in use: the input holds the read block, and
    // a copy that the reader makes for a token is only the cursor.
    explicit RJsonStreamWrapper(Input& oInput) : m_pCur(nullptr), m_pInput(&oInput) {
        m_pCur = m_pInput->Start();
    }
    // A copy is a second cursor on the same input, as the reader makes one
    // for a token; assigning it back moves the cursor on to where the copy
    // stands.
    RJsonStreamWrapper(const RJsonStreamWrapper& o) : m_pCur(o.m_pCur), m_pInput(o.m_pInput) {}
    RJsonStreamWrapper& operator=(const RJsonStreamWrapper& o) {
        m_pCur = o.m_pCur;
        return *this;
    }

    RAPIDJSON_FORCEINLINE Ch Peek() {
        const Ch c = static_cast<Ch>(*m_pCur);
        if (RAPIDJSON_LIKELY(c != 0)) return c;
        m_pCur = m_pInput->PeekSlow(m_pCur);
        return static_cast<Ch>(*m_pCur);
    }

    RAPIDJSON_FORCEINLINE Ch Take() {
        const Ch c = static_cast<Ch>(*m_pCur);
        if (RAPIDJSON_LIKELY(c != 0)) {
            // The byte after it becomes current.
            if (RAPIDJSON_UNLIKELY(++m_pCur == m_pInput->m_pStop)) m_pCur = m_pInput->AfterTake(m_pCur);
            return c;
        }
        m_pCur = m_pInput->TakeSlow(m_pCur);
        return static_cast<Ch>(*m_pCur);
    }

    // What RapidJSON's SkipWhitespace does over a stream, without making a
    // copy of the wrapper for it: where no white space follows, as in the
    // writer's compact form, a load and a test.
    RAPIDJSON_FORCEINLINE void SkipWhitespace() {
        if (RAPIDJSON_LIKELY(*m_pCur > ' ')) return;
        SkipWhitespaceRun();
    }

    // The characters taken so far, as a 32-bit count.
    size_t Tell() const { return static_cast<uint32_t>(m_pInput->Taken(m_pCur)); }

    uint32_t GetLimit() const { return m_pInput->m_nLimit; }

    // The platform's trace level of the module, as it was when the stream
    // was last read: code outside the parse, which alone could change the
    // level, runs only there. Asking the platform for every parse event
    // would cost more than the event.
    int32_t TraceLevel() const { return m_pInput->m_nTraceLevel; }
    void RefreshTraceLevel() { m_pInput->RefreshTraceLevel(); }
    // How often the stream has been read.
    uint32_t ReadCount() const { return m_pInput->m_nReads; }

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
        m_pInput->m_pNumberText = pText;
    }
    // The text of the number begun: valid until the stream is used again.
    void EndNumber() { m_pInput->EndNumber(m_pCur); }
    void AbandonNumber() { m_pInput->m_pNumberText = nullptr; }
    const char* GetNumberText() const { return m_pInput->m_pNumber; }
    size_t GetNumberLength() const { return m_pInput->m_nNumber; }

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

    // What every cursor on one input shares: the stream, its read block,
    // the count and the limit, and the paths out of line. Each of these
    // takes the cursor and answers where it stands afterwards.
    class Input {
    public:
        Input(QXSTDSTM::SeqReadStream* pReadStream, uint32_t nLimit)
            : m_nLimit(nLimit), m_oBuffer(pReadStream, m_arrBlock, BUFFER_SIZE) {}
        Input(const Input&) = delete;
        Input& operator=(const Input&) = delete;

        // No character is current: the cursor stands on the zero byte
        // before the data, with nothing taken.
        const uint8_t* Start() {
            const uint8_t* const p = m_oBuffer.Next() - 1;
            m_nBias = -Offset(p);
            m_pStop = m_oBuffer.End();
            return p;
        }
        // Every step of the cursor counts one character taken, except where
        // the slow paths correct the bias.
        int64_t Taken(const uint8_t* p) const { return m_nBias + Offset(p); }
        void RefreshTraceLevel() { m_nTraceLevel = QXSTD::GetModuleTraceLevel(MODULE); }
        void EndNumber(const uint8_t* p);

        // A character was taken and the cursor stands on the stop, or on a
        // zero byte that a run of white space reached.
        const uint8_t* AfterTake(const uint8_t* p);
        const uint8_t* PeekSlow(const uint8_t* p);
        const uint8_t* TakeSlow(const uint8_t* p);

        // Where a Take must go out of line: the end of the bytes at hand, or
        // the hidden byte of the limit when it lies before that.
        const uint8_t* m_pStop = nullptr;
        int64_t m_nBias = 0;  // taken count = m_nBias + offset of the cursor
        uint32_t m_nLimit;    // 0: no limit
        int32_t m_nTraceLevel = 0;
        uint32_t m_nReads = 0;
        NumberText* m_pNumberText = nullptr;  // the number being scanned, if one is
        const char* m_pNumber = "";
        size_t m_nNumber = 0;

    private:
        static const char* Src() { return "qxoapi/contentstream/rjson_stream_wrapper"; }

        int64_t Offset(const uint8_t* p) const { return static_cast<int64_t>(p - m_oBuffer.Base()); }
        // Makes the byte after the cursor current, as the buffer hands it
        // out, and answers the cursor on it (on a zero byte when there was
        // none). The count is kept.
        const uint8_t* ReadChar(const uint8_t* p);
        // A slow path is about to move the cursor elsewhere: the characters
        // of a number taken so far go aside; afterwards the number goes on
        // from the cursor.
        void SaveNumberRun(const uint8_t* p) {
            if (m_pNumberText) {
                m_pNumberText->m_strEarlier.append(reinterpret_cast<const char*>(m_pNumberText->m_pRun),
                                                   static_cast<size_t>(p - m_pNumberText->m_pRun));
            }
        }
        void ResumeNumberRun(const uint8_t* p) {
            if (m_pNumberText) m_pNumberText->m_pRun = p;
        }
        // The hidden byte back in place, and a new one hidden where the limit
        // now falls.
        void Unhide() {
            if (m_pHidden) {
                *m_pHidden = m_chHidden;
                m_pHidden = nullptr;
            }
        }
        void Hide(const uint8_t* p);
        void CheckLimit(const uint8_t* p) const {
            if (m_nLimit != 0 && Taken(p) > static_cast<int64_t>(m_nLimit)) TooLong();
        }

        [[noreturn]] void TooLong() const;

        uint8_t* m_pHidden = nullptr;  // where the limit falls in the block, if it does
        uint8_t m_chHidden = 0;
        // The buffer's block lives here, so that a reader costs no allocation
        // of its own for it. It is left unfilled: only what the stream
        // delivers and the zero bytes behind it are ever read.
        uint8_t m_arrBlock[ReadBuffer::BlockBytes(BUFFER_SIZE)];
        ReadBuffer m_oBuffer;
    };

private:
    static bool IsWhitespace(uint8_t c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
    // White space taken in runs over the bytes at hand, as Takes one by one
    // would take it: the Take that would step onto a zero byte goes out of
    // line as that Take would.
    void SkipWhitespaceRun();

    const uint8_t* m_pCur;  // the current character; a zero byte when none is
    Input* m_pInput;
};

__attribute__((noinline)) inline void RJsonStreamWrapper::SkipWhitespaceRun() {
    for (;;) {
        const uint8_t* p = m_pCur;
        if (*p == 0) {
            if (!IsWhitespace(static_cast<uint8_t>(Peek()))) return;
            p = m_pCur;
        }
        if (!IsWhitespace(*p)) return;
        do {
            ++p;
        } while (IsWhitespace(*p));
        m_pCur = p;
        if (*p != 0) return;
        m_pCur = m_pInput->AfterTake(p);
    }
}

inline void RJsonStreamWrapper::Input::EndNumber(const uint8_t* p) {
    NumberText* pText = m_pNumberText;
    m_pNumberText = nullptr;
    if (pText->m_strEarlier.empty()) {
        m_pNumber = reinterpret_cast<const char*>(pText->m_pRun);
        m_nNumber = static_cast<size_t>(p - pText->m_pRun);
    } else {
        pText->m_strEarlier.append(reinterpret_cast<const char*>(pText->m_pRun),
                                   static_cast<size_t>(p - pText->m_pRun));
        m_pNumber = pText->m_strEarlier.data();
        m_nNumber = pText->m_strEarlier.size();
    }
}

__attribute__((noinline)) inline const uint8_t* RJsonStreamWrapper::Input::ReadChar(const uint8_t* p) {
    const int64_t nTaken = Taken(p);
    m_oBuffer.SetNext(p + 1);
    uint8_t c = 0;
    int32_t nReadCount = m_oBuffer.ReadByte(c);
    QXSTD::assertion_check(nReadCount <= 1, "nReadCount <= 1", Src(), __LINE__);
    // A byte handed out stands just before the buffer's next one; with none,
    // a zero byte stands there.
    p = m_oBuffer.Next() - 1;
    m_nBias = nTaken - Offset(p);
    RefreshTraceLevel();
    ++m_nReads;
    return p;
}

__attribute__((noinline)) inline void RJsonStreamWrapper::Input::Hide(const uint8_t* p) {
    m_pStop = m_oBuffer.End();
    if (m_nLimit == 0) return;
    // The position the cursor reaches with the character that takes the count
    // beyond the limit; it lies ahead of the cursor while the count is within
    // the limit.
    const int64_t nStop = static_cast<int64_t>(m_nLimit) + 1 - m_nBias;
    if (nStop > Offset(p) && nStop < Offset(m_oBuffer.End())) {
        m_pHidden = const_cast<uint8_t*>(m_oBuffer.Base()) + nStop;
        m_chHidden = *m_pHidden;
        *m_pHidden = 0;
        m_pStop = m_pHidden;
    }
}

__attribute__((noinline)) inline const uint8_t* RJsonStreamWrapper::Input::AfterTake(const uint8_t* p) {
    SaveNumberRun(p);
    Unhide();
    // The cursor is on a byte of the input unless it passed the bytes at hand.
    if (p == m_oBuffer.End()) {
        --p;
        const int64_t nTaken = Taken(p) + 1;
        p = ReadChar(p);
        m_nBias = nTaken - Offset(p);
    }
    ResumeNumberRun(p);
    CheckLimit(p);
    Hide(p);
    return p;
}

__attribute__((noinline)) inline const uint8_t* RJsonStreamWrapper::Input::PeekSlow(const uint8_t* p) {
    SaveNumberRun(p);
    Unhide();
    if (*p == 0) p = ReadChar(p);
    Hide(p);
    ResumeNumberRun(p);
    return p;
}

__attribute__((noinline)) inline const uint8_t* RJsonStreamWrapper::Input::TakeSlow(const uint8_t* p) {
    // Nothing is current (the hidden byte always lies ahead of the cursor):
    // the character read becomes current, is taken, and stays current.
    SaveNumberRun(p);
    Unhide();
    p = ReadChar(p);
    ResumeNumberRun(p);
    if (*p != 0) {
        ++m_nBias;
        CheckLimit(p);
    }
    Hide(p);
    return p;
}

__attribute__((noinline)) inline void RJsonStreamWrapper::Input::TooLong() const {
    QXERR_throwError(ERR_MODULE, ERR_TOO_LONG, Src(), __LINE__,
                     L"JSON parse error: data length can't be more than %u bytes", m_nLimit);
}

}  // namespace QXOAPI

namespace QXOAPI {

// Found by the reader's unqualified call, in place of its template.
inline void SkipWhitespace(RJsonStreamWrapper& is) { is.SkipWhitespace(); }

}  // namespace QXOAPI

namespace rapidjson {

// The reader may keep a copy of the wrapper, and so its cursor, in registers.
template <>
struct StreamTraits<QXOAPI::RJsonStreamWrapper> {
    enum { copyOptimization = 1 };
};

}  // namespace rapidjson
