#include "qxoapi/contentstream/stream_parser.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "qxoapi/contentstream/rapidjson.h"
#include "qxoapi/errors.h"
#include "qxoapi/inputlimit.h"
#include "qxstd/errors.h"

namespace QXOAPI {

namespace {

const char* const SRC = "qxoapi/contentstream/stream_parser";

const size_t READER_STACK_CAPACITY = 256;

[[noreturn]] void RaiseNoMemory(int nLine) { QXERR_throwError(ERR_MODULE, ERR_NO_MEMORY, SRC, nLine, nullptr); }

// The reader's stack on the C runtime heap, as RapidJSON's CrtAllocator,
// except that running out of memory raises instead of handing RapidJSON a
// null block that it would write through.
class CheckedCrtAllocator {
public:
    static const bool kNeedFree = true;
    void* Malloc(size_t nSize) {
        if (!nSize) return nullptr;
        void* p = std::malloc(nSize);
        if (!p) RaiseNoMemory(__LINE__);
        return p;
    }
    void* Realloc(void* pOriginal, size_t, size_t nNewSize) {
        if (nNewSize == 0) {
            std::free(pOriginal);
            return nullptr;
        }
        void* p = std::realloc(pOriginal, nNewSize);
        if (!p) RaiseNoMemory(__LINE__);
        return p;
    }
    static void Free(void* p) { std::free(p); }
};

typedef rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, CheckedCrtAllocator> Reader;

// RapidJSON's strict grammar (no comments, trailing commas, NaN or Infinity,
// one value), with numbers handed over as text: its own conversion of reals
// is off by one step for about one real in six that its writer writes, and
// its exact conversion can read outside its tables. Every number is still
// scanned, and refused, by RapidJSON; ReadJsonNumber classifies it the same
// way and converts it exactly.
const unsigned PARSE_FLAGS = rapidjson::kParseNumbersAsStringsFlag;

// A new error with everything the kept one carries, so that a caller who
// changes the error it caught never changes the one raised next time.
QXERR::Error* CopyError(QXERR::Error* pError) {
    QXSTD::CAutoPtr<QXERR::Error> pCopy;
    QXERR_CreateError(&pCopy, pError->GetModule(), pError->GetCode(), pError->GetFile(), pError->GetLine(),
                      pError->GetMessage());
    pCopy->SetSubcode(pError->GetSubcode());
    QXSTD::CAutoPtr<QXERR::ErrorLocalization> pLocalization;
    if (pError->QueryInterface("QXERR::ErrorLocalization", reinterpret_cast<void**>(&pLocalization)) && pLocalization) {
        const wchar_t* arrArgs[9];
        for (int32_t k = 0; k < 9; ++k) arrArgs[k] = pLocalization->GetArg(k + 1);
        QXERR_SetErrorLocalization(pCopy, pLocalization->GetFormatId(), pLocalization->GetModule(), arrArgs[0],
                                   arrArgs[1], arrArgs[2], arrArgs[3], arrArgs[4], arrArgs[5], arrArgs[6], arrArgs[7],
                                   arrArgs[8]);
    }
    return pCopy.Detach();
}

// Powers of ten that doubles hold exactly.
const double EXACT_POWERS[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                               1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Significant digits kept for a real; enough for the nearest double of any
// decimal text, and what RapidJSON's exact conversion works on at most.
const size_t MAX_REAL_DIGITS = 780;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// 2^1024 - 2^970, halfway between the largest double and the next power of
// two: 0.D x 10^309 from here on rounds to infinity.
const char* const OVERFLOW_DIGITS =
    "17976931348623158079372897140530341507993413271003782693617377898044496829276475094664901797758720709633028641"
    "66928879109465555478519404026306574886715058206819089020007083836762738548458177115317644757302700698555713669"
    "59622842914819860834936475292719074168444365510704342711559699508093042880177904174497792";

// 2^-1075, half the smallest double: 0.D x 10^-323 up to here rounds to 0.
const char* const UNDERFLOW_DIGITS =
    "24703282292062327208828439643411068618252990130716238221279284125033775363510437593264991818081799618989828234"
    "77228588654633283551779698981993873980053909390631503565951557022639229085839244910518443593180284993653615250"
    "03193704576782492193656236698636584807570015857692699037063119282795585513329278343384093519780155312465972635"
    "79574622766465272827220056374006485499977096599470454020828166226237857393450736339007967761930577506740176324"
    "67360096895134053553745851666113422376667860416215968046191446729184030053005753084904876539171138659164623952"
    "49126236538818796362393732804238910186723484976682350898633885879256283027559956575244555072551893136908362547"
    "79186948667994968324049705821028513185451396213837722826145437693412532098591327667236328125";

// Compares the digits D with the digits of a threshold, both 0.D x 10^m with
// the same m: less than 0, 0 or greater than 0.
int CompareDigits(const char* pDigits, size_t nDigits, const char* szThreshold) {
    size_t nThreshold = std::strlen(szThreshold);
    for (size_t i = 0; i < nDigits && i < nThreshold; ++i)
        if (pDigits[i] != szThreshold[i]) return pDigits[i] < szThreshold[i] ? -1 : 1;
    return nDigits < nThreshold ? -1 : nDigits > nThreshold ? 1 : 0;
}

// A positive finite double as significand x 2^exponent.
void Decompose(double d, uint64_t& nSignificand, int& nExp2, bool& bBelowIsNearer) {
    uint64_t nBits;
    std::memcpy(&nBits, &d, sizeof nBits);
    const int nField = static_cast<int>((nBits >> 52) & 0x7FF);
    nSignificand = nBits & ((uint64_t(1) << 52) - 1);
    if (nField == 0) {
        nExp2 = -1074;
    } else {
        nSignificand |= uint64_t(1) << 52;
        nExp2 = nField - 1075;
    }
    // Just above a power of two the double below lies half as far away.
    bBelowIsNearer = nSignificand == (uint64_t(1) << 52) && nField > 1;
}

typedef rapidjson::internal::BigInteger Big;

// RapidJSON 1.1.0's BigInteger shifts a whole number of 64-bit words wrongly:
// such a shift is made in two steps.
Big& ShiftLeft(Big& oValue, size_t nShift) {
    if (nShift > 0 && nShift % 64 == 0) {
        oValue <<= nShift - 1;
        nShift = 1;
    }
    return oValue <<= nShift;
}

// Compares the candidate exactly with D x 10^nExp10 and steps towards it
// until it is the nearest double (ties to even).
double Refine(double d, const char* pDigits, size_t nDigits, int nExp10) {
    const Big oDigits(pDigits, nDigits);
    for (int nStep = 0; nStep < 8 && d > 0 && d <= 1.7976931348623157e308; ++nStep) {
        uint64_t nSignificand;
        int nExp2;
        bool bBelowIsNearer;
        Decompose(d, nSignificand, nExp2, bBelowIsNearer);
        // Twice the text, twice the candidate, and the half gaps to its
        // neighbours, doubled: X = 2 D 10^e, B = 2 s 2^e2, H = 2^e2.
        int x2 = 1 + nExp10, x5 = nExp10, b2 = 1 + nExp2, b5 = 0, h2 = nExp2, h5 = 0;
        // Powers of 5 and 2 below 0 are taken from all three alike.
        if (x5 < 0) {
            b5 -= x5;
            h5 -= x5;
            x5 = 0;
        }
        int nCommon = x2;
        if (b2 < nCommon) nCommon = b2;
        if (h2 - 1 < nCommon) nCommon = h2 - 1;
        x2 -= nCommon;
        b2 -= nCommon;
        h2 -= nCommon;
        Big oX(oDigits);
        ShiftLeft(oX.MultiplyPow5(static_cast<unsigned>(x5)), static_cast<size_t>(x2));
        Big oB(nSignificand);
        ShiftLeft(oB.MultiplyPow5(static_cast<unsigned>(b5)), static_cast<size_t>(b2));
        const int nDirection = oX.Compare(oB);
        if (nDirection == 0) return d;
        Big oHalfGap(1);
        ShiftLeft(oHalfGap.MultiplyPow5(static_cast<unsigned>(h5)),
                  static_cast<size_t>(nDirection < 0 && bBelowIsNearer ? h2 - 1 : h2));
        Big oDelta(0);
        oX.Difference(oB, &oDelta);
        const int nAgainstHalf = oDelta.Compare(oHalfGap);
        if (nAgainstHalf < 0 || (nAgainstHalf == 0 && (nSignificand & 1) == 0)) return d;
        d = std::nextafter(d, nDirection > 0 ? HUGE_VAL : 0.0);
    }
    return d;
}

// The x87 unit computes in extended precision and rounds twice; the one
// product that must round once is made in SSE2 on 32-bit x86.
#if defined(__i386__)
#define QXOAPI_ROUND_ONCE __attribute__((target("sse2,fpmath=sse")))
#else
#define QXOAPI_ROUND_ONCE
#endif

// The nearest double of 0.D x 10^m for the significant digits D (no leading
// zero, at least one digit); TOO_BIG beyond the double range.
QXOAPI_ROUND_ONCE JsonNumber ConvertReal(bool bMinus, const char* pDigits, size_t nDigits, QXSTD::int64 nPointPos) {
    JsonNumber oNumber = {JsonNumber::DOUBLE, 0, 0, 0, 0.0};
    double d = 0.0;
    // Ties go to even: to infinity at the top, to 0 at the bottom.
    if (nPointPos >= 310 || (nPointPos == 309 && CompareDigits(pDigits, nDigits, OVERFLOW_DIGITS) >= 0)) {
        oNumber.m_eKind = JsonNumber::TOO_BIG;
        return oNumber;
    }
    if (nPointPos > -323 || (nPointPos == -323 && CompareDigits(pDigits, nDigits, UNDERFLOW_DIGITS) > 0)) {
        const int32_t nExp10 = static_cast<int32_t>(nPointPos) - static_cast<int32_t>(nDigits);
        if (nDigits <= 15 && nExp10 >= -22 && nExp10 <= 22) {
            // Both factors are exact, so the one rounding gives the nearest.
            QXSTD::int64 nSignificand = 0;
            for (size_t i = 0; i < nDigits; ++i) nSignificand = nSignificand * 10 + (pDigits[i] - '0');
            d = static_cast<double>(nSignificand);
            d = nExp10 >= 0 ? d * EXACT_POWERS[nExp10] : d / EXACT_POWERS[-nExp10];
        } else {
            // RapidJSON's estimate with its error bound. Its own full
            // conversion is not used: its range check looks at the number of
            // digits, not at the magnitude, and leaves its tables on some
            // input; its exact step shifts wrongly now and then. Within the
            // magnitudes checked above the estimate stays in its tables, and
            // where it is not sure, the exact comparison decides.
            if (!rapidjson::internal::StrtodDiyFp(pDigits, nDigits, static_cast<size_t>(nPointPos), 0, &d))
                d = Refine(d, pDigits, nDigits, nExp10);
        }
    }
    if (!(d <= 1.7976931348623157e308)) {
        oNumber.m_eKind = JsonNumber::TOO_BIG;
        return oNumber;
    }
    oNumber.m_dValue = bMinus ? -d : d;
    return oNumber;
}

}  // namespace

JsonNumber ReadJsonNumber(const char* szText, size_t nLength) {
    JsonNumber oNumber = {JsonNumber::DOUBLE, 0, 0, 0, 0.0};
    const char* p = szText;
    const char* const pEnd = szText + nLength;
    const bool bMinus = p < pEnd && *p == '-';
    if (bMinus) ++p;
    const char* const pInt = p;
    while (p < pEnd && IsDigit(*p)) ++p;
    const char* const pIntEnd = p;

    if (p == pEnd) {
        // An integer: 32 bits, then 64 bits, as RapidJSON's events are.
        uint64_t n = 0;
        bool bFits = true;
        for (const char* q = pInt; q < pIntEnd; ++q) {
            unsigned nDigit = static_cast<unsigned>(*q - '0');
            if (n > (UINT64_MAX - nDigit) / 10) {
                bFits = false;
                break;
            }
            n = n * 10 + nDigit;
        }
        if (bFits && !bMinus) {
            if (n <= 0xFFFFFFFFu) {
                oNumber.m_eKind = JsonNumber::UINT;
                oNumber.m_nUint = static_cast<uint32_t>(n);
            } else {
                oNumber.m_eKind = JsonNumber::INT64;
                oNumber.m_nInt64 = static_cast<QXSTD::int64>(n);
            }
            return oNumber;
        }
        if (bFits && n <= 0x8000000000000000ull) {
            QXSTD::int64 nNegative = static_cast<QXSTD::int64>(~n + 1);
            if (n <= 0x80000000u) {
                oNumber.m_eKind = JsonNumber::INT;
                oNumber.m_nInt = static_cast<int32_t>(nNegative);
            } else {
                oNumber.m_eKind = JsonNumber::INT64;
                oNumber.m_nInt64 = nNegative;
            }
            return oNumber;
        }
        // Beyond 64 bits: a real.
    }

    // The significant digits, without the point, and where the point stands
    // relative to the first of them.
    char arrDigits[MAX_REAL_DIGITS];
    size_t nDigits = 0;
    QXSTD::int64 nPointPos = 0;
    bool bSignificant = false;
    for (const char* q = pInt; q < pIntEnd; ++q) {
        if (!bSignificant && *q == '0') continue;
        bSignificant = true;
        if (nDigits < MAX_REAL_DIGITS) arrDigits[nDigits++] = *q;
        ++nPointPos;
    }
    if (p < pEnd && *p == '.') {
        for (++p; p < pEnd && IsDigit(*p); ++p) {
            if (!bSignificant && *p == '0') {
                --nPointPos;
                continue;
            }
            bSignificant = true;
            if (nDigits < MAX_REAL_DIGITS) arrDigits[nDigits++] = *p;
        }
    }
    if (p < pEnd && (*p == 'e' || *p == 'E')) {
        ++p;
        bool bExpMinus = false;
        if (p < pEnd && (*p == '+' || *p == '-')) bExpMinus = *p++ == '-';
        // Saturates far beyond every range that matters.
        QXSTD::int64 nExp = 0;
        for (; p < pEnd && IsDigit(*p); ++p)
            if (nExp < 1000000000) nExp = nExp * 10 + (*p - '0');
        nPointPos += bExpMinus ? -nExp : nExp;
    }
    while (nDigits > 0 && arrDigits[nDigits - 1] == '0') --nDigits;
    if (nDigits == 0) {
        oNumber.m_dValue = bMinus ? -0.0 : 0.0;
        return oNumber;
    }
    return ConvertReal(bMinus, arrDigits, nDigits, nPointPos);
}

bool SaxEventAdapter::RawNumber(const Ch* szText, unsigned nLength, bool) {
    JsonNumber oNumber = ReadJsonNumber(szText, nLength);
    switch (oNumber.m_eKind) {
        case JsonNumber::INT: m_pHandler->Int(oNumber.m_nInt); break;
        case JsonNumber::UINT: m_pHandler->Uint(oNumber.m_nUint); break;
        case JsonNumber::INT64: m_pHandler->Int64(oNumber.m_nInt64); break;
        case JsonNumber::DOUBLE: m_pHandler->Double(oNumber.m_dValue); break;
        case JsonNumber::TOO_BIG: {
            // RapidJSON's own error for a number beyond the double range, at
            // the number's start: every character of it was taken.
            const char* szError = rapidjson::GetParseError_En(rapidjson::kParseErrorNumberTooBig);
            std::wstring wstrError(szError, szError + std::strlen(szError));
            QXERR_throwError(ERR_MODULE, ERR_MALFORMED, SRC, __LINE__, L"JSON parse error: %ls Error symbol position:%u",
                             wstrError.c_str(), static_cast<uint32_t>(m_pStream->Tell() - nLength));
        }
    }
    return true;
}

StreamParser::StreamParser(QXSTDSTM::SeqReadStream* pReadStream)
    : m_oStream(pReadStream, GetContentStreamReaderLimit()), m_oHandler(this), m_bParsed(false) {}

void StreamParser::RaiseFailure() { throw CopyError(m_pFailure); }

void StreamParser::Parse() {
    if (m_bParsed) return;
    if (m_pFailure) RaiseFailure();
    try {
        rapidjson::ParseResult oResult;
        {
            Reader oReader(nullptr, READER_STACK_CAPACITY);
            SaxEventAdapter oAdapter(&m_oHandler, &m_oStream);
            oResult = oReader.Parse<PARSE_FLAGS>(m_oStream, oAdapter);
        }
        // Nothing but white space is a document without members.
        if (!oResult.IsError() || oResult.Code() == rapidjson::kParseErrorDocumentEmpty) {
            m_bParsed = true;
            return;
        }
        const char* szText = rapidjson::GetParseError_En(oResult.Code());
        std::wstring wstrText(szText, szText + std::strlen(szText));  // RapidJSON's texts are ASCII
        QXERR_throwError(ERR_MODULE, ERR_MALFORMED, SRC, __LINE__, L"JSON parse error: %ls Error symbol position:%u",
                         wstrText.c_str(), static_cast<uint32_t>(oResult.Offset()));
    } catch (QXERR::Error* pError) {
        m_pFailure = pError;
        throw;
    } catch (const std::bad_alloc&) {
        QXERR::Error* pError = nullptr;
        QXERR_CreateError(&pError, ERR_MODULE, ERR_NO_MEMORY, SRC, __LINE__, nullptr);
        m_pFailure = pError;
        throw pError;
    } catch (const std::exception& e) {
        QXERR::Error* pError = nullptr;
        QXERR_ConvertExceptionFromStringA(e.what(), &pError);
        m_pFailure = pError;
        throw pError;
    }
}

}  // namespace QXOAPI
