// Faults the fuzzers found in code that is not this program's to change,
// kept as tests once fixed there.
#include <gtest/gtest.h>

#include <string>

#include "support.h"

namespace {

// A number whose first 20 significant digits are 18446744073709551615
// (2^64 - 1) and whose 21st is 5 or more: RapidJSON's StrtodDiyFp, which the
// reader's conversion called, rounds its 64-bit significand up to 0 there
// (UBSan: "passing zero to clz()"), and the value read was near 1e-215.
// Found by fuzz_roundtrip.
TEST(Findings, NumbersWhoseSignificandRoundsPast64Bits) {
    struct Case {
        const char* m_szJson;
        double m_dExpected;  // the nearest double
    } arrCases[] = {
        {"{\"w\":18446744073709551615.7}", 1.8446744073709552e+19},
        {"{\"w\":-18446744073709551615.5}", -1.8446744073709552e+19},
        {"{\"w\":184467440737095516159}", 1.844674407370955e+20},
        {"{\"w\":1844674407370955161.57e1}", 1.8446744073709552e+19},
        {"{\"w\":18446744073709551615709551615}", 1.8446744073709552e+28},
    };
    for (const Case& c : arrCases) {
        SCOPED_TRACE(c.m_szJson);
        QXSTD::CAutoPtr<QXHARDEN::MemoryReadStream> pStream = QXHARDEN::MakeReadStream(c.m_szJson);
        QXSTD::CAutoPtr<QXOAPI::ContentStreamReader> pContent;
        QXOAPI_CreateContentStreamReader(pStream, &pContent);
        QXSTD::CAutoPtr<QXOAPI::VarReader> pReader;
        QXOAPI_CreateVarReader(pContent, &pReader);
        double d = 0;
        EXPECT_EQ("nothing raised", QXHARDEN::Catch([&] { pReader->ReadDouble(L"w", &d); }).Text());
        EXPECT_EQ(c.m_dExpected, d);
    }
}

}  // namespace
