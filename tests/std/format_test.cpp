// The typed formatter: conversions, flags, argument kinds and texts.
#include <climits>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "qxstd/typedargs.h"

using QXSTD::Format;

namespace {

// One finished comparison. Both texts are built when the table is set up, so all the Format calls
// of a table have run before CheckRows looks at the first row. The line number is kept because the
// check itself sits in one shared loop.
struct Row {
    int m_nLine;
    std::wstring m_wstrActual;
    std::wstring m_wstrExpected;
};

// A mismatch does not stop the loop, so one run reports all the bad rows of a table. The trace
// names the row's own line, since the line of the EXPECT_EQ is the same for all of them.
void CheckRows(const Row* pRows, size_t nRows) {
    for (size_t i = 0; i < nRows; ++i) {
        SCOPED_TRACE("row at line " + std::to_string(pRows[i].m_nLine));
        EXPECT_EQ(pRows[i].m_wstrExpected, pRows[i].m_wstrActual);
    }
}

// __LINE__ expands where ROW is used, which is what lets a failure point into the table. The
// commas inside Format(...) are shielded by its parentheses.
#define ROW(actual, expected) \
    { __LINE__, actual, expected }

}  // namespace

TEST(FormatTyped, Integers) {
    // The argument's own size decides the result, not the length prefix: %u turns -1 into
    // 4294967295 but -1LL into 18446744073709551615, and a plain %d prints 1LL << 40 in full. A
    // negative '*' width means left-aligned, so -4 with 42 gives "42" and two spaces. %c takes a
    // code point; 0x110000 is one past the last, 0x10FFFF, and becomes U+FFFD.
    const Row arrRows[] = {
        ROW(Format(L"%d", 42), L"42"),
        ROW(Format(L"%i", -7), L"-7"),
        ROW(Format(L"%d", true), L"1"),
        ROW(Format(L"%u", -1), L"4294967295"),
        ROW(Format(L"%u", -1LL), L"18446744073709551615"),
        ROW(Format(L"%d", 4294967295u), L"-1"),
        ROW(Format(L"%d", 1LL << 40), L"1099511627776"),
        ROW(Format(L"%lld", 5), L"5"),
        ROW(Format(L"%lld|%lld", LLONG_MIN, LLONG_MAX), L"-9223372036854775808|9223372036854775807"),
        ROW(Format(L"%llu", ULLONG_MAX), L"18446744073709551615"),
        ROW(Format(L"%x %X %#x %o", 255, 255, 255, 8), L"ff FF 0xff 10"),
        ROW(Format(L"%x", -1), L"ffffffff"),
        ROW(Format(L"[%5d][%-5d][%05d][%+d][% d][%.3d]", 42, 42, 42, 42, 42, 42),
            L"[   42][42   ][00042][+42][ 42][042]"),
        ROW(Format(L"[%*d][%-*d][%.*d]", 6, 42, 4, 42, 3, 7), L"[    42][42  ][007]"),
        ROW(Format(L"[%*d]", -4, 42), L"[42  ]"),
        ROW(Format(L"%hd %ld %I64d %zu", 1, 2, 3, 4u), L"1 2 3 4"),
        ROW(Format(L"%c%c", 65, 0x1F600), L"A\U0001F600"),
        ROW(Format(L"[%3c]", 66), L"[  B]"),
        ROW(Format(L"[%c]", 0x110000), L"[\uFFFD]"),
    };
    // The count must be worked out here, where arrRows is still an array; inside CheckRows it is
    // only a pointer.
    CheckRows(arrRows, sizeof arrRows / sizeof arrRows[0]);
}

TEST(FormatTyped, Doubles) {
    // An integer under %f is converted, so 3 prints as 3.000000. -2.25 is held exactly, so one
    // decimal is a true tie, and it goes to the even digit: -2.2.
    const Row arrRows[] = {
        ROW(Format(L"%f", 0.5), L"0.500000"),
        ROW(Format(L"%f", 0.25f), L"0.250000"),
        ROW(Format(L"%f", 3), L"3.000000"),
        ROW(Format(L"%.2f|%10.3f|%-8.1f|", 3.14159, 3.14159, -2.25), L"3.14|     3.142|-2.2    |"),
        ROW(Format(L"%g %g %g %g", 0.0001, 100000.0, 1234567.0, 1e20), L"0.0001 100000 1.23457e+06 1e+20"),
        ROW(Format(L"%e|%E", 12345.678, 12345.678), L"1.234568e+04|1.234568E+04"),
        ROW(Format(L"%.3g", 2.0 / 3.0), L"0.667"),
        // Longer than one small buffer.
        ROW(Format(L"%.300f", 0.5), L"0.5" + std::wstring(299, L'0')),
        ROW(Format(L"%f", 1e15), L"1000000000000000.000000"),
    };
    CheckRows(arrRows, sizeof arrRows / sizeof arrRows[0]);
}

TEST(FormatTyped, Texts) {
    // Typed variables tell Format whether the null is narrow or wide, which a bare nullptr could
    // not.
    const char* szNullNarrow = nullptr;
    const wchar_t* szNullWide = nullptr;
    // The argument's type decides how a text is read, so %hs accepts wide text and %ls narrow. In
    // the malformed rows, ED cannot be followed by A0, so its three bytes give three marks, while
    // E2 82 is a valid start cut short and gives one. The literal "a\xFF" is split before "b"
    // because b would be read as another hex digit.
    const Row arrRows[] = {
        ROW(Format(L"%s|%s", "narrow", L"wide"), L"narrow|wide"),
        ROW(Format(L"%hs|%ls|%S", L"wide", "narrow", "x"), L"wide|narrow|x"),
        ROW(Format(L"[%6s][%-6ls][%.2s]", "ab", L"ab", "abcdef"), L"[    ab][ab    ][ab]"),
        ROW(Format(L"%s|%ls|%hs", szNullNarrow, szNullWide, szNullNarrow), L"(null)|(null)|(null)"),
        ROW(Format(L"%s", u8"\u00e9t\u00e9 \u20ac"), L"\u00e9t\u00e9 \u20ac"),
        ROW(Format(L"%hs", "\xF0\x9F\x98\x80!"), L"\U0001F600!"),
        // Astral characters count once for width and precision on both targets.
        ROW(Format(L"[%3ls]", L"\U0001F600"), L"[  \U0001F600]"),
        ROW(Format(L"[%.1ls]", L"\U0001F600\U0001F601"), L"[\U0001F600]"),
        ROW(Format(L"[%-3hs]", "\xF0\x9F\x98\x80"), L"[\U0001F600  ]"),
        // Malformed UTF-8: one U+FFFD per invalid sequence.
        ROW(Format(L"%hs", "a\xFF" "b"), L"a\uFFFDb"),
        ROW(Format(L"%hs", "a\xC3"), L"a\uFFFD"),
        ROW(Format(L"%hs", "\xC0\xAF"), L"\uFFFD\uFFFD"),
        ROW(Format(L"%hs", "\xED\xA0\x80"), L"\uFFFD\uFFFD\uFFFD"),
        ROW(Format(L"%hs", "\xE2\x82" "x"), L"\uFFFDx"),
    };
    CheckRows(arrRows, sizeof arrRows / sizeof arrRows[0]);
}

TEST(FormatTyped, MissingAndMismatchedArguments) {
    // Conversion goes one way: a double under %d is refused, though an int under %f is accepted.
    // With "[%*d]" the text "w" is taken as the width, and the whole conversion prints a single
    // mark. Surplus arguments are ignored.
    const Row arrRows[] = {
        ROW(Format(L"%d %d %s", 1), L"1 <?> <?>"),
        ROW(Format(L"%s"), L"<?>"),
        ROW(Format(L"%d", 1, 2), L"1"),
        ROW(Format(L"%d", "text"), L"<?>"),
        ROW(Format(L"%d", 1.5), L"<?>"),
        ROW(Format(L"%c", "x"), L"<?>"),
        ROW(Format(L"%ls", 5), L"<?>"),
        ROW(Format(L"%f", L"x"), L"<?>"),
        ROW(Format(L"[%*d]", "w", 5), L"[<?>]"),
        // A mismatch still uses up its argument, so later ones stay in place.
        ROW(Format(L"%d-%s-%ls", L"x", "b", L"c"), L"<?>-b-c"),
    };
    CheckRows(arrRows, sizeof arrRows / sizeof arrRows[0]);

    // Value pointers that are null, or no arrays at all, print "<?>".
    const int arrTypes[] = {QXSTD::ARG_INT32, QXSTD::ARG_INT32};
    int nValue = 9;
    const void* arrValues[] = {nullptr, &nValue};
    EXPECT_EQ(L"<?> 9", QXSTD::FormatTyped(L"%d %d", arrTypes, arrValues, 2));
    EXPECT_EQ(L"<?>", QXSTD::FormatTyped(L"%d", nullptr, nullptr, 3));
    // Both arrays are readable here and start with an int, so only the count of -1 can lead to
    // "<?>".
    EXPECT_EQ(L"<?>", QXSTD::FormatTyped(L"%d", arrTypes, arrValues + 1, -1));
    // An unknown type code is not read.
    const int arrBad[] = {77};
    const void* arrBadValues[] = {&nValue};
    // Code 77 must fail for a number and for a text alike, and the "|" shows that formatting goes
    // on after it.
    EXPECT_EQ(L"<?>|<?>", QXSTD::FormatTyped(L"%d|", arrBad, arrBadValues, 1) + QXSTD::FormatTyped(L"%s", arrBad, arrBadValues, 1));
}

TEST(FormatTyped, LiteralTextAndOddFormats) {
    // An unknown or unfinished conversion is copied as written and uses up no argument, so in "%y
    // %d" the 4 still reaches %d.
    const Row arrRows[] = {
        ROW(Format(L"100%% of %d", 3), L"100% of 3"),
        ROW(Format(L"no conversions"), L"no conversions"),
        ROW(Format(L"%y %d", 4), L"%y 4"),
        ROW(Format(L"%n|%p", 1), L"%n|%p"),
        ROW(Format(L"abc%"), L"abc%"),
        ROW(Format(L"abc%-5", 1), L"abc%-5"),
        ROW(Format(L"\U0001F600%d", 1), L"\U0001F6001"),
    };
    CheckRows(arrRows, sizeof arrRows / sizeof arrRows[0]);
    EXPECT_EQ(L"", QXSTD::FormatTyped(nullptr, nullptr, nullptr, 0));
    // Widths are cut, not honoured to exhaustion.
    EXPECT_EQ(4096u, Format(L"%999999999d", 1).size());
    // The limit is the same for a width taken from an argument. 4096 is the whole field: "x" and
    // 4095 characters of padding.
    EXPECT_EQ(4096u, Format(L"%*s", 2000000000, "x").size());
}
