// UTF-8 <-> wide and Latin-1 <-> wide conversions.
//
// Wide text is UTF-16 where wchar_t has 16 bits and UTF-32 where it has 32.
// Malformed UTF-8 becomes U+FFFD once per maximal ill-formed subpart: a lead
// byte followed by the longest prefix of a valid sequence that it starts, or
// any other single bad byte. Lone surrogates (and, in UTF-32, values above
// U+10FFFF) become U+FFFD in UTF-8.
//
// Readers and writers run every name and string through here, so the loops
// go eight ASCII bytes (four units) at a time and a target of the worst-case
// size is filled in one pass; only a smaller target costs a counting pass.

#include <string.h>
#include <wchar.h>

#include <cstring>
#include <cwchar>
#include <string>

#include "internal.h"
#include "qxstd/conv.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

const bool kUtf16 = sizeof(wchar_t) == 2;
const uint32_t kReplacement = 0xFFFD;

inline bool AllAscii8(const unsigned char* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return (w & 0x8080808080808080ull) == 0;
}

#if defined(__SSE2__)
// Widens 16 ASCII bytes into 16 units.
inline void WidenAscii16(const unsigned char* p, wchar_t* pOut) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i z = _mm_setzero_si128();
    const __m128i lo = _mm_unpacklo_epi8(v, z), hi = _mm_unpackhi_epi8(v, z);
    if (kUtf16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pOut), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pOut + 8), hi);
    } else {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pOut), _mm_unpacklo_epi16(lo, z));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pOut + 4), _mm_unpackhi_epi16(lo, z));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pOut + 8), _mm_unpacklo_epi16(hi, z));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pOut + 12), _mm_unpackhi_epi16(hi, z));
    }
}
inline bool AllAscii16(const unsigned char* p) {
    return _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))) == 0;
}
#endif

// Decodes [p, pEnd); with Write false it only counts the units.
template <bool Write>
size_t DecodeUtf8(const unsigned char* p, const unsigned char* pEnd, wchar_t* pOut) {
    size_t n = 0;
    while (p < pEnd) {
#if defined(__SSE2__)
        while (pEnd - p >= 16 && AllAscii16(p)) {
            if (Write) WidenAscii16(p, pOut + n);
            n += 16;
            p += 16;
        }
#endif
        while (pEnd - p >= 8 && AllAscii8(p)) {
            if (Write)
                for (int i = 0; i < 8; ++i) pOut[n + i] = static_cast<wchar_t>(p[i]);
            n += 8;
            p += 8;
        }
        if (p == pEnd) break;
        unsigned c = *p++;
        if (c < 0x80) {
            if (Write) pOut[n] = static_cast<wchar_t>(c);
            ++n;
            continue;
        }
        // Continuation bytes needed, the code point so far, and the range of
        // the first continuation byte (narrower after E0, ED, F0 and F4 so
        // that overlongs, surrogates and values above U+10FFFF never pass).
        int nNeed;
        uint32_t cp;
        unsigned nLow = 0x80, nHigh = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            nNeed = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            nNeed = 2;
            cp = c & 0x0F;
            if (c == 0xE0) nLow = 0xA0;
            if (c == 0xED) nHigh = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            nNeed = 3;
            cp = c & 0x07;
            if (c == 0xF0) nLow = 0x90;
            if (c == 0xF4) nHigh = 0x8F;
        } else {
            nNeed = -1;
            cp = kReplacement;
        }
        for (int k = 0; k < nNeed; ++k) {
            if (p == pEnd || *p < nLow || *p > nHigh) {
                // The byte that broke the sequence starts the next one.
                cp = kReplacement;
                break;
            }
            cp = (cp << 6) | (*p++ & 0x3F);
            nLow = 0x80;
            nHigh = 0xBF;
        }
        if (kUtf16 && cp > 0xFFFF) {
            if (Write) {
                pOut[n] = static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10));
                pOut[n + 1] = static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
            }
            n += 2;
        } else {
            if (Write) pOut[n] = static_cast<wchar_t>(cp);
            ++n;
        }
    }
    return n;
}

// The next code point of wide text; kNoCodePoint for a lone surrogate (and
// a value beyond Unicode).
const uint32_t kNoCodePoint = UINT32_MAX;
inline uint32_t NextCodePoint(const wchar_t*& p, const wchar_t* pEnd) {
    uint32_t c = kUtf16 ? static_cast<uint16_t>(*p++) : static_cast<uint32_t>(*p++);
    if (c < 0xD800) return c;
    if (kUtf16) {
        if (c <= 0xDBFF && p != pEnd) {
            uint32_t c2 = static_cast<uint16_t>(*p);
            if (c2 >= 0xDC00 && c2 <= 0xDFFF) {
                ++p;
                return 0x10000 + ((c - 0xD800) << 10) + (c2 - 0xDC00);
            }
        }
        return c <= 0xDFFF ? kNoCodePoint : c;
    }
    return (c <= 0xDFFF || c > 0x10FFFF) ? kNoCodePoint : c;
}

// The same with U+FFFD for what is no code point.
inline uint32_t NextCharacter(const wchar_t*& p, const wchar_t* pEnd) {
    const uint32_t c = NextCodePoint(p, pEnd);
    return c == kNoCodePoint ? kReplacement : c;
}

#if defined(__SSE2__)
// Eight ASCII units (each below 0x80) as eight bytes at pOut; false, and
// nothing written, when one of them is not ASCII.
inline bool NarrowAscii8(const wchar_t* p, char* pOut) {
    __m128i b;
    if (kUtf16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xFF80))),
                                              _mm_setzero_si128())) != 0xFFFF)
            return false;
        b = _mm_packus_epi16(v, v);
    } else {
        const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4));
        const __m128i nMask = _mm_set1_epi32(~0x7F);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(_mm_or_si128(v0, v1), nMask), _mm_setzero_si128())) !=
            0xFFFF)
            return false;
        const __m128i w = _mm_packs_epi32(v0, v1);
        b = _mm_packus_epi16(w, w);
    }
    _mm_storel_epi64(reinterpret_cast<__m128i*>(pOut), b);
    return true;
}
#endif

// With Exact, SIZE_MAX for text that holds what is no code point, instead
// of U+FFFD in its place.
template <bool Write, bool Exact = false>
size_t EncodeUtf8(const wchar_t* p, const wchar_t* pEnd, char* pOut) {
    size_t n = 0;
    while (p < pEnd) {
#if defined(__SSE2__)
        if (Write) {
            while (pEnd - p >= 8 && NarrowAscii8(p, pOut + n)) {
                n += 8;
                p += 8;
            }
        }
#endif
        while (pEnd - p >= 4 && static_cast<uint32_t>(p[0] | p[1] | p[2] | p[3]) < 0x80) {
            if (Write)
                for (int i = 0; i < 4; ++i) pOut[n + i] = static_cast<char>(p[i]);
            n += 4;
            p += 4;
        }
        if (p == pEnd) break;
        uint32_t cp = NextCodePoint(p, pEnd);
        if (cp == kNoCodePoint) {
            if (Exact) return SIZE_MAX;
            cp = kReplacement;
        }
        if (cp < 0x80) {
            if (Write) pOut[n] = static_cast<char>(cp);
            n += 1;
        } else if (cp < 0x800) {
            if (Write) {
                pOut[n] = static_cast<char>(0xC0 | (cp >> 6));
                pOut[n + 1] = static_cast<char>(0x80 | (cp & 0x3F));
            }
            n += 2;
        } else if (cp < 0x10000) {
            if (Write) {
                pOut[n] = static_cast<char>(0xE0 | (cp >> 12));
                pOut[n + 1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                pOut[n + 2] = static_cast<char>(0x80 | (cp & 0x3F));
            }
            n += 3;
        } else {
            if (Write) {
                pOut[n] = static_cast<char>(0xF0 | (cp >> 18));
                pOut[n + 1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
                pOut[n + 2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                pOut[n + 3] = static_cast<char>(0x80 | (cp & 0x3F));
            }
            n += 4;
        }
    }
    return n;
}

// Latin-1: one byte per character; a surrogate pair is one character.
template <bool Write>
size_t EncodeLatin1(const wchar_t* p, const wchar_t* pEnd, char* pOut) {
    size_t n = 0;
    while (p < pEnd) {
        uint32_t cp = NextCharacter(p, pEnd);
        if (Write) pOut[n] = cp <= 0xFF ? static_cast<char>(cp) : '?';
        ++n;
    }
    return n;
}

size_t Utf8ToWide(wchar_t* pTarget, const char* szText, size_t nLength, size_t nTargetUnits) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(szText);
    // Never more units than bytes.
    if (pTarget && nTargetUnits > nLength) {
        size_t n = DecodeUtf8<true>(p, p + nLength, pTarget);
        pTarget[n] = L'\0';
        return n + 1;
    }
    size_t nNeed = DecodeUtf8<false>(p, p + nLength, nullptr) + 1;
    if (pTarget && nTargetUnits >= nNeed) {
        DecodeUtf8<true>(p, p + nLength, pTarget);
        pTarget[nNeed - 1] = L'\0';
    }
    return nNeed;
}

const size_t kUtf8PerUnit = kUtf16 ? 3 : 4;

size_t WideToUtf8(char* pTarget, const wchar_t* szText, size_t nLength, size_t nTargetBytes) {
    if (pTarget && nLength < (SIZE_MAX - 1) / kUtf8PerUnit && nTargetBytes > nLength * kUtf8PerUnit) {
        size_t n = EncodeUtf8<true>(szText, szText + nLength, pTarget);
        pTarget[n] = '\0';
        return n + 1;
    }
    size_t nNeed = EncodeUtf8<false>(szText, szText + nLength, nullptr) + 1;
    if (pTarget && nTargetBytes >= nNeed) {
        EncodeUtf8<true>(szText, szText + nLength, pTarget);
        pTarget[nNeed - 1] = '\0';
    }
    return nNeed;
}

// strnlen and wcsnlen look no further than the first NUL or the bound, so a
// bounded text need not be terminated and a short terminated one may come
// with any bound.
size_t NarrowLength(const char* sz, size_t nMax) { return sz ? strnlen(sz, nMax) : 0; }
size_t WideLength(const wchar_t* sz, size_t nMax) { return sz ? wcsnlen(sz, nMax) : 0; }

}  // namespace

size_t QXSTDIMPL::WideToUtf8Exact(char* pTarget, const wchar_t* szText, size_t nLength) {
    // This file's encoder, not the formatter's QXSTDIMPL::EncodeUtf8.
    return ::EncodeUtf8<true, true>(szText, szText + nLength, pTarget);
}

size_t QXSTD_WideToUtf8Helper(char* pTarget, const wchar_t* szText, size_t nTargetBytes) {
    return WideToUtf8(pTarget, szText ? szText : L"", szText ? std::wcslen(szText) : 0, nTargetBytes);
}

size_t QXSTD_Utf8ToWideHelper(wchar_t* pTarget, const char* szText, size_t nTargetUnits) {
    return Utf8ToWide(pTarget, szText ? szText : "", szText ? std::strlen(szText) : 0, nTargetUnits);
}

size_t QXSTD_WideToUtf8HelperN(char* pTarget, const wchar_t* szText, size_t nLength, size_t nTargetBytes) {
    return WideToUtf8(pTarget, szText ? szText : L"", WideLength(szText, nLength), nTargetBytes);
}

size_t QXSTD_Utf8ToWideHelperN(wchar_t* pTarget, const char* szText, size_t nLength, size_t nTargetUnits) {
    return Utf8ToWide(pTarget, szText ? szText : "", NarrowLength(szText, nLength), nTargetUnits);
}

size_t QXSTD_A2WHelper(wchar_t* pTarget, const char* szText, size_t nTargetUnits) {
    size_t nLength = szText ? std::strlen(szText) : 0;
    if (pTarget && nTargetUnits > nLength) {
        for (size_t i = 0; i < nLength; ++i) pTarget[i] = static_cast<wchar_t>(static_cast<unsigned char>(szText[i]));
        pTarget[nLength] = L'\0';
    }
    return nLength + 1;
}

size_t QXSTD_W2AHelper(char* pTarget, const wchar_t* szText, size_t nTargetBytes) {
    const wchar_t* p = szText ? szText : L"";
    size_t nLength = std::wcslen(p);
    // Never more bytes than units.
    if (pTarget && nTargetBytes > nLength) {
        size_t n = EncodeLatin1<true>(p, p + nLength, pTarget);
        pTarget[n] = '\0';
        return n + 1;
    }
    size_t nNeed = EncodeLatin1<false>(p, p + nLength, nullptr) + 1;
    if (pTarget && nTargetBytes >= nNeed) {
        EncodeLatin1<true>(p, p + nLength, pTarget);
        pTarget[nNeed - 1] = '\0';
    }
    return nNeed;
}

namespace QXSTD {

std::string WideToUtf8(const wchar_t* szText) {
    const wchar_t* p = szText ? szText : L"";
    size_t nLength = std::wcslen(p);
    std::string str;
    // Short texts go straight into a worst-case buffer; long ones are
    // counted first so that the string is not oversized.
    size_t nSize = nLength <= 256 ? nLength * kUtf8PerUnit : EncodeUtf8<false>(p, p + nLength, nullptr);
    str.resize(nSize);
    size_t n = EncodeUtf8<true>(p, p + nLength, &str[0]);
    str.resize(n);
    return str;
}

std::wstring Utf8ToWide(const char* szText) {
    const char* p = szText ? szText : "";
    size_t nLength = std::strlen(p);
    std::wstring str;
    str.resize(nLength);
    const unsigned char* pu = reinterpret_cast<const unsigned char*>(p);
    size_t n = DecodeUtf8<true>(pu, pu + nLength, &str[0]);
    str.resize(n);
    return str;
}

}  // namespace QXSTD
