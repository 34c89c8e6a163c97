// Date-time texts: formatting, and the lenient parsing peers rely on.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "qxoapi/contentstream/contentstream_tools.h"
#include "qxstd/conv.h"

using QXOAPI::FormatDateTime;
using QXOAPI::ParseDate;
using QXOAPI::ParseDateTime;

TEST(FormatDateTime, WritesTheUtcTextOrNothing) {
    struct Row {
        int32_t nSeconds;
        const char* szText;  // null: the buffer stays empty
    } arrRows[] = {
        {0, "1970-01-01T00:00:00Z"},
        {1709622489, "2024-03-05T07:08:09Z"},
        {951782400, "2000-02-29T00:00:00Z"},
        {INT32_MAX, "2038-01-19T03:14:07Z"},
        {-1, nullptr},
        {INT32_MIN, nullptr},
    };
    std::vector<char> vecText(5, 'x');  // emptied first
    for (const Row& r : arrRows) {
        SCOPED_TRACE(r.nSeconds);
        FormatDateTime(r.nSeconds, vecText);
        if (!r.szText) {
            EXPECT_TRUE(vecText.empty());
            continue;
        }
        ASSERT_EQ(vecText.size(), 32u);
        EXPECT_STREQ(vecText.data(), r.szText);
        EXPECT_EQ(vecText[31], '\0');
    }
}

// Every field of the text against the platform's broken-down time, at
// seconds spread over the whole range (leap days and year ends included).
TEST(FormatDateTime, TextIsTheBrokenDownTime) {
    std::vector<char> vecText;
    for (int64_t n = 0; n <= INT32_MAX; n += 86400LL * 29 + 3607) {
        const int32_t nSeconds = static_cast<int32_t>(n);
        SCOPED_TRACE(nSeconds);
        struct tm tmValue;
        ASSERT_NE(QXSTD_gmtime(nSeconds, &tmValue), nullptr);
        char arrExpected[80];
        std::snprintf(arrExpected, sizeof arrExpected, "%04d-%02d-%02dT%02d:%02d:%02dZ", tmValue.tm_year + 1900,
                      tmValue.tm_mon + 1, tmValue.tm_mday, tmValue.tm_hour, tmValue.tm_min, tmValue.tm_sec);
        FormatDateTime(nSeconds, vecText);
        ASSERT_STREQ(vecText.data(), arrExpected);
        char arrText[QXOAPI::DATETIME_TEXT_BYTES];
        ASSERT_EQ(QXOAPI::FormatDateTimeText(nSeconds, arrText), QXOAPI::DATETIME_TEXT_BYTES);
        EXPECT_EQ(std::string(arrText, QXOAPI::DATETIME_TEXT_BYTES), arrExpected);
    }
    char arrText[QXOAPI::DATETIME_TEXT_BYTES];
    EXPECT_EQ(QXOAPI::FormatDateTimeText(-1, arrText), 0u);
}

TEST(ParseDateTime, AcceptsWhatTheScanAcceptedAndNothingElse) {
    struct Row {
        const wchar_t* szText;
        int32_t nSeconds;
    } arrRows[] = {
        {L"2024-03-05T07:08:09Z", 1709622489},
        {L"1970-01-01T00:00:00Z", 0},
        {L"2038-01-19T03:14:07Z", INT32_MAX},
        // Leniencies kept: no Z, another last character, single digits,
        // blanks and signs before numbers, a day past the month's end.
        {L"2024-03-05T07:08:09", 1709622489},
        {L"2024-03-05T07:08:09X", 1709622489},
        {L"2024-3-5T7:8:9Z", 1709622489},
        {L" 2024-3-05T07:08:09Z", 1709622489},
        {L"+2024-+3-5T\t7:08:09Z", 1709622489},
        {L" 2024-03-05T07:08:09Z", -1},  // the blank makes 21 characters
        {L"2024-02-30T00:00:00Z", 1709251200},  // read as 2024-03-01
        // Refused.
        {L"", -1},
        {nullptr, -1},
        {L"2024-03-05 07:08:09Z", -1},
        {L"2024-03-05t07:08:09Z", -1},
        {L"2024-03-05T07:08Z", -1},
        {L"2024 -03-05T07:08:09Z", -1},
        {L"2024-13-01T00:00:00Z", -1},
        {L"2024-00-01T00:00:00Z", -1},
        {L"2024-01-32T00:00:00Z", -1},
        {L"2024-01-01T24:00:00Z", -1},
        {L"2024-01-01T00:60:00Z", -1},
        {L"2024-01-01T00:00:60Z", -1},
        {L"2024--1-01T00:00:00Z", -1},
        {L"1899-12-31T00:00:00Z", -1},
        {L"1969-12-31T23:59:59Z", -1},  // before what a 32-bit date-time holds
        {L"2038-01-19T03:14:08Z", -1},  // after it
        {L"2024-03-05T07:08:09ZZ", -1},  // 21 characters
        // The limit counts UTF-16 units: a character beyond U+FFFF takes two.
        {L"2024-03-05T07:08:09\U0001F600", -1},
        {L"2024-03-05T07:08:9\U0001F600", 1709622489},
        // A year that wraps to 2024 in 32 bits is still no year.
        {L"4294969320-3-5T7:8:9", -1},
    };
    for (const Row& r : arrRows) {
        SCOPED_TRACE(r.szText ? r.szText : L"(null)");
        EXPECT_EQ(ParseDateTime(r.szText), r.nSeconds);
    }
}

TEST(ParseDateTime, LengthFormStopsAtTheLength) {
    const wchar_t* szText = L"2024-03-05T07:08:09Z trailing";
    EXPECT_EQ(ParseDateTime(szText, 20), 1709622489);
    EXPECT_EQ(ParseDateTime(szText, 19), 1709622489);
    EXPECT_EQ(ParseDateTime(szText, 21), -1);  // the blank makes 21
    EXPECT_EQ(ParseDateTime(szText, 0), -1);
}

TEST(ParseDate, ReadsYearMonthDayAtMidnight) {
    struct Row {
        const wchar_t* szText;
        int32_t nSeconds;
    } arrRows[] = {
        {L"2024-03-05", 1709596800},
        {L"2024-3-5", 1709596800},
        {L"2024-03-5x", 1709596800},
        {L"1970-01-01", 0},
        {L"2024-03-05T", -1},  // 11 characters
        {L"2024-03-5\U0001F600", -1},  // 11 UTF-16 units
        {L"2024-3-5\U0001F600", 1709596800},
        {L"2024-03", -1},
        {L"2024/03/05", -1},
        {L"2024-13-05", -1},
        {L"1969-12-31", -1},
        {L"", -1},
        {nullptr, -1},
    };
    for (const Row& r : arrRows) {
        SCOPED_TRACE(r.szText ? r.szText : L"(null)");
        EXPECT_EQ(ParseDate(r.szText), r.nSeconds);
    }
    EXPECT_EQ(ParseDate(L"2024-03-05junk", 10), 1709596800);
}
