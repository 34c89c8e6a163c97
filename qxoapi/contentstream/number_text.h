// The decimal text of the writer's 64-bit integers and doubles: the digits
// of RapidJSON's u64toa, i64toa and dtoa, worked in 32-bit steps where they
// take 64-bit ones. On 32-bit x86 a 64-bit division is a call into the
// compiler's runtime, and a 64-bit shift by a count it does not know is a
// few instructions and a branch; the shipped DLL is 32-bit.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "qxoapi/contentstream/rapidjson.h"

namespace QXOAPI {
namespace NumberText {

const uint32_t TEN8 = 100000000;

// v / 10^8, and its remainder in nRest.
inline uint64_t DivideByTen8(uint64_t v, uint32_t& nRest) {
#if defined(__i386__)
    // Long division by 32-bit halves: the high half's remainder is below
    // the divisor, so the second quotient fits divl's 32 bits.
    const uint32_t nHigh = static_cast<uint32_t>(v >> 32);
    uint32_t nLow;
    __asm__("divl %4" : "=a"(nLow), "=d"(nRest) : "a"(static_cast<uint32_t>(v)), "d"(nHigh % TEN8), "r"(TEN8));
    return static_cast<uint64_t>(nHigh / TEN8) << 32 | nLow;
#else
    nRest = static_cast<uint32_t>(v % TEN8);
    return v / TEN8;
#endif
}

// The eight digits of n < 10^8, leading zeros included.
inline char* EightDigits(uint32_t n, char* p) {
    const char* const szPairs = rapidjson::internal::GetDigitsLut();
    const uint32_t nHigh = n / 10000, nLow = n % 10000;
    const uint32_t arrPairs[4] = {nHigh / 100, nHigh % 100, nLow / 100, nLow % 100};
    for (uint32_t nPair : arrPairs) {
        std::memcpy(p, szPairs + 2 * nPair, 2);
        p += 2;
    }
    return p;
}

inline char* Uint64(uint64_t v, char* p) {
    if (v >> 32 == 0) return rapidjson::internal::u32toa(static_cast<uint32_t>(v), p);
    uint32_t nLow;
    const uint64_t nUpper = DivideByTen8(v, nLow);  // at least 42: v is 2^32 or more
    if (nUpper >> 32 == 0) {
        p = rapidjson::internal::u32toa(static_cast<uint32_t>(nUpper), p);
    } else {
        uint32_t nMiddle;
        const uint64_t nTop = DivideByTen8(nUpper, nMiddle);  // below 1845
        p = EightDigits(nMiddle, rapidjson::internal::u32toa(static_cast<uint32_t>(nTop), p));
    }
    return EightDigits(nLow, p);
}

inline char* Int64(int64_t v, char* p) {
    if (v >= 0) return Uint64(static_cast<uint64_t>(v), p);
    *p++ = '-';
    return Uint64(0 - static_cast<uint64_t>(v), p);
}

// The leading digit of the kappa digits of n, taken off n. Each divisor is
// a constant, which the compiler turns into a multiplication.
inline uint32_t TakeLeadingDigit(uint32_t& n, int kappa) {
    uint32_t d = 0;
    switch (kappa) {
    case 9:
        d = n / 100000000;
        n %= 100000000;
        break;
    case 8:
        d = n / 10000000;
        n %= 10000000;
        break;
    case 7:
        d = n / 1000000;
        n %= 1000000;
        break;
    case 6:
        d = n / 100000;
        n %= 100000;
        break;
    case 5:
        d = n / 10000;
        n %= 10000;
        break;
    case 4:
        d = n / 1000;
        n %= 1000;
        break;
    case 3:
        d = n / 100;
        n %= 100;
        break;
    case 2:
        d = n / 10;
        n %= 10;
        break;
    case 1:
    default:
        d = n;
        n = 0;
        break;
    }
    return d;
}

// n << s and n >> s (to 32 bits) for s from 32 to 63: on 32-bit targets
// by the high half alone, as a shift by a count the compiler does not know
// would take both halves and a branch there.
inline uint64_t ShiftIntoHigh(uint32_t n, int s) {
#if UINTPTR_MAX == 0xFFFFFFFFu
    return static_cast<uint64_t>(n << (s - 32)) << 32;
#else
    return static_cast<uint64_t>(n) << s;
#endif
}
inline uint32_t ShiftOutOfHigh(uint64_t n, int s) {
#if UINTPTR_MAX == 0xFFFFFFFFu
    return static_cast<uint32_t>(n >> 32) >> (s - 32);
#else
    return static_cast<uint32_t>(n >> s);
#endif
}

// Grisu2's digit generation as RapidJSON's DigitGen does it, with the same
// arithmetic modulo 2^64. The scale 2^s (s = -Mp.e) that splits Mp into its
// integral part and fraction has s of 32 or more for every double, so the
// integral part and each fractional digit are shifts of the high half
// alone. The digit count stays in a local: through the pointer, each digit
// stored would reload it (the buffer may alias it).
inline void GenerateDigits(const rapidjson::internal::DiyFp& W, const rapidjson::internal::DiyFp& Mp, uint64_t delta,
                           char* buffer, int* pLength, int* pK) {
    static const uint32_t POW10[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};
    const int s = -Mp.e;
    const uint64_t nFractionMask = (uint64_t(1) << s) - 1;
    const uint64_t wp_w = Mp.f - W.f;
    uint32_t p1 = ShiftOutOfHigh(Mp.f, s);
    uint64_t p2 = Mp.f & nFractionMask;
    int kappa = rapidjson::internal::CountDecimalDigit32(p1);
    int nLength = 0;
    while (kappa > 0) {
        const uint32_t d = TakeLeadingDigit(p1, kappa);
        if (d || nLength) buffer[nLength++] = static_cast<char>('0' + d);
        --kappa;
        const uint64_t nRest = ShiftIntoHigh(p1, s) + p2;
        if (nRest <= delta) {
            *pK += kappa;
            *pLength = nLength;
            rapidjson::internal::GrisuRound(buffer, nLength, delta, nRest, ShiftIntoHigh(POW10[kappa], s), wp_w);
            return;
        }
    }
    for (;;) {
        p2 *= 10;
        delta *= 10;
        const uint32_t d = ShiftOutOfHigh(p2, s);
        if (d || nLength) buffer[nLength++] = static_cast<char>('0' + d);
        p2 &= nFractionMask;
        --kappa;
        if (p2 < delta) {
            *pK += kappa;
            *pLength = nLength;
            rapidjson::internal::GrisuRound(buffer, nLength, delta, p2, uint64_t(1) << s,
                                            wp_w * (-kappa < 9 ? POW10[-kappa] : 0));
            return;
        }
    }
}

// RapidJSON's GetCachedPower for a binary exponent e, its decimal exponent
// found in integers: 1262611 / 2^22 is log10(2) to within 10^-9, which
// gives the ceiling its double arithmetic gives for every exponent of a
// double, without that arithmetic's conversions (a long chain of latency).
inline rapidjson::internal::DiyFp CachedPower(int e, int* pK) {
    const int k = 347 - ((61 + e) * 1262611 >> 22);
    const unsigned nIndex = static_cast<unsigned>((k >> 3) + 1);
    *pK = 348 - static_cast<int>(nIndex << 3);
    return rapidjson::internal::GetCachedPowerByIndex(nIndex);
}

inline void ShortestDigits(double value, char* buffer, int* pLength, int* pK) {
    using rapidjson::internal::DiyFp;
    const DiyFp v(value);
    DiyFp w_m, w_p;
    v.NormalizedBoundaries(&w_m, &w_p);
    const DiyFp c_mk = CachedPower(w_p.e, pK);
    const DiyFp W = v.Normalize() * c_mk;
    DiyFp Wp = w_p * c_mk;
    DiyFp Wm = w_m * c_mk;
    Wm.f++;
    Wp.f--;
    GenerateDigits(W, Wp, Wp.f - Wm.f, buffer, pLength, pK);
}

// A finite double as RapidJSON's dtoa writes it.
inline char* Double(double d, char* p, int nMaxDecimalPlaces) {
    if (d == 0) {
        if (std::signbit(d)) *p++ = '-';
        std::memcpy(p, "0.0", 3);
        return p + 3;
    }
    if (d < 0) {
        *p++ = '-';
        d = -d;
    }
    int nLength = 0, nK = 0;
    ShortestDigits(d, p, &nLength, &nK);
    return rapidjson::internal::Prettify(p, nLength, nK, nMaxDecimalPlaces);
}

}  // namespace NumberText
}  // namespace QXOAPI
