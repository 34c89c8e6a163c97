// The writer's decimal text of 64-bit integers and doubles: every digit as
// RapidJSON's own conversions write it, at the edges of the 32-bit steps the
// conversions take and over doubles of every exponent.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "qxoapi/contentstream/number_text.h"

namespace {

using namespace QXOAPI;

// The returned end bounds the string, so no terminating zero is needed. The longest value has 20
// digits, well within the array.
std::string Uint64Text(uint64_t n) {
    char arr[32];
    return std::string(arr, NumberText::Uint64(n, arr));
}

std::string Int64Text(int64_t n) {
    char arr[32];
    return std::string(arr, NumberText::Int64(n, arr));
}

// The default of 324 places cuts nothing off: the smallest subnormal, 5e-324, has its only digit
// at the 324th place.
std::string DoubleText(double d, int nMaxDecimalPlaces = 324) {
    char arr[32];
    return std::string(arr, NumberText::Double(d, arr, nMaxDecimalPlaces));
}

// The expected text, with the same default limit so that both sides cut at the same place.
std::string RapidJsonDoubleText(double d, int nMaxDecimalPlaces = 324) {
    char arr[32];
    return std::string(arr, rapidjson::internal::dtoa(d, arr, nMaxDecimalPlaces));
}

TEST(NumberText, IntegersAtTheEdgesOfTheirSteps) {
    const struct Case {
        uint64_t m_nValue;
        const char* m_szText;
    } arrCases[] = {
        {0, "0"},
        {7, "7"},
        {99999999, "99999999"},
        {100000000, "100000000"},
        {4294967295u, "4294967295"},
        {4294967296u, "4294967296"},
        {4294967297u, "4294967297"},
        {4200000000000ull, "4200000000000"},
        {429496729600000000ull, "429496729600000000"},
        {9999999999999999ull, "9999999999999999"},
        {10000000000000000ull, "10000000000000000"},
        {10000000000000001ull, "10000000000000001"},
        {429496729500000007ull, "429496729500000007"},
        {9223372036854775807ull, "9223372036854775807"},
        {9223372036854775808ull, "9223372036854775808"},
        {18446744073709551615ull, "18446744073709551615"},
    };
    for (const Case& c : arrCases) {
        SCOPED_TRACE(c.m_szText);
        EXPECT_EQ(Uint64Text(c.m_nValue), c.m_szText);
    }
    // 10 to the 19th still fits in 64 bits. The multiplication after the last round wraps, which
    // is defined for unsigned numbers, and its result is not used.
    uint64_t nPower = 1;
    for (int k = 0; k < 20; ++k, nPower *= 10) {
        SCOPED_TRACE(k);
        EXPECT_EQ(Uint64Text(nPower), "1" + std::string(k, '0'));
        // For k = 0 the value is 0, whose text is one digit and not an empty run of nines.
        EXPECT_EQ(Uint64Text(nPower - 1), k ? std::string(k, '9') : "0");
    }
    // The magnitude of the minimum does not fit int64_t, so negating it as a signed number would
    // overflow.
    EXPECT_EQ(Int64Text(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
    EXPECT_EQ(Int64Text(std::numeric_limits<int64_t>::max()), "9223372036854775807");
    EXPECT_EQ(Int64Text(-1), "-1");
    EXPECT_EQ(Int64Text(-4294967296ll), "-4294967296");
    EXPECT_EQ(Int64Text(0), "0");
}

TEST(NumberText, RandomIntegersAsRapidJsonWritesThem) {
    std::mt19937_64 oRandom(19);
    for (int i = 0; i < 200000; ++i) {
        // The shift by 0 to 63 bits spreads the values over all lengths; without it about 95 in
        // 100 would have 19 or 20 digits.
        const uint64_t n = oRandom() >> (oRandom() % 64);
        char arr[32];
        ASSERT_EQ(Uint64Text(n), std::string(arr, rapidjson::internal::u64toa(n, arr)));
        // The complement turns small values into small negative ones, 6 into -7, and values with
        // the top bit set into non-negative ones.
        ASSERT_EQ(Int64Text(int64_t(~n)), std::string(arr, rapidjson::internal::i64toa(int64_t(~n), arr)));
    }
}

TEST(NumberText, DoublesOfEveryExponentAsRapidJsonWritesThemAndReadBack) {
    std::mt19937_64 oRandom(7);
    const uint64_t nMantissa = (uint64_t(1) << 52) - 1;
    // Exponent 0 covers zero and the subnormals; 2047 is left out because it encodes infinities
    // and NaNs.
    for (uint64_t nExponent = 0; nExponent < 2047; ++nExponent) {
        for (int k = 0; k < 24; ++k) {
            // Each exponent gets its smallest and its largest significand, then 22 random ones.
            const uint64_t nBits = nExponent << 52 | (k == 0 ? 0 : k == 1 ? nMantissa : oRandom() & nMantissa);
            double d;
            std::memcpy(&d, &nBits, sizeof d);
            // Odd rounds are negative, so the largest significand is tried with a minus sign and
            // the zero without one.
            if (k % 2) d = -d;
            const std::string strText = DoubleText(d);
            ASSERT_EQ(strText, RapidJsonDoubleText(d)) << nBits;
            double dBack = 0;
            std::from_chars(strText.data(), strText.data() + strText.size(), dBack);
            // Exact equality is meant: the text must have enough digits to single out this very
            // double.
            ASSERT_EQ(dBack, d) << strText;
        }
    }
}

TEST(NumberText, ShortDecimalsAsRapidJsonWritesThem) {
    // Doubles whose digits end early: in the integral part, often on zeros,
    // or a few places into the fraction.
    std::mt19937_64 oRandom(11);
    for (int i = 0; i < 200000; ++i) {
        const uint64_t n = oRandom() % 100000000;
        // The divisor is a power of two up to 2048 and n is below 2 to the 53rd, so the quotient
        // is exact: 5 / 8 gives 0.625.
        const double dBinary = static_cast<double>(n) / static_cast<double>(uint64_t(1) << (oRandom() % 12));
        // The cast comes before the subtraction, which would wrap in unsigned arithmetic.
        // Exponents run from -40 to 39.
        const std::string strDecimal = std::to_string(n % 1000000) + "e" + std::to_string(int(oRandom() % 80) - 40);
        for (const double d : {dBinary, std::strtod(strDecimal.c_str(), nullptr)}) {
            ASSERT_EQ(DoubleText(d), RapidJsonDoubleText(d)) << strDecimal;
        }
    }
}

TEST(NumberText, ScaledValuesAsGrisusThreeProducts) {
    // The value and its boundaries times the cached power, against Grisu2's
    // own steps: powers of two, whose lower boundary is nearer, subnormals,
    // and random significands of every exponent.
    using rapidjson::internal::DiyFp;
    std::mt19937_64 oRandom(5);
    const uint64_t nMantissa = (uint64_t(1) << 52) - 1;
    for (uint64_t nExponent = 0; nExponent < 2047; ++nExponent) {
        for (int k = 0; k < 16; ++k) {
            // Significand 0 gives the powers of two, and 1 with exponent 0 the smallest subnormal.
            const uint64_t nBits = nExponent << 52 | (k == 0   ? 0
                                                      : k == 1 ? nMantissa
                                                      : k == 2 ? 1
                                                               : oRandom() & nMantissa);
            double d;
            std::memcpy(&d, &nBits, sizeof d);
            // Zero, from exponent 0 and k = 0, has no leading bit to normalize by.
            if (d == 0) continue;
            const DiyFp v(d);
            DiyFp w_m, w_p;
            v.NormalizedBoundaries(&w_m, &w_p);
            int nExpectedK = 0, nK = 0;
            // One power, chosen by the upper boundary's exponent, scales all three numbers, so
            // they stay comparable.
            const DiyFp c_mk = rapidjson::internal::GetCachedPower(w_p.e, &nExpectedK);
            // Value, upper boundary, lower boundary: the order in which ScaledValues fills its
            // three outputs below.
            const DiyFp arrExpected[] = {v.Normalize() * c_mk, w_p * c_mk, w_m * c_mk};
            DiyFp arrScaled[3];
            NumberText::ScaledValues(d, arrScaled[0], arrScaled[1], arrScaled[2], &nK);
            ASSERT_EQ(nK, nExpectedK) << nBits;
            for (int j = 0; j < 3; ++j) {
                ASSERT_EQ(arrScaled[j].f, arrExpected[j].f) << nBits << " " << j;
                ASSERT_EQ(arrScaled[j].e, arrExpected[j].e) << nBits << " " << j;
            }
        }
    }
}

// The smallest subnormal is 1 times 2^-1074; its upper boundary is 3 times 2^-1075, and shifting 3
// up by 62 bits to fill 64 gives -1137. For the largest double the boundary has 54 bits at
// exponent 970, and a shift by 10 gives 960.
TEST(NumberText, CachedPowersOfEveryBinaryExponent) {
    // The exponents of the normalized upper boundaries of doubles: from the
    // smallest subnormal's to the largest double's.
    for (int e = -1137; e <= 960; ++e) {
        int nK = 0, nExpectedK = 0;
        const rapidjson::internal::DiyFp oPower = NumberText::CachedPower(e, &nK);
        const rapidjson::internal::DiyFp oExpected = rapidjson::internal::GetCachedPower(e, &nExpectedK);
        ASSERT_EQ(nK, nExpectedK) << e;
        ASSERT_EQ(oPower.f, oExpected.f) << e;
        ASSERT_EQ(oPower.e, oExpected.e) << e;
    }
}

TEST(NumberText, DoublesAtTheEdges) {
    // Comparing texts tells -0.0 from 0.0, which compare equal as numbers. The row with
    // -65.613616999999977 expects the shorter text that still reads back as the same double.
    const struct Case {
        double m_d;
        const char* m_szText;
    } arrCases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1.0, "1.0"},
        {0.1, "0.1"},
        {1e21, "1e21"},
        {123456789012345680.0, "123456789012345680.0"},
        {4294967296.0, "4294967296.0"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
        {std::numeric_limits<double>::min(), "2.2250738585072014e-308"},
        {std::numeric_limits<double>::denorm_min(), "5e-324"},
        {-65.613616999999977, "-65.61361699999998"},
        {5e-7, "5e-7"},
    };
    for (const Case& c : arrCases) {
        SCOPED_TRACE(c.m_szText);
        EXPECT_EQ(DoubleText(c.m_d), c.m_szText);
    }
    EXPECT_EQ(DoubleText(0.123456, 3), "0.123");
    // No digit of the value falls within three places, yet the sign and one zero after the point
    // remain.
    EXPECT_EQ(DoubleText(-1.5e-7, 3), "-0.0");
}

}  // namespace
