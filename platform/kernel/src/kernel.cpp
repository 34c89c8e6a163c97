// The kernel stand-in for Linux: the kernel32 services that loading the
// library calls, small but working, so that the same code builds, runs and
// is tested here.
//
// - Libraries are shared objects, loaded with dlopen. A bare file name is
//   looked for as Windows does: in the standard order (the application's
//   directory, the DLL directory if one is set, the system directory, the
//   current directory unless SetDllDirectoryW was given a text, then the
//   PATH directories), or, once SetDefaultDllDirectories is set, in just
//   the directories its flags name. The application's directory holds the
//   program; the system directory is the one holding this library, as
//   system32 holds kernel32. A name with a '/' is loaded as given; a module
//   of that name already loaded is used as it is.
// - "kernel32.dll" is this library: GetProcAddress on it looks the kernel
//   functions up in a table of its own, which tests can make fail.
// - An exception that no vectored handler continues ends the process at
//   once, as an unhandled exception ends a Windows process: the stand-in
//   writes "qxkernel: unhandled exception 0x<code>" to stderr and exits with
//   the code's low byte (0xDE for 0xEBADC0DE; a Linux exit status has 8
//   bits). Raised from a library's static initialisation this means that the
//   load does not complete: neither LoadLibraryW nor the program's start
//   returns.
// - FormatMessageW knows the system texts of a few common codes, in
//   English, and never expands inserts.
#include "qxkernel/kernel.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "qxkernel/testing.h"

namespace {

// Each thread has its own last error, as on Windows, so a failure on one thread cannot overwrite
// what another is about to read. Except for GetModuleFileNameW, success does not clear it: it
// means something only after a call has reported failure.
thread_local DWORD t_nLastError = ERROR_SUCCESS;

// Everything here is shared by all threads and is read or written only with m_oMutex held. The
// mutex is not recursive, so code that can call back into the kernel (dlopen, exception handlers)
// must run after the lock is released.
struct State {
    std::mutex m_oMutex;
    DWORD m_nDefaultDirs = 0;  // 0: the standard search order
    // Kept apart from the text because there are three cases: null given to SetDllDirectoryW
    // (false), an empty text (true, nothing to search) and a real directory (true, searched).
    bool m_bHasDllDirectory = false;
    std::string m_strDllDirectory;  // may be empty: then only the current directory leaves the order
    std::vector<std::string> m_vecUserDirs;
    // Function name to injected error. An entry of 0 counts the same as no entry, so undoing a
    // failure need not erase it.
    std::map<std::string, DWORD> m_mapFailCall;
    std::map<std::string, DWORD> m_mapFailLookup;
    bool m_bKernel32Loaded = true;
    // Each element is a heap cell holding one handler, and the cell's address is the handle given
    // to the caller. It stays the same when the vector moves its elements, and one function
    // registered twice gets two different handles.
    std::vector<PVECTORED_EXCEPTION_HANDLER*> m_vecHandlers;  // called front to back
};

// Never destroyed: libraries call in from their static destructors.
State& GetState() {
    // Created on first use, so a library that calls in from its static initialisation finds it
    // ready whatever the initialisation order. The language makes this first creation thread-safe.
    static State* s_pState = new State;
    return *s_pState;
}

// Only the address of this variable is used. It is not a dlopen handle, so a function taking a
// module must compare against it before passing the handle to dlclose, dlsym or dlinfo.
char g_cKernel32Module;
HMODULE Kernel32Handle() { return reinterpret_cast<HMODULE>(&g_cKernel32Module); }

// Returns FALSE so that a caller can fail in one statement; the same 0 serves functions returning
// DWORD. Functions that return a pointer call it for its effect and then return nullptr.
BOOL Failed(DWORD nError) {
    t_nLastError = nError;
    return FALSE;
}

// True, with the injected error as the last error, when the test made the
// function fail.
bool InjectedFailure(const char* szFunction) {
    // The error is copied out under the lock and judged after it, so callers may take the same
    // mutex themselves once this returns.
    State& s = GetState();
    DWORD nError = 0;
    {
        std::lock_guard<std::mutex> oLock(s.m_oMutex);
        auto it = s.m_mapFailCall.find(szFunction);
        if (it != s.m_mapFailCall.end()) nError = it->second;
    }
    if (nError == 0) return false;
    t_nLastError = nError;
    return true;
}

// A wchar_t holds a whole code point here, so no surrogate pairs are joined. U+00E9 takes the
// two-byte branch: 0xC0 | 3 gives C3 and 0x80 | 0x29 gives A9. The text must not be null.
std::string ToUtf8(const wchar_t* pwsz) {
    std::string str;
    for (; *pwsz; ++pwsz) {
        uint32_t c = static_cast<uint32_t>(*pwsz);
        // Surrogates and values above 0x10FFFF have no UTF-8 form, so they become U+FFFD and the
        // conversion itself cannot fail.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        if (c < 0x80) {
            str += static_cast<char>(c);
        } else if (c < 0x800) {
            str += static_cast<char>(0xC0 | (c >> 6));
            str += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            str += static_cast<char>(0xE0 | (c >> 12));
            str += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            str += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            str += static_cast<char>(0xF0 | (c >> 18));
            str += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            str += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            str += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return str;
}

std::wstring FromUtf8(const std::string& str) {
    std::wstring wstr;
    size_t i = 0;
    while (i < str.size()) {
        unsigned char b = static_cast<unsigned char>(str[i]);
        // The number of continuation bytes that the first byte announces. 4 marks a byte that
        // cannot start a sequence: a stray continuation byte (0x80 to 0xBF) or 0xF8 and above.
        size_t nMore = b < 0x80 ? 0 : b < 0xC0 ? 4 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : b < 0xF8 ? 3 : 4;
        // The mask keeps the payload bits of the first byte. For E2 82 AC, nMore is 2 and the mask
        // 0x0F, so c runs 0x2, 0x82, 0x20AC.
        uint32_t c = nMore == 0 ? b : b & (0x3Fu >> nMore);
        // The last continuation byte must lie inside the string, or the loop below would read past
        // its end.
        bool bValid = nMore < 4 && i + nMore < str.size();
        for (size_t k = 1; bValid && k <= nMore; ++k) {
            unsigned char t = static_cast<unsigned char>(str[i + k]);
            bValid = (t & 0xC0) == 0x80;
            c = (c << 6) | (t & 0x3Fu);
        }
        // Malformed bytes become U+FFFD, one for each.
        wstr += bValid ? static_cast<wchar_t>(c) : L'\xFFFD';
        // After a malformed byte only that byte is skipped, so decoding picks up again at the next
        // one. A text cut off after E2 82 yields two U+FFFD.
        i += bValid ? nMore + 1 : 1;
    }
    return wstr;
}

// Case is ignored as for Windows module names. Other names go to the file system and the loader as
// they are, where case counts.
bool IsKernel32(const std::string& strName) {
    return strcasecmp(strName.c_str(), "kernel32.dll") == 0 || strcasecmp(strName.c_str(), "kernel32") == 0;
}

// "/opt/qx/app" gives "/opt/qx" and "/app" gives "/", since cutting at position 0 would leave an
// empty text. A name without a slash gives ".".
std::string DirectoryOf(const std::string& strPath) {
    size_t n = strPath.rfind('/');
    return n == std::string::npos ? std::string(".") : n == 0 ? std::string("/") : strPath.substr(0, n);
}

std::string ProgramPath() {
    char sz[PATH_MAX];
    // readlink writes no terminator, so the string is built from the returned length. A failure
    // gives an empty path.
    ssize_t n = readlink("/proc/self/exe", sz, sizeof(sz) - 1);
    return n > 0 ? std::string(sz, static_cast<size_t>(n)) : std::string();
}

std::string OwnPath() {
    Dl_info oInfo;
    // dladdr maps the address of a function defined here to the file of the shared object that
    // contains it, which is how the library finds its own location.
    if (dladdr(reinterpret_cast<void*>(&GetLastError), &oInfo) == 0 || !oInfo.dli_fname) return std::string();
    char sz[PATH_MAX];
    return realpath(oInfo.dli_fname, sz) ? std::string(sz) : std::string(oInfo.dli_fname);
}

std::string CurrentDirectory() {
    char sz[PATH_MAX];
    return getcwd(sz, sizeof(sz)) ? std::string(sz) : std::string();
}

// Returns a copy of the directories in search order, so LoadLibraryW can walk it and load without
// holding the lock. It does not check that a directory exists.
std::vector<std::string> SearchOrder() {
    State& s = GetState();
    std::lock_guard<std::mutex> oLock(s.m_oMutex);
    std::vector<std::string> vecDirs;
    bool bDllDirectory = s.m_bHasDllDirectory && !s.m_strDllDirectory.empty();
    if (s.m_nDefaultDirs != 0) {
        DWORD nFlags = s.m_nDefaultDirs;
        // The default flag stands for the other three: 0x1000 alone becomes 0x1E00.
        if (nFlags & LOAD_LIBRARY_SEARCH_DEFAULT_DIRS)
            nFlags |= LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_USER_DIRS | LOAD_LIBRARY_SEARCH_SYSTEM32;
        if (nFlags & LOAD_LIBRARY_SEARCH_APPLICATION_DIR) vecDirs.push_back(DirectoryOf(ProgramPath()));
        if (nFlags & LOAD_LIBRARY_SEARCH_USER_DIRS) {
            // Directories from AddDllDirectory come in the order they were added, ahead of the one
            // from SetDllDirectoryW.
            vecDirs.insert(vecDirs.end(), s.m_vecUserDirs.begin(), s.m_vecUserDirs.end());
            if (bDllDirectory) vecDirs.push_back(s.m_strDllDirectory);
        }
        if (nFlags & LOAD_LIBRARY_SEARCH_SYSTEM32) vecDirs.push_back(DirectoryOf(OwnPath()));
        // Once default directories are set, the current directory and PATH are out of the search.
        return vecDirs;
    }
    vecDirs.push_back(DirectoryOf(ProgramPath()));
    if (bDllDirectory) vecDirs.push_back(s.m_strDllDirectory);
    vecDirs.push_back(DirectoryOf(OwnPath()));
    // Any text given to SetDllDirectoryW, even an empty one, takes the current directory out of
    // the order; null puts it back.
    if (!s.m_bHasDllDirectory) vecDirs.push_back(CurrentDirectory());
    if (const char* szPath = getenv("PATH")) {
        std::string strPath = szPath;
        for (size_t nStart = 0; nStart <= strPath.size();) {
            size_t nEnd = strPath.find(':', nStart);
            if (nEnd == std::string::npos) nEnd = strPath.size();
            // Empty PATH entries are skipped: "/a::/b" adds "/a" and "/b" only.
            if (nEnd > nStart) vecDirs.push_back(strPath.substr(nStart, nEnd - nStart));
            nStart = nEnd + 1;
        }
    }
    return vecDirs;
}

// The handle of an already loaded module, without taking a reference.
void* LoadedModule(const std::string& strName) {
    // RTLD_NOLOAD finds the module only if it is already in the process, but still adds a
    // reference, which is dropped at once. The handle therefore stays good only while someone else
    // keeps the module loaded.
    void* h = dlopen(strName.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h;
}

// The result has lost its real signature; a caller must cast it back to the function's own type
// before calling it.
template <class F>
FARPROC AsFarProc(F pFunction) {
    // Through void(*)(), which converts to and from any function pointer.
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(pFunction));
}

struct Export {
    const char* m_szName;
    FARPROC m_pFunction;
};

// GetProcAddress on kernel32 finds exactly these names. A kernel function added to the header must
// be entered here too, or looking it up by name fails; the test controls are not listed and so
// cannot be found this way.
const Export g_aExports[] = {
    {"LoadLibraryW", AsFarProc(&LoadLibraryW)},
    {"FreeLibrary", AsFarProc(&FreeLibrary)},
    {"GetModuleHandleW", AsFarProc(&GetModuleHandleW)},
    {"GetModuleHandleExW", AsFarProc(&GetModuleHandleExW)},
    {"GetProcAddress", AsFarProc(&GetProcAddress)},
    {"GetModuleFileNameW", AsFarProc(&GetModuleFileNameW)},
    {"SetDefaultDllDirectories", AsFarProc(&SetDefaultDllDirectories)},
    {"SetDllDirectoryW", AsFarProc(&SetDllDirectoryW)},
    {"AddDllDirectory", AsFarProc(&AddDllDirectory)},
    {"GetLastError", AsFarProc(&GetLastError)},
    {"SetLastError", AsFarProc(&SetLastError)},
    {"FormatMessageW", AsFarProc(&FormatMessageW)},
    {"LocalFree", AsFarProc(&LocalFree)},
    {"RaiseException", AsFarProc(&RaiseException)},
    {"AddVectoredExceptionHandler", AsFarProc(&AddVectoredExceptionHandler)},
    {"RemoveVectoredExceptionHandler", AsFarProc(&RemoveVectoredExceptionHandler)},
};

// A code without an entry makes FormatMessageW fail with ERROR_MR_MID_NOT_FOUND.
struct Message {
    DWORD m_nCode;
    const wchar_t* m_wszText;
};

// Windows' own English texts.
const Message g_aMessages[] = {
    {ERROR_SUCCESS, L"The operation completed successfully.\r\n"},
    {ERROR_FILE_NOT_FOUND, L"The system cannot find the file specified.\r\n"},
    {ERROR_PATH_NOT_FOUND, L"The system cannot find the path specified.\r\n"},
    {ERROR_ACCESS_DENIED, L"Access is denied.\r\n"},
    {ERROR_INVALID_HANDLE, L"The handle is invalid.\r\n"},
    {ERROR_NOT_ENOUGH_MEMORY, L"Not enough memory resources are available to process this command.\r\n"},
    {ERROR_INVALID_PARAMETER, L"The parameter is incorrect.\r\n"},
    {ERROR_INSUFFICIENT_BUFFER, L"The data area passed to a system call is too small.\r\n"},
    {ERROR_MOD_NOT_FOUND, L"The specified module could not be found.\r\n"},
    {ERROR_PROC_NOT_FOUND, L"The specified procedure could not be found.\r\n"},
    {ERROR_BAD_EXE_FORMAT, L"%1 is not a valid Win32 application.\r\n"},
    {ERROR_DLL_INIT_FAILED, L"A dynamic link library (DLL) initialization routine failed.\r\n"},
    {ERROR_RESOURCE_LANG_NOT_FOUND, L"The specified resource language ID cannot be found in the image file.\r\n"},
};

}  // namespace

HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName) {
    if (!lpLibFileName || !*lpLibFileName) {
        Failed(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Tested before the name is looked at, so an injected failure also covers kernel32 and modules
    // already loaded.
    if (InjectedFailure("LoadLibraryW")) return nullptr;
    std::string strName = ToUtf8(lpLibFileName);
    if (IsKernel32(strName)) return Kernel32Handle();
    std::string strPath;
    if (strName.find('/') != std::string::npos) {
        strPath = strName;
    } else {
        // The check takes no reference, so the module is opened again to get the one that the
        // caller's FreeLibrary will drop. The search order plays no part in this case.
        if (LoadedModule(strName)) return reinterpret_cast<HMODULE>(dlopen(strName.c_str(), RTLD_NOW));
        for (const std::string& strDir : SearchOrder()) {
            std::string strCandidate = strDir + "/" + strName;
            // The first existing file decides. If it then fails to load, the later directories are
            // not tried.
            if (access(strCandidate.c_str(), F_OK) == 0) {
                strPath = strCandidate;
                break;
            }
        }
        if (strPath.empty()) {
            Failed(ERROR_MOD_NOT_FOUND);
            return nullptr;
        }
    }
    // Not under the state's lock: the library's initialisation calls back in.
    void* h = dlopen(strPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    // A file that exists but cannot be loaded is reported as a bad format, whatever reason dlopen
    // had.
    if (!h) Failed(access(strPath.c_str(), F_OK) == 0 ? ERROR_BAD_EXE_FORMAT : ERROR_MOD_NOT_FOUND);
    return reinterpret_cast<HMODULE>(h);
}

BOOL WINAPI FreeLibrary(HMODULE hLibModule) {
    if (!hLibModule) return Failed(ERROR_INVALID_HANDLE);
    // kernel32 is not counted, so freeing it succeeds and changes nothing. This must come before
    // dlclose, which cannot take this handle.
    if (hLibModule == Kernel32Handle()) return TRUE;
    if (dlclose(hLibModule) != 0) return Failed(ERROR_INVALID_HANDLE);
    return TRUE;
}

HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName) {
    // A null name means the program itself, which dlopen returns for a null file.
    if (!lpModuleName) return reinterpret_cast<HMODULE>(dlopen(nullptr, RTLD_LAZY));
    std::string strName = ToUtf8(lpModuleName);
    if (IsKernel32(strName)) {
        State& s = GetState();
        std::lock_guard<std::mutex> oLock(s.m_oMutex);
        // When a test has marked kernel32 as not loaded, control falls through to the common
        // ERROR_MOD_NOT_FOUND below.
        if (s.m_bKernel32Loaded) return Kernel32Handle();
    } else if (void* h = LoadedModule(strName)) {
        return reinterpret_cast<HMODULE>(h);
    }
    Failed(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

// Finds a module by name or, with the FROM_ADDRESS flag, by an address inside it. The output is
// cleared before anything else can fail, so after a failure it holds null.
BOOL WINAPI GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule) {
    if (!phModule) return Failed(ERROR_INVALID_PARAMETER);
    *phModule = nullptr;
    if (InjectedFailure("GetModuleHandleExW")) return FALSE;
    if (!(dwFlags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS)) {
        HMODULE h = GetModuleHandleW(lpModuleName);
        if (!h) return FALSE;
        // GetModuleHandleW takes no reference, so a counted one is added here unless the flag
        // declines it. The program (null name) and kernel32 need none.
        if (!(dwFlags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT) && lpModuleName && h != Kernel32Handle())
            dlopen(ToUtf8(lpModuleName).c_str(), RTLD_LAZY | RTLD_NOLOAD);
        *phModule = h;
        return TRUE;
    }
    Dl_info oInfo;
    // In this mode lpModuleName is not text but an address, and it must not be read as a string.
    if (dladdr(reinterpret_cast<const void*>(lpModuleName), &oInfo) == 0 || !oInfo.dli_fname)
        return Failed(ERROR_MOD_NOT_FOUND);
    Dl_info oOwn;
    // An address inside this library must yield the kernel32 handle, not a dlopen one, or
    // comparisons with Kernel32Handle elsewhere would miss it. Equal load bases mean the same
    // module.
    if (dladdr(reinterpret_cast<void*>(&GetLastError), &oOwn) != 0 && oOwn.dli_fbase == oInfo.dli_fbase) {
        *phModule = Kernel32Handle();
        return TRUE;
    }
    void* h = dlopen(oInfo.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    if (!h) h = dlopen(nullptr, RTLD_LAZY);  // the program itself is not found by its file name
    else if (dwFlags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT) dlclose(h);
    *phModule = reinterpret_cast<HMODULE>(h);
    return TRUE;
}

// kernel32 names are resolved in g_aExports, after any injected failure; other modules go to
// dlsym. A pointer value below 0x10000 is how Windows callers pass an ordinal, so it must be
// refused before being read as text.
FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
    // Look-ups by ordinal have no meaning here.
    if (!lpProcName || reinterpret_cast<uintptr_t>(lpProcName) < 0x10000) {
        Failed(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    if (hModule == Kernel32Handle()) {
        State& s = GetState();
        {
            std::lock_guard<std::mutex> oLock(s.m_oMutex);
            auto it = s.m_mapFailLookup.find(lpProcName);
            if (it != s.m_mapFailLookup.end() && it->second != 0) {
                // Failed touches only the thread's own last error, so it may be called with the
                // lock held.
                Failed(it->second);
                return nullptr;
            }
        }
        for (const Export& oExport : g_aExports)
            if (std::strcmp(oExport.m_szName, lpProcName) == 0) return oExport.m_pFunction;
        Failed(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    void* h = hModule ? static_cast<void*>(hModule) : dlopen(nullptr, RTLD_LAZY);
    void* p = dlsym(h, lpProcName);
    if (!p) Failed(ERROR_PROC_NOT_FOUND);
    return reinterpret_cast<FARPROC>(p);
}

DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
    if (InjectedFailure("GetModuleFileNameW")) return 0;
    std::string strPath;
    if (!hModule) {
        strPath = ProgramPath();
    } else if (hModule == Kernel32Handle()) {
        strPath = OwnPath();
    } else {
        struct link_map* pMap = nullptr;
        if (dlinfo(hModule, RTLD_DI_LINKMAP, &pMap) != 0 || !pMap) return Failed(ERROR_MOD_NOT_FOUND);
        // The loader keeps an empty name for the main program, so its path comes from ProgramPath
        // instead.
        strPath = pMap->l_name && *pMap->l_name ? pMap->l_name : ProgramPath();
    }
    if (strPath.empty()) return Failed(ERROR_MOD_NOT_FOUND);
    if (nSize == 0 || !lpFilename) return Failed(ERROR_INSUFFICIENT_BUFFER);
    std::wstring wstrPath = FromUtf8(strPath);
    // Strictly less, to leave room for the terminator: a path of 10 characters needs nSize 11 and
    // returns 10. With nSize 10 it stores 9 characters and the terminator, and also returns 10.
    if (wstrPath.size() < nSize) {
        std::wmemcpy(lpFilename, wstrPath.c_str(), wstrPath.size() + 1);
        // Success is recorded too, because the same return value can mean a full or a truncated
        // path; the last error tells them apart.
        t_nLastError = ERROR_SUCCESS;
        return static_cast<DWORD>(wstrPath.size());
    }
    // Truncated and terminated, as Windows does.
    std::wmemcpy(lpFilename, wstrPath.c_str(), nSize - 1);
    lpFilename[nSize - 1] = L'\0';
    t_nLastError = ERROR_INSUFFICIENT_BUFFER;
    return nSize;
}

BOOL WINAPI SetDefaultDllDirectories(DWORD DirectoryFlags) {
    if (InjectedFailure("SetDefaultDllDirectories")) return FALSE;
    const DWORD nKnown = LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_USER_DIRS |
                         LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;
    // 0 is refused, so this function cannot bring the standard order back once flags are set. A
    // later call replaces the flags rather than adding to them.
    if (DirectoryFlags == 0 || (DirectoryFlags & ~nKnown) != 0) return Failed(ERROR_INVALID_PARAMETER);
    State& s = GetState();
    std::lock_guard<std::mutex> oLock(s.m_oMutex);
    s.m_nDefaultDirs = DirectoryFlags;
    return TRUE;
}

BOOL WINAPI SetDllDirectoryW(LPCWSTR lpPathName) {
    if (InjectedFailure("SetDllDirectoryW")) return FALSE;
    State& s = GetState();
    std::lock_guard<std::mutex> oLock(s.m_oMutex);
    s.m_bHasDllDirectory = lpPathName != nullptr;
    s.m_strDllDirectory = lpPathName ? ToUtf8(lpPathName) : std::string();
    return TRUE;
}

DLL_DIRECTORY_COOKIE WINAPI AddDllDirectory(LPCWSTR NewDirectory) {
    if (InjectedFailure("AddDllDirectory")) return nullptr;
    // Only absolute paths are accepted, so what is searched does not depend on the current
    // directory.
    if (!NewDirectory || NewDirectory[0] != L'/') {
        Failed(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    State& s = GetState();
    std::lock_guard<std::mutex> oLock(s.m_oMutex);
    // The entry is used only when SetDefaultDllDirectories has chosen the user or default
    // directories; the standard order does not look at it.
    s.m_vecUserDirs.push_back(ToUtf8(NewDirectory));
    // The cookie is the count after adding, 1 for the first directory, so it is never null and
    // cannot be mistaken for a failure.
    return reinterpret_cast<DLL_DIRECTORY_COOKIE>(s.m_vecUserDirs.size());
}

DWORD WINAPI GetLastError() { return t_nLastError; }

void WINAPI SetLastError(DWORD dwErrCode) { t_nLastError = dwErrCode; }

DWORD WINAPI FormatMessageW(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId, LPWSTR lpBuffer,
                            DWORD nSize, va_list* Arguments) {
    (void)lpSource;
    (void)Arguments;
    if (InjectedFailure("FormatMessageW")) return 0;
    // Only the system's own table is kept.
    if (!(dwFlags & FORMAT_MESSAGE_FROM_SYSTEM) || (dwFlags & (FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_FROM_HMODULE)))
        return Failed(ERROR_INVALID_PARAMETER);
    if (dwLanguageId != 0 && dwLanguageId != 0x400) return Failed(ERROR_RESOURCE_LANG_NOT_FOUND);
    if (!lpBuffer) return Failed(ERROR_INVALID_PARAMETER);
    const wchar_t* wszText = nullptr;
    for (const Message& oMessage : g_aMessages)
        if (oMessage.m_nCode == dwMessageId) wszText = oMessage.m_wszText;
    if (!wszText) return Failed(ERROR_MR_MID_NOT_FOUND);
    // The returned length leaves out the terminator, while nSize must include it: "Access is
    // denied.\r\n" has 19 characters and needs a buffer of 20.
    size_t nLength = std::wcslen(wszText);
    if (dwFlags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        // nSize is then the least number of units to allocate.
        size_t nUnits = nLength + 1 > nSize ? nLength + 1 : nSize;
        // Comes from malloc because LocalFree releases it with free; the two must change together.
        // In this mode lpBuffer is really the address of the caller's pointer, which receives the
        // block.
        wchar_t* pwsz = static_cast<wchar_t*>(std::malloc(nUnits * sizeof(wchar_t)));
        if (!pwsz) return Failed(ERROR_NOT_ENOUGH_MEMORY);
        std::wmemcpy(pwsz, wszText, nLength + 1);
        *reinterpret_cast<LPWSTR*>(lpBuffer) = pwsz;
    } else {
        // A text that does not fit is refused whole, not truncated, and the buffer stays
        // untouched.
        if (nLength + 1 > nSize) return Failed(ERROR_INSUFFICIENT_BUFFER);
        std::wmemcpy(lpBuffer, wszText, nLength + 1);
    }
    return static_cast<DWORD>(nLength);
}

HLOCAL WINAPI LocalFree(HLOCAL hMem) {
    // Null is accepted, as free does nothing with it. The null result means success in the Windows
    // convention.
    std::free(hMem);
    return nullptr;
}

void WINAPI RaiseException(DWORD dwExceptionCode, DWORD dwExceptionFlags, DWORD nNumberOfArguments,
                           const ULONG_PTR* lpArguments) {
    // Zeroed, so the link to a nested record is null and unused parameters read as 0.
    EXCEPTION_RECORD oRecord{};
    oRecord.ExceptionCode = dwExceptionCode;
    oRecord.ExceptionFlags = dwExceptionFlags & EXCEPTION_NONCONTINUABLE;
    // The address just after the call to RaiseException, which places the exception in the
    // caller's code.
    oRecord.ExceptionAddress = __builtin_return_address(0);
    // Without arguments the count is ignored; more than the record holds are cut off.
    oRecord.NumberParameters = lpArguments ? (nNumberOfArguments < EXCEPTION_MAXIMUM_PARAMETERS
                                                  ? nNumberOfArguments
                                                  : static_cast<DWORD>(EXCEPTION_MAXIMUM_PARAMETERS))
                                           : 0;
    for (DWORD i = 0; i < oRecord.NumberParameters; ++i) oRecord.ExceptionInformation[i] = lpArguments[i];
    EXCEPTION_POINTERS oPointers{&oRecord, nullptr};

    std::vector<PVECTORED_EXCEPTION_HANDLER> vecHandlers;
    {
        State& s = GetState();
        std::lock_guard<std::mutex> oLock(s.m_oMutex);
        // The handlers themselves are copied, not their cells, and the lock is dropped before they
        // run. A handler can then add or remove handlers, or raise again, without a deadlock; one
        // removed meanwhile is still called for this exception.
        for (PVECTORED_EXCEPTION_HANDLER* pNode : s.m_vecHandlers) vecHandlers.push_back(*pNode);
    }
    for (PVECTORED_EXCEPTION_HANDLER pHandler : vecHandlers) {
        // Resuming needs both the handler's consent and a continuable exception. Any other answer
        // passes the exception to the next handler, and after the last one the process ends.
        if (pHandler(&oPointers) == EXCEPTION_CONTINUE_EXECUTION && !(oRecord.ExceptionFlags & EXCEPTION_NONCONTINUABLE))
            return;
    }
    char szLine[64];
    int nLength = std::snprintf(szLine, sizeof(szLine), "qxkernel: unhandled exception 0x%08X\n",
                                static_cast<unsigned>(dwExceptionCode));
    // Written straight to the descriptor, since _exit does not flush stdio buffers.
    if (nLength > 0 && write(STDERR_FILENO, szLine, static_cast<size_t>(nLength)) < 0) {
        // Nothing is left to report to.
    }
    // _exit runs no static destructors or atexit functions. A low byte of 0 would look like
    // success, so it becomes 1: 0xC0000100 exits with 1.
    _exit((dwExceptionCode & 0xFF) != 0 ? static_cast<int>(dwExceptionCode & 0xFF) : 1);
}

PVOID WINAPI AddVectoredExceptionHandler(ULONG First, PVECTORED_EXCEPTION_HANDLER Handler) {
    if (!Handler) return nullptr;
    // The cell belongs to the state until RemoveVectoredExceptionHandler deletes it.
    auto* pNode = new PVECTORED_EXCEPTION_HANDLER(Handler);
    State& s = GetState();
    std::lock_guard<std::mutex> oLock(s.m_oMutex);
    // A nonzero First puts the handler ahead of those already registered; otherwise it is called
    // after them.
    s.m_vecHandlers.insert(First ? s.m_vecHandlers.begin() : s.m_vecHandlers.end(), pNode);
    return pNode;
}

ULONG WINAPI RemoveVectoredExceptionHandler(PVOID Handle) {
    State& s = GetState();
    std::lock_guard<std::mutex> oLock(s.m_oMutex);
    for (auto it = s.m_vecHandlers.begin(); it != s.m_vecHandlers.end(); ++it) {
        // The handle is compared as an address and not read through, so null, unknown or already
        // removed handles just give 0.
        if (*it == Handle) {
            delete *it;
            s.m_vecHandlers.erase(it);
            return 1;
        }
    }
    return 0;
}

void QXKERNEL_TestFailCall(const char* szFunction, DWORD nError) {
    State& s = GetState();
    std::lock_guard<std::mutex> oLock(s.m_oMutex);
    // The name is not checked: one that no function passes to InjectedFailure has no effect.
    s.m_mapFailCall[szFunction] = nError;
}

void QXKERNEL_TestFailLookup(const char* szFunction, DWORD nError) {
    State& s = GetState();
    std::lock_guard<std::mutex> oLock(s.m_oMutex);
    // Consulted only for look-ups on the kernel32 handle. The function itself goes on working when
    // called directly.
    s.m_mapFailLookup[szFunction] = nError;
}

void QXKERNEL_TestSetKernel32Loaded(BOOL bLoaded) {
    State& s = GetState();
    std::lock_guard<std::mutex> oLock(s.m_oMutex);
    // Only GetModuleHandleW, and GetModuleHandleExW by name through it, obey this. LoadLibraryW
    // still returns kernel32, and handles already given out keep working.
    s.m_bKernel32Loaded = bLoaded != FALSE;
}

// A new setting in State must be reset here as well, or it leaks from one test into the next.
// Registered exception handlers, loaded libraries and the last error are left as they are.
void QXKERNEL_TestReset() {
    State& s = GetState();
    std::lock_guard<std::mutex> oLock(s.m_oMutex);
    s.m_nDefaultDirs = 0;
    s.m_bHasDllDirectory = false;
    s.m_strDllDirectory.clear();
    s.m_vecUserDirs.clear();
    s.m_mapFailCall.clear();
    s.m_mapFailLookup.clear();
    s.m_bKernel32Loaded = true;
}
