// Set-up and tear-down of the library, seen through the framework's start
// and stop counts, and the input limit setter.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <sys/resource.h>
#endif

#include "qxoapi/qxoapi.h"
#include "qxstd/pxg.h"
#include "qxstd/testing.h"
#include "qxstd/trace.h"

namespace {

// Every test leaves the library's start count at 0, as it was at load.
class EntryPoints : public ::testing::Test {
protected:
    void SetUp() override {
        m_nStarts = QXPXG2_TestStartCount();
        m_nStops = QXPXG2_TestStopCount();
    }
    int32_t Starts() const { return QXPXG2_TestStartCount() - m_nStarts; }
    int32_t Stops() const { return QXPXG2_TestStopCount() - m_nStops; }

    int32_t m_nStarts = 0;
    int32_t m_nStops = 0;
};

TEST_F(EntryPoints, FirstInitializeStartsAndLastDeinitializeStops) {
    QXOAPI_Initialize();
    EXPECT_EQ(1, Starts());
    QXOAPI_Initialize();
    EXPECT_EQ(1, Starts());
    QXOAPI_Deinitialize();
    EXPECT_EQ(0, Stops());
    QXOAPI_Deinitialize();
    EXPECT_EQ(1, Stops());
    // Back at 0: the next pair starts and stops again.
    QXOAPI_Initialize();
    QXOAPI_Deinitialize();
    EXPECT_EQ(2, Starts());
    EXPECT_EQ(2, Stops());
}

TEST_F(EntryPoints, DeinitializeWithoutInitializeDoesNothing) {
    QXOAPI_Deinitialize();
    QXOAPI_Deinitialize();
    EXPECT_EQ(0, Stops());
    // The count did not go below 0: one Initialize starts, one
    // Deinitialize stops.
    QXOAPI_Initialize();
    EXPECT_EQ(1, Starts());
    QXOAPI_Deinitialize();
    EXPECT_EQ(1, Stops());
}

TEST_F(EntryPoints, ConcurrentCallsKeepTheCount) {
    const int nThreads = 8;
    const int nCalls = 200;
    auto RunAll = [&](void (*pCall)()) {
        std::vector<std::thread> vecThreads;
        for (int t = 0; t < nThreads; ++t)
            vecThreads.emplace_back([&] {
                for (int i = 0; i < nCalls; ++i) pCall();
            });
        for (std::thread& oThread : vecThreads) oThread.join();
    };

    RunAll(QXOAPI_Initialize);
    EXPECT_EQ(1, Starts());
    // Pairs from every thread while the count stays positive start and stop
    // nothing.
    RunAll([] {
        QXOAPI_Initialize();
        QXOAPI_Deinitialize();
    });
    EXPECT_EQ(1, Starts());
    EXPECT_EQ(0, Stops());
    // All but one of the first calls are matched concurrently; the last one
    // stops the framework.
    QXOAPI_Initialize();
    RunAll(QXOAPI_Deinitialize);
    EXPECT_EQ(0, Stops());
    QXOAPI_Deinitialize();
    EXPECT_EQ(1, Stops());
    QXOAPI_Deinitialize();
    EXPECT_EQ(1, Stops());
    EXPECT_EQ(1, Starts());
}

TEST(InputLimit, SetterIsMeasured) {
    QXDBG_TestSetMeasuring(true);
    QXDBG_TestGetLog();
    QXOAPI_SetContentStreamReaderLimit(100);
    QXOAPI_SetContentStreamReaderLimit(0);
    EXPECT_EQ((std::vector<std::string>{
                  "start 4 QXOAPI_SetContentStreamReaderLimit", "end 4 QXOAPI_SetContentStreamReaderLimit",
                  "start 4 QXOAPI_SetContentStreamReaderLimit", "end 4 QXOAPI_SetContentStreamReaderLimit"}),
              QXDBG_TestGetLog());
    QXDBG_TestSetMeasuring(false);
}

// The fatal stop's debug break ends a Linux process by SIGTRAP: no core
// files from the children of death tests.
void NoCoreDump() {
#if !defined(_WIN32)
    struct rlimit oLimit = {0, 0};
    setrlimit(RLIMIT_CORE, &oLimit);
#endif
}

// The process ends when the framework cannot start or stop. On start the
// failure is written to the trace before it ends.
class EntryPointsDeathTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(EntryPointsDeathTest, FailingStartReportsAndEndsTheProcess) {
    EXPECT_DEATH(
        {
            NoCoreDump();
            QXSTD_SetModuleTraceLevel(L"QXSTD", 1);
            QXPXG2_TestFailNext(true, false);
            QXOAPI_Initialize();
        },
        "QXOAPI_Initialize.*qxoapi/qxoapi");
}

TEST_F(EntryPointsDeathTest, FailingStopEndsTheProcess) {
    EXPECT_DEATH(
        {
            NoCoreDump();
            QXOAPI_Initialize();
            QXPXG2_TestFailNext(false, true);
            QXOAPI_Deinitialize();
        },
        "");
}

}  // namespace
