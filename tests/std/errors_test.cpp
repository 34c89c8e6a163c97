// Errors, localisation, raising across the library boundary, failure
// reports, argument checks and assertions.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qxstd/errors.h"
#include "qxstd/testing.h"
#include "qxstd/trace.h"
#include "support/raised.h"
#include "support/trace_scope.h"

using QXSTD::CAutoPtr;
using test_support::ExpectError;
using test_support::MustRaise;

namespace {

// Captures trace lines with module "QXSTD" at level 1, restoring both after.
class ErrorsTrace : public ::testing::Test {
protected:
    // As a member it is built before the test body runs and destroyed after it, also when an
    // assertion ends the body early.
    test_support::TraceScope m_oTrace{L"QXSTD", 1};
};

CAutoPtr<QXERR::Error> Create(const wchar_t* szModule, int32_t nCode, const char* szFile, int32_t nLine,
                              const wchar_t* szMessage) {
    CAutoPtr<QXERR::Error> pError;
    // The call fills the smart pointer through its address, and the new error's one reference is
    // then held by the returned pointer.
    QXERR_CreateError(&pError, szModule, nCode, szFile, nLine, szMessage);
    return pError;
}

}  // namespace

TEST(Errors, CreateKeepsEveryFieldAndCounts) {
    // Other objects may be alive already, so the test compares with this number and not with 0.
    int32_t nLive = QXSTD_TestLiveObjects();
    {
        CAutoPtr<QXERR::Error> pError = Create(L"MOD", 42, "src/file", 17, L"text \U0001F600");
        ASSERT_NE(nullptr, pError.get());
        EXPECT_EQ(nLive + 1, QXSTD_TestLiveObjects());
        ExpectError(pError, L"MOD", 42, L"text \U0001F600");
        EXPECT_STREQ("src/file", pError->GetFile());
        EXPECT_EQ(17, pError->GetLine());
        EXPECT_EQ(0, pError->GetSubcode());
        pError->SetSubcode(-3);
        EXPECT_EQ(-3, pError->GetSubcode());
        EXPECT_FALSE(QXERR_IsErrorLocalized(pError));
        // CAutoPtr holds one reference, the factory's.
        EXPECT_EQ(2, pError->AddRef());
        // Back to 1 shows that the temporary reference was the only one besides pError's own, so
        // leaving the block destroys the error.
        EXPECT_EQ(1, pError->Release());
    }
    EXPECT_EQ(nLive, QXSTD_TestLiveObjects());

    // Null module, file and message are accepted and read back as empty texts, not as null.
    CAutoPtr<QXERR::Error> pEmpty = Create(nullptr, 1, nullptr, 0, nullptr);
    ExpectError(pEmpty, L"", 1, L"");
    EXPECT_STREQ("", pEmpty->GetFile());
}

TEST(Errors, QueryInterfaceAnswersItsNamesOnly) {
    CAutoPtr<QXERR::Error> pError = Create(L"MOD", 1, "f", 1, L"m");
    struct {
        const char* m_szName;
        bool m_bAnswered;
    } arrRows[] = {
        {"QXERR::Error", true},   {"QXSTD::QXBaseQI", true}, {"QXERR::ErrorLocalization", false},
        {"QXERR::error", false},  {"", false},               {nullptr, false},
    };
    for (const auto& row : arrRows) {
        SCOPED_TRACE(row.m_szName ? row.m_szName : "(null)");
        // Starts as a non-null value, so a null afterwards must have been written by the refusing
        // call.
        void* p = reinterpret_cast<void*>(1);
        EXPECT_EQ(row.m_bAnswered, pError->QueryInterface(row.m_szName, &p));
        if (row.m_bAnswered) {
            EXPECT_EQ(static_cast<void*>(pError.get()), p);
            EXPECT_EQ(1, pError->Release());  // the answer added exactly one
        } else {
            EXPECT_EQ(nullptr, p);
        }
        // Adding and releasing one reference reads the count: 2 and then 1 mean that neither an
        // answer nor a refusal left a reference behind.
        EXPECT_EQ(2, pError->AddRef());
        EXPECT_EQ(1, pError->Release());
    }
    // A null target raises even though the name is known, and the count below shows that no
    // reference was added before the raise.
    CAutoPtr<QXERR::Error> pRaised = MustRaise([&] { pError->QueryInterface("QXERR::Error", nullptr); });
    ExpectError(pRaised, L"QXSTD", QXSTD_ERR_INVALID_ARG, L"Invalid argument 'ppObject'");
    EXPECT_EQ(2, pError->AddRef());
    EXPECT_EQ(1, pError->Release());
}

TEST(Errors, Localization) {
    int32_t nLive = QXSTD_TestLiveObjects();
    // Declared outside the block, so it still holds the localisation once pError is gone.
    CAutoPtr<QXERR::ErrorLocalization> pLoc;
    {
        CAutoPtr<QXERR::Error> pError = Create(L"MOD", 5, "f", 1, L"m");
        // Arguments end at the first null one.
        QXERR_SetErrorLocalization(pError, 7001, L"LOCMOD", L"one", L"two", nullptr, L"four", nullptr, nullptr,
                                   nullptr, nullptr, nullptr);
        EXPECT_TRUE(QXERR_IsErrorLocalized(pError));
        ASSERT_TRUE(pError->QueryInterface("QXERR::ErrorLocalization", reinterpret_cast<void**>(&pLoc)));
        ASSERT_NE(nullptr, pLoc.get());
    }
    // The localisation holds its own reference and outlives the error.
    EXPECT_EQ(nLive + 1, QXSTD_TestLiveObjects());
    EXPECT_EQ(7001, pLoc->GetFormatId());
    EXPECT_STREQ(L"LOCMOD", pLoc->GetModule());
    // The third argument is null, so the list ends after two and "four" is dropped.
    EXPECT_EQ(2, pLoc->GetArgCount());
    EXPECT_STREQ(L"one", pLoc->GetArg(1));
    EXPECT_STREQ(L"two", pLoc->GetArg(2));
    // Arguments are numbered from 1, like %1 in the format; 0 and numbers past the count answer
    // null.
    EXPECT_EQ(nullptr, pLoc->GetArg(0));
    EXPECT_EQ(nullptr, pLoc->GetArg(3));
    // Empty as long as no format is registered. The same object gives the text once it is, so the
    // format is looked up when asked for, by module and id together.
    EXPECT_STREQ(L"", pLoc->GetFormat());
    QXERR_RegisterLocalizationFormat(L"LOCMOD", 7001, L"Item %1 of %2");
    QXERR_RegisterLocalizationFormat(L"OTHER", 7001, L"not this one");
    EXPECT_STREQ(L"Item %1 of %2", pLoc->GetFormat());

    void* p = nullptr;
    EXPECT_TRUE(pLoc->QueryInterface("QXSTD::QXBaseQI", &p));
    EXPECT_EQ(static_cast<void*>(pLoc.get()), p);
    // Gives back the reference that the successful query added; without it the object would
    // outlive the Reset below.
    EXPECT_EQ(1, pLoc->Release());
    EXPECT_FALSE(pLoc->QueryInterface("QXERR::Error", &p));
    EXPECT_EQ(nullptr, p);
    pLoc.Reset();
    EXPECT_EQ(nLive, QXSTD_TestLiveObjects());

    // Nine arguments, all kept.
    CAutoPtr<QXERR::Error> pFull = Create(L"MOD", 5, "f", 1, L"m");
    QXERR_SetErrorLocalization(pFull, 1, nullptr, L"1", L"2", L"3", L"4", L"5", L"6", L"7", L"8", L"9");
    ASSERT_TRUE(pFull->QueryInterface("QXERR::ErrorLocalization", reinterpret_cast<void**>(&pLoc)));
    EXPECT_EQ(9, pLoc->GetArgCount());
    EXPECT_STREQ(L"9", pLoc->GetArg(9));
    EXPECT_STREQ(L"", pLoc->GetModule());

    ExpectError(MustRaise([] { QXERR_IsErrorLocalized(nullptr); }), L"QXSTD", QXSTD_ERR_INVALID_ARG,
                L"Invalid argument 'pError'");
    ExpectError(MustRaise([] {
                    QXERR_SetErrorLocalization(nullptr, 1, L"M", nullptr, nullptr, nullptr, nullptr, nullptr,
                                               nullptr, nullptr, nullptr, nullptr);
                }),
                L"QXSTD", QXSTD_ERR_INVALID_ARG, L"Invalid argument 'pError'");
}

TEST(Errors, ConvertingCaughtExceptions) {
    CAutoPtr<QXERR::Error> pCaught = Create(L"MOD", 9, "f", 3, L"caught");
    CAutoPtr<QXERR::Error> pSame;
    // An error that is already a QXERR::Error is handed on as the same object with one more
    // reference, not copied.
    QXERR_ConvertException(pCaught, &pSame);
    EXPECT_EQ(pCaught.get(), pSame.get());
    EXPECT_EQ(3, pCaught->AddRef());  // two holders plus this one
    pCaught->Release();

    CAutoPtr<QXERR::Error> pNull;
    QXERR_ConvertException(nullptr, &pNull);
    ExpectError(pNull, L"QXSTD", QXSTD_ERR_UNKNOWN_EXCEPTION, L"Unknown exception");

    CAutoPtr<QXERR::Error> pText;
    // The narrow text is read as UTF-8: the bytes C3 BC become the one character U+00FC.
    QXERR_ConvertExceptionFromStringA("bad_alloc \xC3\xBC", &pText);
    ExpectError(pText, L"QXSTD", QXSTD_ERR_STD_EXCEPTION, L"bad_alloc \u00fc");

    CAutoPtr<QXERR::Error> pUnknown;
    QXERR_CreateUnknownException(&pUnknown);
    ExpectError(pUnknown, L"QXSTD", QXSTD_ERR_UNKNOWN_EXCEPTION, L"Unknown exception");

    ExpectError(MustRaise([] { QXERR_CreateUnknownException(nullptr); }), L"QXSTD", QXSTD_ERR_INVALID_ARG,
                L"Invalid argument 'ppError'");
}

TEST(Errors, ThrownInTheLibraryCaughtHereIntact) {
    int32_t nLive = QXSTD_TestLiveObjects();
    try {
        QXERR_throwError(L"QXOAPI", 1182, "qxoapi/contentstream/contentstream", 120,
                         L"JSON parse error: %ls Error symbol position:%u", L"Missing a comma", 17u);
        // Reached only if the call returns, which would otherwise let the test pass without
        // checking anything.
        FAIL() << "nothing was raised";
    } catch (QXERR::Error* pError) {
        ExpectError(pError, L"QXOAPI", 1182, L"JSON parse error: Missing a comma Error symbol position:17");
        EXPECT_STREQ("qxoapi/contentstream/contentstream", pError->GetFile());
        EXPECT_EQ(120, pError->GetLine());
        // The raw pointer in the handler owns a reference, so the catcher has to release it; 0
        // means that this destroyed the error.
        EXPECT_EQ(0, pError->Release());  // the throw handed over exactly one reference
    }
    EXPECT_EQ(nLive, QXSTD_TestLiveObjects());

    // A null format is allowed and gives an empty message.
    ExpectError(MustRaise([] { QXERR_throwError(L"QXSTD", 1183, "f", 1, nullptr); }), L"QXSTD", 1183, L"");
}

TEST_F(ErrorsTrace, SayFailureWritesTheWholeReport) {
    CAutoPtr<QXERR::Error> pError = Create(L"QXSTD", 1107, "platform/std/pxg", 3, L"Injected failure: x");
    pError->SetSubcode(2);
    // An empty or null module name is reported under QXSTD, as the first two expected lines show.
    // The module inside the line is the error's own.
    QXERR::SayFailure2(1, pError, L"", "qxoapi/qxoapi", 42, "QXOAPI_Initialize");
    QXERR::SayFailure2(1, nullptr, nullptr, "a/b", 7, "F");
    // Level 2 is above the level 1 that the fixture sets, so this call adds no line.
    QXERR::SayFailure2(2, pError, L"QXSTD", "a/b", 7, "TooDeep");  // above the module's level
    QXERR::SayFailure2(1, pError, L"QXOAPI", "a/b", 7, "OtherModule");  // QXOAPI traces nothing
    std::vector<std::wstring> vecExpected = {
        L"QXSTD: Failure in QXOAPI_Initialize (qxoapi/qxoapi:42): module QXSTD, code 1107, subcode 2: "
        L"Injected failure: x",
        L"QXSTD: Failure in F (a/b:7): no error",
    };
    EXPECT_EQ(vecExpected, QXSTD_TraceCaptureGet());
}

TEST(Checks, FailedChecksRaiseTheArgumentError) {
    QXSTD_Check(true, "pStream", "a/b", 1);
    int n = 0;
    // What counts is the pointer, not the value behind it: n is 0 and the check still passes.
    QXSTD_ChkOutPtr(&n, "ppOut", "a/b", 1);

    // The three calls raise while the table is being built; the loop then only looks at the errors
    // they left. A null argument name is shown as (null).
    struct {
        CAutoPtr<QXERR::Error> m_pError;
        const wchar_t* m_szMessage;
        int m_nLine;
    } arrRows[] = {
        {MustRaise([] { QXSTD_Check(false, "pStream", "qxoapi/x", 12); }), L"Invalid argument 'pStream'", 12},
        {MustRaise([] { QXSTD_ChkOutPtr(nullptr, "ppReader", "qxoapi/x", 13); }), L"Invalid argument 'ppReader'", 13},
        {MustRaise([] { QXSTD_CheckFailed(nullptr, "qxoapi/x", 14); }), L"Invalid argument '(null)'", 14},
    };
    for (const auto& row : arrRows) {
        SCOPED_TRACE(row.m_nLine);
        ExpectError(row.m_pError, L"QXSTD", QXSTD_ERR_INVALID_ARG, row.m_szMessage);
        EXPECT_STREQ("qxoapi/x", row.m_pError->GetFile());
        EXPECT_EQ(row.m_nLine, row.m_pError->GetLine());
    }
}

TEST_F(ErrorsTrace, AssertionsReportCountAndGoOn) {
    // The count runs on through the process, so the checks below use differences from this value.
    uint32_t nBefore = QXSTD_GetAssertionCount();
    QXSTD::assertion_check(true, "holds", "a/b", 1);
    EXPECT_EQ(nBefore, QXSTD_GetAssertionCount());
    QXSTD::assertion_check(false, "pInternal != nullptr", "qxoapi/x", 55);
    QXSTD::assertion_check(false, "n > 0", "qxoapi/y", 56);
    EXPECT_EQ(nBefore + 2, QXSTD_GetAssertionCount());
    // Only the latest failed expression is kept; the one before it remains just in the count and
    // the trace.
    EXPECT_EQ("n > 0", QXSTD_GetLastAssertion());

    // Counts and traces like assertion_check, but then raises instead of going on.
    CAutoPtr<QXERR::Error> pError = MustRaise([] { QXSTD::debug_break_and_throw_assert("qxoapi/z", 9, "bOk"); });
    ExpectError(pError, L"QXSTD", QXSTD_ERR_ASSERT, L"Assertion 'bOk' failed");
    EXPECT_EQ(9, pError->GetLine());
    EXPECT_EQ(nBefore + 3, QXSTD_GetAssertionCount());
    EXPECT_EQ("bOk", QXSTD_GetLastAssertion());

    std::vector<std::wstring> vecExpected = {
        L"QXSTD: Assertion failed: pInternal != nullptr (qxoapi/x:55)",
        L"QXSTD: Assertion failed: n > 0 (qxoapi/y:56)",
        L"QXSTD: Assertion failed: bOk (qxoapi/z:9)",
    };
    // The last check of this test expects an empty capture, so these three lines must be gone from
    // it by then.
    EXPECT_EQ(vecExpected, QXSTD_TraceCaptureGet());

    // With the module's trace off an assertion is still counted.
    QXSTD_SetModuleTraceLevel(L"QXSTD", 0);
    QXSTD::assertion_check(false, "quiet", "a/b", 1);
    EXPECT_EQ(nBefore + 4, QXSTD_GetAssertionCount());
    EXPECT_TRUE(QXSTD_TraceCaptureGet().empty());
}
