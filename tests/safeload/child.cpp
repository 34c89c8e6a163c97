// A process to load libraries in: the tests start it with a report file
// and a list of steps, and read back one line per step.
//
//   cwd=DIR            make DIR (below the program's directory) the current one
//   path=DIR           put DIR (below the program's directory) first on PATH
//   dlldir=DIR         SetDllDirectoryW(DIR below the program's directory)
//   adddir=DIR         AddDllDirectory(DIR below the program's directory)
//   load=NAME          LoadLibraryW(NAME)
//   free=NAME          FreeLibrary of what load=NAME gave
//   fail-call=F:CODE   make the kernel function F fail with CODE
//   lack=F             make kernel32 lack the function F
//   no-kernel32        make the process have no kernel32
//
// The last three arrange failures: through the stand-in's controls on
// Linux; on Windows, whose kernel32 is real, through the test build of the
// library with a kernel seam (seam_kernel.cpp) and the fake kernels.
//
// Every exception raised in the process is reported, with the failure text
// of the library being loaded when that library exports it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "qxkernel/kernel.h"
#include "report.h"
#if defined(_WIN32)
#include <cwchar>
#else
#include <unistd.h>

#include "qxkernel/testing.h"
#endif

namespace {

FILE* g_pReport = nullptr;
std::wstring g_wstrLoading;  // the library whose load is under way

void Report(const std::string& str) {
    std::fprintf(g_pReport, "%s\n", str.c_str());
    // The process may end inside the next step.
    std::fflush(g_pReport);
}

std::wstring Widen(const std::string& str) { return std::wstring(str.begin(), str.end()); }

std::wstring ProgramDirectory() {
    wchar_t wsz[4096];
    DWORD n = GetModuleFileNameW(nullptr, wsz, 4096);
    std::wstring wstr(wsz, n);
    size_t nSlash = wstr.find_last_of(L"\\/");
    return nSlash == std::wstring::npos ? std::wstring(L".") : wstr.substr(0, nSlash);
}

LONG CALLBACK OnException(EXCEPTION_POINTERS* pInfo) {
    const EXCEPTION_RECORD* pRecord = pInfo->ExceptionRecord;
    std::string strText = "-";
    if (HMODULE hLoading = g_wstrLoading.empty() ? nullptr : GetModuleHandleW(g_wstrLoading.c_str())) {
        typedef const wchar_t* (*FailureTextFn)();
        FARPROC pProc = GetProcAddress(hLoading, "SafeLoadTest_FailureText");
        if (pProc) strText = safeload_test::EscapeText(reinterpret_cast<FailureTextFn>(reinterpret_cast<void (*)()>(pProc))());
    }
    Report(safeload_test::ExceptionLine(pRecord->ExceptionCode, pRecord->ExceptionFlags, pRecord->NumberParameters,
                                        strText));
    return EXCEPTION_CONTINUE_SEARCH;
}

#if defined(_WIN32)

void SetEnv(const wchar_t* wszName, const std::wstring& wstrValue) { SetEnvironmentVariableW(wszName, wstrValue.c_str()); }

// The seam's kernel32 stands in for the real one: the fake kernel must be
// loaded already, as kernel32 always is.
void UseKernel(const char* szFile) {
    LoadLibraryW(Widen(szFile).c_str());
    SetEnv(L"SAFELOAD_SEAM_KERNEL", Widen(szFile));
}

void FailCall(const std::string& strFunction, const std::string& strCode) {
    if (strFunction != "GetModuleFileNameW") UseKernel(SAFELOAD_FAKE_KERNEL);
    SetEnv(L"SAFELOAD_SEAM_FAIL", Widen(strFunction + ":" + strCode));
}

void Lack(const std::string& strFunction) {
    UseKernel(strFunction == "SetDefaultDllDirectories" ? SAFELOAD_KERNEL_WITHOUT_DEFAULT : SAFELOAD_KERNEL_WITHOUT_DIR);
}

void NoKernel32() { SetEnv(L"SAFELOAD_SEAM_KERNEL", L"none"); }

bool ChangeDirectory(const std::wstring& wstrDir) { return SetCurrentDirectoryW(wstrDir.c_str()) != 0; }

void PrependPath(const std::wstring& wstrDir) {
    wchar_t wsz[32768] = L"";
    GetEnvironmentVariableW(L"PATH", wsz, 32768);
    SetEnv(L"PATH", wstrDir + L";" + wsz);
}

#else

std::string Narrow(const std::wstring& wstr) {
    std::string str;
    for (wchar_t c : wstr) str += c < 0x80 ? static_cast<char>(c) : '?';
    return str;
}

void FailCall(const std::string& strFunction, const std::string& strCode) {
    QXKERNEL_TestFailCall(strFunction.c_str(), static_cast<DWORD>(std::strtoul(strCode.c_str(), nullptr, 0)));
}

void Lack(const std::string& strFunction) { QXKERNEL_TestFailLookup(strFunction.c_str(), ERROR_PROC_NOT_FOUND); }

void NoKernel32() { QXKERNEL_TestSetKernel32Loaded(FALSE); }

bool ChangeDirectory(const std::wstring& wstrDir) { return chdir(Narrow(wstrDir).c_str()) == 0; }

void PrependPath(const std::wstring& wstrDir) {
    const char* szOld = std::getenv("PATH");
    setenv("PATH", (Narrow(wstrDir) + ":" + (szOld ? szOld : "")).c_str(), 1);
}

#endif

std::string Result(bool bOk) { return bOk ? "ok" : "fail " + std::to_string(GetLastError()); }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || !(g_pReport = std::fopen(argv[1], "w"))) return 2;
    AddVectoredExceptionHandler(1, &OnException);
    const std::wstring wstrBase = ProgramDirectory() + L"/";
    std::map<std::string, HMODULE> mapLoaded;
    for (int i = 2; i < argc; ++i) {
        std::string strStep = argv[i];
        size_t nEq = strStep.find('=');
        std::string strVerb = strStep.substr(0, nEq);
        std::string strArg = nEq == std::string::npos ? std::string() : strStep.substr(nEq + 1);
        if (strVerb == "cwd") {
            if (!ChangeDirectory(wstrBase + Widen(strArg))) Report("cwd " + strArg + " fail");
        } else if (strVerb == "path") {
            PrependPath(wstrBase + Widen(strArg));
        } else if (strVerb == "dlldir") {
            Report("dlldir " + Result(SetDllDirectoryW((wstrBase + Widen(strArg)).c_str()) != 0));
        } else if (strVerb == "adddir") {
            Report("adddir " + Result(AddDllDirectory((wstrBase + Widen(strArg)).c_str()) != nullptr));
        } else if (strVerb == "load") {
            g_wstrLoading = Widen(strArg);
            HMODULE h = LoadLibraryW(g_wstrLoading.c_str());
            g_wstrLoading.clear();
            Report("load " + strArg + " " + Result(h != nullptr));
            if (h) mapLoaded[strArg] = h;
        } else if (strVerb == "free") {
            Report("free " + strArg + " " + Result(FreeLibrary(mapLoaded[strArg]) != 0));
        } else if (strVerb == "fail-call") {
            size_t nColon = strArg.find(':');
            FailCall(strArg.substr(0, nColon), strArg.substr(nColon + 1));
        } else if (strVerb == "lack") {
            Lack(strArg);
        } else if (strVerb == "no-kernel32") {
            NoKernel32();
        } else {
            Report("unknown step " + strStep);
            return 2;
        }
    }
    std::fclose(g_pReport);
    return 0;
}
