// A kernel32 for the Windows seam (seam_kernel.cpp), built three times: with
// both search-path functions, without SetDefaultDllDirectories, and without
// SetDllDirectoryW; a .def file of each build exports them under kernel32's
// names. A function that is there fails when SAFELOAD_SEAM_FAIL names it
// ("<function>:<code>") and otherwise does what the real one does.
#include <cstdlib>
#include <cwchar>
#include <string>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace {

// True, with the code as the last error, when the call is to fail.
bool Failing(const wchar_t* wszFunction) {
    wchar_t wsz[256];
    DWORD n = GetEnvironmentVariableW(L"SAFELOAD_SEAM_FAIL", wsz, 256);
    if (n == 0 || n >= 256) return false;
    std::wstring wstrFail(wsz, n);
    std::wstring wstrPrefix = std::wstring(wszFunction) + L":";
    if (wstrFail.compare(0, wstrPrefix.size(), wstrPrefix) != 0) return false;
    SetLastError(static_cast<DWORD>(std::wcstoul(wstrFail.c_str() + wstrPrefix.size(), nullptr, 0)));
    return true;
}

template <class TFunction>
TFunction Real(const char* szName) {
    FARPROC p = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), szName);
    return reinterpret_cast<TFunction>(reinterpret_cast<void (*)()>(p));
}

}  // namespace

extern "C" BOOL WINAPI FakeSetDefaultDllDirectories(DWORD nFlags) {
    if (Failing(L"SetDefaultDllDirectories")) return FALSE;
    return Real<BOOL(WINAPI*)(DWORD)>("SetDefaultDllDirectories")(nFlags);
}

extern "C" BOOL WINAPI FakeSetDllDirectoryW(LPCWSTR wszDir) {
    if (Failing(L"SetDllDirectoryW")) return FALSE;
    return Real<BOOL(WINAPI*)(LPCWSTR)>("SetDllDirectoryW")(wszDir);
}

