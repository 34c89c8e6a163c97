// Output stream of the JSON writer: collects bytes in a fixed block and hands
// full blocks to a platform byte stream. The writer calls Put for every
// separator, so Put stays inline and only the hand-over is out of line;
// numbers, heads and texts go into the block in runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "qxstd/errors.h"
#include "qxstd/streams.h"
#include "std/memory/qxmembuffers.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace QXOAPI {

class WriteBuffer {
public:
    typedef char Ch;
    // The most bytes one short put places: a typed object whole with the
    // longest number in it.
    static const size_t SHORT_RUN = 64;

    // The stream's reference is taken first and held by a smart pointer, so
    // that it is released even when a check below raises.
    WriteBuffer(QXSTDSTM::SeqWriteStream* pWriteStream, int32_t nBufferSize)
        : m_pStream(pWriteStream), m_oBuffer(0), m_pBytes(nullptr), m_pPut(nullptr), m_pEnd(nullptr) {
        QXSTD_Check(m_pStream.get() != nullptr, "pWriteStream", Src(), __LINE__);
        QXSTD_Check(nBufferSize > 0, "nBufferSize", Src(), __LINE__);
        m_oBuffer.Allocate(static_cast<uint32_t>(nBufferSize));
        m_pBytes = m_oBuffer.GetData();
        m_pPut = m_pBytes;
        m_pEnd = m_pBytes + nBufferSize;
    }
    WriteBuffer(const WriteBuffer&) = delete;
    WriteBuffer& operator=(const WriteBuffer&) = delete;

    // One comparison per byte: below the block's end the index is in range
    // and the position stays within the block, which are the checks the
    // full path makes.
    void Put(char c) {
        if (__builtin_expect(m_pPut == m_pEnd, 0)) WriteFull();
        *m_pPut++ = static_cast<uint8_t>(c);
    }

    // Up to SHORT_RUN bytes that fnFormat (char* to the end it wrote) puts
    // down: straight into the block while it has that much room, else into a
    // local area first, so that a full block still goes out when the next
    // byte comes.
    template <class F>
    void PutFormatted(F fnFormat) {
        if (__builtin_expect(m_pEnd - m_pPut >= static_cast<ptrdiff_t>(SHORT_RUN), 1)) {
            m_pPut = reinterpret_cast<uint8_t*>(fnFormat(reinterpret_cast<char*>(m_pPut)));
            return;
        }
        char arrText[SHORT_RUN];
        const char* const pEnd = fnFormat(arrText);
        PutRaw(arrText, static_cast<size_t>(pEnd - arrText));
    }
    // The first n bytes of an area: the area is copied whole in one move.
    template <size_t N>
    void PutPadded(const char (&arrText)[N], size_t n) {
        static_assert(N <= SHORT_RUN, "a short run");
        PutFormatted([&arrText, n](char* pOut) {
            std::memcpy(pOut, arrText, N);
            return pOut + n;
        });
    }

    // A JSON string of n characters, quoted and escaped as RapidJSON's Writer
    // escapes UTF-8 text: the quotation mark, the backslash and the control
    // characters are escaped, every other byte goes out as it is. Runs
    // without an escape are copied a block's room at a time; a full block
    // goes out when the next byte comes, as with Put.
    void PutString(const char* p, size_t n) {
        Put('"');
        PutText(p, n);
        Put('"');
    }
    // The characters of a string without its quotation marks; a string may
    // be put in several parts.
    void PutText(const char* p, size_t n);
    // Wide text of at most n units, escaped as PutText escapes its UTF-8
    // form: puts it up to its first NUL or the first unit that is no
    // well-formed character (a lone surrogate, a value beyond Unicode), and
    // answers the units put. Well-formed text has one UTF-8 form; what the
    // rest becomes is the platform converter's to say.
    size_t PutWideText(const wchar_t* p, size_t n);

    // Bytes as they are; a full block goes out when the next byte comes.
    void PutRaw(const char* p, size_t n) {
        while (n > 0) {
            if (m_pPut == m_pEnd) WriteFull();
            size_t k = static_cast<size_t>(m_pEnd - m_pPut);
            if (k > n) k = n;
            std::memcpy(m_pPut, p, k);
            m_pPut += k;
            p += k;
            n -= k;
        }
    }

    // Hands the waiting bytes to the stream.
    void Flush();

    friend void PutUnsafe(WriteBuffer& o, char c) { o.Put(c); }
    // Blocks go out whole, so nothing is reserved ahead.
    friend void PutReserve(WriteBuffer&, size_t) {}

private:
    static const char* Src() { return "include/std/io/writebuffer"; }
    // The block is full: hand it over whole and start again at 0.
    void WriteFull();

    // 1 for the ASCII characters that go out as they are.
    static const uint8_t PLAIN[128];
#if defined(__SSE2__)
    // Packs eight wide units at p into eight bytes at pOut and answers one
    // bit per unit, lowest first, for those that are not printable ASCII
    // other than the quotation mark and the backslash; their bytes are of
    // no use.
    static unsigned PackEight(const wchar_t* p, uint8_t* pOut);
    // Eight wide units below U+0800, none of them needing an escape, as
    // UTF-8 of one or two bytes each at pOut (room for sixteen), stepping
    // over them; false, and nothing done, for any others. Text that mixes
    // ASCII with Latin, Greek or Cyrillic letters goes this way without a
    // branch per character.
    static bool PutTwoByteEight(const wchar_t*& p, uint8_t*& pOut);
#endif
    // Encodes wide text from p up to pStop straight into pOut, which has
    // room for four bytes a unit (a surrogate pair may end one unit beyond
    // pStop, in four bytes for two units); stops early at a unit that needs
    // an escape, a NUL, or no well-formed character, and answers where.
    static const wchar_t* EncodeRun(const wchar_t* p, const wchar_t* pStop, const wchar_t* pEnd, uint8_t*& pOut);
    // A unit that EncodeCommon does not take: one that needs an escape (NUL
    // included), a surrogate, or a value beyond the BMP.
    static bool IsSpecial(uint32_t c) {
        return c < 0x20 || c == '"' || c == '\\' || c - 0xD800 < 0x800 || c > 0xFFFF;
    }
    // The UTF-8 of a unit that is not special, its length chosen without a
    // branch: three bytes stored, of which its length count.
    static void EncodeCommon(uint32_t c, uint8_t*& pOut) {
        const uint32_t nTwo = 0x80C0u | (c >> 6) | ((c & 0x3F) << 8);
        const uint32_t nThree = 0x8080E0u | (c >> 12) | (((c >> 6) & 0x3F) << 8) | ((c & 0x3F) << 16);
        const uint32_t w = c < 0x80 ? c : (c < 0x800 ? nTwo : nThree);
        pOut[0] = static_cast<uint8_t>(w);
        pOut[1] = static_cast<uint8_t>(w >> 8);
        pOut[2] = static_cast<uint8_t>(w >> 16);
        pOut += 1 + (c >= 0x80) + (c >= 0x800);
    }
    // A special unit beyond ASCII that starts a character beyond the BMP:
    // its four bytes, stepping over it; false, and no step, for any other.
    static bool EncodeSpecial(const wchar_t*& p, const wchar_t* pEnd, uint8_t*& pOut);
    template <class T>
    void PutEscape(T c);
    // A character beyond the BMP at p (a surrogate pair, or one unit where
    // wide text is UTF-32), stepping over it; 0, and no step, for none.
    static uint32_t FourByteCharacter(const wchar_t*& p, const wchar_t* pEnd);

    QXSTD::CAutoPtr<QXSTDSTM::SeqWriteStream> m_pStream;
    MemBuffer m_oBuffer;
    uint8_t* m_pBytes;  // m_oBuffer's data
    uint8_t* m_pPut;    // where the next byte goes: the bytes before it wait
    uint8_t* m_pEnd;    // the block's end
};

inline const uint8_t WriteBuffer::PLAIN[128] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // controls
    1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // '"'
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1,  // '\\'
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

// Out of line on purpose: this runs once per block, Put once per byte.
__attribute__((noinline)) inline void WriteBuffer::WriteFull() {
    const ptrdiff_t nSpaceInBuffer = m_pEnd - m_pPut;
    QXSTD::assertion_check(nSpaceInBuffer >= 0, "nSpaceInBuffer >= 0", Src(), __LINE__);
    m_pStream->Write(static_cast<uint32_t>(m_pEnd - m_pBytes), m_pBytes);
    m_pPut = m_pBytes;
}

__attribute__((noinline)) inline void WriteBuffer::Flush() {
    if (m_pPut == m_pBytes) return;
    m_pStream->Write(static_cast<uint32_t>(m_pPut - m_pBytes), m_pBytes);
    m_pPut = m_pBytes;
}

template <class T>
__attribute__((noinline)) void WriteBuffer::PutEscape(T c) {
    static const char HEX[] = "0123456789ABCDEF";
    const uint32_t u = static_cast<uint32_t>(c);
    Put('\\');
    switch (u) {
        case '"': Put('"'); return;
        case '\\': Put('\\'); return;
        case '\b': Put('b'); return;
        case '\t': Put('t'); return;
        case '\n': Put('n'); return;
        case '\f': Put('f'); return;
        case '\r': Put('r'); return;
        default:
            Put('u');
            Put('0');
            Put('0');
            Put(HEX[u >> 4]);
            Put(HEX[u & 0xF]);
    }
}

inline void WriteBuffer::PutText(const char* p, size_t n) {
    const char* const pEnd = p + n;
    while (p < pEnd) {
        if (m_pPut == m_pEnd) WriteFull();
        // As many characters as the block has room for, up to an escape.
        size_t nRun = static_cast<size_t>(pEnd - p);
        const size_t nRoom = static_cast<size_t>(m_pEnd - m_pPut);
        if (nRun > nRoom) nRun = nRoom;
        uint8_t* pOut = m_pPut;
        size_t i = 0;
        // Eight bytes at a time while none of them is below 0x20, a
        // quotation mark or a backslash.
        for (; i + 8 <= nRun; i += 8) {
            uint64_t w;
            std::memcpy(&w, p + i, 8);
            const uint64_t nOnes = 0x0101010101010101ull, nHigh = 0x8080808080808080ull;
            const uint64_t wQuote = w ^ (nOnes * '"'), wSlash = w ^ (nOnes * '\\');
            // A byte below 0x20, or zero after the xor, sets its high bit
            // in one of these; bytes of 0x80 and above are excluded.
            const uint64_t nHit = ((w - nOnes * 0x20) | (wQuote - nOnes) | (wSlash - nOnes)) & ~w & nHigh;
            if (nHit) break;
            std::memcpy(pOut + i, p + i, 8);
        }
        for (; i < nRun; ++i) {
            const uint8_t c = static_cast<uint8_t>(p[i]);
            if (c < 0x80 && !PLAIN[c]) break;
            pOut[i] = c;
        }
        m_pPut = pOut + i;
        p += i;
        if (i < nRun) PutEscape(*p++);
    }
}

#if defined(__SSE2__)
inline unsigned WriteBuffer::PackEight(const wchar_t* p, uint8_t* pOut) {
    __m128i b;
    unsigned nBad;
    if (sizeof(wchar_t) == 2) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Below 0x20 or above 0x7F as one unsigned comparison: shifted so
        // that the plain range starts at the smallest signed value.
        const __m128i nShifted = _mm_add_epi16(v, _mm_set1_epi16(static_cast<short>(0x8000 - 0x20)));
        const __m128i nBad16 = _mm_or_si128(
            _mm_cmpgt_epi16(nShifted, _mm_set1_epi16(static_cast<short>(0x8000 + 0x5F))),
            _mm_or_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16('"')), _mm_cmpeq_epi16(v, _mm_set1_epi16('\\'))));
        nBad = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(nBad16, nBad16))) & 0xFF;
        b = _mm_packus_epi16(v, v);
    } else {
        const __m128i nShift = _mm_set1_epi32(static_cast<int>(0x80000000u - 0x20));
        const __m128i nLimit = _mm_set1_epi32(static_cast<int>(0x80000000u + 0x5F));
        const __m128i nQuote = _mm_set1_epi32('"'), nSlash = _mm_set1_epi32('\\');
        const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4));
        const __m128i nBad0 = _mm_or_si128(_mm_cmpgt_epi32(_mm_add_epi32(v0, nShift), nLimit),
                                           _mm_or_si128(_mm_cmpeq_epi32(v0, nQuote), _mm_cmpeq_epi32(v0, nSlash)));
        const __m128i nBad1 = _mm_or_si128(_mm_cmpgt_epi32(_mm_add_epi32(v1, nShift), nLimit),
                                           _mm_or_si128(_mm_cmpeq_epi32(v1, nQuote), _mm_cmpeq_epi32(v1, nSlash)));
        const __m128i nBad16 = _mm_packs_epi32(nBad0, nBad1);
        nBad = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(nBad16, nBad16))) & 0xFF;
        const __m128i w = _mm_packs_epi32(v0, v1);
        b = _mm_packus_epi16(w, w);
    }
    _mm_storel_epi64(reinterpret_cast<__m128i*>(pOut), b);
    return nBad;
}

inline bool WriteBuffer::PutTwoByteEight(const wchar_t*& p, uint8_t*& pOut) {
    __m128i w;
    if (sizeof(wchar_t) == 2) {
        w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // From 0x20 to 0x7FF as one comparison, on values shifted so that
        // the range starts at the smallest signed value.
        const __m128i nShifted = _mm_add_epi16(w, _mm_set1_epi16(static_cast<short>(0x8000 - 0x20)));
        const __m128i nBad = _mm_or_si128(
            _mm_cmpgt_epi16(nShifted, _mm_set1_epi16(static_cast<short>(0x8000 + 0x7DF))),
            _mm_or_si128(_mm_cmpeq_epi16(w, _mm_set1_epi16('"')), _mm_cmpeq_epi16(w, _mm_set1_epi16('\\'))));
        if (_mm_movemask_epi8(nBad)) return false;
    } else {
        const __m128i nShift = _mm_set1_epi32(static_cast<int>(0x80000000u - 0x20));
        const __m128i nLimit = _mm_set1_epi32(static_cast<int>(0x80000000u + 0x7DF));
        const __m128i nQuote = _mm_set1_epi32('"'), nSlash = _mm_set1_epi32('\\');
        const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4));
        const __m128i nBad = _mm_or_si128(
            _mm_or_si128(_mm_cmpgt_epi32(_mm_add_epi32(v0, nShift), nLimit),
                         _mm_or_si128(_mm_cmpeq_epi32(v0, nQuote), _mm_cmpeq_epi32(v0, nSlash))),
            _mm_or_si128(_mm_cmpgt_epi32(_mm_add_epi32(v1, nShift), nLimit),
                         _mm_or_si128(_mm_cmpeq_epi32(v1, nQuote), _mm_cmpeq_epi32(v1, nSlash))));
        if (_mm_movemask_epi8(nBad)) return false;
        w = _mm_packs_epi32(v0, v1);
    }
    // Each unit's bytes in its 16-bit lane, the first one low: the unit
    // itself, or its lead byte and its continuation byte.
    const __m128i nTwo = _mm_cmpgt_epi16(w, _mm_set1_epi16(0x7F));
    const __m128i nLead = _mm_or_si128(_mm_srli_epi16(w, 6), _mm_set1_epi16(0xC0));
    const __m128i nTrail = _mm_slli_epi16(_mm_or_si128(_mm_and_si128(w, _mm_set1_epi16(0x3F)), _mm_set1_epi16(0x80)), 8);
    const __m128i nLanes = _mm_or_si128(_mm_and_si128(nTwo, _mm_or_si128(nLead, nTrail)), _mm_andnot_si128(nTwo, w));
    alignas(16) uint16_t arrLanes[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(arrLanes), nLanes);
    // Two mask bits a lane, set for the units of two bytes.
    const unsigned nTwoBits = static_cast<unsigned>(_mm_movemask_epi8(nTwo));
    for (int k = 0; k < 8; ++k) {
        std::memcpy(pOut, &arrLanes[k], 2);
        pOut += 1 + ((nTwoBits >> (2 * k)) & 1);
    }
    p += 8;
    return true;
}

#endif

inline bool WriteBuffer::EncodeSpecial(const wchar_t*& p, const wchar_t* pEnd, uint8_t*& pOut) {
    if (static_cast<uint32_t>(*p) < 0x80) return false;
    const uint32_t cp = FourByteCharacter(p, pEnd);
    if (!cp) return false;
    pOut[0] = static_cast<uint8_t>(0xF0 | (cp >> 18));
    pOut[1] = static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F));
    pOut[2] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
    pOut[3] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
    pOut += 4;
    return true;
}

inline const wchar_t* WriteBuffer::EncodeRun(const wchar_t* p, const wchar_t* pStop, const wchar_t* pEnd,
                                             uint8_t*& pOut) {
#if defined(__SSE2__)
    // Once eight units held letters of two bytes, the next eight are tried
    // the same way first: such text mixes them with ASCII at random, which
    // would defeat the branch between plain ASCII and the rest.
    bool bTwoBytes = false;
#endif
    while (p < pStop) {
#if defined(__SSE2__)
        if (pStop - p >= 8) {
            if (bTwoBytes && PutTwoByteEight(p, pOut)) continue;
            // Eight units at a time while they are plain ASCII; otherwise the
            // ones before the first other unit count.
            const unsigned nBad = PackEight(p, pOut);
            if (nBad == 0) {
                p += 8;
                pOut += 8;
                // A rest shorter than eight: the last eight units, the first
                // of them plain ones already put and put the same again.
                const ptrdiff_t nRest = pStop - p;
                if (nRest > 0 && nRest < 8 && PackEight(p + nRest - 8, pOut + nRest - 8) == 0) {
                    p = pStop;
                    pOut += nRest;
                }
                continue;
            }
            bTwoBytes = PutTwoByteEight(p, pOut);
            if (bTwoBytes) continue;
            const unsigned nPlain = static_cast<unsigned>(__builtin_ctz(nBad));
            p += nPlain;
            pOut += nPlain;
        }
#endif
        const uint32_t c = static_cast<uint32_t>(*p);
        if (c < 0x80) {
            if (!PLAIN[c]) break;
            *pOut++ = static_cast<uint8_t>(c);
            ++p;
            continue;
        }
        // Characters beyond ASCII mostly come in runs.
        do {
            if (IsSpecial(static_cast<uint32_t>(*p))) {
                if (!EncodeSpecial(p, pEnd, pOut)) return p;
            } else {
                EncodeCommon(static_cast<uint32_t>(*p), pOut);
                ++p;
            }
        } while (p < pStop && static_cast<uint32_t>(*p) >= 0x80);
    }
    return p;
}

inline size_t WriteBuffer::PutWideText(const wchar_t* p, size_t n) {
    const wchar_t* const pStart = p;
    const wchar_t* const pEnd = p + n;
    while (p < pEnd) {
        // As many units as surely fit the block's room are encoded straight
        // into it; the last few bytes of a block go byte by byte, so that a
        // full block goes out when the next byte comes.
        uint8_t* pOut = m_pPut;
        size_t nFit = static_cast<size_t>(m_pEnd - pOut) / 4;
        if (nFit > static_cast<size_t>(pEnd - p)) nFit = static_cast<size_t>(pEnd - p);
        const wchar_t* const pStop = p + nFit;
        p = EncodeRun(p, pStop, pEnd, pOut);
        m_pPut = pOut;
        if (p >= pStop && nFit > 0) continue;
        // One unit the slow way: an escape, a character across the block's
        // end, a NUL or the end of the well-formed text.
        const uint32_t c = static_cast<uint32_t>(*p);
        if (c == 0) break;
        if (c < 0x80) {
            if (PLAIN[c])
                Put(static_cast<char>(c));
            else
                PutEscape(c);
            ++p;
            continue;
        }
        uint8_t arrBytes[4];
        uint8_t* pBytes = arrBytes;
        if (!IsSpecial(c)) {
            EncodeCommon(c, pBytes);
            ++p;
        } else if (!EncodeSpecial(p, pEnd, pBytes)) {
            break;
        }
        for (const uint8_t* q = arrBytes; q < pBytes; ++q) Put(static_cast<char>(*q));
    }
    return static_cast<size_t>(p - pStart);
}

inline uint32_t WriteBuffer::FourByteCharacter(const wchar_t*& p, const wchar_t* pEnd) {
    const uint32_t c = static_cast<uint32_t>(*p);
    if (sizeof(wchar_t) == 2) {
        // A high surrogate with its low one.
        const uint32_t c2 = p + 1 < pEnd ? static_cast<uint32_t>(p[1]) : 0;
        if (c < 0xD800 || c > 0xDBFF || c2 < 0xDC00 || c2 > 0xDFFF) return 0;
        p += 2;
        return 0x10000 + ((c - 0xD800) << 10) + (c2 - 0xDC00);
    }
    if (c < 0x10000 || c > 0x10FFFF) return 0;
    ++p;
    return c;
}

}  // namespace QXOAPI
