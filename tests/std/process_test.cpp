// The modules lock, the framework's start/stop and call registry, creation
// failure injection, and what only a fresh process shows: settings read from
// the environment and the forced exit.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#undef GetMessage
#else
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
// POSIX leaves this declaration to the program. RunChild walks the list to pass the parent's
// variables on to the child.
extern char** environ;
#endif

#include <gtest/gtest.h>

#include "qxstd/errors.h"
#include "qxstd/process.h"
#include "qxstd/pxg.h"
#include "qxstd/streams.h"
#include "qxstd/testing.h"
#include "qxstd/trace.h"
#include "support/env_scope.h"
#include "support/raised.h"

using QXSTD::CAutoPtr;
using test_support::ExpectError;
using test_support::MustRaise;

namespace {

// Asks for the lock anew on each call, so two results can be compared to show that one object is
// handed out. Callers use the plain pointer without releasing it.
QXSTD::CriticalSection* ModulesLock() {
    QXSTD::CriticalSection* p = nullptr;
    QXSTD_GetGlobalModulesLock(&p);
    return p;
}

}  // namespace

TEST(ModulesLock, OneRecursiveLockExclusiveAcrossThreads) {
    QXSTD::CriticalSection* pLock = ModulesLock();
    ASSERT_NE(nullptr, pLock);
    EXPECT_EQ(pLock, ModulesLock());
    for (int i = 0; i < 5; ++i) pLock->Release();  // harmless: a process-wide object

    // Entered twice by this thread, so it takes two Leave calls before the other thread can get
    // in.
    pLock->Enter();
    pLock->Enter();
    // Atomic because this thread reads it while the other may be writing it.
    std::atomic<bool> bOtherIn{false};
    std::thread oOther([&] {
        pLock->Enter();
        bOtherIn = true;
        pLock->Leave();
    });
    // Gives the other thread time to reach Enter and block. A slow start can only make the check
    // below prove less; it cannot make it fail wrongly.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(bOtherIn);
    pLock->Leave();  // still held once
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(bOtherIn);
    pLock->Leave();
    // The join comes before the last check, since the other thread may still be on its way in
    // after the final Leave. A thread object destroyed without a join would end the process.
    oOther.join();
    EXPECT_TRUE(bOtherIn);

    // Nested sections from several threads never overlap.
    int nShared = 0;
    std::vector<std::thread> vecThreads;
    // Four threads of 2000 rounds give 8000. The counter is a plain int, read and written back in
    // separate steps, so two threads inside at once could lose an increment and leave the sum
    // short.
    for (int t = 0; t < 4; ++t) {
        vecThreads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                pLock->Enter();
                pLock->Enter();
                int n = nShared;
                nShared = n + 1;
                // The first Leave just undoes the inner Enter; the counter is still guarded until
                // the second.
                pLock->Leave();
                pLock->Leave();
            }
        });
    }
    for (auto& th : vecThreads) th.join();
    EXPECT_EQ(8000, nShared);
}

TEST(ModulesLock, LeaveWithoutEnterIsReportedNotFatal) {
    // The assertion count belongs to the process and may already be above zero, so the test
    // compares against its value at the start.
    uint32_t nBefore = QXSTD_GetAssertionCount();
    ModulesLock()->Leave();
    EXPECT_EQ(nBefore + 1, QXSTD_GetAssertionCount());
    // Still usable afterwards.
    ModulesLock()->Enter();
    ModulesLock()->Leave();
    ExpectError(MustRaise([] { QXSTD_GetGlobalModulesLock(nullptr); }), L"QXSTD", QXSTD_ERR_INVALID_ARG,
                L"Invalid argument 'ppLock'");
}

TEST(Framework, StartStopCountsAndOneShotFailures) {
    // Counts are taken relative to the start, as other code in the process may have started the
    // framework already. By the end the starts have gone up by 3, with the failed calls left out.
    int32_t nStarts = QXPXG2_TestStartCount(), nStops = QXPXG2_TestStopCount();
    QXPXG2_Initialize();
    QXPXG2_Deinitialize();
    EXPECT_EQ(nStarts + 1, QXPXG2_TestStartCount());
    EXPECT_EQ(nStops + 1, QXPXG2_TestStopCount());

    // The first flag arms a failure of the next Initialize, the second of the next Deinitialize. A
    // call that fails does not move its counter: starts stay at +1 here.
    QXPXG2_TestFailNext(true, false);
    CAutoPtr<QXERR::Error> pError = MustRaise([] { QXPXG2_Initialize(); });
    ExpectError(pError, L"QXSTD", QXSTD_ERR_INJECTED, L"Injected failure: QXPXG2_Initialize");
    EXPECT_EQ(nStarts + 1, QXPXG2_TestStartCount());
    // Counted although the start before it failed: stops go to +2. The two counters move
    // independently of each other.
    QXPXG2_Deinitialize();  // not asked to fail
    QXPXG2_Initialize();    // the failure was one-shot
    EXPECT_EQ(nStarts + 2, QXPXG2_TestStartCount());
    EXPECT_EQ(nStops + 2, QXPXG2_TestStopCount());

    // The same for the stop side: the failing call leaves stops at +2, and the next one brings
    // them to +3.
    QXPXG2_TestFailNext(false, true);
    ExpectError(MustRaise([] { QXPXG2_Deinitialize(); }), L"QXSTD", QXSTD_ERR_INJECTED,
                L"Injected failure: QXPXG2_Deinitialize");
    EXPECT_EQ(nStops + 2, QXPXG2_TestStopCount());
    QXPXG2_Deinitialize();
    EXPECT_EQ(nStops + 3, QXPXG2_TestStopCount());

    // A later request replaces an earlier one that has not fired, so both calls below succeed.
    QXPXG2_TestFailNext(true, true);
    QXPXG2_TestFailNext(false, false);  // withdrawn
    QXPXG2_Initialize();
    QXPXG2_Deinitialize();
    EXPECT_EQ(nStarts + 3, QXPXG2_TestStartCount());
}

namespace {

// Parameter sets that hold named texts; everything else is unused here.
class TextWriteSet : public QXPXG2::VarWriteSet {
public:
    std::map<std::wstring, std::wstring> m_mapTexts;
    // The text is copied into the map, so it outlives the method's local string. Writing the same
    // name again overwrites, which lets one set serve several calls.
    void WriteVar(const wchar_t* szName, const wchar_t* szValue, bool) override { m_mapTexts[szName] = szValue; }
    void WriteVar(const wchar_t*, QXPAR::ArrayValue*, bool) override {}
    void WriteVar(const wchar_t*, QXPAR::Params*, bool) override {}
    void WriteVar(const wchar_t*, const QXPXG2::DateTimeRecord&, bool) override {}
    void WriteVar(const wchar_t*, QXSTD::MemoryChunk*, bool) override {}
    void WriteVar(const wchar_t*, QXPAR::BinaryValue*, bool) override {}
    void WriteVar(const wchar_t*, const QXPAR::binary_wrapper_t&, bool) override {}
    void WriteVar(const wchar_t*, float, bool) override {}
    void WriteVar(const wchar_t*, double, bool) override {}
    void WriteVar(const wchar_t*, QXSTD::uint64, bool) override {}
    void WriteVar(const wchar_t*, QXSTD::int64, bool) override {}
    void WriteVar(const wchar_t*, unsigned long, bool) override {}
    void WriteVar(const wchar_t*, long, bool) override {}
    void WriteVar(const wchar_t*, bool, bool) override {}
};

class TextReadSet : public QXPXG2::VarReadSet {
public:
    std::map<std::wstring, std::wstring> m_mapTexts;
    // An absent name leaves the caller's pointer as it was, so a default set beforehand survives.
    // A found text is lent, not copied: it stays valid while the set lives and the entry is
    // unchanged.
    void ReadVar(const wchar_t* szName, const wchar_t** pszValue, bool) override {
        auto it = m_mapTexts.find(szName);
        if (it != m_mapTexts.end()) *pszValue = it->second.c_str();
    }
    void ReadVar(const wchar_t*, QXPAR::ArrayValue**, bool) override {}
    void ReadVar(const wchar_t*, QXPAR::Params**, bool) override {}
    void ReadVar(const wchar_t*, QXPXG2::DateTimeRecord*, bool) override {}
    void ReadVar(const wchar_t*, QXSTD::MemoryChunk**, bool) override {}
    void ReadVar(const wchar_t*, QXPAR::BinaryValue**, bool) override {}
    void ReadVar(const wchar_t*, QXPAR::binary_wrapper_t&, bool) override {}
    void ReadVar(const wchar_t*, float*, bool) override {}
    void ReadVar(const wchar_t*, double*, bool) override {}
    void ReadVar(const wchar_t*, QXSTD::uint64*, bool) override {}
    void ReadVar(const wchar_t*, QXSTD::int64*, bool) override {}
    void ReadVar(const wchar_t*, unsigned long*, bool) override {}
    void ReadVar(const wchar_t*, long*, bool) override {}
    void ReadVar(const wchar_t*, bool*, bool) override {}
};

// Writes "out" = context + object + ":" + in.
void EchoMethod(void* pContext, const wchar_t* szwObject, QXPXG2::VarReadSet* pIn, QXPXG2::VarWriteSet* pOut) {
    // The default that stays in place when the set holds no "in".
    const wchar_t* szIn = L"<absent>";
    pIn->ReadVar(L"in", &szIn, false);
    // The context must be a wide string and may not be null here, while a null object counts as
    // empty. With context "ctx/", object "obj" and input "ping" the result is "ctx/obj:ping".
    std::wstring wstrOut = static_cast<const wchar_t*>(pContext) + std::wstring(szwObject ? szwObject : L"") +
                           L":" + szIn;
    pOut->WriteVar(L"out", wstrOut.c_str(), false);
}

// Raises the error that its context points to the place of.
void FailingMethod(void* pContext, const wchar_t*, QXPXG2::VarReadSet*, QXPXG2::VarWriteSet*) {
    // A reference to the test's own pointer, so the created error is also visible there and can be
    // compared with the one caught.
    QXERR::Error*& pError = *static_cast<QXERR::Error**>(pContext);
    QXERR_CreateError(&pError, L"APP", 77, "app/server", 5, L"refused");
    throw pError;
}

}  // namespace

TEST(Framework, CallRunsRegisteredMethods) {
    QXSTD::StackRcClassImpl<TextReadSet> oIn;
    QXSTD::StackRcClassImpl<TextWriteSet> oOut;
    oIn.m_mapTexts[L"in"] = L"ping";
    // The context travels as a plain void pointer, hence the cast; EchoMethod just reads through
    // it. It is a literal, so it outlives the registration.
    QXPXG2_RegisterMethod("Calc", "Echo", EchoMethod, const_cast<wchar_t*>(L"ctx/"));
    QXPXG2::Call(L"user", L"obj", "Calc", "Echo", &oIn, &oOut, "inproc");
    EXPECT_EQ(L"ctx/obj:ping", oOut.m_mapTexts[L"out"]);

    // A second registration replaces the first.
    QXPXG2_RegisterMethod("Calc", "Echo", EchoMethod, const_cast<wchar_t*>(L"new/"));
    // User, object and the last argument may be null. The object then adds nothing: "new/" + "" +
    // ":" + "ping".
    QXPXG2::Call(nullptr, nullptr, "Calc", "Echo", &oIn, &oOut, nullptr);
    EXPECT_EQ(L"new/:ping", oOut.m_mapTexts[L"out"]);

    // Names are matched by case, so "calc" does not find "Calc". Empty names are not refused as
    // arguments; they are looked up and reported as '.'.
    struct {
        const char* m_szClass;
        const char* m_szMethod;
        const wchar_t* m_szMessage;
    } arrUnknown[] = {
        {"Calc", "Nope", L"Method 'Calc.Nope' is not registered"},
        {"calc", "Echo", L"Method 'calc.Echo' is not registered"},
        {"", "", L"Method '.' is not registered"},
    };
    for (const auto& row : arrUnknown) {
        SCOPED_TRACE(row.m_szMessage);
        ExpectError(MustRaise([&] { QXPXG2::Call(L"u", L"o", row.m_szClass, row.m_szMethod, &oIn, &oOut, "t"); }),
                    L"QXSTD", QXSTD_ERR_NO_METHOD, row.m_szMessage);
    }

    // A null function takes the method out of the registry. The registry outlasts a test, and the
    // listing test expects an exact set of names, so each test removes what it registered.
    QXPXG2_RegisterMethod("Calc", "Echo", nullptr, nullptr);
    ExpectError(MustRaise([&] { QXPXG2::Call(L"u", L"o", "Calc", "Echo", &oIn, &oOut, "t"); }), L"QXSTD",
                QXSTD_ERR_NO_METHOD, L"Method 'Calc.Echo' is not registered");
    // A null class name is refused as an argument, unlike the empty one above, which fails as an
    // unknown method.
    ExpectError(MustRaise([&] { QXPXG2::Call(L"u", L"o", nullptr, "Echo", &oIn, &oOut, "t"); }), L"QXSTD",
                QXSTD_ERR_INVALID_ARG, L"Invalid argument 'szClass'");
    ExpectError(MustRaise([&] { QXPXG2::Call(L"u", L"o", "Calc", "Echo", &oIn, nullptr, "t"); }), L"QXSTD",
                QXSTD_ERR_INVALID_ARG, L"Invalid argument 'pOut'");
}

void CollectName(void* pContext, const char* szClass, const char* szMethod) {
    // The context is the vector handed to QXPXG2_ListMethods, cast back to the type it had there.
    static_cast<std::vector<std::string>*>(pContext)->push_back(std::string(szClass) + "." + szMethod);
}

TEST(Framework, ListsTheRegisteredMethodsSorted) {
    // Registered out of order to show the sorting, by class and then by method: Sum, Z, Add come
    // back as Alpha.Z, Calc.Add, Calc.Sum. The null context is fine because these methods are not
    // called, and "Gone" is removed again before the listing.
    QXPXG2_RegisterMethod("Calc", "Sum", EchoMethod, nullptr);
    QXPXG2_RegisterMethod("Alpha", "Z", EchoMethod, nullptr);
    QXPXG2_RegisterMethod("Calc", "Add", EchoMethod, nullptr);
    QXPXG2_RegisterMethod("Calc", "Gone", EchoMethod, nullptr);
    QXPXG2_RegisterMethod("Calc", "Gone", nullptr, nullptr);
    std::vector<std::string> vecNames;
    QXPXG2_ListMethods(CollectName, &vecNames);
    EXPECT_EQ((std::vector<std::string>{"Alpha.Z", "Calc.Add", "Calc.Sum"}), vecNames);
    for (const char* sz : {"Sum", "Add"}) QXPXG2_RegisterMethod("Calc", sz, nullptr, nullptr);
    QXPXG2_RegisterMethod("Alpha", "Z", nullptr, nullptr);
    ExpectError(MustRaise([&] { QXPXG2_ListMethods(nullptr, nullptr); }), L"QXSTD", QXSTD_ERR_INVALID_ARG,
                L"Invalid argument 'pEach'");
}

TEST(Framework, ErrorsOfTheMethodPassThroughUnchanged) {
    QXSTD::StackRcClassImpl<TextReadSet> oIn;
    QXSTD::StackRcClassImpl<TextWriteSet> oOut;
    QXERR::Error* pThrown = nullptr;
    QXPXG2_RegisterMethod("Calc", "Fail", FailingMethod, &pThrown);
    CAutoPtr<QXERR::Error> pCaught = MustRaise([&] { QXPXG2::Call(L"u", L"o", "Calc", "Fail", &oIn, &oOut, "t"); });
    // The same address shows that the error was passed on itself, not copied or wrapped in
    // another.
    EXPECT_EQ(pThrown, pCaught.get());
    ExpectError(pCaught, L"APP", 77, L"refused");
    // AddRef answers the new count, so 2 means there was exactly one reference before. The Release
    // below gives the extra one back.
    EXPECT_EQ(2, pCaught->AddRef());  // still the one reference of the throw
    pCaught->Release();
    QXPXG2_RegisterMethod("Calc", "Fail", nullptr, nullptr);
}

TEST(CreationFailure, TheNthCreationFailsOnce) {
    int32_t nLive = QXSTD_TestLiveObjects();
    // Counted from this call: chunks 0 and 1 are created, the third creation raises, and chunk 3
    // succeeds again.
    QXPAR_TestFailCreationAt(3);
    std::vector<CAutoPtr<QXSTD::MemoryChunk>> vecChunks(4);
    QXSTD_AllocMemoryChunk(8, &vecChunks[0]);
    QXSTD_AllocMemoryChunk(8, &vecChunks[1]);
    CAutoPtr<QXERR::Error> pError = MustRaise([&] { QXSTD_AllocMemoryChunk(8, &vecChunks[2]); });
    ExpectError(pError, L"QXSTD", 1183, L"");
    // The error is let go before the live objects are counted, so the difference is the three
    // chunks that were created.
    pError.Reset();
    QXSTD_AllocMemoryChunk(8, &vecChunks[3]);  // switched off after firing
    EXPECT_NE(nullptr, vecChunks[0].get());
    EXPECT_EQ(nullptr, vecChunks[2].get());
    EXPECT_NE(nullptr, vecChunks[3].get());
    EXPECT_EQ(nLive + 3, QXSTD_TestLiveObjects());
    vecChunks.clear();
    EXPECT_EQ(nLive, QXSTD_TestLiveObjects());

    // A zero withdraws the pending failure. Without it the allocation below, being the first
    // creation, would raise.
    QXPAR_TestFailCreationAt(1);
    QXPAR_TestFailCreationAt(0);
    CAutoPtr<QXSTD::MemoryChunk> pChunk;
    QXSTD_AllocMemoryChunk(1, &pChunk);
    EXPECT_NE(nullptr, pChunk.get());
}

// ---- Fresh processes -------------------------------------------------------
//
// The parent starts this program again with one ChildProcess test selected
// and the environment given; the child test is skipped in normal runs.

namespace {

const char kChildMark[] = "QXSTD_STD_TEST_CHILD";

// The presence of the variable is what counts, not its value. The child tests skip without it,
// which above all keeps ForcedExit from ending a normal run.
bool InChild() { return std::getenv(kChildMark) != nullptr; }

std::string SelfPath() {
#if defined(_WIN32)
    char arrPath[MAX_PATH * 4];
    DWORD n = GetModuleFileNameA(nullptr, arrPath, sizeof arrPath);
    return std::string(arrPath, n);
#else
    char arrPath[4096];
    // readlink writes no closing zero, so the string is built from the returned length. A failure
    // gives an empty path.
    ssize_t n = readlink("/proc/self/exe", arrPath, sizeof arrPath);
    return n > 0 ? std::string(arrPath, static_cast<size_t>(n)) : std::string();
#endif
}

// Runs the child test with the variables set (added to this process's own);
// answers its exit code, or -1 when it did not start or end normally.
int RunChild(const char* szTest, std::vector<std::pair<std::string, std::string>> vecVars) {
    // Added to the list before the environment is built, so it also replaces a mark inherited from
    // the parent.
    vecVars.emplace_back(kChildMark, "1");
    std::string strFilter = std::string("--gtest_filter=ChildProcess.") + szTest;
    std::string strSelf = SelfPath();
#if defined(_WIN32)
    std::string strBlock;
    char* pEnv = GetEnvironmentStringsA();
    // The block is a row of zero-terminated entries closed by an empty one; each step skips an
    // entry and its zero.
    for (const char* p = pEnv; p && *p; p += std::strlen(p) + 1) {
        std::string strEntry(p);
        bool bOverridden = false;
        // Variable names ignore case on Windows, so the comparison does too. It includes the "=",
        // so QXSTD_TRACE does not push out an inherited QXSTD_TRACE_FILE.
        for (const auto& kv : vecVars)
            bOverridden = bOverridden || _strnicmp(strEntry.c_str(), (kv.first + "=").c_str(), kv.first.size() + 1) == 0;
        if (!bOverridden) strBlock += strEntry + '\0';
    }
    if (pEnv) FreeEnvironmentStringsA(pEnv);
    for (const auto& kv : vecVars) strBlock += kv.first + "=" + kv.second + '\0';
    // The second zero in a row marks the end of the block.
    strBlock += '\0';
    std::string strCmd = "\"" + strSelf + "\" " + strFilter + " --gtest_brief=1";
    STARTUPINFOA oStartup;
    std::memset(&oStartup, 0, sizeof oStartup);
    oStartup.cb = sizeof oStartup;
    PROCESS_INFORMATION oInfo;
    if (!CreateProcessA(strSelf.c_str(), &strCmd[0], nullptr, nullptr, FALSE, 0, &strBlock[0], nullptr, &oStartup,
                        &oInfo))
        return -1;
    // The exit code is final only after the process has ended.
    WaitForSingleObject(oInfo.hProcess, INFINITE);
    DWORD nCode = 0;
    GetExitCodeProcess(oInfo.hProcess, &nCode);
    // The thread handle belongs to the caller as well, and both must be closed.
    CloseHandle(oInfo.hThread);
    CloseHandle(oInfo.hProcess);
    return static_cast<int>(nCode);
#else
    std::vector<std::string> vecEnv;
    for (char** p = environ; *p; ++p) {
        std::string strEntry(*p);
        bool bOverridden = false;
        // Includes the "=", so a name that is just the beginning of a longer one does not match.
        // Inherited entries that are overridden are dropped, leaving no duplicates.
        for (const auto& kv : vecVars) bOverridden = bOverridden || strEntry.compare(0, kv.first.size() + 1, kv.first + "=") == 0;
        if (!bOverridden) vecEnv.push_back(strEntry);
    }
    for (const auto& kv : vecVars) vecEnv.push_back(kv.first + "=" + kv.second);
    std::vector<char*> vecEnvp;
    // The pointers lead into the strings of vecEnv, so they are taken after it has stopped
    // growing, and it must live until the spawn. The null added below ends the list.
    for (auto& str : vecEnv) vecEnvp.push_back(&str[0]);
    vecEnvp.push_back(nullptr);
    std::string strBrief = "--gtest_brief=1";
    char* arrArgv[] = {&strSelf[0], &strFilter[0], &strBrief[0], nullptr};
    pid_t nPid;
    // posix_spawn answers an error number rather than -1, so anything but 0 means no child.
    if (posix_spawn(&nPid, strSelf.c_str(), nullptr, nullptr, arrArgv, vecEnvp.data()) != 0) return -1;
    int nStatus = 0;
    if (waitpid(nPid, &nStatus, 0) != nPid) return -1;
    // A child ended by a signal has no exit code and gives -1, which matches none of the codes the
    // tests expect.
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
#endif
}

// Binary mode keeps line ends and UTF-8 bytes as they are in the file. A file that cannot be
// opened reads as empty, so the comparison in the test fails.
std::string ReadFile(const std::string& strPath) {
    std::ifstream oFile(strPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(oFile), std::istreambuf_iterator<char>());
}

template <class... A>
void Emit(int nLevel, const wchar_t* szModule, const wchar_t* szFormat, const A&... args) {
    // Holds the types and values side by side for the call, which takes them as separate arrays
    // with one count.
    QXSTD::TypedArgs<A...> oArgs(args...);
    QXSTD_TRACING::TraceCommonNew(nLevel, szModule, szFormat, oArgs.Types(), oArgs.Values(), oArgs.Count());
}

}  // namespace

TEST(ChildProcess, TraceFromEnvironment) {
    if (!InChild()) GTEST_SKIP() << "runs in a child process";
    // Matches the setting given by TraceLevelsAndFileFromEnvironment. QXOAPIPXG has its own level,
    // not that of the shorter name. OTHER gets the 2 of "*", and so does qxoapi, as names are
    // matched by case. X does too, because "X=y" sets no level.
    struct {
        const wchar_t* m_szModule;
        int32_t m_nLevel;
    } arrRows[] = {{L"QXOAPI", 5}, {L"QXOAPIPXG", 4}, {L"OTHER", 2}, {L"X", 2}, {L"qxoapi", 2}};
    for (const auto& row : arrRows) {
        SCOPED_TRACE(row.m_szModule);
        EXPECT_EQ(row.m_nLevel, QXSTD::GetModuleTraceLevel(row.m_szModule));
    }
    test_support::SetEnv("QXSTD_TRACE", "QXOAPI=1");  // read once: no effect now
    EXPECT_EQ(5, QXSTD::GetModuleTraceLevel(L"QXOAPI"));
    // Level 3 is within the 5 set for QXOAPI, so the line is written. The parent expects the
    // character as four UTF-8 bytes, whether a wide character has 16 or 32 bits here.
    Emit(3, L"QXOAPI", L"hello %ls", L"\U0001F600");
}

TEST(ChildProcess, ForcedExit) {
    if (!InChild()) GTEST_SKIP() << "runs in a child process";
    Emit(1, L"QXSTD", L"before exit");
    // Ends the child in the middle of the test, so the line above reaches the file only if the
    // exit flushes it.
    QXSTD_ForceExitI_(7);
}

TEST(ChildProcess, MeasureFromEnvironment) {
    if (!InChild()) GTEST_SKIP() << "runs in a child process";
    // The measurer is destroyed at the end of each round, so every "end" is logged before the next
    // "start".
    for (const char* szFunction : {"f1", "f2", "f1"}) QXDBG::CDbgTimeMeasurer3<char> oScope(L"QXOAPI", szFunction, 4);
    std::vector<std::string> vecExpected = {"start 4 f1", "end 4 f1", "start 4 f2", "end 4 f2", "start 4 f1", "end 4 f1"};
    EXPECT_EQ(vecExpected, QXDBG_TestGetLog());
}

TEST(FreshProcess, TraceLevelsAndFileFromEnvironment) {
    // A relative name works for both processes, since the child starts in the parent's working
    // directory. The file is removed first so that an earlier run's output cannot be mistaken for
    // the child's.
    const std::string strFile = "std_test_child_trace.log";
    std::remove(strFile.c_str());
    // The text mixes commas, semicolons and blanks around "=" with three malformed entries: "bad",
    // "X=y" and "=3". The good ones must still take effect, and the child checks the levels
    // itself.
    EXPECT_EQ(0, RunChild("TraceFromEnvironment", {{"QXSTD_TRACE", "QXOAPI=5, QXOAPIPXG = 4;*=2;bad;X=y;=3"},
                                                   {"QXSTD_TRACE_FILE", strFile}}));
    EXPECT_EQ("[3] QXOAPI: hello \xF0\x9F\x98\x80\n", ReadFile(strFile));
    std::remove(strFile.c_str());
}

TEST(FreshProcess, ForcedExitFlushesAndEndsWithTheCode) {
    const std::string strFile = "std_test_child_exit.log";
    std::remove(strFile.c_str());
    // A gtest run itself ends with 0 or 1, so 7 shows that the code came from the forced exit.
    EXPECT_EQ(7, RunChild("ForcedExit", {{"QXSTD_TRACE_FILE", strFile}}));
    EXPECT_EQ("[1] QXSTD: before exit\n", ReadFile(strFile));
    std::remove(strFile.c_str());
}

TEST(FreshProcess, MeasuringFromEnvironmentSummarisesAtExit) {
    const std::string strFile = "std_test_child_measure.log";
    std::remove(strFile.c_str());
    EXPECT_EQ(0, RunChild("MeasureFromEnvironment", {{"QXDBG_MEASURE", "1"}, {"QXSTD_TRACE_FILE", strFile}}));
    std::string strText = ReadFile(strFile);
    // Times differ from run to run, so the test looks for the fixed start of each line. The child
    // measures f1 twice and f2 once, and the summary is complete because RunChild has waited for
    // the exit.
    EXPECT_NE(std::string::npos, strText.find("[0] QXDBG: f1: calls=2 total_us=")) << strText;
    EXPECT_NE(std::string::npos, strText.find("[0] QXDBG: f2: calls=1 total_us=")) << strText;
    std::remove(strFile.c_str());
}
