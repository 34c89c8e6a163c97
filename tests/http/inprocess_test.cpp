// The in-process connection: calls run through the framework's call entry
// with both JSON documents traced, one after the other on one wrapper.
#include <gtest/gtest.h>

#include <string>

#include "http_test_support.h"
#include "support/env_scope.h"
#include "support/trace_scope.h"

using namespace QXHTTPTEST;
using test_support::RaisedError;
using test_support::TraceScope;

namespace {

// Registers three plain functions as methods of Calc, calls them through the in-process proxy and
// checks results, raised errors and traced JSON bodies. MakeCall writes the in-parameters, the
// function reads them and fills its out set, and the test reads that back. Registration is done
// once for the suite, while the setting that turns on body traces belongs to each test's fixture.
// BodyTraces picks the body lines out of what a TraceScope collected; at level five a successful
// call leaves two, input before output.
void Add(void*, const wchar_t* szwObject, QXPXG2::VarReadSet* pIn, QXPXG2::VarWriteSet* pOut) {
    long nA = 0, nB = 0;
    pIn->ReadVar(L"a", &nA, false);
    pIn->ReadVar(L"b", &nB, false);
    pOut->WriteVar(L"sum", static_cast<long>(nA + nB), false);
    pOut->WriteVar(L"object", szwObject, false);
}

void Count(void*, const wchar_t*, QXPXG2::VarReadSet* pIn, QXPXG2::VarWriteSet* pOut) {
    // A marker for "not passed": if ReadVar finds no "a", the value stays -1 and sawA is false. A
    // caller passing -1 would look the same.
    long nA = -1;
    pIn->ReadVar(L"a", &nA, false);
    pOut->WriteVar(L"count", static_cast<long>(2), false);
    pOut->WriteVar(L"sawA", nA != -1, false);
}

void Fail(void*, const wchar_t*, QXPXG2::VarReadSet*, QXPXG2::VarWriteSet* pOut) {
    // Written before the error is raised, so the error test also covers a method that fails with
    // output already begun.
    pOut->WriteVar(L"partial", true, false);
    // The format yields "Refused: 3", the message the error test expects.
    QXERR_throwError(L"SRV", 4242, "srv/calc", 7, L"Refused: %d", 3);
}

class InProcess : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        QXPXG2_RegisterMethod("Calc", "Add", Add, nullptr);
        QXPXG2_RegisterMethod("Calc", "Count", Count, nullptr);
        QXPXG2_RegisterMethod("Calc", "Fail", Fail, nullptr);
    }
    static void TearDownTestSuite() {
        // This list has to name the same methods as SetUpTestSuite; one added there belongs here
        // too.
        for (const char* szMethod : {"Add", "Count", "Fail"}) QXPXG2_RegisterMethod("Calc", szMethod, nullptr, nullptr);
    }

    // These tests look at the bodies themselves, which are traced only when
    // asked for.
    test_support::EnvScope m_oWholeBodies{"QXOAPI_TRACE_BODIES", "1"};

    // The two body traces of the calls, without the parameter traces.
    static std::vector<std::wstring> BodyTraces(TraceScope& oTrace) {
        std::vector<std::wstring> vec;
        // The separator stands between a body trace's heading and its JSON. A parameter trace
        // containing the same characters would be counted as well.
        for (const std::wstring& wstr : oTrace.Lines())
            if (wstr.find(L" -- ") != std::wstring::npos) vec.push_back(wstr);
        return vec;
    }
};

// Tests compare whole lines built on this prefix, so a change in the trace wording shows up here.
const std::wstring TRACE_START = L"QXOAPIPXG: QXOAPIPXG::PseudoClientConnectionImpl::WaitForResult: serialized ";

}  // namespace

TEST_F(InProcess, CallRoundTripsThroughJsonWithBothDocumentsTraced) {
    auto pWrapper = Wrap(QXOAPIPXG_INPROCESS_PROXY);
    TraceScope oTrace(L"QXOAPIPXG", 5);
    long nSum = 0;
    const wchar_t* szwObject = nullptr;
    std::wstring wstrObject;
    RaisedError oErr = MakeCall(
        pWrapper, L"srv1", L"Calc", L"Add",
        [](QXPXG2::VarWriteSet* pIn) {
            pIn->WriteVar(L"a", static_cast<long>(2), false);
            pIn->WriteVar(L"b", static_cast<long>(3), false);
        },
        [&](QXPXG2::VarReadSet* pOut) {
            pOut->ReadVar(L"sum", &nSum, false);
            pOut->ReadVar(L"object", &szwObject, false);
            // Copied inside the callback, because MakeCall releases the out-parameter set before
            // it returns and the pointer may not outlive it.
            if (szwObject) wstrObject = szwObject;
        });
    EXPECT_FALSE(oErr.m_bRaised) << Narrow(oErr.m_wstrMessage);
    EXPECT_EQ(5, nSum);
    EXPECT_EQ(L"srv1", wstrObject);
    std::vector<std::wstring> vecLines = BodyTraces(oTrace);
    // ASSERT rather than EXPECT: with fewer lines the indexing below would run past the end.
    ASSERT_EQ(2u, vecLines.size());
    // The expected text also fixes the order of the keys, which is the order of the WriteVar
    // calls.
    EXPECT_EQ(TRACE_START + L"input parameters before call Calc.Add:'srv1' -- {\"a\":2,\"b\":3}", vecLines[0]);
    EXPECT_EQ(TRACE_START + L"output parameters after call Calc.Add:'srv1' -- {\"sum\":5,\"object\":\"srv1\"}",
              vecLines[1]);
}

TEST_F(InProcess, BodyTracesAreWrittenOnlyAtLevelFive) {
    auto pWrapper = Wrap(QXOAPIPXG_INPROCESS_PROXY);
    // One level below the one that writes bodies, with QXOAPI_TRACE_BODIES still set by the
    // fixture, so the level alone makes the difference.
    TraceScope oTrace(L"QXOAPIPXG", 4);
    long nCount = 0;
    EXPECT_FALSE(MakeCall(pWrapper, L"", L"Calc", L"Count", nullptr,
                          [&](QXPXG2::VarReadSet* pOut) { pOut->ReadVar(L"count", &nCount, false); })
                     .m_bRaised);
    // Shows that the call really ran, so the empty trace below is not just the result of a failed
    // call.
    EXPECT_EQ(2, nCount);
    EXPECT_TRUE(BodyTraces(oTrace).empty());
}

TEST_F(InProcess, TwoCallsInARowEachSeeOnlyTheirOwnParameters) {
    auto pWrapper = Wrap(QXOAPIPXG_INPROCESS_PROXY);
    TraceScope oTrace(L"QXOAPIPXG", 5);
    long nSum = 0, nCount = 0;
    // Starts as true, so the false expected later can only come from the method's answer.
    bool bSawA = true;
    RaisedError oErr1 = MakeCall(
        pWrapper, L"", L"Calc", L"Add",
        [](QXPXG2::VarWriteSet* pIn) {
            pIn->WriteVar(L"a", static_cast<long>(40), false);
            pIn->WriteVar(L"b", static_cast<long>(2), false);
        },
        [&](QXPXG2::VarReadSet* pOut) { pOut->ReadVar(L"sum", &nSum, false); });
    // No in-parameters: the document is {} and the method finds no "a".
    RaisedError oErr2 = MakeCall(pWrapper, L"", L"Calc", L"Count", nullptr, [&](QXPXG2::VarReadSet* pOut) {
        pOut->ReadVar(L"count", &nCount, false);
        pOut->ReadVar(L"sawA", &bSawA, false);
        // The first call returned a sum of 42. If anything of it were left in the second call's
        // output, this would no longer be -1.
        long nStale = -1;
        pOut->ReadVar(L"sum", &nStale, false);
        EXPECT_EQ(-1, nStale);
    });
    EXPECT_FALSE(oErr1.m_bRaised) << Narrow(oErr1.m_wstrMessage);
    EXPECT_FALSE(oErr2.m_bRaised) << Narrow(oErr2.m_wstrMessage);
    EXPECT_EQ(42, nSum);
    EXPECT_EQ(2, nCount);
    EXPECT_FALSE(bSawA);
    std::vector<std::wstring> vecLines = BodyTraces(oTrace);
    // Two lines per call: 0 and 1 belong to Add, 2 and 3 to Count.
    ASSERT_EQ(4u, vecLines.size());
    EXPECT_EQ(TRACE_START + L"input parameters before call Calc.Add:'' -- {\"a\":40,\"b\":2}", vecLines[0]);
    EXPECT_EQ(TRACE_START + L"input parameters before call Calc.Count:'' -- {}", vecLines[2]);
    EXPECT_EQ(TRACE_START + L"output parameters after call Calc.Count:'' -- {\"count\":2,\"sawA\":false}", vecLines[3]);
}

TEST_F(InProcess, ErrorsOfTheCallPassUnchangedWithoutAnOutputTrace) {
    // Two kinds of failure: Fail raises its error from inside the method, while Missing has no
    // method to run at all.
    struct Row {
        const wchar_t* szwMethod;
        const wchar_t* szwModule;
        int32_t nCode;
        const wchar_t* szwMessage;
    } arrRows[] = {
        {L"Fail", L"SRV", 4242, L"Refused: 3"},
        {L"Missing", L"QXSTD", QXSTD_ERR_NO_METHOD, L"Method 'Calc.Missing' is not registered"},
    };
    auto pWrapper = Wrap(QXOAPIPXG_INPROCESS_PROXY);
    for (const Row& oRow : arrRows) {
        // Names the row in failure messages, since both rows run through the same checks.
        SCOPED_TRACE(Narrow(oRow.szwMethod));
        TraceScope oTrace(L"QXOAPIPXG", 5);
        bool bGotOut = true;
        RaisedError oErr = MakeCall(
            pWrapper, L"", L"Calc", oRow.szwMethod, [](QXPXG2::VarWriteSet* pIn) { pIn->WriteVar(L"a", true, false); },
            nullptr, &bGotOut);
        EXPECT_RAISED(oErr, oRow.szwModule, oRow.nCode, oRow.szwMessage);
        // The error leaves MakeCall before it notes an out-parameter set, so the flag keeps the
        // false that MakeCall sets at its start.
        EXPECT_FALSE(bGotOut);
        std::vector<std::wstring> vecLines = BodyTraces(oTrace);
        // Even the unregistered method has its input traced, so the input is serialized before the
        // method lookup fails.
        ASSERT_EQ(1u, vecLines.size());
        // Position 0 means that the line begins with this text. The JSON after it is not compared.
        EXPECT_EQ(0u, vecLines[0].find(TRACE_START + L"input parameters"));
    }
    // The wrapper goes on working after a failed call.
    long nSum = 0;
    // Only "a" is passed, so Add keeps its initial 0 for "b" and the sum is 1 + 0 = 1.
    EXPECT_FALSE(MakeCall(
                     pWrapper, L"", L"Calc", L"Add",
                     [](QXPXG2::VarWriteSet* pIn) { pIn->WriteVar(L"a", static_cast<long>(1), false); },
                     [&](QXPXG2::VarReadSet* pOut) { pOut->ReadVar(L"sum", &nSum, false); })
                     .m_bRaised);
    EXPECT_EQ(1, nSum);
}
