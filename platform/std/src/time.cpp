// UTC calendar arithmetic of the platform's 32-bit date-times, done here so
// that it does not depend on the range of the C runtime's gmtime (which on
// 32-bit Windows differs between runtimes).

#include <cstdint>
#include <ctime>
#include <string>

#include "internal.h"
#include "qxstd/conv.h"
#include "qxstd/errors.h"

namespace {

const char* const kFile = "platform/std/time";
const QXSTD::int64 kMaxSeconds = INT32_MAX;  // 2038-01-19T03:14:07Z

inline QXSTD::int64 FloorDiv(QXSTD::int64 a, QXSTD::int64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days since 1970-01-01 of a proleptic Gregorian date (month 1..12; the day
// may be any number and just adds on).
QXSTD::int64 DaysFromCivil(QXSTD::int64 nYear, int nMonth, QXSTD::int64 nDay) {
    nYear -= nMonth <= 2;
    QXSTD::int64 nEra = FloorDiv(nYear, 400);
    QXSTD::int64 nYearOfEra = nYear - nEra * 400;
    QXSTD::int64 nDayOfYear = (153 * (nMonth > 2 ? nMonth - 3 : nMonth + 9) + 2) / 5 + nDay - 1;
    QXSTD::int64 nDayOfEra = nYearOfEra * 365 + nYearOfEra / 4 - nYearOfEra / 100 + nDayOfYear;
    return nEra * 146097 + nDayOfEra - 719468;
}

bool IsLeap(uint32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

// Within the range every step fits 32 bits unsigned, where 64-bit division
// is a call into the compiler's runtime library on 32-bit x86.
struct tm* QXSTD_gmtime(QXSTD::int64 nSeconds, struct tm* pTm) {
    QXSTD_ChkOutPtr(pTm, "pTm", kFile, __LINE__);
    if (nSeconds < 0 || nSeconds > kMaxSeconds) return nullptr;
    const uint32_t nInRange = static_cast<uint32_t>(nSeconds);
    const uint32_t nDays = nInRange / 86400;
    const uint32_t nSecOfDay = nInRange % 86400;

    // Civil date from the day count (eras of 400 years from 0000-03-01).
    const uint32_t z = nDays + 719468;
    const uint32_t nEra = z / 146097;
    const uint32_t nDayOfEra = z - nEra * 146097;
    const uint32_t nYearOfEra = (nDayOfEra - nDayOfEra / 1460 + nDayOfEra / 36524 - nDayOfEra / 146096) / 365;
    uint32_t nYear = nYearOfEra + nEra * 400;
    const uint32_t nDayOfYear = nDayOfEra - (365 * nYearOfEra + nYearOfEra / 4 - nYearOfEra / 100);
    const uint32_t mp = (5 * nDayOfYear + 2) / 153;
    const int nDay = static_cast<int>(nDayOfYear - (153 * mp + 2) / 5 + 1);
    const int nMonth = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    if (nMonth <= 2) ++nYear;

    static const int kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    pTm->tm_sec = static_cast<int>(nSecOfDay % 60);
    pTm->tm_min = static_cast<int>(nSecOfDay / 60 % 60);
    pTm->tm_hour = static_cast<int>(nSecOfDay / 3600);
    pTm->tm_mday = nDay;
    pTm->tm_mon = nMonth - 1;
    pTm->tm_year = static_cast<int>(nYear) - 1900;
    pTm->tm_wday = static_cast<int>((nDays + 4) % 7);  // 1970-01-01 was a Thursday
    pTm->tm_yday = kDaysBefore[nMonth - 1] + nDay - 1 + (nMonth > 2 && IsLeap(nYear) ? 1 : 0);
    pTm->tm_isdst = 0;
    return pTm;
}

// Like mktime, out-of-range fields carry over (61 seconds is a minute and
// one second, month 12 is January of the next year, day 0 the last day of
// the month before) and *pTm is rewritten normalised; unlike mktime it is
// UTC, and -1 leaves *pTm as it was.
QXSTD::int64 QXSTD_mkgmtime(struct tm* pTm) {
    QXSTD_ChkOutPtr(pTm, "pTm", kFile, __LINE__);
    QXSTD::int64 nMonths = static_cast<QXSTD::int64>(pTm->tm_mon);
    QXSTD::int64 nYear = static_cast<QXSTD::int64>(pTm->tm_year) + 1900 + FloorDiv(nMonths, 12);
    int nMonth = static_cast<int>(nMonths - FloorDiv(nMonths, 12) * 12) + 1;
    QXSTD::int64 nDays = DaysFromCivil(nYear, nMonth, pTm->tm_mday);
    QXSTD::int64 nSeconds = nDays * 86400 + static_cast<QXSTD::int64>(pTm->tm_hour) * 3600 +
                            static_cast<QXSTD::int64>(pTm->tm_min) * 60 + pTm->tm_sec;
    if (nSeconds < 0 || nSeconds > kMaxSeconds) return -1;
    QXSTD_gmtime(nSeconds, pTm);
    return nSeconds;
}

namespace {

void PutDigits(wchar_t*& p, int nValue, int nDigits) {
    for (int i = nDigits - 1; i >= 0; --i) {
        p[i] = static_cast<wchar_t>(L'0' + nValue % 10);
        nValue /= 10;
    }
    p += nDigits;
}

}  // namespace

namespace QXSTD {

std::wstring Time2Str(QXSTD::int64 nSeconds) {
    ++QXSTDIMPL::GetCounters().m_nTime2Str;
    if (nSeconds < 0) return L"<unset>";
    struct tm oTm;
    if (!QXSTD_gmtime(nSeconds, &oTm)) return L"<invalid>";
    wchar_t arrText[24];
    wchar_t* p = arrText;
    PutDigits(p, oTm.tm_year + 1900, 4);
    *p++ = L'-';
    PutDigits(p, oTm.tm_mon + 1, 2);
    *p++ = L'-';
    PutDigits(p, oTm.tm_mday, 2);
    *p++ = L' ';
    PutDigits(p, oTm.tm_hour, 2);
    *p++ = L':';
    PutDigits(p, oTm.tm_min, 2);
    *p++ = L':';
    PutDigits(p, oTm.tm_sec, 2);
    for (const wchar_t* sz = L" UTC"; *sz; ++sz) *p++ = *sz;
    return std::wstring(arrText, p);
}

}  // namespace QXSTD
