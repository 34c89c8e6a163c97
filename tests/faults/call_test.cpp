// The framework's call raising, through the in-process connection: whatever
// the server side raises, or the framework itself, reaches the caller of
// GetOutParameters unchanged, nothing is left alive, and the same wrapper
// serves the next call.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "qxoapi/pxgoapi.h"
#include "qxstd/testing.h"
#include "support.h"

namespace {

using QXHARDEN::Catch;
using QXHARDEN::Caught;

// Both writes succeed before the raise, so the out set already holds a tree and a number when the
// call fails. The caller must get only the formatted error, "SRV 42 half done: stop", and the live
// object count shows whether the tree was released.
void WritesThenRaises(void*, const wchar_t*, QXPXG2::VarReadSet*, QXPXG2::VarWriteSet* pOut) {
    QXSTD::CAutoPtr<QXPAR::Params> pTree;
    QXPAR_CreateParams(&pTree);
    pOut->WriteVar(L"tree", pTree.get(), false);
    pOut->WriteVar(L"n", static_cast<long>(1), false);
    QXERR_throwError(L"SRV", 42, "srv/faults", 3, L"half done: %ls", L"stop");
}
// Call writes n as the long 21, so asking for a string makes ReadVar itself raise, and the error
// comes from the framework, not from the method's own code.
void ReadsTheWrongType(void*, const wchar_t*, QXPXG2::VarReadSet* pIn, QXPXG2::VarWriteSet*) {
    const wchar_t* sz = nullptr;
    pIn->ReadVar(L"n", &sz, false);  // n is a number
}
void RaisesStandard(void*, const wchar_t*, QXPXG2::VarReadSet*, QXPXG2::VarWriteSet*) {
    throw std::runtime_error("standard failure");
}
// An int has no what() to pass on, so the expected text is the fixed "unknown exception".
void RaisesUnknown(void*, const wchar_t*, QXPXG2::VarReadSet*, QXPXG2::VarWriteSet*) { throw 7; }
void WritesAfterAFailedRead(void*, const wchar_t*, QXPXG2::VarReadSet* pIn, QXPXG2::VarWriteSet* pOut) {
    // The method catches the read's refusal and answers anyway.
    QXSTD::CAutoPtr<QXPAR::Params> pParams;
    Caught o = Catch([&] { pIn->ReadVar(L"n", &pParams, false); });
    pOut->WriteVar(L"caught", o.m_bRaised, false);
}
void Answers(void*, const wchar_t*, QXPXG2::VarReadSet* pIn, QXPXG2::VarWriteSet* pOut) {
    long n = 0;
    pIn->ReadVar(L"n", &n, false);
    pOut->WriteVar(L"twice", static_cast<long>(2 * n), false);
}

// Keeps the methods registered for the lifetime of one object. "Missing" is deliberately absent
// here, since one case needs a name that the lookup cannot find.
struct Registered {
    Registered() {
        QXPXG2_RegisterMethod("Faults", "WritesThenRaises", WritesThenRaises, nullptr);
        QXPXG2_RegisterMethod("Faults", "ReadsTheWrongType", ReadsTheWrongType, nullptr);
        QXPXG2_RegisterMethod("Faults", "RaisesStandard", RaisesStandard, nullptr);
        QXPXG2_RegisterMethod("Faults", "RaisesUnknown", RaisesUnknown, nullptr);
        QXPXG2_RegisterMethod("Faults", "WritesAfterAFailedRead", WritesAfterAFailedRead, nullptr);
        QXPXG2_RegisterMethod("Faults", "Answers", Answers, nullptr);
    }
    ~Registered() {
        // Registering a null function takes the place of each entry. The names must match the
        // constructor's list, or a method would stay registered after the test.
        for (const char* sz : {"WritesThenRaises", "ReadsTheWrongType", "RaisesStandard", "RaisesUnknown",
                               "WritesAfterAFailedRead", "Answers"})
            QXPXG2_RegisterMethod("Faults", sz, nullptr, nullptr);
    }
};

// One call with the in-parameter n = 21; answers what it raised, or the
// out-parameters it read ("twice=42", "caught=1").
std::string Call(QXPXG2::ConnectionWrapper* pWrapper, const wchar_t* szwMethod) {
    std::string strOut;
    // Every framework object is created inside the lambda, so all of them are released on return
    // or raise, before the test compares live counts.
    Caught o = Catch([&] {
        QXSTD::CAutoPtr<QXPXG2::MethodCall> pCall;
        pWrapper->CreateCall(L"srv1", L"Faults", szwMethod, &pCall);
        {
            QXSTD::CAutoPtr<QXPXG2::VarWriteSet> pIn;
            pCall->GetInParameters(&pIn);
            pIn->WriteVar(L"n", static_cast<long>(21), false);
        }
        QXSTD::CAutoPtr<QXPXG2::VarReadSet> pOut;
        pCall->GetOutParameters(&pOut);
        // These starting values show which parameters the method left unwritten: Answers writes
        // only twice, giving "twice=42 caught=0", while WritesAfterAFailedRead gives "twice=-1
        // caught=1".
        long n = -1;
        bool b = false;
        pOut->ReadVar(L"twice", &n, false);
        pOut->ReadVar(L"caught", &b, false);
        strOut = "twice=" + std::to_string(n) + " caught=" + std::to_string(b);
    });
    return o.m_bRaised ? o.Text() : strOut;
}

TEST(CallFaults, WhatTheServerSideRaisesReachesTheCallerAndTheWrapperServesOn) {
    // Declared before the wrapper and so destroyed after it: the methods stay registered as long
    // as the wrapper lives.
    Registered oRegistered;
    QXSTD::CAutoPtr<QXPXG2::ConnectionWrapper> pWrapper;
    QXOAPIPXG_WrapConnection(QXOAPIPXG_INPROCESS_PROXY, &pWrapper);
    ASSERT_EQ("twice=42 caught=0", Call(pWrapper, L"Answers"));
    // Counted after one successful call, so whatever the wrapper keeps from its first use belongs
    // to the baseline and is not taken for a leak.
    int32_t nLive = QXSTD_TestLiveObjects();

    struct Case {
        const wchar_t* m_szwMethod;
        std::string m_strResult;
    } arrCases[] = {
        {L"WritesThenRaises", "SRV 42 half done: stop"},
        {L"ReadsTheWrongType", "QXSTD 1192 Impossible convert value 'n' with type 'uint' to 'string'"},
        {L"RaisesStandard", "exception: standard failure"},
        {L"RaisesUnknown", "exception: unknown exception"},
        {L"Missing", "QXSTD 1106 Method 'Faults.Missing' is not registered"},
        {L"WritesAfterAFailedRead", "twice=-1 caught=1"},
    };
    for (const Case& c : arrCases) {
        SCOPED_TRACE(QXHARDEN::Narrow(c.m_szwMethod));
        EXPECT_EQ(c.m_strResult, Call(pWrapper, c.m_szwMethod));
        EXPECT_EQ(nLive, QXSTD_TestLiveObjects());
        // The next call on the same wrapper sees only its own parameters.
        EXPECT_EQ("twice=42 caught=0", Call(pWrapper, L"Answers"));
        // Checked again because the successful call after the failure must not leave objects
        // behind either.
        EXPECT_EQ(nLive, QXSTD_TestLiveObjects());
    }
}

}  // namespace
