// Scoped text conversions between wide text and UTF-8. Short texts, by far
// the common case for names and values, are converted into a fixed area
// inside the object; only longer ones take a heap block. ASCII, by far the
// common case again, is converted inline.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "qxstd/conv.h"
#include "qxstd/errors.h"
#include "std/err/qxerrors.h"

namespace QXOAPI {
namespace detail {

[[noreturn]] inline void ConvNoMemory(int nLine) {
    QXERR_throwError(ERR_MODULE, ERR_NO_MEMORY, "include/std/conv/qxconv_uf8", nLine, nullptr);
}

inline size_t WideLength(const wchar_t* sz) {
    const wchar_t* p = sz;
    while (*p) ++p;
    return static_cast<size_t>(p - sz);
}

// Eight bytes, none of them NUL and none 0x80 or above.
inline bool IsAscii8(uint64_t w) {
    return ((w | ((w - 0x0101010101010101ull) & ~w)) & 0x8080808080808080ull) == 0;
}
inline bool IsAscii4(uint32_t w) { return ((w | ((w - 0x01010101u) & ~w)) & 0x80808080u) == 0; }

// Widens eight ASCII bytes.
inline void Widen8(wchar_t* pTarget, const unsigned char* p) {
#if defined(__SSE2__)
    const __m128i vZero = _mm_setzero_si128();
    const __m128i v16 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), vZero);
    if (sizeof(wchar_t) == 2) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pTarget), v16);
    } else {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pTarget), _mm_unpacklo_epi16(v16, vZero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pTarget + 4), _mm_unpackhi_epi16(v16, vZero));
    }
#else
    for (int k = 0; k < 8; ++k) pTarget[k] = static_cast<wchar_t>(p[k]);
#endif
}

// Byte by byte: where a word held a byte that is not plain ASCII.
inline size_t WidenAsciiBytes(wchar_t* pTarget, const unsigned char* p, size_t nLength) {
    size_t i = 0;
    for (; i < nLength; ++i) {
        const unsigned char c = p[i];
        if (c == 0 || c >= 0x80) break;
        pTarget[i] = static_cast<wchar_t>(c);
    }
    return i;
}

// Widens the leading ASCII of a text, up to nLength bytes or its first NUL;
// answers the bytes widened. A byte of 0x80 or above stops it. Texts are
// mostly short: the last word is read overlapping the one before it rather
// than byte by byte, and what it widens twice comes out the same.
inline size_t WidenAscii(wchar_t* pTarget, const char* szText, size_t nLength) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(szText);
    if (nLength >= 8) {
        size_t i = 0;
        for (; i + 8 <= nLength; i += 8) {
            uint64_t w;
            std::memcpy(&w, p + i, sizeof w);
            if (!IsAscii8(w)) return i + WidenAsciiBytes(pTarget + i, p + i, nLength - i);
            Widen8(pTarget + i, p + i);
        }
        if (i < nLength) {
            const size_t j = nLength - 8;
            uint64_t w;
            std::memcpy(&w, p + j, sizeof w);
            if (!IsAscii8(w)) return i + WidenAsciiBytes(pTarget + i, p + i, nLength - i);
            Widen8(pTarget + j, p + j);
        }
        return nLength;
    }
    if (nLength >= 4) {
        uint32_t a, b;
        std::memcpy(&a, p, sizeof a);
        std::memcpy(&b, p + nLength - 4, sizeof b);
        if (IsAscii4(a) && IsAscii4(b)) {
            for (size_t k = 0; k < 4; ++k) pTarget[k] = static_cast<wchar_t>(p[k]);
            for (size_t k = nLength - 4; k < nLength; ++k) pTarget[k] = static_cast<wchar_t>(p[k]);
            return nLength;
        }
    }
    return WidenAsciiBytes(pTarget, p, nLength);
}

// One character of two to four bytes at p, nLeft bytes before the end:
// answers its bytes and writes its units, or answers 0 when it is not
// well-formed.
inline size_t WidenMultibyte(wchar_t*& pOut, const unsigned char* p, size_t nLeft) {
    const unsigned c = *p;
    uint32_t cp;
    size_t nBytes;
    if (c >= 0xC2 && c <= 0xDF && nLeft >= 2 && (p[1] & 0xC0) == 0x80) {
        cp = ((c & 0x1F) << 6) | (p[1] & 0x3F);
        nBytes = 2;
    } else if (c >= 0xE0 && c <= 0xEF && nLeft >= 3 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80 &&
               (c != 0xE0 || p[1] >= 0xA0) && (c != 0xED || p[1] <= 0x9F)) {
        cp = ((c & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
        nBytes = 3;
    } else if (c >= 0xF0 && c <= 0xF4 && nLeft >= 4 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80 &&
               (p[3] & 0xC0) == 0x80 && (c != 0xF0 || p[1] >= 0x90) && (c != 0xF4 || p[1] <= 0x8F)) {
        cp = ((c & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
        nBytes = 4;
    } else {
        return 0;
    }
    if (sizeof(wchar_t) == 2 && cp > 0xFFFF) {
        *pOut++ = static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10));
        *pOut++ = static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
    } else {
        *pOut++ = static_cast<wchar_t>(cp);
    }
    return nBytes;
}

// One character of several bytes at p, moving p and pOut past it; false
// when it is not well-formed (a NUL included). Three bytes led by E1..EC
// or EE..EF (most of the scripts of East Asia) need no check beyond their
// continuation bytes.
inline bool WidenCharacter(wchar_t*& pOut, const unsigned char*& p, const unsigned char* pEnd) {
    const unsigned c = *p;
    if (c >= 0xE1 && c <= 0xEF && c != 0xED && pEnd - p >= 3 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
        *pOut++ = static_cast<wchar_t>(((c & 0x0F) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu));
        p += 3;
        return true;
    }
    const size_t nBytes = WidenMultibyte(pOut, p, static_cast<size_t>(pEnd - p));
    p += nBytes;
    return nBytes != 0;
}

#if defined(__SSE2__)
// Widens the sixteen bytes of v, whatever they are, to sixteen units.
inline void Widen16(wchar_t* pTarget, __m128i v) {
    const __m128i vZero = _mm_setzero_si128();
    const __m128i vLow = _mm_unpacklo_epi8(v, vZero), vHigh = _mm_unpackhi_epi8(v, vZero);
    __m128i* pOut = reinterpret_cast<__m128i*>(pTarget);
    if (sizeof(wchar_t) == 2) {
        _mm_storeu_si128(pOut, vLow);
        _mm_storeu_si128(pOut + 1, vHigh);
    } else {
        _mm_storeu_si128(pOut, _mm_unpacklo_epi16(vLow, vZero));
        _mm_storeu_si128(pOut + 1, _mm_unpackhi_epi16(vLow, vZero));
        _mm_storeu_si128(pOut + 2, _mm_unpacklo_epi16(vHigh, vZero));
        _mm_storeu_si128(pOut + 3, _mm_unpackhi_epi16(vHigh, vZero));
    }
}

// The lead byte of a well-formed two-byte character.
inline bool IsPairLead(unsigned char c) { return c >= 0xC2 && c <= 0xDF; }

// A run of two-byte characters (Latin letters with marks, Greek, Cyrillic,
// Hebrew, Arabic), eight pairs of bytes read at once at p, which has at
// least sixteen bytes left: decodes the well-formed pairs before the first
// other one and answers their bytes. Eight units are written whatever
// comes.
inline size_t WidenPairs(wchar_t* pTarget, const unsigned char* p) {
    // Each 16-bit lane holds a lead byte below its continuation byte:
    // 110xxxxx 10xxxxxx, and no lead C0 or C1 (overlong).
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i vForm = _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xC0E0))),
                                          _mm_set1_epi16(static_cast<short>(0x80C0)));
    const __m128i vOverlong = _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(0x1E)), _mm_setzero_si128());
    const unsigned nBad = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_andnot_si128(vOverlong, vForm)));
    const __m128i vUnits = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(v, _mm_set1_epi16(0x1F)), 6),
                                        _mm_and_si128(_mm_srli_epi16(v, 8), _mm_set1_epi16(0x3F)));
    __m128i* pOut = reinterpret_cast<__m128i*>(pTarget);
    if (sizeof(wchar_t) == 2) {
        _mm_storeu_si128(pOut, vUnits);
    } else {
        _mm_storeu_si128(pOut, _mm_unpacklo_epi16(vUnits, _mm_setzero_si128()));
        _mm_storeu_si128(pOut + 1, _mm_unpackhi_epi16(vUnits, _mm_setzero_si128()));
    }
    return static_cast<size_t>(__builtin_ctz(nBad));
}
#endif

// Widens a text of fewer than eight bytes that is all ASCII in two moves
// that may overlap; answers false, having written some units, otherwise.
inline bool WidenShortAscii(wchar_t* pTarget, const unsigned char* p, size_t nLength) {
    if (nLength >= 4) {
        uint32_t a, b;
        std::memcpy(&a, p, sizeof a);
        std::memcpy(&b, p + nLength - 4, sizeof b);
        if (!IsAscii4(a) || !IsAscii4(b)) return false;
        for (size_t k = 0; k < 4; ++k) pTarget[k] = static_cast<wchar_t>(p[k]);
        for (size_t k = 0; k < 4; ++k) pTarget[nLength - 4 + k] = static_cast<wchar_t>(p[nLength - 4 + k]);
        return true;
    }
    return WidenAsciiBytes(pTarget, p, nLength) == nLength;
}

// Decodes the well-formed start of UTF-8 text into pTarget, which has room
// for as many units as the text has bytes: stops after nLength bytes, at a
// NUL, or at the first byte that starts no well-formed character; answers
// the bytes decoded and adds the units written to nUnits. Well-formed UTF-8
// has one wide form; what the rest becomes is the platform converter's to
// say, and since a character ends where this stops, the rest converts on
// its own as it would within the whole.
inline size_t WidenUtf8(wchar_t* pTarget, const char* szText, size_t nLength, size_t& nUnits) {
    const unsigned char* const pBegin = reinterpret_cast<const unsigned char*>(szText);
    // Names, by far the most texts, are short and ASCII.
    if (nLength < 8 && WidenShortAscii(pTarget, pBegin, nLength)) {
        nUnits += nLength;
        return nLength;
    }
    const unsigned char* p = pBegin;
    const unsigned char* const pEnd = pBegin + nLength;
    wchar_t* pOut = pTarget;
    bool bStopped = false;
#if defined(__SSE2__)
    // Sixteen bytes at a time while they are ASCII. Otherwise the ASCII
    // before the first other byte of the next eight is widened at once,
    // then characters of several bytes, runs of two-byte ones eight at a
    // time. No character yields more units than it has bytes, so the units
    // written ahead always fit.
    while (!bStopped && pEnd - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const unsigned nStop = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(v, _mm_cmpeq_epi8(v, _mm_setzero_si128()))));
        if (nStop == 0) {
            Widen16(pOut, v);
            p += 16;
            pOut += 16;
            continue;
        }
        Widen8(pOut, p);
        const size_t nAscii = static_cast<size_t>(__builtin_ctz(nStop));
        if (nAscii >= 8) {
            p += 8;
            pOut += 8;
            continue;
        }
        p += nAscii;
        pOut += nAscii;
        // A NUL starts no character and stops it.
        do {
            if (pEnd - p >= 16 && IsPairLead(p[0]) && IsPairLead(p[2])) {
                const size_t nPairs = WidenPairs(pOut, p);
                if (nPairs != 0) {
                    p += nPairs;
                    pOut += nPairs / 2;
                    continue;
                }
            }
            bStopped = !WidenCharacter(pOut, p, pEnd);
        } while (!bStopped && p < pEnd && *p >= 0x80);
    }
#endif
    // The rest a word at a time, as above.
    while (!bStopped && pEnd - p >= 8) {
        uint64_t w;
        std::memcpy(&w, p, sizeof w);
        Widen8(pOut, p);
        if (IsAscii8(w)) {
            p += 8;
            pOut += 8;
            continue;
        }
        const size_t nAscii = WidenAsciiBytes(pOut, p, 8);
        p += nAscii;
        pOut += nAscii;
        do {
            bStopped = !WidenCharacter(pOut, p, pEnd);
        } while (!bStopped && p < pEnd && *p >= 0x80);
    }
    while (!bStopped && p < pEnd) {
        const size_t nAscii = WidenAscii(pOut, reinterpret_cast<const char*>(p), static_cast<size_t>(pEnd - p));
        p += nAscii;
        pOut += nAscii;
        if (p == pEnd || *p == 0) break;
        bStopped = !WidenCharacter(pOut, p, pEnd);
    }
    nUnits += static_cast<size_t>(pOut - pTarget);
    return static_cast<size_t>(p - pBegin);
}

// Narrows the leading ASCII of a wide text, up to nLength units or its first
// NUL; answers the units narrowed.
inline size_t NarrowAscii(char* pTarget, const wchar_t* szText, size_t nLength) {
    size_t i = 0;
    for (; i + 4 <= nLength; i += 4) {
        const uint32_t c0 = static_cast<uint32_t>(szText[i]), c1 = static_cast<uint32_t>(szText[i + 1]);
        const uint32_t c2 = static_cast<uint32_t>(szText[i + 2]), c3 = static_cast<uint32_t>(szText[i + 3]);
        if ((c0 | c1 | c2 | c3) >= 0x80 || c0 == 0 || c1 == 0 || c2 == 0 || c3 == 0) break;
        pTarget[i] = static_cast<char>(c0);
        pTarget[i + 1] = static_cast<char>(c1);
        pTarget[i + 2] = static_cast<char>(c2);
        pTarget[i + 3] = static_cast<char>(c3);
    }
    for (; i < nLength; ++i) {
        const uint32_t c = static_cast<uint32_t>(szText[i]);
        if (c == 0 || c >= 0x80) break;
        pTarget[i] = static_cast<char>(c);
    }
    return i;
}

}  // namespace detail

}  // namespace QXOAPI

// Wide text to UTF-8. A null text gives the empty text. The text ends at its
// first NUL, or after nLength units with the second constructor.
class QXSTD_CW2UTF8 {
public:
    static const size_t STACK_BYTES = 128;

    explicit QXSTD_CW2UTF8(const wchar_t* szText) : m_psz(m_szStatic), m_nLength(0) {
        m_szStatic[0] = '\0';
        if (szText) Convert(szText, QXOAPI::detail::WideLength(szText));
    }
    QXSTD_CW2UTF8(const wchar_t* szText, size_t nLength) : m_psz(m_szStatic), m_nLength(0) {
        m_szStatic[0] = '\0';
        if (szText) Convert(szText, nLength);
    }
    ~QXSTD_CW2UTF8() {
        if (m_psz != m_szStatic) std::free(m_psz);
    }
    QXSTD_CW2UTF8(const QXSTD_CW2UTF8&) = delete;
    QXSTD_CW2UTF8& operator=(const QXSTD_CW2UTF8&) = delete;

    operator const char*() const { return m_psz; }
    const char* c_str() const { return m_psz; }
    // Bytes up to the first zero byte.
    size_t length() const { return m_nLength; }
    bool IsOnHeap() const { return m_psz != m_szStatic; }

private:
    void Convert(const wchar_t* szText, size_t nLength) {
        // Four bytes cover any unit (a surrogate pair takes four for two).
        const size_t nMaxUnits = (SIZE_MAX - 4) / 4;
        if (nLength > nMaxUnits) QXOAPI::detail::ConvNoMemory(__LINE__);
        size_t nBytes = nLength * 4 + 4;
        if (nBytes > STACK_BYTES) Reserve(nBytes);
        // ASCII is copied here; other text goes to the platform's conversion.
        size_t n = QXOAPI::detail::NarrowAscii(m_psz, szText, nLength);
        if (n < nLength && szText[n] != 0) {
            size_t nNeeded = QXSTD_WideToUtf8HelperN(m_psz, szText, nLength, nBytes);
            if (nNeeded > nBytes) {
                Reserve(nNeeded);
                nBytes = nNeeded;
                nNeeded = QXSTD_WideToUtf8HelperN(m_psz, szText, nLength, nBytes);
            }
            n = (nNeeded > 0 && nNeeded <= nBytes) ? nNeeded - 1 : 0;
        }
        m_nLength = n;
        m_psz[m_nLength] = '\0';
    }
    void Reserve(size_t nBytes) {
        // No object may be larger; the heap is not even asked.
        if (nBytes > static_cast<size_t>(PTRDIFF_MAX)) QXOAPI::detail::ConvNoMemory(__LINE__);
        char* p = static_cast<char*>(std::malloc(nBytes));
        if (!p) QXOAPI::detail::ConvNoMemory(__LINE__);
        if (m_psz != m_szStatic) std::free(m_psz);
        m_psz = p;
        m_psz[0] = '\0';
    }

    char m_szStatic[STACK_BYTES];
    char* m_psz;
    size_t m_nLength;
};

// UTF-8 to wide text. A null text gives the empty text. The text ends at its
// first NUL, or after nLength bytes with the second constructor (texts from
// the parser carry their length and may hold an escaped NUL).
class QXSTD_CUTF82W {
public:
    static const size_t FIXED_UNITS = 128;

    explicit QXSTD_CUTF82W(const char* szText) : m_psz(m_szStatic), m_nLength(0) {
        m_szStatic[0] = L'\0';
        if (szText) Convert(szText, std::strlen(szText));
    }
    QXSTD_CUTF82W(const char* szText, size_t nLength) : m_psz(m_szStatic), m_nLength(0) {
        m_szStatic[0] = L'\0';
        if (szText) Convert(szText, nLength);
    }
    ~QXSTD_CUTF82W() {
        if (m_psz != m_szStatic) std::free(m_psz);
    }
    QXSTD_CUTF82W(const QXSTD_CUTF82W&) = delete;
    QXSTD_CUTF82W& operator=(const QXSTD_CUTF82W&) = delete;

    operator const wchar_t*() const { return m_psz; }
    const wchar_t* c_str() const { return m_psz; }
    // Units up to the first NUL.
    size_t length() const { return m_nLength; }
    bool IsOnHeap() const { return m_psz != m_szStatic; }

private:
    void Convert(const char* szText, size_t nLength) {
        // A byte never yields more than one unit (four bytes yield at most two).
        if (nLength > SIZE_MAX / sizeof(wchar_t) - 1) QXOAPI::detail::ConvNoMemory(__LINE__);
        size_t nUnits = nLength + 1;
        if (nUnits > FIXED_UNITS) Reserve(nUnits);
        // Well-formed text is decoded here; only what follows the first
        // ill-formed byte goes to the platform's conversion.
        size_t n = 0;
        const size_t nDone = QXOAPI::detail::WidenUtf8(m_psz, szText, nLength, n);
        if (nDone < nLength && szText[nDone] != 0) {
            const char* szRest = szText + nDone;
            const size_t nRest = nLength - nDone;
            size_t nNeeded = QXSTD_Utf8ToWideHelperN(m_psz + n, szRest, nRest, nUnits - n);
            if (nNeeded > nUnits - n) {
                // Keeps what is decoded: a text on the heap is copied over.
                wchar_t* pOld = m_psz;
                const bool bWasStatic = pOld == m_szStatic;
                wchar_t* pNew = static_cast<wchar_t*>(std::malloc((n + nNeeded) * sizeof(wchar_t)));
                if (!pNew) QXOAPI::detail::ConvNoMemory(__LINE__);
                std::memcpy(pNew, pOld, n * sizeof(wchar_t));
                if (!bWasStatic) std::free(pOld);
                m_psz = pNew;
                nUnits = n + nNeeded;
                nNeeded = QXSTD_Utf8ToWideHelperN(m_psz + n, szRest, nRest, nUnits - n);
            }
            n += (nNeeded > 0 && nNeeded <= nUnits - n) ? nNeeded - 1 : 0;
        }
        m_nLength = n;
        m_psz[m_nLength] = L'\0';
    }
    void Reserve(size_t nUnits) {
        if (nUnits > static_cast<size_t>(PTRDIFF_MAX) / sizeof(wchar_t)) QXOAPI::detail::ConvNoMemory(__LINE__);
        wchar_t* p = static_cast<wchar_t*>(std::malloc(nUnits * sizeof(wchar_t)));
        if (!p) QXOAPI::detail::ConvNoMemory(__LINE__);
        if (m_psz != m_szStatic) std::free(m_psz);
        m_psz = p;
        m_psz[0] = L'\0';
    }

    wchar_t m_szStatic[FIXED_UNITS];
    wchar_t* m_psz;
    size_t m_nLength;
};
