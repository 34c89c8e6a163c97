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

    // The bytes a block of nBufferSize bytes of data takes: the data and a
    // guard word behind it.
    static constexpr size_t BlockBytes(int32_t nBufferSize) {
        return static_cast<size_t>(nBufferSize) + sizeof(uint32_t);
    }

    // pBlock: BlockBytes(nBufferSize) bytes, kept by the caller while the
    // buffer lives, so that a writer of one short document needs no
    // allocation for it. The stream's reference is taken first and held by
    // a smart pointer, so that it is released even when a check below raises.
    WriteBuffer(QXSTDSTM::SeqWriteStream* pWriteStream, uint8_t* pBlock, int32_t nBufferSize)
        : m_pStream(pWriteStream), m_pBytes(pBlock), m_pPut(pBlock), m_pEnd(pBlock) {
        QXSTD_Check(m_pStream.get() != nullptr, "pWriteStream", Src(), __LINE__);
        QXSTD_Check(nBufferSize > 0, "nBufferSize", Src(), __LINE__);
        m_pEnd = m_pBytes + nBufferSize;
        const uint32_t nGuard = MemBuffer::GUARD;
        std::memcpy(m_pEnd, &nGuard, sizeof nGuard);
    }
    // A broken guard means the block was written past its end.
    ~WriteBuffer() {
        uint32_t nGuard;
        std::memcpy(&nGuard, m_pEnd, sizeof nGuard);
        if (nGuard != MemBuffer::GUARD) FatalStop();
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

    // The base64 text of n bytes (the standard alphabet, '=' padding, no
    // line breaks), in runs of SHORT_RUN characters.
    void PutBase64(const uint8_t* p, size_t n) {
        const size_t nRunBytes = SHORT_RUN / 4 * 3;
        while (n > 0) {
            const size_t k = n < nRunBytes ? n : nRunBytes;
            PutFormatted([p, k](char* pOut) { return EncodeBase64(p, k, pOut); });
            p += k;
            n -= k;
        }
    }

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

    // Base64 of n bytes at pOut; only the end of the bytes is padded.
    static char* EncodeBase64(const uint8_t* p, size_t n, char* pOut);

    // 1 for the ASCII characters that go out as they are.
    static const uint8_t PLAIN[128];
#if defined(__SSE2__)
    // Eight units are handled in 16-bit lanes holding each unit less
    // 0x8000, so that signed comparisons order them as unsigned ones; one
    // set of kernels serves both widths of wchar_t. Below, "x" is such a
    // vector and Lanes(c) the constant c in that form.
    static __m128i Lanes(uint32_t c) { return _mm_set1_epi16(static_cast<short>((c ^ 0x8000u) & 0xFFFFu)); }
    // The eight units at p; nBeyond gets all bits set in the lanes of units
    // that do not fit 16 bits, whose lanes hold no use.
    static __m128i LoadEight(const wchar_t* p, __m128i& nBeyond);
    // One bit per unit of the eight, lowest first.
    static unsigned LaneBits(__m128i nMask) {
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(nMask, nMask))) & 0xFFu;
    }
    // Units that need an escape.
    static __m128i EscapeLanes(__m128i x) {
        return _mm_or_si128(_mm_cmplt_epi16(x, Lanes(0x20)),
                            _mm_or_si128(_mm_cmpeq_epi16(x, Lanes('"')), _mm_cmpeq_epi16(x, Lanes('\\'))));
    }
    // Units that EncodeCommon does not take: escapes, surrogates and
    // values beyond the BMP. Less 0xD800, the surrogates start at the
    // lowest signed value.
    static __m128i SpecialLanes(__m128i x, __m128i nEscape, __m128i nBeyond) {
        const __m128i nSurrogate = _mm_cmplt_epi16(_mm_sub_epi16(x, _mm_set1_epi16(static_cast<short>(0xD800))),
                                                   Lanes(0x800));
        return _mm_or_si128(_mm_or_si128(nEscape, nSurrogate), nBeyond);
    }
    // The UTF-8 of units nFrom to nTo of the eight, none of them special,
    // at pOut: each unit's bytes are made in its lane, then stored four at
    // a time and stepped over by their count.
    static void EncodeEight(__m128i x, unsigned nFrom, unsigned nTo, uint8_t*& pOut);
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
    uint8_t* m_pBytes;  // the block's data, the caller's
    uint8_t* m_pPut;    // where the next byte goes: the bytes before it wait
    uint8_t* m_pEnd;    // the block's end
};

inline const uint8_t WriteBuffer::PLAIN[128] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // controls
    1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // '"'
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1,  // '\\'
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

inline char* WriteBuffer::EncodeBase64(const uint8_t* p, size_t n, char* pOut) {
    static const char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8) | p[i + 2];
        pOut[0] = ALPHABET[v >> 18];
        pOut[1] = ALPHABET[(v >> 12) & 63];
        pOut[2] = ALPHABET[(v >> 6) & 63];
        pOut[3] = ALPHABET[v & 63];
        pOut += 4;
    }
    if (i == n) return pOut;
    const uint32_t v = (uint32_t(p[i]) << 16) | (i + 1 < n ? uint32_t(p[i + 1]) << 8 : 0u);
    pOut[0] = ALPHABET[v >> 18];
    pOut[1] = ALPHABET[(v >> 12) & 63];
    pOut[2] = i + 1 < n ? ALPHABET[(v >> 6) & 63] : '=';
    pOut[3] = '=';
    return pOut + 4;
}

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
inline __m128i WriteBuffer::LoadEight(const wchar_t* p, __m128i& nBeyond) {
    const __m128i nHalf = _mm_set1_epi16(static_cast<short>(0x8000));
    if (sizeof(wchar_t) == 2) {
        nBeyond = _mm_setzero_si128();
        return _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), nHalf);
    }
    const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4));
    // The upper halves, saturated into 16 bits: not zero beyond U+FFFF.
    const __m128i nUpper = _mm_packs_epi32(_mm_srli_epi32(v0, 16), _mm_srli_epi32(v1, 16));
    nBeyond = _mm_cmpgt_epi16(nUpper, _mm_setzero_si128());
    // Less 0x8000 first, so that the signed saturation keeps every unit
    // of the BMP.
    const __m128i nHalf32 = _mm_set1_epi32(0x8000);
    return _mm_packs_epi32(_mm_sub_epi32(v0, nHalf32), _mm_sub_epi32(v1, nHalf32));
}

inline void WriteBuffer::EncodeEight(__m128i x, unsigned nFrom, unsigned nTo, uint8_t*& pOut) {
    const __m128i v = _mm_xor_si128(x, _mm_set1_epi16(static_cast<short>(0x8000)));
    const __m128i nTwo = _mm_cmpgt_epi16(x, Lanes(0x7F));
    const __m128i nThree = _mm_cmpgt_epi16(x, Lanes(0x7FF));
    const __m128i nSix = _mm_set1_epi16(0x3F), nTop = _mm_set1_epi16(0x80);
    const __m128i nLast = _mm_or_si128(_mm_and_si128(v, nSix), nTop);
    const __m128i nMiddle = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(v, 6), nSix), nTop);
    const __m128i nLead2 = _mm_or_si128(_mm_srli_epi16(v, 6), _mm_set1_epi16(0xC0));
    const __m128i nLead3 = _mm_or_si128(_mm_srli_epi16(v, 12), _mm_set1_epi16(0xE0));
    const __m128i nLead = _mm_or_si128(_mm_and_si128(nThree, nLead3), _mm_andnot_si128(nThree, nLead2));
    const __m128i nFirst = _mm_or_si128(_mm_and_si128(nTwo, nLead), _mm_andnot_si128(nTwo, v));
    const __m128i nSecond = _mm_or_si128(_mm_and_si128(nThree, nMiddle), _mm_andnot_si128(nThree, nLast));
    const __m128i nFirstTwo = _mm_or_si128(nFirst, _mm_slli_epi16(nSecond, 8));
    alignas(16) uint32_t arrBytes[8];
    alignas(16) uint16_t arrLengths[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(arrBytes), _mm_unpacklo_epi16(nFirstTwo, nLast));
    _mm_store_si128(reinterpret_cast<__m128i*>(arrBytes + 4), _mm_unpackhi_epi16(nFirstTwo, nLast));
    // The comparisons are -1 where true: 1 - (-1) - (-1) is three.
    _mm_store_si128(reinterpret_cast<__m128i*>(arrLengths),
                    _mm_sub_epi16(_mm_sub_epi16(_mm_set1_epi16(1), nTwo), nThree));
    uint8_t* q = pOut;
    for (unsigned k = nFrom; k < nTo; ++k) {
        std::memcpy(q, &arrBytes[k], 4);
        q += arrLengths[k];
    }
    pOut = q;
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
    // Eight units at a time: plain ASCII packed, other text of the BMP
    // encoded lane by lane without a branch per character, so that text
    // mixing ASCII with letters of two or three bytes takes no
    // mispredicted branch; a special unit ends the eight early.
    const wchar_t* const pFirst = p;
    const __m128i nHalf = _mm_set1_epi16(static_cast<short>(0x8000));
    while (pStop - p >= 8) {
        __m128i nBeyond;
        const __m128i x = LoadEight(p, nBeyond);
        const __m128i nEscape = EscapeLanes(x);
        // Beyond U+FFFF a lane saturates to a value that is no plain one.
        if (LaneBits(_mm_or_si128(nEscape, _mm_cmpgt_epi16(x, Lanes(0x7F)))) == 0) {
            const __m128i v = _mm_xor_si128(x, nHalf);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(pOut), _mm_packus_epi16(v, v));
            p += 8;
            pOut += 8;
            continue;
        }
        const unsigned nSpecial = LaneBits(SpecialLanes(x, nEscape, nBeyond));
        const unsigned nCommon = nSpecial ? static_cast<unsigned>(__builtin_ctz(nSpecial)) : 8u;
        EncodeEight(x, 0, nCommon, pOut);
        p += nCommon;
        if (nCommon < 8 && !EncodeSpecial(p, pEnd, pOut)) return p;
    }
    // A rest shorter than eight behind eight units or more: the last eight
    // loaded again, and only the rest's lanes put.
    const ptrdiff_t nRest = pStop - p;
    if (nRest > 0 && pStop - pFirst >= 8) {
        __m128i nBeyond;
        const __m128i x = LoadEight(pStop - 8, nBeyond);
        const unsigned nFrom = static_cast<unsigned>(8 - nRest);
        if ((LaneBits(SpecialLanes(x, EscapeLanes(x), nBeyond)) >> nFrom) == 0) {
            EncodeEight(x, nFrom, 8, pOut);
            return pStop;
        }
    }
#endif
    while (p < pStop) {
        const uint32_t c = static_cast<uint32_t>(*p);
        if (c < 0x80) {
            if (!PLAIN[c]) break;
            *pOut++ = static_cast<uint8_t>(c);
            ++p;
            continue;
        }
        if (IsSpecial(c)) {
            if (!EncodeSpecial(p, pEnd, pOut)) break;
        } else {
            EncodeCommon(c, pOut);
            ++p;
        }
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
