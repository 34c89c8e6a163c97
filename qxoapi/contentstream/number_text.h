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
const uint32_t POW10[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};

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

#if defined(__i386__)
// x * 10 in two words, and the word carried out of them: two mull, as the
// compiler would spill the 64-bit sums it makes of them.
inline uint32_t TimesTen(uint32_t& nHigh, uint32_t& nLow) {
    const uint32_t nTen = 10;
    uint32_t nCarry;
    __asm__("mull %[ten]" : "=a"(nLow), "=d"(nCarry) : "0"(nLow), [ten] "rm"(nTen) : "cc");
    __asm__("mull %[ten]\n\taddl %[carry], %%eax\n\tadcl $0, %%edx"
            : "=a"(nHigh), "=&d"(nCarry)
            : "0"(nHigh), [ten] "rm"(nTen), [carry] "rm"(nCarry)
            : "cc");
    return nCarry;
}
#endif

// The fraction's digits, as DigitGen's second loop gives them from
// delta < p2 < 2^s: p2 and delta are left as that loop leaves them, and the
// count of digits is returned. On 32-bit x86 both are held scaled by
// 2^(64 - s), so that one is 2^64: each digit is then the word carried out
// of a multiplication by ten, with no mask and no shift by s, and the two
// take four registers, not six. Every digit is stored there: the integral
// part's first digit is not 0 (Mp is at least 2^62, one at most 2^60), so
// no leading zero is left to skip. Once delta reaches one, the fraction is
// below it. s is at most 60, so delta times ten stays below 2^64 and comes
// back whole from the scaled words and the word carried out of them.
inline int FractionDigits(uint64_t& p2, uint64_t& delta, int s, char* buffer, int& nLength) {
#if defined(__i386__)
    const int nScale = 64 - s;
    const uint64_t nFraction = p2 << nScale, nDelta = delta << nScale;
    uint32_t nHigh = static_cast<uint32_t>(nFraction >> 32), nLow = static_cast<uint32_t>(nFraction);
    uint32_t nDeltaHigh = static_cast<uint32_t>(nDelta >> 32), nDeltaLow = static_cast<uint32_t>(nDelta);
    char* const pFirst = buffer + nLength;
    char* pDigit = pFirst;
    uint32_t nDeltaCarry;
    do {
        *pDigit++ = static_cast<char>('0' + TimesTen(nHigh, nLow));
        nDeltaCarry = TimesTen(nDeltaHigh, nDeltaLow);
    } while (nDeltaCarry == 0 && (nHigh > nDeltaHigh || (nHigh == nDeltaHigh && nLow >= nDeltaLow)));
    const int nCount = static_cast<int>(pDigit - pFirst);
    nLength += nCount;
    p2 = (static_cast<uint64_t>(nHigh) << 32 | nLow) >> nScale;
    delta = ShiftIntoHigh(nDeltaCarry, s) | (static_cast<uint64_t>(nDeltaHigh) << 32 | nDeltaLow) >> nScale;
    return nCount;
#else
    const uint64_t nFractionMask = (uint64_t(1) << s) - 1;
    int nCount = 0;
    for (;;) {
        p2 *= 10;
        delta *= 10;
        const uint32_t d = static_cast<uint32_t>(p2 >> s);
        ++nCount;
        if (d || nLength) buffer[nLength++] = static_cast<char>('0' + d);
        p2 &= nFractionMask;
        if (p2 < delta) return nCount;
    }
#endif
}

// The integral part p1's digits, as DigitGen's first loop gives them;
// true where they end the digits (rounded, with nLength and *pK set).
// Where delta is below one (every normal double) and p1 has at most nine
// digits, a rest with integral digits left is above delta: the digits go
// out at once, and only the rest after p1's last nonzero digit, p2, can
// end them there.
inline bool IntegralDigits(uint32_t p1, uint64_t p2, uint64_t delta, int s, uint64_t wp_w, char* buffer, int& nLength,
                           int* pK) {
    if (p1 - 1 < 999999999u && ShiftOutOfHigh(delta, s) == 0) {
        nLength = static_cast<int>(rapidjson::internal::u32toa(p1, buffer) - buffer);
        if (p2 > delta) return false;
        int nZeros = 0;
        for (; p1 % 10 == 0; p1 /= 10) ++nZeros;
        nLength -= nZeros;
        *pK += nZeros;
        rapidjson::internal::GrisuRound(buffer, nLength, delta, p2, ShiftIntoHigh(POW10[nZeros], s), wp_w);
        return true;
    }
    int kappa = rapidjson::internal::CountDecimalDigit32(p1);
    while (kappa > 0) {
        const uint32_t d = TakeLeadingDigit(p1, kappa);
        if (d || nLength) buffer[nLength++] = static_cast<char>('0' + d);
        --kappa;
        const uint64_t nRest = ShiftIntoHigh(p1, s) + p2;
        if (nRest <= delta) {
            *pK += kappa;
            rapidjson::internal::GrisuRound(buffer, nLength, delta, nRest, ShiftIntoHigh(POW10[kappa], s), wp_w);
            return true;
        }
    }
    return false;
}

// Grisu2's digit generation as RapidJSON's DigitGen does it, with the same
// arithmetic modulo 2^64. The scale 2^s (s = -Mp.e) that splits Mp into its
// integral part and fraction has s from 34 to 60 for every double, so the
// integral part and each fractional digit are shifts of the high half
// alone. The digit count stays in a local: through the pointer, each digit
// stored would reload it (the buffer may alias it).
inline void GenerateDigits(const rapidjson::internal::DiyFp& W, const rapidjson::internal::DiyFp& Mp, uint64_t delta,
                           char* buffer, int* pLength, int* pK) {
    const int s = -Mp.e;
    const uint64_t wp_w = Mp.f - W.f;
    uint64_t p2 = Mp.f & ((uint64_t(1) << s) - 1);
    int nLength = 0;
    if (!IntegralDigits(ShiftOutOfHigh(Mp.f, s), p2, delta, s, wp_w, buffer, nLength, pK)) {
        const int kappa = -FractionDigits(p2, delta, s, buffer, nLength);
        *pK += kappa;
        rapidjson::internal::GrisuRound(buffer, nLength, delta, p2, uint64_t(1) << s,
                                        wp_w * (-kappa < 9 ? POW10[-kappa] : 0));
    }
    *pLength = nLength;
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

// The exact product of two 64-bit numbers, in halves.
struct Product {
    uint64_t m_nHigh;
    uint64_t m_nLow;
};

inline Product Multiply(uint64_t a, uint64_t b) {
#if defined(__SIZEOF_INT128__)
    const unsigned __int128 n = static_cast<unsigned __int128>(a) * b;
    return {static_cast<uint64_t>(n >> 64), static_cast<uint64_t>(n)};
#else
    const uint32_t aHigh = static_cast<uint32_t>(a >> 32), aLow = static_cast<uint32_t>(a);
    const uint32_t bHigh = static_cast<uint32_t>(b >> 32), bLow = static_cast<uint32_t>(b);
    const uint64_t nLowLow = static_cast<uint64_t>(aLow) * bLow, nHighLow = static_cast<uint64_t>(aHigh) * bLow;
    const uint64_t nLowHigh = static_cast<uint64_t>(aLow) * bHigh, nHighHigh = static_cast<uint64_t>(aHigh) * bHigh;
    const uint64_t nMiddle = (nLowLow >> 32) + static_cast<uint32_t>(nHighLow) + static_cast<uint32_t>(nLowHigh);
    return {nHighHigh + (nHighLow >> 32) + (nLowHigh >> 32) + (nMiddle >> 32),
            nMiddle << 32 | static_cast<uint32_t>(nLowLow)};
#endif
}

// The high half rounded as DiyFp's product rounds it: up where the low
// half's top bit is set.
inline uint64_t RoundedHigh(const Product& n) { return n.m_nHigh + (n.m_nLow >> 63); }

inline Product Plus(const Product& n, const Product& m) {
    const uint64_t nLow = n.m_nLow + m.m_nLow;
    return {n.m_nHigh + m.m_nHigh + (nLow < m.m_nLow), nLow};
}

inline Product Minus(const Product& n, const Product& m) {
    return {n.m_nHigh - m.m_nHigh - (n.m_nLow < m.m_nLow), n.m_nLow - m.m_nLow};
}

// W and the boundaries Wp and Wm of a normal double, each times the cached
// power, as Grisu2's three products give them. Normalized, the significand
// is f * 2^11 and its boundaries are that plus 2^10 and minus 2^10 (minus
// 2^9 below a power of two), so their exact products are the significand's
// plus and minus the power times 2^10 (or 2^9): one multiplication, not
// three, each rounded as before. Subnormals take Grisu2's own steps.
inline void ScaledValues(double value, rapidjson::internal::DiyFp& W, rapidjson::internal::DiyFp& Wp,
                         rapidjson::internal::DiyFp& Wm, int* pK) {
    using rapidjson::internal::DiyFp;
    const DiyFp v(value);
    if (v.f < DiyFp::kDpHiddenBit) {
        DiyFp w_m, w_p;
        v.NormalizedBoundaries(&w_m, &w_p);
        const DiyFp c_mk = CachedPower(w_p.e, pK);
        W = v.Normalize() * c_mk;
        Wp = w_p * c_mk;
        Wm = w_m * c_mk;
        return;
    }
    const int e = v.e - 11;
    const DiyFp c_mk = CachedPower(e, pK);
    const Product nValue = Multiply(v.f << 11, c_mk.f);
    const Product nUpperStep = {c_mk.f >> 54, c_mk.f << 10};
    const Product nLowerStep = v.f == DiyFp::kDpHiddenBit ? Product{c_mk.f >> 55, c_mk.f << 9} : nUpperStep;
    W = DiyFp(RoundedHigh(nValue), e + c_mk.e + 64);
    Wp = DiyFp(RoundedHigh(Plus(nValue, nUpperStep)), W.e);
    Wm = DiyFp(RoundedHigh(Minus(nValue, nLowerStep)), W.e);
}

inline void ShortestDigits(double value, char* buffer, int* pLength, int* pK) {
    rapidjson::internal::DiyFp W, Wp, Wm;
    ScaledValues(value, W, Wp, Wm, pK);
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
