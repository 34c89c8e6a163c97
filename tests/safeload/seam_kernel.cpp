// The kernel seam of the Windows test build of the safe-loading sources: it
// takes the place of safeload_kernel.cpp, and hands the set-up the real
// kernel32 functions except that
// - "kernel32.dll" is the module named by SAFELOAD_SEAM_KERNEL (a fake
//   kernel already loaded), or none at all for "none";
// - GetModuleFileNameW fails when SAFELOAD_SEAM_FAIL is
//   "GetModuleFileNameW:<code>".
// Everything else (look-up, last error, message text, freeing, raising) is
// the system's.
#include <cstdlib>
#include <cwchar>
#include <string>

#include "safeload/safeload.h"

namespace {

std::wstring Env(const wchar_t* wszName) {
    wchar_t wsz[1024];
    DWORD n = GetEnvironmentVariableW(wszName, wsz, 1024);
    return n > 0 && n < 1024 ? std::wstring(wsz, n) : std::wstring();
}

HMODULE WINAPI SeamGetModuleHandleW(LPCWSTR wszName) {
    std::wstring wstrKernel = Env(L"SAFELOAD_SEAM_KERNEL");
    if (wszName && _wcsicmp(wszName, L"kernel32.dll") == 0 && !wstrKernel.empty()) {
        if (wstrKernel == L"none") {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return nullptr;
        }
        return GetModuleHandleW(wstrKernel.c_str());
    }
    return GetModuleHandleW(wszName);
}

DWORD WINAPI SeamGetModuleFileNameW(HMODULE hModule, LPWSTR wszFile, DWORD nSize) {
    const std::wstring wstrPrefix = L"GetModuleFileNameW:";
    std::wstring wstrFail = Env(L"SAFELOAD_SEAM_FAIL");
    if (wstrFail.compare(0, wstrPrefix.size(), wstrPrefix) == 0) {
        SetLastError(static_cast<DWORD>(std::wcstoul(wstrFail.c_str() + wstrPrefix.size(), nullptr, 0)));
        return 0;
    }
    return GetModuleFileNameW(hModule, wszFile, nSize);
}

}  // namespace

namespace QXOAPI {

const SafeLoadKernel& SafeLoadSystemKernel() {
    static const SafeLoadKernel s_oKernel = {&SeamGetModuleHandleW, &::GetProcAddress,      &::GetLastError,
                                             &::FormatMessageW,     &::LocalFree,           &::RaiseException,
                                             &::GetModuleHandleExW, &SeamGetModuleFileNameW};
    return s_oKernel;
}

}  // namespace QXOAPI
