// Text, base64 and time conversions.

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "qxstd/qxstd.h"
#include "qxstd/testing.h"
#include "support/raised.h"

namespace {

// Checks the qxstd conversions against fixed tables and, where the input allows it, by converting
// back. The text helpers share one calling pattern: they return the size needed with the
// terminator, and write only when the target is large enough. ToWide and ToUtf8 follow it by
// asking for the size first and filling a buffer of that size second. Since wchar_t is 16 bits on
// some targets and 32 on others, expected wide text is built from code points, and sizes that
// differ depend on kUtf16. The time tests share TmCase, MakeTm and ExpectTm, which use calendar
// years and months from 1.
const bool kUtf16 = sizeof(wchar_t) == 2;

// Wide text of code points, as this target spells it.
std::wstring Wide(std::initializer_list<uint32_t> cps) {
    std::wstring str;
    for (uint32_t cp : cps) {
        if (kUtf16 && cp > 0xFFFF) {
            // U+1F600 less 0x10000 is 0xF600; its upper ten bits are 0x3D, which gives the high
            // surrogate 0xD83D.
            str += static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10));
            // The mask can be used on cp itself, because 0x10000 has no bits in the lower ten:
            // 0x1F600 gives 0x200 and so 0xDE00.
            str += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
        } else {
            str += static_cast<wchar_t>(cp);
        }
    }
    return str;
}

// Wide text of raw units (lone surrogates included).
std::wstring Units(std::initializer_list<uint32_t> units) {
    std::wstring str;
    // Nothing is split or checked here, unlike in Wide. With 16-bit units a value above 0xFFFF
    // would lose its upper bits, so such values belong behind a !kUtf16 test.
    for (uint32_t u : units) str += static_cast<wchar_t>(u);
    return str;
}

std::wstring ToWide(const std::string& str) {
    // A null target with size 0 only asks for the size. The answer is at least 1, for the
    // terminator, and the index nNeed - 1 below relies on that.
    size_t nNeed = QXSTD_Utf8ToWideHelper(nullptr, str.c_str(), 0);
    // The filler is not NUL, so a terminator that was never written is noticed.
    std::vector<wchar_t> vec(nNeed, L'#');
    EXPECT_EQ(QXSTD_Utf8ToWideHelper(vec.data(), str.c_str(), vec.size()), nNeed);
    EXPECT_EQ(vec[nNeed - 1], L'\0');
    // Built by length, not up to the first NUL, so a NUL written too early shows up as a
    // difference.
    return std::wstring(vec.data(), nNeed - 1);
}

// The same two calls as ToWide in the other direction, with sizes in bytes.
std::string ToUtf8(const std::wstring& str) {
    size_t nNeed = QXSTD_WideToUtf8Helper(nullptr, str.c_str(), 0);
    std::vector<char> vec(nNeed, '#');
    EXPECT_EQ(QXSTD_WideToUtf8Helper(vec.data(), str.c_str(), vec.size()), nNeed);
    EXPECT_EQ(vec[nNeed - 1], '\0');
    return std::string(vec.data(), nNeed - 1);
}

const std::wstring kFFFD = Wide({0xFFFD});

// The rows include the edges of the sequence lengths: U+07FF is the last code point in two bytes,
// U+0800 the first in three, U+FFFF the last in three and U+10FFFF the last of all.
TEST(Utf8Conversion, ValidTextRoundTrips) {
    struct Case {
        const char* m_szUtf8;
        std::wstring m_strWide;
    } arrCases[] = {
        {"", L""},
        {"plain ASCII longer than eight bytes", L"plain ASCII longer than eight bytes"},
        {"\xc3\xa9", Wide({0xE9})},
        {"caf\xc3\xa9 au lait, tr\xc3\xa8s bien", Wide({'c', 'a', 'f', 0xE9, ' ', 'a', 'u', ' ', 'l', 'a', 'i', 't',
                                                        ',', ' ', 't', 'r', 0xE8, 's', ' ', 'b', 'i', 'e', 'n'})},
        {"\xdf\xbf\xe0\xa0\x80", Wide({0x7FF, 0x800})},
        {"\xef\xbf\xbf", Wide({0xFFFF})},
        {"\xf0\x9f\x98\x80", Wide({0x1F600})},
        {"a\xf4\x8f\xbf\xbfz", Wide({'a', 0x10FFFF, 'z'})},
    };
    for (const Case& c : arrCases) {
        SCOPED_TRACE(c.m_szUtf8);
        EXPECT_EQ(ToWide(c.m_szUtf8), c.m_strWide);
        EXPECT_EQ(ToUtf8(c.m_strWide), c.m_szUtf8);
        // The string-returning forms have to agree with the helpers on the same rows.
        EXPECT_EQ(QXSTD::Utf8ToWide(c.m_szUtf8), c.m_strWide);
        EXPECT_EQ(QXSTD::WideToUtf8(c.m_strWide.c_str()), c.m_szUtf8);
    }
    EXPECT_EQ(Wide({0x1F600}).size(), kUtf16 ? 2u : 1u) << "one surrogate pair on UTF-16 targets";
}

// A sequence that starts well but breaks off counts once: E2 82 at the end gives one U+FFFD. Bytes
// that can't belong together count singly: after E0 the next byte must be A0 to BF, so E0 80 AF
// gives three.
TEST(Utf8Conversion, MalformedInputBecomesOneReplacementPerMaximalSubpart) {
    const std::wstring R = kFFFD;
    struct Case {
        const char* m_szWhat;
        const char* m_szUtf8;
        std::wstring m_strWide;
    } arrCases[] = {
        {"lone continuation", "a\x80z", L"a" + R + L"z"},
        {"invalid lead C0", "\xc0\xaf", R + R},
        {"invalid lead F5", "\xf5\x80", R + R},
        {"byte FF", "\xff", R},
        {"overlong 3 bytes", "\xe0\x80\xaf", R + R + R},
        {"overlong 4 bytes", "\xf0\x8f\xbf\xbf", R + R + R + R},
        {"surrogate in UTF-8", "\xed\xa0\x80", R + R + R},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", R + R + R + R},
        {"truncated at the end", "ab\xe2\x82", L"ab" + R},
        {"truncated before ASCII", "\xf0\x9f\x98z", R + L"z"},
        {"truncated before a valid lead", "\xe2\xc3\xa9", R + Wide({0xE9})},
        {"bad byte inside ASCII run", "abcdefgh\x80ijklmnop", L"abcdefgh" + R + L"ijklmnop"},
    };
    for (const Case& c : arrCases) {
        SCOPED_TRACE(c.m_szWhat);
        // Checked in this direction only, since the replacement character no longer tells which
        // bytes it stood for.
        EXPECT_EQ(ToWide(c.m_szUtf8), c.m_strWide);
        EXPECT_EQ(QXSTD::Utf8ToWide(c.m_szUtf8), c.m_strWide);
    }
}

TEST(Utf8Conversion, LoneSurrogatesInWideTextBecomeReplacement) {
    // U+FFFD in UTF-8, three bytes for one lone unit.
    const std::string R = "\xef\xbf\xbd";
    struct Case {
        const char* m_szWhat;
        std::wstring m_strWide;
        std::string m_strUtf8;
    } arrCases[] = {
        {"high alone", Units({'a', 0xD800, 'b'}), "a" + R + "b"},
        {"high at the end", Units({'a', 0xDBFF}), "a" + R},
        {"low alone", Units({0xDC00, 'b'}), R + "b"},
        {"two highs", Units({0xD800, 0xD800}), R + R},
        // A pair of units is one character in UTF-16 and two lone surrogates in UTF-32.
        {"pair", Units({0xD83D, 0xDE00}), kUtf16 ? std::string("\xf0\x9f\x98\x80") : R + R},
    };
    for (const Case& c : arrCases) {
        SCOPED_TRACE(c.m_szWhat);
        EXPECT_EQ(ToUtf8(c.m_strWide), c.m_strUtf8);
        EXPECT_EQ(QXSTD::WideToUtf8(c.m_strWide.c_str()), c.m_strUtf8);
    }
    if (!kUtf16) {
        // Only a 32-bit wchar_t can hold this value, the first one past U+10FFFF.
        EXPECT_EQ(ToUtf8(Units({0x110000})), R) << "beyond Unicode in UTF-32";
    }
}

// For "x", U+1F600 and U+00E9 the UTF-8 size is 1 + 4 + 2 + 1 = 8 bytes. The wide size is 1 + 2 +
// 1 + 1 = 5 units in UTF-16 and one less in UTF-32.
TEST(Utf8Conversion, AnswersSizesAndWritesNothingIntoSmallTargets) {
    struct Case {
        const char* m_szUtf8;
        size_t m_nWideUnits;  // terminator included
        size_t m_nUtf8Bytes;
    } arrCases[] = {
        {"", 1, 1},
        {"abc", 4, 4},
        {"\xc3\xa9", 2, 3},
        {"\xef\xbf\xbf", 2, 4},
        {"\xf0\x9f\x98\x80", kUtf16 ? 3u : 2u, 5},
        {"x\xf0\x9f\x98\x80\xc3\xa9", kUtf16 ? 5u : 4u, 8},
    };
    for (const Case& c : arrCases) {
        SCOPED_TRACE(c.m_szUtf8);
        EXPECT_EQ(QXSTD_Utf8ToWideHelper(nullptr, c.m_szUtf8, 0), c.m_nWideUnits);
        // Four units more than needed, so that a write past the terminator lands in filler and can
        // be seen.
        std::vector<wchar_t> vecWide(c.m_nWideUnits + 4, L'#');
        // One unit too few: the answer is still the full size and, as the next line checks, not
        // even a part of the text is written.
        EXPECT_EQ(QXSTD_Utf8ToWideHelper(vecWide.data(), c.m_szUtf8, c.m_nWideUnits - 1), c.m_nWideUnits);
        EXPECT_EQ(std::wstring(vecWide.begin(), vecWide.end()), std::wstring(vecWide.size(), L'#'));
        // The exact size has to be enough, terminator included.
        EXPECT_EQ(QXSTD_Utf8ToWideHelper(vecWide.data(), c.m_szUtf8, c.m_nWideUnits), c.m_nWideUnits);
        EXPECT_EQ(vecWide[c.m_nWideUnits - 1], L'\0');
        EXPECT_EQ(vecWide[c.m_nWideUnits], L'#') << "nothing beyond the terminator";

        // Ends at the terminator just checked, so the filler behind it stays out. This result is
        // the input for the way back.
        std::wstring strWide(vecWide.data());
        EXPECT_EQ(QXSTD_WideToUtf8Helper(nullptr, strWide.c_str(), 0), c.m_nUtf8Bytes);
        std::vector<char> vecUtf8(c.m_nUtf8Bytes + 4, '#');
        // The same three steps in bytes: one too few writes nothing, the exact size fits, and the
        // byte behind stays filler.
        EXPECT_EQ(QXSTD_WideToUtf8Helper(vecUtf8.data(), strWide.c_str(), c.m_nUtf8Bytes - 1), c.m_nUtf8Bytes);
        EXPECT_EQ(std::string(vecUtf8.begin(), vecUtf8.end()), std::string(vecUtf8.size(), '#'));
        EXPECT_EQ(QXSTD_WideToUtf8Helper(vecUtf8.data(), strWide.c_str(), c.m_nUtf8Bytes), c.m_nUtf8Bytes);
        EXPECT_STREQ(vecUtf8.data(), c.m_szUtf8);
        EXPECT_EQ(vecUtf8[c.m_nUtf8Bytes], '#');
    }
    // A null text is the empty text.
    wchar_t arrWide[2] = {L'#', L'#'};
    // One unit is the terminator alone, and it is really written.
    EXPECT_EQ(QXSTD_Utf8ToWideHelper(arrWide, nullptr, 2), 1u);
    EXPECT_EQ(arrWide[0], L'\0');
}

TEST(Utf8Conversion, BoundedFormsStopAtTheLengthOrTheFirstNul) {
    wchar_t arrWide[16];
    char arrUtf8[16];
    // Not NUL-terminated: only nLength bytes may be read.
    const char arrBytes[4] = {'a', 'b', 'c', 'd'};
    // Three bytes and the terminator make 4. Reading a fourth byte would bring the "d" into the
    // text.
    EXPECT_EQ(QXSTD_Utf8ToWideHelperN(arrWide, arrBytes, 3, 16), 4u);
    EXPECT_EQ(std::wstring(arrWide), L"abc");
    // The NUL at index 2 ends the text before the given length of 5 does, so the size is 2 + 1.
    EXPECT_EQ(QXSTD_Utf8ToWideHelperN(arrWide, "ab\0cd", 5, 16), 3u);
    EXPECT_EQ(std::wstring(arrWide), L"ab");
    // The length cuts off after C3, the first byte of a two-byte character. That byte becomes
    // U+FFFD, so the size is "x", the replacement and the terminator.
    EXPECT_EQ(QXSTD_Utf8ToWideHelperN(arrWide, "x\xc3\xa9", 2, 16), 3u) << "a cut sequence is truncated";
    EXPECT_EQ(std::wstring(arrWide), L"x" + kFFFD);
    // The size query respects the length as well: 4 + 1, not 6 + 1.
    EXPECT_EQ(QXSTD_Utf8ToWideHelperN(nullptr, "abcdef", 4, 0), 5u);

    const wchar_t arrUnits[3] = {L'x', L'y', L'z'};
    EXPECT_EQ(QXSTD_WideToUtf8HelperN(arrUtf8, arrUnits, 2, 16), 3u);
    EXPECT_STREQ(arrUtf8, "xy");
    EXPECT_EQ(QXSTD_WideToUtf8HelperN(arrUtf8, L"p\0q", 3, 16), 2u);
    EXPECT_STREQ(arrUtf8, "p");
    // The length counts units, the target size bytes: one U+00E9 takes two bytes, which with the
    // terminator just fills the 3 allowed.
    EXPECT_EQ(QXSTD_WideToUtf8HelperN(arrUtf8, L"\u00e9\u00e9", 1, 3), 3u);
    EXPECT_STREQ(arrUtf8, "\xc3\xa9");
}

TEST(Latin1Conversion, MapsBytesToUnitsAndOthersToQuestionMarks) {
    wchar_t arrWide[8];
    // E9 and FF are not valid UTF-8 here, yet each byte becomes the unit of the same value: this
    // conversion does not decode sequences.
    EXPECT_EQ(QXSTD_A2WHelper(arrWide, "a\xe9\xff", 8), 4u);
    EXPECT_EQ(std::wstring(arrWide), Wide({'a', 0xE9, 0xFF}));
    EXPECT_EQ(QXSTD_A2WHelper(nullptr, "abc", 0), 4u);

    struct Case {
        const char* m_szWhat;
        std::wstring m_strWide;
        const char* m_szNarrow;
    } arrCases[] = {
        {"Latin-1", Wide({'a', 0xE9, 0xFF}), "a\xe9\xff"},
        {"above U+00FF", Wide({0x100, 'b', 0x20AC}), "?b?"},
        {"astral is one character", Wide({'x', 0x1F600, 'y'}), "x?y"},
        {"lone surrogate", Units({0xD800, 'z'}), "?z"},
    };
    for (const Case& c : arrCases) {
        SCOPED_TRACE(c.m_szWhat);
        // One byte per character, not per unit: U+1F600 counts once even where it takes two units,
        // so "x?y" needs 4 bytes on both kinds of target.
        size_t nNeed = std::strlen(c.m_szNarrow) + 1;
        EXPECT_EQ(QXSTD_W2AHelper(nullptr, c.m_strWide.c_str(), 0), nNeed);
        char arrNarrow[8];
        std::memset(arrNarrow, '#', sizeof arrNarrow);
        // One byte too few leaves the target alone; the filler in the first byte shows it.
        EXPECT_EQ(QXSTD_W2AHelper(arrNarrow, c.m_strWide.c_str(), nNeed - 1), nNeed);
        EXPECT_EQ(arrNarrow[0], '#');
        EXPECT_EQ(QXSTD_W2AHelper(arrNarrow, c.m_strWide.c_str(), nNeed), nNeed);
        EXPECT_STREQ(arrNarrow, c.m_szNarrow);
    }
}

TEST(Utf8Conversion, LongMixedTextRoundTrips) {
    std::wstring strWide;
    for (int i = 0; i < 3000; ++i) {
        strWide += static_cast<wchar_t>(L'a' + i % 26);
        // Hit for i = 0, 97, up to 2910, that is 31 times. Each hit adds characters of 2, 3 and 4
        // bytes, hence the 31 * 9 bytes on top of the 3000 letters.
        if (i % 97 == 0) strWide += Wide({0xE9, 0x4E2D, 0x1F600});
    }
    std::string strUtf8 = QXSTD::WideToUtf8(strWide.c_str());
    EXPECT_EQ(strUtf8.size(), 3000u + 31u * (2 + 3 + 4));
    EXPECT_EQ(QXSTD::Utf8ToWide(strUtf8.c_str()), strWide);
    EXPECT_EQ(ToUtf8(strWide), strUtf8);
}

TEST(Base64, RoundTripsAndKnownTexts) {
    struct Case {
        const char* m_szBytes;
        const char* m_szText;
    } arrCases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"foobar", "Zm9vYmFy"},
    };
    for (const Case& c : arrCases) {
        SCOPED_TRACE(c.m_szText);
        // Old content in both targets shows that encoding and decoding replace it and do not
        // append.
        std::string strText = "old";
        QXSTDCONV::base64_encode(c.m_szBytes, std::strlen(c.m_szBytes), strText);
        EXPECT_EQ(strText, c.m_szText);
        std::vector<uint8_t> vecBytes(3, 7);
        QXSTDCONV::base64_decode(c.m_szText, vecBytes);
        EXPECT_EQ(std::string(vecBytes.begin(), vecBytes.end()), c.m_szBytes);
    }

    std::vector<uint8_t> vecAll;
    // Counting down puts FF FE FD first, whose four groups of six bits are 63, 63, 59 and 61,
    // written "//79". This brings the last characters of the alphabet in at once.
    for (int i = 0; i < 256; ++i) vecAll.push_back(static_cast<uint8_t>(255 - i));
    std::string strText;
    QXSTDCONV::base64_encode(vecAll.data(), vecAll.size(), strText);
    EXPECT_EQ(strText.substr(0, 8), "//79/Pv6");
    std::vector<uint8_t> vecBack;
    QXSTDCONV::base64_decode(strText.c_str(), vecBack);
    EXPECT_EQ(vecBack, vecAll);
    EXPECT_NE(strText.find('+'), std::string::npos);

    // Every length of tail group, behind whole groups.
    for (size_t nSize = 0; nSize <= 40; ++nSize) {
        SCOPED_TRACE(nSize);
        std::vector<uint8_t> vecBytes(nSize);
        for (size_t i = 0; i < nSize; ++i) vecBytes[i] = static_cast<uint8_t>(i * 167 + 13);
        QXSTDCONV::base64_encode(vecBytes.data(), nSize, strText);
        QXSTDCONV::base64_decode(strText.c_str(), vecBack);
        EXPECT_EQ(vecBack, vecBytes);
    }
}

// The position is that of the first character that can't stand where it is, or the text's length
// when characters are missing: "Zm9vY" gives 5. In "Zh==" the h is 33, binary 100001; only its
// upper two bits carry data and the lower four must be 0, so position 1 is reported.
TEST(Base64, RefusesTextThatIsNotBase64) {
    struct Case {
        const char* m_szWhat;
        const char* m_szText;
        const wchar_t* m_szMessage;
    } arrCases[] = {
        {"character outside the alphabet", "Zm$v", L"Text is not valid base64 at position 2"},
        {"URL-safe alphabet", "Zm9v_-==", L"Text is not valid base64 at position 4"},
        {"white space", "Zm9v\nZm9v", L"Text is not valid base64 at position 4"},
        {"length not a multiple of 4", "Zm9vY", L"Text is not valid base64 at position 5"},
        {"unpadded tail", "Zg", L"Text is not valid base64 at position 2"},
        {"three padding characters", "Z===", L"Text is not valid base64 at position 1"},
        {"padding before data", "Zm=v", L"Text is not valid base64 at position 2"},
        {"padding inside the text", "Zg==Zm9v", L"Text is not valid base64 at position 2"},
        {"padding only", "====", L"Text is not valid base64 at position 0"},
        {"non-zero bits under two pads", "Zh==", L"Text is not valid base64 at position 1"},
        {"non-zero bits under one pad", "Zm9=", L"Text is not valid base64 at position 2"},
        {"outside the alphabet after whole groups", "Zm9vZm9vZm9vZm$v", L"Text is not valid base64 at position 14"},
        {"padding inside a longer text", "Zm9vZg==Zm9vZm9v", L"Text is not valid base64 at position 6"},
        {"non-zero bits under two pads after groups", "Zm9vZm9vZh==", L"Text is not valid base64 at position 9"},
        {"non-zero bits under one pad after groups", "Zm9vZm9vZm9=", L"Text is not valid base64 at position 10"},
    };
    for (const Case& c : arrCases) {
        SCOPED_TRACE(c.m_szWhat);
        // Starts non-empty, so the final check proves that a refusal clears the target, also when
        // whole groups came before the bad character.
        std::vector<uint8_t> vecBytes(4, 1);
        QXSTD::CAutoPtr<QXERR::Error> pError = test_support::CatchError([&] { QXSTDCONV::base64_decode(c.m_szText, vecBytes); });
        // ASSERT, as the lines below use the pointer.
        ASSERT_NE(pError.get(), nullptr);
        EXPECT_STREQ(pError->GetModule(), L"QXSTD");
        EXPECT_EQ(pError->GetCode(), QXSTD_ERR_BASE64);
        EXPECT_STREQ(pError->GetMessage(), c.m_szMessage);
        EXPECT_TRUE(vecBytes.empty());
    }
}

// Months count from 1 and years are full, but the weekday counts from Sunday as 0 and the day of
// the year from 0, as in struct tm. The tables fill it by position, so the field order matters.
struct TmCase {
    QXSTD::int64 m_nSeconds;
    int m_nYear, m_nMonth, m_nDay, m_nHour, m_nMinute, m_nSecond, m_nWeekday, m_nYearDay;
};

// Turns tm_year and tm_mon back into calendar numbers. tm_isdst has to be 0, since UTC has no
// daylight saving time.
void ExpectTm(const struct tm& t, const TmCase& c) {
    EXPECT_EQ(t.tm_year + 1900, c.m_nYear);
    EXPECT_EQ(t.tm_mon + 1, c.m_nMonth);
    EXPECT_EQ(t.tm_mday, c.m_nDay);
    EXPECT_EQ(t.tm_hour, c.m_nHour);
    EXPECT_EQ(t.tm_min, c.m_nMinute);
    EXPECT_EQ(t.tm_sec, c.m_nSecond);
    EXPECT_EQ(t.tm_wday, c.m_nWeekday);
    EXPECT_EQ(t.tm_yday, c.m_nYearDay);
    EXPECT_EQ(t.tm_isdst, 0);
}

struct tm MakeTm(int nYear, int nMonth, int nDay, int nHour, int nMinute, int nSecond) {
    struct tm t;
    // Weekday and day of the year stay 0, so right values after QXSTD_mkgmtime must come from that
    // call.
    std::memset(&t, 0, sizeof t);
    t.tm_year = nYear - 1900;
    // No range check: month 0 becomes tm_mon -1 and month 13 becomes 12, which the normalising
    // test needs.
    t.tm_mon = nMonth - 1;
    t.tm_mday = nDay;
    t.tm_hour = nHour;
    t.tm_min = nMinute;
    t.tm_sec = nSecond;
    return t;
}

// The rows hold both ends of the accepted range, 0 and 2147483647, and leap days. 29 February has
// day of the year 31 + 28 = 59, and 31 December of a leap year has 365.
TEST(Time, GmtimeAndMkgmtimeAgreeAcrossTheRange) {
    TmCase arrCases[] = {
        {0, 1970, 1, 1, 0, 0, 0, 4, 0},
        {2147483647, 2038, 1, 19, 3, 14, 7, 2, 18},
        {951782400, 2000, 2, 29, 0, 0, 0, 2, 59},
        {1709208000, 2024, 2, 29, 12, 0, 0, 4, 59},
        {1709622489, 2024, 3, 5, 7, 8, 9, 2, 64},
        {1735603200, 2024, 12, 31, 0, 0, 0, 2, 365},
    };
    for (const TmCase& c : arrCases) {
        SCOPED_TRACE(c.m_nSeconds);
        struct tm t;
        ASSERT_EQ(QXSTD_gmtime(c.m_nSeconds, &t), &t);
        ExpectTm(t, c);
        struct tm u = MakeTm(c.m_nYear, c.m_nMonth, c.m_nDay, c.m_nHour, c.m_nMinute, c.m_nSecond);
        EXPECT_EQ(QXSTD_mkgmtime(&u), c.m_nSeconds);
        ExpectTm(u, c);
    }

    struct tm t;
    // Just outside each end, then far below: null is the answer and no exception is raised.
    EXPECT_EQ(QXSTD_gmtime(-1, &t), nullptr);
    EXPECT_EQ(QXSTD_gmtime(2147483648LL, &t), nullptr);
    EXPECT_EQ(QXSTD_gmtime(-(1LL << 40), &t), nullptr);
    // One second before the epoch would be -1 by arithmetic too, so here the result and the
    // failure mark are the same number.
    struct tm oBefore = MakeTm(1969, 12, 31, 23, 59, 59);
    EXPECT_EQ(QXSTD_mkgmtime(&oBefore), -1);
    struct tm oAfter = MakeTm(2038, 1, 19, 3, 14, 8);
    EXPECT_EQ(QXSTD_mkgmtime(&oAfter), -1);
    struct tm oHuge = MakeTm(1970, 1, 1, 0, 0, 0);
    // The largest year and day together would overflow int when added up carelessly; the answer
    // has to be -1 all the same.
    oHuge.tm_year = INT_MAX;
    oHuge.tm_mday = INT_MAX;
    EXPECT_EQ(QXSTD_mkgmtime(&oHuge), -1);
}

// Fields out of range carry into the next larger one: 30 February 2023 is two days past the 28th,
// so 2 March, and hour -1 with minute 30 on 2 January is 23:30 the day before.
TEST(Time, MkgmtimeNormalisesFieldsLikeMktime) {
    struct Case {
        const char* m_szWhat;
        struct tm m_oIn;
        TmCase m_oOut;
    } arrCases[] = {
        {"day 30 of February", MakeTm(2023, 2, 30, 0, 0, 0), {1677715200, 2023, 3, 2, 0, 0, 0, 4, 60}},
        {"day 0", MakeTm(2024, 3, 0, 0, 0, 0), {1709164800, 2024, 2, 29, 0, 0, 0, 4, 59}},
        {"month 13", MakeTm(2023, 13, 1, 0, 0, 0), {1704067200, 2024, 1, 1, 0, 0, 0, 1, 0}},
        {"month 0", MakeTm(2024, 0, 15, 0, 0, 0), {1702598400, 2023, 12, 15, 0, 0, 0, 5, 348}},
        {"second 60", MakeTm(2000, 12, 31, 23, 59, 60), {978307200, 2001, 1, 1, 0, 0, 0, 1, 0}},
        {"negative hour", MakeTm(2000, 1, 2, -1, 30, 0), {946769400, 2000, 1, 1, 23, 30, 0, 6, 0}},
    };
    // Not const, because QXSTD_mkgmtime writes the normalised fields back into its argument, where
    // ExpectTm reads them.
    for (Case& c : arrCases) {
        SCOPED_TRACE(c.m_szWhat);
        EXPECT_EQ(QXSTD_mkgmtime(&c.m_oIn), c.m_oOut.m_nSeconds);
        ExpectTm(c.m_oIn, c.m_oOut);
    }
}

TEST(Time, Time2StrFormatsAndCountsItsCalls) {
    // The counter may already have calls from other tests in the process, so only the difference
    // is checked.
    uint32_t nBefore = QXSTD_TestGetCounters().m_nTime2Str;
    EXPECT_EQ(QXSTD::Time2Str(0), L"1970-01-01 00:00:00 UTC");
    EXPECT_EQ(QXSTD::Time2Str(1709622489), L"2024-03-05 07:08:09 UTC");
    EXPECT_EQ(QXSTD::Time2Str(2147483647), L"2038-01-19 03:14:07 UTC");
    // -1 has a text of its own; other values outside the range, such as 2147483648, are called
    // invalid.
    EXPECT_EQ(QXSTD::Time2Str(-1), L"<unset>");
    EXPECT_EQ(QXSTD::Time2Str(2147483648LL), L"<invalid>");
    // The five calls above, with the unset and the invalid one counted too.
    EXPECT_EQ(QXSTD_TestGetCounters().m_nTime2Str, nBefore + 5);
}

}  // namespace
