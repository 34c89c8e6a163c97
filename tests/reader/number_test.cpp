// The conversion of a number's text: integers keep RapidJSON's classes, and
// reals come out as the nearest double whether the text is short enough for
// the one-pass conversion or needs the full one.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "qxoapi/contentstream/sax_handler.h"

namespace {

using QXOAPI::JsonNumber;

JsonNumber Read(const std::string& strText) { return QXOAPI::ReadJsonNumber(strText.data(), strText.size()); }

TEST(NumberText, IntegersKeepTheirClasses) {
    struct Case {
        const char* m_szText;
        JsonNumber::Kind m_eKind;
        int64_t m_nValue;  // for a real: its value as an integer
    } arrCases[] = {
        {"0", JsonNumber::UINT, 0},
        {"-0", JsonNumber::INT, 0},
        {"4294967295", JsonNumber::UINT, 4294967295},
        {"4294967296", JsonNumber::INT64, 4294967296},
        {"-2147483648", JsonNumber::INT, -2147483648LL},
        {"-2147483649", JsonNumber::INT64, -2147483649LL},
        {"12345678901234567", JsonNumber::INT64, 12345678901234567LL},
        {"9223372036854775807", JsonNumber::INT64, INT64_MAX},
        {"-9223372036854775808", JsonNumber::INT64, INT64_MIN},
        // Nineteen digits beyond the signed range, and twenty: the 64 bits,
        // told apart from the negative integer of the same bits.
        {"9223372036854775808", JsonNumber::UINT64, INT64_MIN},
        {"9999999999999999999", JsonNumber::UINT64, static_cast<int64_t>(9999999999999999999ULL)},
        {"18446744073709551615", JsonNumber::UINT64, -1},
        {"-9999999999999999999", JsonNumber::DOUBLE, 0},
        {"-9223372036854775809", JsonNumber::DOUBLE, 0},
    };
    for (const Case& c : arrCases) {
        SCOPED_TRACE(c.m_szText);
        const JsonNumber oNumber = Read(c.m_szText);
        ASSERT_EQ(c.m_eKind, oNumber.m_eKind);
        switch (c.m_eKind) {
        case JsonNumber::INT: EXPECT_EQ(c.m_nValue, oNumber.m_nInt); break;
        case JsonNumber::UINT: EXPECT_EQ(c.m_nValue, static_cast<int64_t>(oNumber.m_nUint)); break;
        case JsonNumber::INT64:
        case JsonNumber::UINT64: EXPECT_EQ(c.m_nValue, oNumber.m_nInt64); break;
        default: EXPECT_EQ(std::strtod(c.m_szText, nullptr), oNumber.m_dValue); break;
        }
    }
}

TEST(NumberText, ZerosKeepTheirSign) {
    for (const char* sz : {"0.0", "0e5", "0.000e-12", "-0.0", "-0e-99", "-0.00000000000000000000000"}) {
        SCOPED_TRACE(sz);
        const JsonNumber oNumber = Read(sz);
        ASSERT_EQ(JsonNumber::DOUBLE, oNumber.m_eKind);
        EXPECT_EQ(0.0, oNumber.m_dValue);
        EXPECT_EQ(sz[0] == '-', std::signbit(oNumber.m_dValue));
    }
}

// Doubles of every size that two exponent digits reach, printed exactly with
// 17, 19 and 20 significant digits, in the shortest form, with the point at
// every place among 19 and 20 digits, and behind leading zeros: each text
// reads back as the double it came from, on both sides of the 19 digits
// that the one-pass conversion takes.
TEST(NumberText, RealsReadBackAsTheDoubleTheyCameFrom) {
    std::mt19937_64 oRandom(20251226);
    std::uniform_real_distribution<double> oExponent(-120.0, 120.0);
    int nFailures = 0;
    auto check = [&](double d, std::chars_format eFormat, int nPrecision) {
        char arrText[400];
        char* const pEnd = nPrecision < 0 ? std::to_chars(arrText, arrText + sizeof arrText, d, eFormat).ptr
                                          : std::to_chars(arrText, arrText + sizeof arrText, d, eFormat, nPrecision).ptr;
        const std::string strText(arrText, pEnd);
        // An integral double's shortest form is an integer, read as one.
        if (strText.find_first_of(".e") == std::string::npos) return;
        const JsonNumber oNumber = Read(strText);
        if (oNumber.m_eKind != JsonNumber::DOUBLE || oNumber.m_dValue != d) {
            ADD_FAILURE() << strText << " read as " << oNumber.m_dValue;
            ++nFailures;
        }
    };
    for (int i = 0; i < 20000 && nFailures < 10; ++i) {
        // A significand of random bits at a random scale.
        const double dUnit = std::ldexp(static_cast<double>(oRandom() >> 11), -53);
        const double dSignificand = (i % 2 ? -1 : 1) * (1 + dUnit * 9);
        const double d = dSignificand * std::pow(10.0, std::floor(oExponent(oRandom)));
        for (int nPrecision : {16, 18, 19}) check(d, std::chars_format::scientific, nPrecision);
        check(d, std::chars_format::general, -1);
        const int nIntDigits = 1 + i % 8;
        const double dFixed = dSignificand * std::pow(10.0, nIntDigits - 1);
        for (int nPrecision : {19 - nIntDigits, 20 - nIntDigits}) check(dFixed, std::chars_format::fixed, nPrecision);
        check(dSignificand * 1e-7, std::chars_format::fixed, -1);
    }
}

// Significands at the edges of their 32-bit halves and of the 53 bits a
// double holds, where the exact product is formed: each is the double the
// compiler reads from the same text.
TEST(NumberText, SignificandsAtWordEdgesReadExactly) {
    struct Case {
        const char* m_szText;
        double m_dValue;
    } arrCases[] = {
        {"2147483647e-3", 2147483647e-3},
        {"2147483648e-3", 2147483648e-3},
        {"4294967295e-9", 4294967295e-9},
        {"4294967296e-9", 4294967296e-9},
        {"-4294967297e5", -4294967297e5},
        {"9007197107257344e-4", 9007197107257344e-4},
        {"9007199254740991e-22", 9007199254740991e-22},
        {"9007199254740991e22", 9007199254740991e22},
        {"9007199254740992e-7", 9007199254740992e-7},
        {"9007199254740993e-7", 9007199254740993e-7},
        {"1234567890123.456789", 1234567890123.456789},
        {"0.000000000001234567", 0.000000000001234567},
    };
    for (const Case& c : arrCases) {
        SCOPED_TRACE(c.m_szText);
        const JsonNumber oNumber = Read(c.m_szText);
        ASSERT_EQ(JsonNumber::DOUBLE, oNumber.m_eKind);
        EXPECT_EQ(c.m_dValue, oNumber.m_dValue);
    }
}

}  // namespace
