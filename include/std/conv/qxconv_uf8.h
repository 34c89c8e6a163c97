// Scoped text conversions between wide text and UTF-8. Short texts, by far
// the common case for names and values, are converted into a fixed area
// inside the object; only longer ones take a heap block.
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
        size_t nNeeded = QXSTD_WideToUtf8HelperN(m_psz, szText, nLength, nBytes);
        if (nNeeded > nBytes) {
            Reserve(nNeeded);
            nBytes = nNeeded;
            nNeeded = QXSTD_WideToUtf8HelperN(m_psz, szText, nLength, nBytes);
        }
        m_nLength = (nNeeded > 0 && nNeeded <= nBytes) ? nNeeded - 1 : 0;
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
        size_t nNeeded = QXSTD_Utf8ToWideHelperN(m_psz, szText, nLength, nUnits);
        if (nNeeded > nUnits) {
            Reserve(nNeeded);
            nUnits = nNeeded;
            nNeeded = QXSTD_Utf8ToWideHelperN(m_psz, szText, nLength, nUnits);
        }
        m_nLength = (nNeeded > 0 && nNeeded <= nUnits) ? nNeeded - 1 : 0;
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
