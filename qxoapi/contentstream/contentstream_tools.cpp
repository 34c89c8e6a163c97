#include "qxoapi/contentstream/contentstream_tools.h"

#include <cstdint>
#include <cstring>
#include <ctime>

#include "qxstd/conv.h"
#include "qxstd/errors.h"

namespace {

const size_t DATETIME_MAX_UNITS = 20;
const size_t DATE_MAX_UNITS = 10;

// Large enough that a saturated number fails every range check below.
const long long SATURATED = 100000000000LL;

bool IsBlank(wchar_t c) { return c == L' ' || (c >= L'\t' && c <= L'\r'); }

// One "%d" of scanf: optional blanks, an optional sign, at least one digit.
// Written by hand because the C runtimes disagree on wide scanf.
bool ScanInt(const wchar_t*& p, const wchar_t* pEnd, long long& nValue) {
    while (p < pEnd && IsBlank(*p)) ++p;
    bool bNegative = false;
    if (p < pEnd && (*p == L'+' || *p == L'-')) {
        bNegative = *p == L'-';
        ++p;
    }
    if (p >= pEnd || *p < L'0' || *p > L'9') return false;
    long long n = 0;
    for (; p < pEnd && *p >= L'0' && *p <= L'9'; ++p) {
        if (n < SATURATED) n = n * 10 + (*p - L'0');
    }
    nValue = bNegative ? -n : n;
    return true;
}

bool ScanLiteral(const wchar_t*& p, const wchar_t* pEnd, wchar_t c) {
    if (p >= pEnd || *p != c) return false;
    ++p;
    return true;
}

bool InRange(long long n, long long nLow, long long nHigh) { return n >= nLow && n <= nHigh; }

// The limits count UTF-16 units, as on Windows: where wchar_t holds a
// whole code point, one beyond U+FFFF takes two.
size_t Utf16Units(wchar_t c) { return (static_cast<uint32_t>(c) >> 16) != 0 ? 2 : 1; }

// The characters of the text up to nLength or its NUL, as long as they take
// at most nMaxUnits units; past that, SIZE_MAX.
size_t BoundedLength(const wchar_t* szText, size_t nLength, size_t nMaxUnits) {
    size_t n = 0;
    size_t nUnits = 0;
    for (; n < nLength && szText[n]; ++n) {
        nUnits += Utf16Units(szText[n]);
        if (nUnits > nMaxUnits) return SIZE_MAX;
    }
    return n;
}

// Reads "%d-%d-%d" and, with bTime, "T%d:%d:%d"; the rest is not looked at.
int32_t Parse(const wchar_t* szText, size_t nLength, size_t nMaxUnits, bool bTime) {
    if (!szText) return -1;
    nLength = BoundedLength(szText, nLength, nMaxUnits);
    if (nLength == 0 || nLength == SIZE_MAX) return -1;
    const wchar_t* p = szText;
    const wchar_t* pEnd = szText + nLength;
    long long arrFields[6] = {0, 0, 0, 0, 0, 0};
    const wchar_t arrSeparators[6] = {L'\0', L'-', L'-', L'T', L':', L':'};
    const int nFields = bTime ? 6 : 3;
    for (int i = 0; i < nFields; ++i) {
        if (i > 0 && !ScanLiteral(p, pEnd, arrSeparators[i])) return -1;
        if (!ScanInt(p, pEnd, arrFields[i])) return -1;
    }
    if (arrFields[0] < 1900 || !InRange(arrFields[1], 1, 12) || !InRange(arrFields[2], 1, 31) ||
        !InRange(arrFields[3], 0, 23) || !InRange(arrFields[4], 0, 59) || !InRange(arrFields[5], 0, 59))
        return -1;
    // No such year is a 32-bit date-time; keeps tm_year within int.
    if (arrFields[0] > 1000000) return -1;
    struct tm tmValue;
    std::memset(&tmValue, 0, sizeof tmValue);
    tmValue.tm_year = static_cast<int>(arrFields[0] - 1900);
    tmValue.tm_mon = static_cast<int>(arrFields[1] - 1);
    tmValue.tm_mday = static_cast<int>(arrFields[2]);
    tmValue.tm_hour = static_cast<int>(arrFields[3]);
    tmValue.tm_min = static_cast<int>(arrFields[4]);
    tmValue.tm_sec = static_cast<int>(arrFields[5]);
    QXSTD::int64 nSeconds = QXSTD_mkgmtime(&tmValue);
    if (nSeconds < 0 || nSeconds > 0x7FFFFFFF) return -1;
    return static_cast<int32_t>(nSeconds);
}

}  // namespace

namespace QXOAPI {

size_t FormatDateTimeText(int32_t nSeconds, char* pText) {
    struct tm tmValue;
    if (nSeconds < 0 || !QXSTD_gmtime(nSeconds, &tmValue)) return 0;
    // "%Y-%m-%dT%H:%M:%SZ" by hand: the platform's years all have four
    // digits.
    const int arrFields[6] = {tmValue.tm_year + 1900, tmValue.tm_mon + 1, tmValue.tm_mday,
                              tmValue.tm_hour,        tmValue.tm_min,     tmValue.tm_sec};
    const char arrAfter[6] = {'-', '-', 'T', ':', ':', 'Z'};
    char* p = pText;
    for (int i = 0; i < 6; ++i) {
        int n = arrFields[i];
        if (i == 0) {
            *p++ = static_cast<char>('0' + n / 1000 % 10);
            *p++ = static_cast<char>('0' + n / 100 % 10);
            n %= 100;
        }
        *p++ = static_cast<char>('0' + n / 10);
        *p++ = static_cast<char>('0' + n % 10);
        *p++ = arrAfter[i];
    }
    return static_cast<size_t>(p - pText);
}

void FormatDateTime(int32_t nSeconds, std::vector<char>& vecText) {
    vecText.clear();
    if (nSeconds < 0) return;
    vecText.assign(32, '\0');
    FormatDateTimeText(nSeconds, vecText.data());
}

int32_t ParseDateTime(const wchar_t* szText) { return Parse(szText, SIZE_MAX, DATETIME_MAX_UNITS, true); }
int32_t ParseDateTime(const wchar_t* szText, size_t nLength) {
    return Parse(szText, nLength, DATETIME_MAX_UNITS, true);
}
int32_t ParseDate(const wchar_t* szText) { return Parse(szText, SIZE_MAX, DATE_MAX_UNITS, false); }
int32_t ParseDate(const wchar_t* szText, size_t nLength) { return Parse(szText, nLength, DATE_MAX_UNITS, false); }

}  // namespace QXOAPI
