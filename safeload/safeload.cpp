// The steps of the set-up, over whichever kernel functions it is handed.
#include "safeload/safeload.h"

#include <cwchar>

namespace QXOAPI {

namespace {

typedef BOOL(WINAPI* SetDefaultDllDirectoriesFn)(DWORD);
typedef BOOL(WINAPI* SetDllDirectoryWFn)(LPCWSTR);

// Only the application's directory, the directories the process adds and
// the system directory.
constexpr DWORD SEARCH_FLAGS =
    LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_USER_DIRS | LOAD_LIBRARY_SEARCH_SYSTEM32;
static_assert(SEARCH_FLAGS == 0xE00, "search flags");

constexpr DWORD USER_DEFAULT_LANGUAGE = 0x400;

// Longest module path the kernel can give, terminator included.
constexpr DWORD MODULE_PATH_UNITS = 32768;

// An address inside this module, by which the module finds itself.
const char g_cOwnModuleAnchor = 0;

// Looked up at run time rather than imported: a kernel32 without them must
// fail the load with a message, not keep the library from being mapped.
template <class TFunction>
TFunction Lookup(const SafeLoadKernel& oKernel, HMODULE hKernel, const char* szName) {
    FARPROC pProc = oKernel.pGetProcAddress(hKernel, szName);
    // Through void(*)(), which converts to and from any function pointer.
    return reinterpret_cast<TFunction>(reinterpret_cast<void (*)()>(pProc));
}

// The least check of the library's own file: it can name it.
bool CanNameOwnFile(const SafeLoadKernel& oKernel) {
    HMODULE hSelf = nullptr;
    if (!oKernel.pGetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                     reinterpret_cast<LPCWSTR>(&g_cOwnModuleAnchor), &hSelf))
        return false;
    // Static: this runs once per load, under the loader lock, and the loading
    // thread's stack may be small.
    static wchar_t s_wszPath[MODULE_PATH_UNITS];
    DWORD nLength = oKernel.pGetModuleFileNameW(hSelf, s_wszPath, MODULE_PATH_UNITS);
    return nLength != 0 && nLength < MODULE_PATH_UNITS;
}

void Fail(const SafeLoadKernel& oKernel, SafeLoadFailureText& wszFailure) {
    DWORD nError = oKernel.pGetLastError();
    if (nError != 0) {
        LPWSTR pwszMessage = nullptr;
        DWORD nLength = oKernel.pFormatMessageW(
            FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, nError,
            USER_DEFAULT_LANGUAGE, reinterpret_cast<LPWSTR>(&pwszMessage), 0, nullptr);
        if (nLength != 0 && pwszMessage) {
            // The last unit is never written, so the text stays terminated.
            std::wcsncpy(wszFailure, pwszMessage, SAFELOAD_FAILURE_UNITS - 1);
            oKernel.pLocalFree(pwszMessage);
        }
    }
    oKernel.pRaiseException(SAFELOAD_EXCEPTION, 0, 0, nullptr);
}

}  // namespace

void RunSafeLoad(const SafeLoadKernel& oKernel, SafeLoadFailureText& wszFailure) {
    // A process without kernel32 has no search path to narrow.
    if (HMODULE hKernel = oKernel.pGetModuleHandleW(L"kernel32.dll")) {
        auto pSetDefaultDllDirectories = Lookup<SetDefaultDllDirectoriesFn>(oKernel, hKernel, "SetDefaultDllDirectories");
        if (!pSetDefaultDllDirectories || !pSetDefaultDllDirectories(SEARCH_FLAGS)) return Fail(oKernel, wszFailure);
        // The empty text takes the current directory out of the search.
        auto pSetDllDirectoryW = Lookup<SetDllDirectoryWFn>(oKernel, hKernel, "SetDllDirectoryW");
        if (!pSetDllDirectoryW || !pSetDllDirectoryW(L"")) return Fail(oKernel, wszFailure);
    }
    if (!CanNameOwnFile(oKernel)) return Fail(oKernel, wszFailure);
}

}  // namespace QXOAPI
