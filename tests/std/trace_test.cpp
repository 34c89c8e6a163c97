// Trace levels, lines and capture; time measurement and its log.
#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qxstd/testing.h"
#include "qxstd/trace.h"

namespace {

// Levels set by a test are put back to 0, and the capture is on for it.
class Trace : public ::testing::Test {
protected:
    void SetUp() override { QXSTD_TraceCaptureStart(); }
    void TearDown() override {
        QXSTD_TraceCaptureStop();
        // Levels outlive a test, so each name used here is put back. 0 still counts as a level of
        // its own, so these names do not fall back to "*" afterwards; a test of the fallback needs
        // a name missing from this list, such as "ANY".
        for (const wchar_t* sz : {L"QXOAPI", L"QXOAPIPXG", L"*", L"T1"}) QXSTD_SetModuleTraceLevel(sz, 0);
    }
};

template <class... A>
void Emit(int nLevel, const wchar_t* szModule, const wchar_t* szFormat, const A&... args) {
    // A named local, so that what Types() and Values() point to lasts until the call returns.
    QXSTD::TypedArgs<A...> oArgs(args...);
    QXSTD_TRACING::TraceCommonNew(nLevel, szModule, szFormat, oArgs.Types(), oArgs.Values(), oArgs.Count());
}

}  // namespace

TEST_F(Trace, LevelsPerModuleByExactName) {
    EXPECT_EQ(0, QXSTD::GetModuleTraceLevel(L"QXOAPI"));
    QXSTD_SetModuleTraceLevel(L"QXOAPI", 5);
    QXSTD_SetModuleTraceLevel(L"QXOAPIPXG", 4);
    struct {
        const wchar_t* m_szModule;
        int32_t m_nLevel;
    } arrRows[] = {
        {L"QXOAPI", 5}, {L"QXOAPIPXG", 4}, {L"qxoapi", 0}, {L"QXOAPIX", 0}, {L"QXOAP", 0}, {L"", 0}, {nullptr, 0},
    };
    // Names match whole and by case: "QXOAPIX" and "QXOAP" get nothing from "QXOAPI". Empty and
    // null names answer 0.
    for (const auto& row : arrRows) {
        SCOPED_TRACE(row.m_szModule ? row.m_szModule : L"(null)");
        EXPECT_EQ(row.m_nLevel, QXSTD::GetModuleTraceLevel(row.m_szModule));
    }

    // "*" covers every module without a level of its own, even one set to 0.
    QXSTD_SetModuleTraceLevel(L"QXOAPIPXG", 0);
    QXSTD_SetModuleTraceLevel(L"*", 3);
    EXPECT_EQ(3, QXSTD::GetModuleTraceLevel(L"ANY"));
    EXPECT_EQ(5, QXSTD::GetModuleTraceLevel(L"QXOAPI"));
    EXPECT_EQ(0, QXSTD::GetModuleTraceLevel(L"QXOAPIPXG"));
    QXSTD_SetModuleTraceLevel(L"*", 0);
    QXSTD_SetModuleTraceLevel(L"QXOAPI", 0);
    EXPECT_EQ(0, QXSTD::GetModuleTraceLevel(L"ANY"));
    EXPECT_EQ(0, QXSTD::GetModuleTraceLevel(L"QXOAPI"));
}

TEST_F(Trace, TraceCommonFormatsCountsAndCaptures) {
    // The counter runs on across tests, so only differences from this start are compared.
    uint32_t nBefore = QXSTD_TestGetCounters().m_nTraceCommon;
    // No level is set for these modules, yet both lines are captured: TraceCommonNew does not
    // filter by level. The module name and ": " go in front, and %f gives 0.5 six decimals.
    Emit(4, L"QXOAPIPXG", L"%ls=%d (%hs) %f", L"nValue", -5, "int", 0.5);
    Emit(5, L"QXOAPI", L"Key \U0001F600");
    EXPECT_EQ(nBefore + 2, QXSTD_TestGetCounters().m_nTraceCommon);
    std::vector<std::wstring> vecExpected = {L"QXOAPIPXG: nValue=-5 (int) 0.500000", L"QXOAPI: Key \U0001F600"};
    EXPECT_EQ(vecExpected, QXSTD_TraceCaptureGet());
    EXPECT_TRUE(QXSTD_TraceCaptureGet().empty());  // Get clears

    QXSTD_TraceCaptureStop();
    // Without capture the line is lost to the later Get but still counted, hence nBefore + 3
    // below.
    Emit(1, L"QXOAPI", L"not kept");
    QXSTD_TraceCaptureStart();
    EXPECT_TRUE(QXSTD_TraceCaptureGet().empty());
    EXPECT_EQ(nBefore + 3, QXSTD_TestGetCounters().m_nTraceCommon);
    QXSTD::FlushTrace();
}

TEST_F(Trace, ConcurrentLinesStayWhole) {
    const int kThreads = 6, kLines = 100;
    std::vector<std::thread> vecThreads;
    for (int t = 0; t < kThreads; ++t) {
        // t is copied, since the loop changes it while the threads run.
        vecThreads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) {
                // The answer is not used; the lookup is there to run at the same time as other
                // threads' lookups and traces.
                QXSTD::GetModuleTraceLevel(L"T1");
                Emit(3, L"T1", L"thread %d line %d", t, i);
            }
        });
    }
    for (auto& th : vecThreads) th.join();
    std::vector<std::wstring> vecLines = QXSTD_TraceCaptureGet();
    ASSERT_EQ(static_cast<size_t>(kThreads * kLines), vecLines.size());
    std::vector<int> vecNext(kThreads, 0);  // each thread's lines arrive in its own order
    for (const auto& wstr : vecLines) {
        int t = -1, i = -1;
        // Two lines mixed into one would fail to parse or break the order check below.
        ASSERT_EQ(2, swscanf(wstr.c_str(), L"T1: thread %d line %d", &t, &i)) << wstr.c_str();
        ASSERT_TRUE(t >= 0 && t < kThreads);
        // Each thread must count 0, 1, 2 and so on; with 600 lines in total, a lost or doubled
        // line shows as a jump.
        EXPECT_EQ(vecNext[t]++, i);
    }
}

TEST(Measure, OffByDefaultAndCheap) {
    QXDBG_TestSetMeasuring(false);
    // Reading the log empties it, so entries of earlier tests do not count here.
    QXDBG_TestGetLog();
    uint32_t arrRecord[8] = {3};
    EXPECT_FALSE(QXDBG_StartMeasureA(L"QXOAPI", "F", 4, arrRecord));
    { QXDBG::CDbgTimeMeasurer3<char> oMeasure(L"QXOAPI", "QXOAPI_CreateVarWriter", 4); }
    EXPECT_TRUE(QXDBG_TestGetLog().empty());
}

TEST(Measure, LogsStartsAndEndsAlsoOnExceptions) {
    QXDBG_TestSetMeasuring(true);
    QXDBG_TestGetLog();
    {
        QXDBG::CDbgTimeMeasurer3<char> oOuter(L"QXOAPI", "QXOAPI_CreateVarWriter", 4);
        try {
            // The throw destroys oInner before the handler is entered, so its end is logged ahead
            // of the end of oOuter.
            QXDBG::CDbgTimeMeasurer3<char> oInner(L"QXOAPI", "QXOAPI::SaxHandler::Key", 5);
            throw std::runtime_error("leaves the scope");
        } catch (const std::runtime_error&) {
        }
    }
    // Turned off while a measurement runs: the started one still ends.
    {
        QXDBG::CDbgTimeMeasurer3<char> oScope(L"QXOAPI", "G", 4);
        // Runs before oScope is destroyed, so "end 4 G" is logged with measuring already off. It
        // also leaves measuring off for later tests.
        QXDBG_TestSetMeasuring(false);
    }
    std::vector<std::string> vecExpected = {
        "start 4 QXOAPI_CreateVarWriter", "start 5 QXOAPI::SaxHandler::Key", "end 5 QXOAPI::SaxHandler::Key",
        "end 4 QXOAPI_CreateVarWriter",   "start 4 G",                       "end 4 G",
    };
    EXPECT_EQ(vecExpected, QXDBG_TestGetLog());
    EXPECT_TRUE(QXDBG_TestGetLog().empty());
}
