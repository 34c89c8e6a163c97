// Checks UTF-8 text and counts its wide units in one pass, so that a text
// value kept as UTF-8 knows its wide length without being widened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace QXSTDIMPL {

// The bytes of the well-formed character of two to four bytes at p, nLeft
// bytes before the end; 0 when it is none (overlong forms, surrogates and
// values beyond U+10FFFF are none).
inline size_t Utf8SequenceBytes(const unsigned char* p, size_t nLeft) {
    const unsigned c = p[0];
    if (c >= 0xC2 && c <= 0xDF) return nLeft >= 2 && (p[1] & 0xC0) == 0x80 ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (nLeft < 3 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) return 0;
        if ((c == 0xE0 && p[1] < 0xA0) || (c == 0xED && p[1] > 0x9F)) return 0;
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (nLeft < 4 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80 || (p[3] & 0xC0) != 0x80) return 0;
        if ((c == 0xF0 && p[1] < 0x90) || (c == 0xF4 && p[1] > 0x8F)) return 0;
        return 4;
    }
    return 0;
}

#if defined(__SSE2__)
// What the blocks of a text checked sixteen bytes at a time leave: marks
// of ill-formed bytes and counts per lane, gathered without a branch and
// looked at once the blocks end (or before a lane's count can overflow).
struct Utf8Blocks {
    __m128i m_vBad = _mm_setzero_si128();    // non-zero where a byte is ill-formed
    __m128i m_vConts = _mm_setzero_si128();  // continuation bytes per lane
    __m128i m_vFours = _mm_setzero_si128();  // lead bytes of four-byte characters
    __m128i m_vLast = _mm_setzero_si128();   // the block before, for the first lanes of the next
};

// In each lane, the byte N places before the byte of v in that lane; the
// first lanes take theirs from vLast, the block before.
template <int N>
inline __m128i Utf8Behind(__m128i v, __m128i vLast) {
    return _mm_or_si128(_mm_slli_si128(v, N), _mm_srli_si128(vLast, 16 - N));
}

// Checks a block against the bytes before it: a continuation byte stands
// exactly where a lead byte up to three places before asks for one; the
// byte after E0, ED, F0 and F4 is bounded (overlong forms, surrogates,
// beyond U+10FFFF); C0, C1 and F5..FF never occur.
inline void ScanUtf8Block(__m128i v, Utf8Blocks& o) {
    // Non-zero where the byte one place before leads a character of at
    // least 2 bytes, two places before one of at least 3, three before 4.
    const __m128i vPrev = Utf8Behind<1>(v, o.m_vLast);
    const __m128i vAsked =
        _mm_or_si128(_mm_or_si128(_mm_subs_epu8(vPrev, _mm_set1_epi8(static_cast<char>(0xBF))),
                                  _mm_subs_epu8(Utf8Behind<2>(v, o.m_vLast), _mm_set1_epi8(static_cast<char>(0xDF)))),
                     _mm_subs_epu8(Utf8Behind<3>(v, o.m_vLast), _mm_set1_epi8(static_cast<char>(0xEF))));
    // 80..BF, read as signed bytes: below C0.
    const __m128i vCont = _mm_cmplt_epi8(v, _mm_set1_epi8(static_cast<char>(0xC0)));
    __m128i vBad = _mm_cmpeq_epi8(_mm_cmpeq_epi8(vAsked, _mm_setzero_si128()), vCont);
    vBad = _mm_or_si128(vBad, _mm_subs_epu8(v, _mm_set1_epi8(static_cast<char>(0xF4))));
    vBad = _mm_or_si128(vBad, _mm_cmpeq_epi8(_mm_and_si128(vPrev, _mm_set1_epi8(static_cast<char>(0xFE))),
                                             _mm_set1_epi8(static_cast<char>(0xC0))));
    // After E0 or F0 the byte must be above 9F or 8F, after ED or F4 at
    // most that: the bound is 9F less bit 4 of the lead. The byte is a
    // continuation byte or already marked, so a signed comparison orders it.
    const __m128i vBound = _mm_sub_epi8(_mm_set1_epi8(static_cast<char>(0x9F)),
                                        _mm_and_si128(vPrev, _mm_set1_epi8(0x10)));
    const __m128i vAbove = _mm_cmpgt_epi8(v, vBound);
    const __m128i vLeadLow = _mm_cmpeq_epi8(_mm_and_si128(vPrev, _mm_set1_epi8(static_cast<char>(0xEF))),
                                            _mm_set1_epi8(static_cast<char>(0xE0)));
    const __m128i vLeadHigh = _mm_or_si128(_mm_cmpeq_epi8(vPrev, _mm_set1_epi8(static_cast<char>(0xED))),
                                           _mm_cmpeq_epi8(vPrev, _mm_set1_epi8(static_cast<char>(0xF4))));
    vBad = _mm_or_si128(vBad, _mm_or_si128(_mm_andnot_si128(vAbove, vLeadLow), _mm_and_si128(vLeadHigh, vAbove)));
    o.m_vBad = _mm_or_si128(o.m_vBad, vBad);
    o.m_vConts = _mm_sub_epi8(o.m_vConts, vCont);
    if (sizeof(wchar_t) == 2) {
        const __m128i vLead4 = _mm_subs_epu8(v, _mm_set1_epi8(static_cast<char>(0xEF)));
        o.m_vFours = _mm_add_epi8(o.m_vFours, _mm_min_epu8(vLead4, _mm_set1_epi8(1)));
    }
    o.m_vLast = v;
}

inline size_t Utf8LaneSum(__m128i v) {
    const __m128i vSums = _mm_sad_epu8(v, _mm_setzero_si128());
    return static_cast<size_t>(_mm_cvtsi128_si32(vSums) + _mm_cvtsi128_si32(_mm_srli_si128(vSums, 8)));
}

// Takes the blocks' counts into nUnits and starts them afresh; false when
// a block held an ill-formed byte.
inline bool FlushUtf8Blocks(Utf8Blocks& o, size_t& nUnits) {
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(o.m_vBad, _mm_setzero_si128())) != 0xFFFF) return false;
    nUnits = nUnits - Utf8LaneSum(o.m_vConts) + Utf8LaneSum(o.m_vFours);
    o.m_vConts = _mm_setzero_si128();
    o.m_vFours = _mm_setzero_si128();
    return true;
}

// Sixteen bytes at a time from p while they last and hold no zero byte;
// answers where the blocks end, at the first byte of a character, or null
// when they are not well-formed. nUnits counts every byte of a block and
// loses one for each continuation byte.
inline const unsigned char* ScanUtf8Blocks(const unsigned char* p, const unsigned char* pEnd, size_t& nUnits) {
    if (pEnd - p < 16) return p;
    Utf8Blocks o;
    unsigned nBlocks = 0;
    bool bChecked = false;    // a block went through the check
    bool bAfterOther = false;  // the block before held bytes other than ASCII
    while (pEnd - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i vZeros = _mm_cmpeq_epi8(v, _mm_setzero_si128());
        const int nOther = _mm_movemask_epi8(_mm_or_si128(v, vZeros));
        // ASCII after ASCII has nothing to check or count; ASCII after
        // other text is checked once, for a character left open before it.
        if (nOther != 0 || bAfterOther) {
            if (_mm_movemask_epi8(vZeros) != 0) break;
            ScanUtf8Block(v, o);
            bChecked = true;
            bAfterOther = nOther != 0;
            // A lane's count stays below 256.
            if (++nBlocks == 255) {
                if (!FlushUtf8Blocks(o, nUnits)) return nullptr;
                nBlocks = 0;
            }
        }
        p += 16;
        nUnits += 16;
    }
    if (!bChecked) return p;
    if (!FlushUtf8Blocks(o, nUnits)) return nullptr;
    // A character the last block leaves open is taken again from its lead
    // byte, with what follows.
    if (bAfterOther && (p[-1] >= 0xC0 || p[-2] >= 0xE0 || p[-3] >= 0xF0)) {
        const size_t nBack = p[-1] >= 0xC0 ? 1 : p[-2] >= 0xE0 ? 2 : 3;
        p -= nBack;
        nUnits -= (*p >= 0xF0 && sizeof(wchar_t) == 2) ? 2 : 1;
    }
    return p;
}
#endif

// The high bit of each byte of w that is not ASCII or is zero; a borrow
// can only mark bytes above a byte really marked.
inline uint64_t AsciiStops8(uint64_t w) {
    return (w | ((w - 0x0101010101010101ull) & ~w)) & 0x8080808080808080ull;
}
inline uint32_t AsciiStops4(uint32_t w) { return (w | ((w - 0x01010101u) & ~w)) & 0x80808080u; }

// Whether the 4 to 15 bytes at p are all ASCII and none is zero: short
// texts, and what blocks leave over, in two words that may overlap.
inline bool IsAsciiSpan(const unsigned char* p, size_t nLength) {
    if (nLength >= 8) {
        uint64_t a, b;
        std::memcpy(&a, p, sizeof a);
        std::memcpy(&b, p + nLength - 8, sizeof b);
        return (AsciiStops8(a) | AsciiStops8(b)) == 0;
    }
    uint32_t a, b;
    std::memcpy(&a, p, sizeof a);
    std::memcpy(&b, p + nLength - 4, sizeof b);
    return (AsciiStops4(a) | AsciiStops4(b)) == 0;
}

// The text runs to nLength bytes or to its first zero byte, whichever comes
// first: *pnBytes receives where it ends, *pnUnits its wide units (a
// character beyond U+FFFF is two where wchar_t has 16 bits). False when a
// byte before that end starts no well-formed character.
inline bool ScanUtf8(const char* szText, size_t nLength, size_t* pnBytes, size_t* pnUnits) {
    const unsigned char* const pBegin = reinterpret_cast<const unsigned char*>(szText);
    const unsigned char* const pEnd = pBegin + nLength;
    const unsigned char* p = pBegin;
    size_t nUnits = 0;
#if defined(__SSE2__)
    p = ScanUtf8Blocks(p, pEnd, nUnits);
    if (!p) return false;
#endif
    while (p < pEnd) {
        const size_t nLeft = static_cast<size_t>(pEnd - p);
        if (nLeft >= 4 && nLeft < 16 && IsAsciiSpan(p, nLeft)) {
            p = pEnd;
            nUnits += nLeft;
            break;
        }
        if (nLeft >= 8) {
            uint64_t w;
            std::memcpy(&w, p, sizeof w);
            const uint64_t nStop = AsciiStops8(w);
            if (nStop == 0) {
                p += 8;
                nUnits += 8;
                continue;
            }
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
            // Text that mixes ASCII with other characters: the ASCII before
            // the first other byte of the word at once. Two 32-bit counts,
            // since 32-bit x86 makes a 64-bit one a call.
            const uint32_t nLow = static_cast<uint32_t>(nStop);
            const size_t nAscii = static_cast<size_t>(
                (nLow ? __builtin_ctz(nLow) : 32 + __builtin_ctz(static_cast<uint32_t>(nStop >> 32))) >> 3);
            p += nAscii;
            nUnits += nAscii;
#endif
        }
        const unsigned c = *p;
        if (c == 0) break;
        if (c < 0x80) {
            ++p;
            ++nUnits;
            continue;
        }
        // Text in other scripts runs on in characters of several bytes.
        do {
            const size_t nBytes = Utf8SequenceBytes(p, static_cast<size_t>(pEnd - p));
            if (nBytes == 0) return false;
            p += nBytes;
            nUnits += (nBytes == 4 && sizeof(wchar_t) == 2) ? 2 : 1;
        } while (p < pEnd && *p >= 0x80);
    }
    *pnBytes = static_cast<size_t>(p - pBegin);
    *pnUnits = nUnits;
    return true;
}

}  // namespace QXSTDIMPL
