// Deep input on a thread with a small stack: the parser recurses once per
// level, so the builder refuses the level beyond the shared limit before the
// stack runs out.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "qxoapi/contentstream/nesting.h"
#include "reader_test_support.h"

#if defined(_WIN32)
#include <malloc.h>
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace {

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's frames are several times larger than the real ones.
const size_t SMALL_STACK = 1024 * 1024;
#else
const size_t SMALL_STACK = 256 * 1024;
#endif

#if defined(_WIN32)
// Wine gives every thread at least 1 MiB whatever reservation it is asked
// for: the part of the stack beyond SMALL_STACK is taken up here, so that the
// thread has SMALL_STACK in all on Windows and under Wine alike.
__attribute__((noinline)) void RunWithin(const std::function<void()>& fn, size_t nExcess) {
    volatile char* pTaken = static_cast<volatile char*>(nExcess ? alloca(nExcess) : nullptr);
    if (pTaken) pTaken[0] = 0;
    fn();
    if (pTaken) pTaken[nExcess - 1] = 0;
}

DWORD WINAPI SmallStackProc(LPVOID p) {
    ULONG_PTR nLow = 0, nHigh = 0;
    GetCurrentThreadStackLimits(&nLow, &nHigh);
    size_t nTotal = nHigh - nLow;
    RunWithin(*static_cast<const std::function<void()>*>(p), nTotal > SMALL_STACK ? nTotal - SMALL_STACK : 0);
    return 0;
}
#else
void* SmallStackProc(void* p) {
    (*static_cast<const std::function<void()>*>(p))();
    return nullptr;
}
#endif

// Runs fn on a new thread whose whole stack is SMALL_STACK bytes.
void RunOnSmallStack(const std::function<void()>& fn) {
    void* pArg = const_cast<std::function<void()>*>(&fn);
#if defined(_WIN32)
    HANDLE hThread = CreateThread(nullptr, SMALL_STACK, &SmallStackProc, pArg, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    ASSERT_NE(nullptr, hThread);
    WaitForSingleObject(hThread, INFINITE);
    CloseHandle(hThread);
#else
    pthread_attr_t oAttr;
    pthread_attr_init(&oAttr);
    ASSERT_EQ(0, pthread_attr_setstacksize(&oAttr, SMALL_STACK));
    pthread_t oThread;
    ASSERT_EQ(0, pthread_create(&oThread, &oAttr, &SmallStackProc, pArg));
    pthread_join(oThread, nullptr);
    pthread_attr_destroy(&oAttr);
#endif
}

std::string Repeat(const std::string& str, size_t n) {
    std::string strOut;
    strOut.reserve(str.size() * n);
    for (size_t i = 0; i < n; ++i) strOut += str;
    return strOut;
}

TEST(ReaderNesting, DeepInputOnASmallStack) {
    const size_t nLimit = QXOAPI::MAX_NESTING_LEVELS;
    struct Case {
        std::string m_strJson;
        std::wstring m_wstrResult;
    } arrCases[] = {
        {std::string(1000000, '['),
         L"QXSTD 1192 Array value as root are not permitted. Place array in the root - {}."},
        {Repeat("{\"a\":", 1000000), L"QXSTD 1192 Value with name 'a' is nested deeper than 512 levels"},
        {"{\"a\":" + std::string(1000000, '['), L"QXSTD 1192 Value with name '' is nested deeper than 512 levels"},
        // The root is level 1: 512 levels in all are read, 513 are not.
        {"{\"a\":" + std::string(nLimit - 1, '[') + std::string(nLimit - 1, ']') + "}", L"nothing raised"},
        {"{\"a\":" + std::string(nLimit, '[') + std::string(nLimit, ']') + "}",
         L"QXSTD 1192 Value with name '' is nested deeper than 512 levels"},
        {"{\"p\":" + Repeat("{\"x\":", nLimit) + "1" + std::string(nLimit + 1, '}'),
         L"QXSTD 1192 Value with name 'x' is nested deeper than 512 levels"},
        // The deepest document that is read, in typed objects.
        {"{\"p\":" + Repeat("{\"type\":\"params\",\"value\":", nLimit - 2) + "{}" + std::string(nLimit - 1, '}'),
         L"nothing raised"},
    };
    for (const Case& c : arrCases) {
        SCOPED_TRACE(c.m_strJson.substr(0, 24) + " ... " + std::to_string(c.m_strJson.size()));
        std::wstring wstrResult = L"not run";
        size_t nDepth = 0;
        // Parse and tear down on the small stack: releasing a deep tree
        // recurses too.
        RunOnSmallStack([&] {
            reader_test::ReaderChain oChain(c.m_strJson);
            wstrResult = oChain.Parse();
            nDepth = oChain.Handler().GetDepth();
        });
        EXPECT_EQ(c.m_wstrResult, wstrResult);
        if (wstrResult == L"nothing raised") {
            EXPECT_EQ(0u, nDepth);
        }
    }
}

}  // namespace
