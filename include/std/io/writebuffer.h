// Output stream of the JSON writer: collects bytes in a fixed block and hands
// full blocks to a platform byte stream. The writer calls Put for every byte,
// so Put stays inline and only the hand-over is out of line.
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

    // A JSON string of n characters, quoted and escaped as RapidJSON's Writer
    // escapes UTF-8 text: the quotation mark, the backslash and the control
    // characters are escaped, every other byte goes out as it is. Wide text
    // must be ASCII here. Runs without an escape are copied a block's room at
    // a time; a full block goes out when the next byte comes, as with Put.
    template <class T>
    void PutString(const T* p, size_t n) {
        Put('"');
        PutText(p, n);
        Put('"');
    }
    // The characters of a string without its quotation marks; a string may
    // be put in several parts.
    template <class T>
    void PutText(const T* p, size_t n);
    // Wide text of n units, none of them NUL, as UTF-8: puts it up to the
    // first unit that is no well-formed character (a lone surrogate, a
    // value beyond Unicode), and answers the units put. Well-formed text has
    // one UTF-8 form; what the rest becomes is the platform converter's to
    // say.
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

    static bool NeedsEscape(uint32_t c) { return c < 0x20 || c == '"' || c == '\\'; }
    // 1 for the ASCII characters that go out as they are.
    static const uint8_t PLAIN[128];
#if defined(__SSE2__)
    // Eight wide characters that are all printable ASCII other than the
    // quotation mark and the backslash go out as eight bytes; false, and
    // nothing written, otherwise.
    static bool PutEightAscii(const wchar_t* p, uint8_t* pOut);
#endif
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

template <class T>
inline void WriteBuffer::PutText(const T* p, size_t n) {
    const T* const pEnd = p + n;
    while (p < pEnd) {
        if (m_pPut == m_pEnd) WriteFull();
        // As many characters as the block has room for, up to an escape.
        size_t nRun = static_cast<size_t>(pEnd - p);
        const size_t nRoom = static_cast<size_t>(m_pEnd - m_pPut);
        if (nRun > nRoom) nRun = nRoom;
        uint8_t* pOut = m_pPut;
        size_t i = 0;
        if (sizeof(T) == 1) {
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
        }
        for (; i < nRun; ++i) {
            const uint32_t c = static_cast<uint32_t>(p[i]);
            if (NeedsEscape(c)) break;
            pOut[i] = static_cast<uint8_t>(c);
        }
        m_pPut = pOut + i;
        p += i;
        if (i < nRun) PutEscape(*p++);
    }
}

#if defined(__SSE2__)
inline bool WriteBuffer::PutEightAscii(const wchar_t* p, uint8_t* pOut) {
    __m128i b;
    if (sizeof(wchar_t) == 2) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i nBad = _mm_or_si128(
            _mm_or_si128(_mm_cmplt_epi16(v, _mm_set1_epi16(0x20)), _mm_cmpgt_epi16(v, _mm_set1_epi16(0x7F))),
            _mm_or_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16('"')), _mm_cmpeq_epi16(v, _mm_set1_epi16('\\'))));
        if (_mm_movemask_epi8(nBad)) return false;
        b = _mm_packus_epi16(v, v);
    } else {
        const __m128i nLow = _mm_set1_epi32(0x20), nHigh = _mm_set1_epi32(0x7F);
        const __m128i nQuote = _mm_set1_epi32('"'), nSlash = _mm_set1_epi32('\\');
        const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i nBad0 = _mm_or_si128(_mm_or_si128(_mm_cmplt_epi32(v0, nLow), _mm_cmpgt_epi32(v0, nHigh)),
                                           _mm_or_si128(_mm_cmpeq_epi32(v0, nQuote), _mm_cmpeq_epi32(v0, nSlash)));
        if (_mm_movemask_epi8(nBad0)) return false;
        const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4));
        const __m128i nBad1 = _mm_or_si128(_mm_or_si128(_mm_cmplt_epi32(v1, nLow), _mm_cmpgt_epi32(v1, nHigh)),
                                           _mm_or_si128(_mm_cmpeq_epi32(v1, nQuote), _mm_cmpeq_epi32(v1, nSlash)));
        if (_mm_movemask_epi8(nBad1)) return false;
        const __m128i w = _mm_packs_epi32(v0, v1);
        b = _mm_packus_epi16(w, w);
    }
    _mm_storel_epi64(reinterpret_cast<__m128i*>(pOut), b);
    return true;
}
#endif

inline size_t WriteBuffer::PutWideText(const wchar_t* p, size_t n) {
    const wchar_t* const pStart = p;
    const wchar_t* const pEnd = p + n;
    while (p < pEnd) {
        // As many characters as surely fit the block's room, four bytes
        // each at most, are encoded straight into it; the last few bytes of
        // a block go byte by byte, so that a full block goes out when the
        // next byte comes.
        uint8_t* pOut = m_pPut;
        size_t nFit = static_cast<size_t>(m_pEnd - pOut) / 4;
        if (nFit > static_cast<size_t>(pEnd - p)) nFit = static_cast<size_t>(pEnd - p);
        const wchar_t* const pStop = p + nFit;
#if defined(__SSE2__)
        unsigned nAscii = 0;  // plain ASCII in a row: from 16 on, eight at a time is tried
#endif
        while (p < pStop) {
            const uint32_t c = static_cast<uint32_t>(*p);
            if (c < 0x80) {
                if (PLAIN[c] == 0) break;  // an escape
                *pOut++ = static_cast<uint8_t>(c);
                ++p;
#if defined(__SSE2__)
                if (++nAscii >= 16) {
                    while (pStop - p >= 8 && PutEightAscii(p, pOut)) {
                        p += 8;
                        pOut += 8;
                    }
                    nAscii = 0;
                }
#endif
                continue;
            }
#if defined(__SSE2__)
            nAscii = 0;
#endif
            if (c < 0x800) {
                pOut[0] = static_cast<uint8_t>(0xC0 | (c >> 6));
                pOut[1] = static_cast<uint8_t>(0x80 | (c & 0x3F));
                pOut += 2;
                ++p;
            } else if (c < 0xD800 || (c >= 0xE000 && c <= 0xFFFF)) {
                pOut[0] = static_cast<uint8_t>(0xE0 | (c >> 12));
                pOut[1] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
                pOut[2] = static_cast<uint8_t>(0x80 | (c & 0x3F));
                pOut += 3;
                ++p;
            } else {
                // A surrogate pair may end beyond pStop: it fits all the same,
                // in four bytes for two units.
                const uint32_t cp = FourByteCharacter(p, pEnd);
                if (!cp) break;  // no well-formed character
                pOut[0] = static_cast<uint8_t>(0xF0 | (cp >> 18));
                pOut[1] = static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F));
                pOut[2] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
                pOut[3] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
                pOut += 4;
            }
        }
        m_pPut = pOut;
        if (p == pEnd) break;
        if (p == pStop && nFit > 0) continue;
        // One character the slow way: an escape, a character across the
        // block's end, or the end of the well-formed text.
        const uint32_t c = static_cast<uint32_t>(*p);
        uint8_t arrBytes[4];
        size_t nBytes;
        if (c < 0x80) {
            if (PLAIN[c] == 0) {
                PutEscape(*p++);
                continue;
            }
            arrBytes[0] = static_cast<uint8_t>(c);
            nBytes = 1;
            ++p;
        } else if (c < 0x800) {
            arrBytes[0] = static_cast<uint8_t>(0xC0 | (c >> 6));
            arrBytes[1] = static_cast<uint8_t>(0x80 | (c & 0x3F));
            nBytes = 2;
            ++p;
        } else if (c < 0xD800 || (c >= 0xE000 && c <= 0xFFFF)) {
            arrBytes[0] = static_cast<uint8_t>(0xE0 | (c >> 12));
            arrBytes[1] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
            arrBytes[2] = static_cast<uint8_t>(0x80 | (c & 0x3F));
            nBytes = 3;
            ++p;
        } else {
            const uint32_t cp = FourByteCharacter(p, pEnd);
            if (!cp) break;
            arrBytes[0] = static_cast<uint8_t>(0xF0 | (cp >> 18));
            arrBytes[1] = static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F));
            arrBytes[2] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
            arrBytes[3] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
            nBytes = 4;
        }
        for (size_t k = 0; k < nBytes; ++k) Put(static_cast<char>(arrBytes[k]));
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
