// Real loads, each in a child process of its own: the library narrows the
// search path of the process it is loaded into, and a set-up that fails
// ends the load with 0xEBADC0DE after storing the system's message.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "qxkernel/kernel.h"
#include "report.h"
#if defined(_WIN32)
#include <process.h>
#else
#include <spawn.h>
#include <sys/wait.h>
extern char** environ;
#endif

namespace {

const std::string LIBRARY = SAFELOAD_LIBRARY;
// The failures are arranged with the stand-in's controls on Linux, through
// the test build with the kernel seam on Windows (see child.cpp).
const std::string FAILING_LIBRARY = SAFELOAD_FAILING_LIBRARY;
const std::string APP_PROBE = SAFELOAD_APP_PROBE;      // beside the program
const std::string CWD_PROBE = SAFELOAD_CWD_PROBE;      // only in safeload-cwd
const std::string PATH_PROBE = SAFELOAD_PATH_PROBE;    // only in safeload-path
const std::string DIR_PROBE_1 = SAFELOAD_DIR_PROBE_1;  // these two only in safeload-dlldir
const std::string DIR_PROBE_2 = SAFELOAD_DIR_PROBE_2;

struct ChildRun {
    uint32_t m_nExit;
    std::vector<std::string> m_vecLines;
};

std::string ProgramDirectory() {
    wchar_t wsz[4096];
    DWORD n = GetModuleFileNameW(nullptr, wsz, 4096);
    std::string str;
    for (DWORD i = 0; i < n; ++i) str += static_cast<char>(wsz[i]);
    return str.substr(0, str.find_last_of("\\/"));
}

ChildRun RunChild(const std::vector<std::string>& vecSteps) {
    const std::string strDir = ProgramDirectory();
    const std::string strReport = strDir + "/safeload_child_report.txt";
    std::remove(strReport.c_str());
    std::vector<std::string> vecArgs = {strDir + "/" + SAFELOAD_CHILD, strReport};
    vecArgs.insert(vecArgs.end(), vecSteps.begin(), vecSteps.end());
    ChildRun oRun{~0u, {}};
#if defined(_WIN32)
    std::vector<std::wstring> vecWide;
    for (const std::string& str : vecArgs) vecWide.emplace_back(str.begin(), str.end());
    std::vector<const wchar_t*> vecArgv;
    for (const std::wstring& wstr : vecWide) vecArgv.push_back(wstr.c_str());
    vecArgv.push_back(nullptr);
    oRun.m_nExit = static_cast<uint32_t>(_wspawnv(_P_WAIT, vecArgv[0], vecArgv.data()));
#else
    std::vector<char*> vecArgv;
    for (std::string& str : vecArgs) vecArgv.push_back(&str[0]);
    vecArgv.push_back(nullptr);
    pid_t nPid = 0;
    int nStatus = 0;
    if (posix_spawn(&nPid, vecArgv[0], nullptr, nullptr, vecArgv.data(), environ) == 0 &&
        waitpid(nPid, &nStatus, 0) == nPid)
        oRun.m_nExit = WIFEXITED(nStatus) ? static_cast<uint32_t>(WEXITSTATUS(nStatus)) : 0x100u + WTERMSIG(nStatus);
#endif
    std::ifstream oReport(strReport);
    for (std::string strLine; std::getline(oReport, strLine);) oRun.m_vecLines.push_back(strLine);
    return oRun;
}

std::wstring SystemMessage(DWORD nCode) {
    LPWSTR pwsz = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM,
                             nullptr, nCode, 0x400, reinterpret_cast<LPWSTR>(&pwsz), 0, nullptr);
    std::wstring wstr = n != 0 && pwsz ? std::wstring(pwsz, n) : std::wstring();
    if (pwsz) LocalFree(pwsz);
    return wstr;
}

std::string Found(const std::string& strName) { return "load " + strName + " ok"; }
std::string NotFound(const std::string& strName) { return "load " + strName + " fail 126"; }

TEST(SafeLoadingTest, LibraryNarrowsTheSearchPath) {
    struct Case {
        const char* m_szName;
        std::vector<std::string> m_vecSteps;
        std::vector<std::string> m_vecLines;
    };
    const std::vector<std::string> vecProbes = {"load=" + CWD_PROBE, "load=" + PATH_PROBE, "load=" + APP_PROBE};
    const Case aCases[] = {
        // Shows that the probes are where a wide search finds them.
        {"without the library",
         {"cwd=safeload-cwd", "path=safeload-path", vecProbes[0], vecProbes[1], vecProbes[2]},
         {Found(CWD_PROBE), Found(PATH_PROBE), Found(APP_PROBE)}},
        // Directories the process adds itself are still searched.
        {"after the library has loaded",
         {"cwd=safeload-cwd", "path=safeload-path", "load=" + LIBRARY, vecProbes[0], vecProbes[1], vecProbes[2],
          "adddir=safeload-path", vecProbes[1]},
         {Found(LIBRARY), NotFound(CWD_PROBE), NotFound(PATH_PROBE), Found(APP_PROBE), "adddir ok", Found(PATH_PROBE)}},
    };
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase.m_szName);
        ChildRun oRun = RunChild(oCase.m_vecSteps);
        EXPECT_EQ(0u, oRun.m_nExit);
        EXPECT_EQ(oCase.m_vecLines, oRun.m_vecLines);
    }
}

// The narrowing outlives the library; a second load runs the set-up again,
// which shows in the DLL directory set in between: searched until the
// set-up's SetDllDirectoryW("") clears it.
TEST(SafeLoadingTest, LoadedTwice) {
    ChildRun oRun = RunChild({"cwd=safeload-cwd", "load=" + LIBRARY, "free=" + LIBRARY, "load=" + CWD_PROBE,
                              "dlldir=safeload-dlldir", "load=" + DIR_PROBE_1, "load=" + LIBRARY, "load=" + DIR_PROBE_2});
    EXPECT_EQ(0u, oRun.m_nExit);
    EXPECT_EQ((std::vector<std::string>{Found(LIBRARY), "free " + LIBRARY + " ok", NotFound(CWD_PROBE), "dlldir ok",
                                        Found(DIR_PROBE_1), Found(LIBRARY), NotFound(DIR_PROBE_2)}),
              oRun.m_vecLines);
}

TEST(SafeLoadingTest, FailedSetUpEndsTheLoad) {
    struct Case {
        const char* m_szName;
        std::string m_strArrange;
        DWORD m_nError;
        bool m_bSystemHasText;
    };
    const Case aCases[] = {
        {"SetDefaultDllDirectories fails", "fail-call=SetDefaultDllDirectories:5", ERROR_ACCESS_DENIED, true},
        {"SetDefaultDllDirectories fails with an error the system has no text for",
         "fail-call=SetDefaultDllDirectories:0x20000123", 0x20000123, false},
        {"kernel32 lacks SetDefaultDllDirectories", "lack=SetDefaultDllDirectories", ERROR_PROC_NOT_FOUND, true},
        {"kernel32 lacks SetDllDirectoryW", "lack=SetDllDirectoryW", ERROR_PROC_NOT_FOUND, true},
        {"SetDllDirectoryW fails", "fail-call=SetDllDirectoryW:8", ERROR_NOT_ENOUGH_MEMORY, true},
        {"the library cannot name its own file", "fail-call=GetModuleFileNameW:6", ERROR_INVALID_HANDLE, true},
    };
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase.m_szName);
        std::wstring wstrMessage = SystemMessage(oCase.m_nError);
        ASSERT_EQ(oCase.m_bSystemHasText, !wstrMessage.empty());
        ChildRun oRun = RunChild({oCase.m_strArrange, "load=" + FAILING_LIBRARY});
        ASSERT_FALSE(oRun.m_vecLines.empty());
        EXPECT_EQ(safeload_test::ExceptionLine(0xEBADC0DE, 0, 0, safeload_test::EscapeText(wstrMessage.c_str())),
                  oRun.m_vecLines[0]);
#if defined(_WIN32)
        // How the load ends is the system's: Wine's loader catches the
        // exception and LoadLibraryW fails; an uncaught one ends the process.
        if (oRun.m_vecLines.size() == 1) {
            EXPECT_EQ(0xEBADC0DEu, oRun.m_nExit);
        } else {
            EXPECT_EQ(2u, oRun.m_vecLines.size());
            EXPECT_EQ("load " + FAILING_LIBRARY + " fail", oRun.m_vecLines[1].substr(0, FAILING_LIBRARY.size() + 10));
            EXPECT_EQ(0u, oRun.m_nExit);
        }
#else
        // The stand-in ends the process from inside the load.
        EXPECT_EQ(1u, oRun.m_vecLines.size());
        EXPECT_EQ(0xDEu, oRun.m_nExit);
#endif
    }
}

// Without kernel32 the narrowing is skipped without an error, and the load
// completes once the library can name its own file.
TEST(SafeLoadingTest, WithoutKernel32TheLoadCompletes) {
    ChildRun oRun = RunChild({"no-kernel32", "cwd=safeload-cwd", "load=" + FAILING_LIBRARY, "load=" + CWD_PROBE});
    EXPECT_EQ(0u, oRun.m_nExit);
    EXPECT_EQ((std::vector<std::string>{Found(FAILING_LIBRARY), Found(CWD_PROBE)}), oRun.m_vecLines);
}

}  // namespace
