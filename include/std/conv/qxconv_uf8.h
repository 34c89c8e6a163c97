// Scoped text conversions between wide text and UTF-8. Short texts, by far
// the common case for names and values, are converted into a fixed area
// inside the object; only longer ones take a heap block. ASCII, by far the
// common case again, is converted inline.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "qxoapi/errors.h"
#include "qxstd/conv.h"
#include "qxstd/errors.h"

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

// Widens the leading ASCII of a text, up to nLength bytes or its first NUL;
// answers the bytes widened. A byte of 0x80 or above stops it.
inline size_t WidenAscii(wchar_t* pTarget, const char* szText, size_t nLength) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(szText);
    size_t i = 0;
    for (; i + 8 <= nLength; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        // Every byte below 0x80 and none zero.
        if ((w & 0x8080808080808080ull) != 0 || ((w - 0x0101010101010101ull) & ~w & 0x8080808080808080ull) != 0)
            break;
        for (int k = 0; k < 8; ++k) pTarget[i + k] = static_cast<wchar_t>(p[i + k]);
    }
    for (; i < nLength; ++i) {
        const unsigned char c = p[i];
        if (c == 0 || c >= 0x80) break;
        pTarget[i] = static_cast<wchar_t>(c);
    }
    return i;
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
        // ASCII reads the same under every UTF-8 decoder: it is widened here,
        // and only other text goes to the platform's conversion.
        size_t n = QXOAPI::detail::WidenAscii(m_psz, szText, nLength);
        if (n < nLength && szText[n] != 0) {
            size_t nNeeded = QXSTD_Utf8ToWideHelperN(m_psz, szText, nLength, nUnits);
            if (nNeeded > nUnits) {
                Reserve(nNeeded);
                nUnits = nNeeded;
                nNeeded = QXSTD_Utf8ToWideHelperN(m_psz, szText, nLength, nUnits);
            }
            n = (nNeeded > 0 && nNeeded <= nUnits) ? nNeeded - 1 : 0;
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
