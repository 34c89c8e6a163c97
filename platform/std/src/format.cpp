// The typed formatter of error and trace texts, and the small UTF-8 codec it
// and the trace sink need.
//
// Choices the printf family leaves open or that differ here:
// - The argument's type code decides how it is read. Length modifiers (h, hh,
//   l, ll, L, j, z, t, I, I32, I64, q) are accepted and ignored: %d with a
//   64-bit argument prints all 64 bits, %lld with a 32-bit one prints it.
// - Integer conversions reinterpret the value within its own width, as printf
//   does: %u of a 32-bit -1 is 4294967295, %d of a 32-bit 4294967295 is -1.
// - Float conversions (%f %F %e %E %g %G %a %A) take a double or an integer
//   (converted); %d and friends do not take a double ("<?>"), so no fraction
//   is dropped silently.
// - %s %S %hs %ls print narrow (UTF-8) and wide arguments alike; width and
//   precision count characters (code points), not units, so both targets
//   give the same text.
// - %c takes an integer code point; 0 prints nothing, a value that is no
//   code point prints U+FFFD.
// - "*" width and precision take an integer argument, in printf order.
// - Width and precision above 4096 are cut to 4096.
// - An unknown conversion ("%y", also "%n" and "%p") is copied as written and
//   takes no argument; a "%" at the end of the format is copied too.
// - A missing argument, a null value pointer or an argument of the wrong kind
//   prints "<?>" (without padding); a null text prints "(null)".
#include <string>
#include <vector>

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "internal.h"
#include "qxstd/typedargs.h"

namespace QXSTDIMPL {

void AppendCodePoint(std::wstring& wstrOut, uint32_t nCodePoint) {
    if (nCodePoint > 0x10FFFF || (nCodePoint >= 0xD800 && nCodePoint <= 0xDFFF)) nCodePoint = 0xFFFD;
#if WCHAR_MAX <= 0xFFFF
    if (nCodePoint >= 0x10000) {
        nCodePoint -= 0x10000;
        wstrOut.push_back(static_cast<wchar_t>(0xD800 + (nCodePoint >> 10)));
        wstrOut.push_back(static_cast<wchar_t>(0xDC00 + (nCodePoint & 0x3FF)));
        return;
    }
#endif
    wstrOut.push_back(static_cast<wchar_t>(nCodePoint));
}

std::wstring DecodeUtf8(const char* szText, size_t nBytes) {
    std::wstring wstrOut;
    if (!szText) return wstrOut;
    wstrOut.reserve(nBytes);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(szText);
    const unsigned char* pEnd = p + nBytes;
    while (p < pEnd) {
        unsigned c = *p;
        if (c < 0x80) {
            wstrOut.push_back(static_cast<wchar_t>(c));
            ++p;
            continue;
        }
        // Allowed range of the first continuation byte excludes overlong
        // forms, surrogates and code points above U+10FFFF.
        int nNeed;
        unsigned nLo = 0x80, nHi = 0xBF;
        uint32_t nCp;
        if (c >= 0xC2 && c <= 0xDF) {
            nNeed = 1;
            nCp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            nNeed = 2;
            nCp = c & 0x0F;
            if (c == 0xE0) nLo = 0xA0;
            if (c == 0xED) nHi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            nNeed = 3;
            nCp = c & 0x07;
            if (c == 0xF0) nLo = 0x90;
            if (c == 0xF4) nHi = 0x8F;
        } else {
            AppendCodePoint(wstrOut, 0xFFFD);
            ++p;
            continue;
        }
        ++p;
        bool bOk = true;
        for (int i = 0; i < nNeed; ++i) {
            unsigned nMin = i == 0 ? nLo : 0x80, nMax = i == 0 ? nHi : 0xBF;
            if (p >= pEnd || *p < nMin || *p > nMax) {
                bOk = false;
                break;
            }
            nCp = (nCp << 6) | (*p & 0x3F);
            ++p;
        }
        AppendCodePoint(wstrOut, bOk ? nCp : 0xFFFD);
    }
    return wstrOut;
}

std::string EncodeUtf8(const wchar_t* szText, size_t nUnits) {
    std::string strOut;
    if (!szText) return strOut;
    strOut.reserve(nUnits);
    for (size_t i = 0; i < nUnits; ++i) {
        uint32_t c = static_cast<uint32_t>(szText[i]);
#if WCHAR_MAX <= 0xFFFF
        c &= 0xFFFF;
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < nUnits) {
            uint32_t d = static_cast<uint32_t>(szText[i + 1]) & 0xFFFF;
            if (d >= 0xDC00 && d <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00);
                ++i;
            }
        }
#endif
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        if (c < 0x80) {
            strOut.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            strOut.push_back(static_cast<char>(0xC0 | (c >> 6)));
            strOut.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            strOut.push_back(static_cast<char>(0xE0 | (c >> 12)));
            strOut.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            strOut.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            strOut.push_back(static_cast<char>(0xF0 | (c >> 18)));
            strOut.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            strOut.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            strOut.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return strOut;
}

}  // namespace QXSTDIMPL

namespace {

const int kMaxWidth = 4096;
const wchar_t kUnshowable[] = L"<?>";

struct FieldFormat {
    bool m_bLeft = false, m_bPlus = false, m_bSpace = false, m_bAlt = false, m_bZero = false;
    int m_nWidth = -1;  // -1: none
    int m_nPrec = -1;   // -1: none
};

bool IsInteger(int nType) {
    return nType == QXSTD::ARG_INT32 || nType == QXSTD::ARG_UINT32 || nType == QXSTD::ARG_INT64 ||
           nType == QXSTD::ARG_UINT64;
}

// Reads an integer argument as both signed and unsigned within its own width.
void ReadInteger(int nType, const void* pValue, long long& nSigned, unsigned long long& nUnsigned) {
    switch (nType) {
        case QXSTD::ARG_INT32: {
            int32_t v;
            std::memcpy(&v, pValue, sizeof v);
            nSigned = v;
            nUnsigned = static_cast<uint32_t>(v);
            break;
        }
        case QXSTD::ARG_UINT32: {
            uint32_t v;
            std::memcpy(&v, pValue, sizeof v);
            nSigned = static_cast<int32_t>(v);
            nUnsigned = v;
            break;
        }
        case QXSTD::ARG_INT64: {
            long long v;
            std::memcpy(&v, pValue, sizeof v);
            nSigned = v;
            nUnsigned = static_cast<unsigned long long>(v);
            break;
        }
        default: {
            unsigned long long v;
            std::memcpy(&v, pValue, sizeof v);
            nSigned = static_cast<long long>(v);
            nUnsigned = v;
            break;
        }
    }
}

std::string PrintfDirective(const FieldFormat& oField, const char* szConv) {
    std::string strFmt = "%";
    if (oField.m_bLeft) strFmt += '-';
    if (oField.m_bPlus) strFmt += '+';
    if (oField.m_bSpace) strFmt += ' ';
    if (oField.m_bAlt) strFmt += '#';
    if (oField.m_bZero) strFmt += '0';
    if (oField.m_nWidth >= 0) strFmt += std::to_string(oField.m_nWidth);
    if (oField.m_nPrec >= 0) strFmt += "." + std::to_string(oField.m_nPrec);
    strFmt += szConv;
    return strFmt;
}

// One printf conversion with a value of the type the field format was built for.
template <class V>
void AppendPrintf(std::wstring& wstrOut, const std::string& strFmt, V value) {
    char arrBuf[256];
    int n = std::snprintf(arrBuf, sizeof arrBuf, strFmt.c_str(), value);
    if (n < 0) {
        wstrOut += kUnshowable;
        return;
    }
    if (static_cast<size_t>(n) < sizeof arrBuf) {
        wstrOut.append(arrBuf, arrBuf + n);  // ASCII only
        return;
    }
    std::vector<char> vecBuf(static_cast<size_t>(n) + 1);
    n = std::snprintf(vecBuf.data(), vecBuf.size(), strFmt.c_str(), value);
    if (n < 0) {
        wstrOut += kUnshowable;
        return;
    }
    wstrOut.append(vecBuf.data(), vecBuf.data() + n);
}

// Code points of wide text, a surrogate pair counting once.
size_t CountChars(const std::wstring& wstr, size_t nEnd) {
#if WCHAR_MAX <= 0xFFFF
    size_t n = 0;
    for (size_t i = 0; i < nEnd; ++i) {
        uint32_t c = static_cast<uint32_t>(wstr[i]) & 0xFFFF;
        if (c >= 0xDC00 && c <= 0xDFFF && i > 0) {
            uint32_t b = static_cast<uint32_t>(wstr[i - 1]) & 0xFFFF;
            if (b >= 0xD800 && b <= 0xDBFF) continue;
        }
        ++n;
    }
    return n;
#else
    (void)wstr;
    return nEnd;
#endif
}

// Units of the first nChars code points.
size_t UnitsOfChars(const std::wstring& wstr, size_t nChars) {
#if WCHAR_MAX <= 0xFFFF
    size_t i = 0;
    for (size_t n = 0; n < nChars && i < wstr.size(); ++n) {
        uint32_t c = static_cast<uint32_t>(wstr[i]) & 0xFFFF;
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wstr.size()) {
            uint32_t d = static_cast<uint32_t>(wstr[i + 1]) & 0xFFFF;
            if (d >= 0xDC00 && d <= 0xDFFF) ++i;
        }
        ++i;
    }
    return i;
#else
    return nChars < wstr.size() ? nChars : wstr.size();
#endif
}

void AppendPadded(std::wstring& wstrOut, const std::wstring& wstrText, const FieldFormat& oField) {
    size_t nChars = CountChars(wstrText, wstrText.size());
    size_t nPad = oField.m_nWidth > 0 && static_cast<size_t>(oField.m_nWidth) > nChars
                      ? static_cast<size_t>(oField.m_nWidth) - nChars
                      : 0;
    if (!oField.m_bLeft) wstrOut.append(nPad, L' ');
    wstrOut += wstrText;
    if (oField.m_bLeft) wstrOut.append(nPad, L' ');
}

bool IsFlag(wchar_t c) { return c == L'-' || c == L'+' || c == L' ' || c == L'#' || c == L'0'; }

int ClampDim(long long n) { return n > kMaxWidth ? kMaxWidth : static_cast<int>(n); }

}  // namespace

namespace QXSTD {

std::wstring FormatTyped(const wchar_t* szFormat, const int* pTypes, const void* const* ppValues, int nCount) {
    std::wstring wstrOut;
    if (!szFormat) return wstrOut;
    if (nCount < 0) nCount = 0;
    int nNext = 0;
    // Hands out the next argument; false when there is none to read.
    auto fnTake = [&](int& nType, const void*& pValue) -> bool {
        if (nNext >= nCount) return false;
        int k = nNext++;
        if (!pTypes || !ppValues || !ppValues[k]) return false;
        nType = pTypes[k];
        pValue = ppValues[k];
        return true;
    };

    const size_t nLen = std::wcslen(szFormat);
    size_t i = 0;
    while (i < nLen) {
        wchar_t c = szFormat[i];
        if (c != L'%') {
            wstrOut.push_back(c);
            ++i;
            continue;
        }
        size_t nStart = i;
        size_t j = i + 1;
        FieldFormat oField;
        while (j < nLen && IsFlag(szFormat[j])) {
            switch (szFormat[j]) {
                case L'-': oField.m_bLeft = true; break;
                case L'+': oField.m_bPlus = true; break;
                case L' ': oField.m_bSpace = true; break;
                case L'#': oField.m_bAlt = true; break;
                default: oField.m_bZero = true; break;
            }
            ++j;
        }
        bool bWidthStar = false, bPrecStar = false;
        if (j < nLen && szFormat[j] == L'*') {
            bWidthStar = true;
            ++j;
        } else {
            long long n = -1;
            while (j < nLen && szFormat[j] >= L'0' && szFormat[j] <= L'9') {
                n = (n < 0 ? 0 : n) * 10 + (szFormat[j] - L'0');
                if (n > kMaxWidth) n = kMaxWidth;
                ++j;
            }
            oField.m_nWidth = static_cast<int>(n);
        }
        if (j < nLen && szFormat[j] == L'.') {
            ++j;
            if (j < nLen && szFormat[j] == L'*') {
                bPrecStar = true;
                ++j;
            } else {
                long long n = 0;
                while (j < nLen && szFormat[j] >= L'0' && szFormat[j] <= L'9') {
                    n = n * 10 + (szFormat[j] - L'0');
                    if (n > kMaxWidth) n = kMaxWidth;
                    ++j;
                }
                oField.m_nPrec = static_cast<int>(n);
            }
        }
        // Length modifiers: the argument's own type decides.
        while (j < nLen) {
            wchar_t m = szFormat[j];
            if (m == L'h' || m == L'l' || m == L'L' || m == L'j' || m == L'z' || m == L't' || m == L'q' ||
                m == L'w') {
                ++j;
            } else if (m == L'I') {
                ++j;
                if (j + 1 < nLen && ((szFormat[j] == L'6' && szFormat[j + 1] == L'4') ||
                                     (szFormat[j] == L'3' && szFormat[j + 1] == L'2')))
                    j += 2;
            } else {
                break;
            }
        }
        if (j >= nLen) {  // unfinished conversion at the end: copy it
            wstrOut.append(szFormat + nStart, szFormat + nLen);
            break;
        }
        wchar_t cConv = szFormat[j];
        i = j + 1;

        enum { K_INT_S, K_INT_U, K_CHAR, K_FLOAT, K_TEXT, K_PERCENT, K_UNKNOWN } eKind;
        switch (cConv) {
            case L'd': case L'i': eKind = K_INT_S; break;
            case L'u': case L'x': case L'X': case L'o': eKind = K_INT_U; break;
            case L'c': case L'C': eKind = K_CHAR; break;
            case L'f': case L'F': case L'e': case L'E': case L'g': case L'G': case L'a': case L'A':
                eKind = K_FLOAT;
                break;
            case L's': case L'S': eKind = K_TEXT; break;
            case L'%': eKind = K_PERCENT; break;
            default: eKind = K_UNKNOWN; break;
        }
        if (eKind == K_PERCENT) {
            wstrOut.push_back(L'%');
            continue;
        }
        if (eKind == K_UNKNOWN) {
            wstrOut.append(szFormat + nStart, szFormat + i);
            continue;
        }

        bool bShowable = true;
        int nType = 0;
        const void* pValue = nullptr;
        if (bWidthStar) {
            long long s;
            unsigned long long u;
            if (fnTake(nType, pValue) && IsInteger(nType)) {
                ReadInteger(nType, pValue, s, u);
                if (s < 0) {
                    oField.m_bLeft = true;
                    s = s == INT64_MIN ? kMaxWidth : -s;
                }
                oField.m_nWidth = ClampDim(s);
            } else {
                bShowable = false;
            }
        }
        if (bPrecStar) {
            long long s;
            unsigned long long u;
            if (fnTake(nType, pValue) && IsInteger(nType)) {
                ReadInteger(nType, pValue, s, u);
                oField.m_nPrec = s < 0 ? -1 : ClampDim(s);  // negative: as if none
            } else {
                bShowable = false;
            }
        }
        if (!fnTake(nType, pValue)) bShowable = false;
        if (!bShowable) {
            wstrOut += kUnshowable;
            continue;
        }

        switch (eKind) {
            case K_INT_S:
            case K_INT_U: {
                if (!IsInteger(nType)) {
                    wstrOut += kUnshowable;
                    break;
                }
                long long s;
                unsigned long long u;
                ReadInteger(nType, pValue, s, u);
                if (eKind == K_INT_S) {
                    AppendPrintf(wstrOut, PrintfDirective(oField, "lld"), s);
                } else {
                    const char* szConv = cConv == L'x' ? "llx" : cConv == L'X' ? "llX" : cConv == L'o' ? "llo" : "llu";
                    AppendPrintf(wstrOut, PrintfDirective(oField, szConv), u);
                }
                break;
            }
            case K_FLOAT: {
                double d;
                if (nType == QXSTD::ARG_DOUBLE) {
                    std::memcpy(&d, pValue, sizeof d);
                } else if (IsInteger(nType)) {
                    long long s;
                    unsigned long long u;
                    ReadInteger(nType, pValue, s, u);
                    d = (nType == QXSTD::ARG_UINT32 || nType == QXSTD::ARG_UINT64) ? static_cast<double>(u)
                                                                                 : static_cast<double>(s);
                } else {
                    wstrOut += kUnshowable;
                    break;
                }
                char szConv[2] = {static_cast<char>(cConv), 0};
                AppendPrintf(wstrOut, PrintfDirective(oField, szConv), d);
                break;
            }
            case K_CHAR: {
                if (!IsInteger(nType)) {
                    wstrOut += kUnshowable;
                    break;
                }
                long long s;
                unsigned long long u;
                ReadInteger(nType, pValue, s, u);
                std::wstring wstrChar;
                if (s != 0) QXSTDIMPL::AppendCodePoint(wstrChar, s < 0 || s > 0x10FFFF ? 0xFFFD : static_cast<uint32_t>(s));
                AppendPadded(wstrOut, wstrChar, oField);
                break;
            }
            case K_TEXT: {
                std::wstring wstrText;
                if (nType == QXSTD::ARG_WIDE) {
                    const wchar_t* sz;
                    std::memcpy(&sz, pValue, sizeof sz);
                    wstrText = sz ? sz : L"(null)";
                } else if (nType == QXSTD::ARG_NARROW) {
                    const char* sz;
                    std::memcpy(&sz, pValue, sizeof sz);
                    wstrText = sz ? QXSTDIMPL::DecodeUtf8(sz, std::strlen(sz)) : std::wstring(L"(null)");
                } else {
                    wstrOut += kUnshowable;
                    break;
                }
                if (oField.m_nPrec >= 0) wstrText.resize(UnitsOfChars(wstrText, static_cast<size_t>(oField.m_nPrec)));
                AppendPadded(wstrOut, wstrText, oField);
                break;
            }
            default:
                break;
        }
    }
    return wstrOut;
}

}  // namespace QXSTD
