// The Windows kernel services that loading the library calls. On Windows
// they are kernel32 itself. Elsewhere a small stand-in gives the same names
// and signatures over a simulated library search path (see kernel.cpp);
// qxkernel/testing.h adds the controls tests need.
#pragma once

#if defined(_WIN32)

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// <windows.h> renames GetMessage, which the platform's error interface uses.
#undef GetMessage

#else

#include <cstdarg>
#include <cstdint>

#if defined(QXKERNEL_BUILD)
#define QXKERNEL_API extern "C" __attribute__((visibility("default")))
#else
#define QXKERNEL_API extern "C"
#endif

#define WINAPI
#define CALLBACK

typedef uint32_t DWORD;
typedef uint32_t ULONG;
typedef int32_t LONG;
typedef int BOOL;
typedef wchar_t WCHAR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef const char* LPCSTR;
typedef void* PVOID;
typedef const void* LPCVOID;
typedef uintptr_t ULONG_PTR;
typedef void* HLOCAL;
typedef void* DLL_DIRECTORY_COOKIE;
// Distinct from void* so that handles do not mix with other pointers.
typedef struct HINSTANCE__* HMODULE;
typedef HMODULE HINSTANCE;
typedef intptr_t (*FARPROC)();

#define TRUE 1
#define FALSE 0

#define ERROR_SUCCESS 0u
#define ERROR_FILE_NOT_FOUND 2u
#define ERROR_PATH_NOT_FOUND 3u
#define ERROR_ACCESS_DENIED 5u
#define ERROR_INVALID_HANDLE 6u
#define ERROR_NOT_ENOUGH_MEMORY 8u
#define ERROR_INVALID_PARAMETER 87u
#define ERROR_INSUFFICIENT_BUFFER 122u
#define ERROR_MOD_NOT_FOUND 126u
#define ERROR_PROC_NOT_FOUND 127u
#define ERROR_BAD_EXE_FORMAT 193u
#define ERROR_MR_MID_NOT_FOUND 317u
#define ERROR_DLL_INIT_FAILED 1114u
#define ERROR_RESOURCE_LANG_NOT_FOUND 1815u

#define LOAD_LIBRARY_SEARCH_APPLICATION_DIR 0x00000200u
#define LOAD_LIBRARY_SEARCH_USER_DIRS 0x00000400u
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800u
#define LOAD_LIBRARY_SEARCH_DEFAULT_DIRS 0x00001000u

#define GET_MODULE_HANDLE_EX_FLAG_PIN 0x1u
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x2u
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x4u

#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100u
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200u
#define FORMAT_MESSAGE_FROM_STRING 0x00000400u
#define FORMAT_MESSAGE_FROM_HMODULE 0x00000800u
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000u
#define FORMAT_MESSAGE_ARGUMENT_ARRAY 0x00002000u

#define EXCEPTION_NONCONTINUABLE 0x1u
#define EXCEPTION_MAXIMUM_PARAMETERS 15
#define EXCEPTION_CONTINUE_SEARCH 0
#define EXCEPTION_CONTINUE_EXECUTION (-1)

typedef struct _EXCEPTION_RECORD {
    DWORD ExceptionCode;
    DWORD ExceptionFlags;
    struct _EXCEPTION_RECORD* ExceptionRecord;
    PVOID ExceptionAddress;
    DWORD NumberParameters;
    ULONG_PTR ExceptionInformation[EXCEPTION_MAXIMUM_PARAMETERS];
} EXCEPTION_RECORD;

typedef struct _EXCEPTION_POINTERS {
    EXCEPTION_RECORD* ExceptionRecord;
    PVOID ContextRecord;  // always null here: there is no machine context to give
} EXCEPTION_POINTERS;

typedef LONG(CALLBACK* PVECTORED_EXCEPTION_HANDLER)(EXCEPTION_POINTERS* pExceptionInfo);

// Libraries and modules.
QXKERNEL_API HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName);
QXKERNEL_API BOOL WINAPI FreeLibrary(HMODULE hLibModule);
QXKERNEL_API HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName);
QXKERNEL_API BOOL WINAPI GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule);
QXKERNEL_API FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
QXKERNEL_API DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);

// The library search path.
QXKERNEL_API BOOL WINAPI SetDefaultDllDirectories(DWORD DirectoryFlags);
QXKERNEL_API BOOL WINAPI SetDllDirectoryW(LPCWSTR lpPathName);
QXKERNEL_API DLL_DIRECTORY_COOKIE WINAPI AddDllDirectory(LPCWSTR NewDirectory);

// Errors and their texts.
QXKERNEL_API DWORD WINAPI GetLastError();
QXKERNEL_API void WINAPI SetLastError(DWORD dwErrCode);
QXKERNEL_API DWORD WINAPI FormatMessageW(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                                         LPWSTR lpBuffer, DWORD nSize, va_list* Arguments);
QXKERNEL_API HLOCAL WINAPI LocalFree(HLOCAL hMem);

// Exceptions.
QXKERNEL_API void WINAPI RaiseException(DWORD dwExceptionCode, DWORD dwExceptionFlags, DWORD nNumberOfArguments,
                                        const ULONG_PTR* lpArguments);
QXKERNEL_API PVOID WINAPI AddVectoredExceptionHandler(ULONG First, PVECTORED_EXCEPTION_HANDLER Handler);
QXKERNEL_API ULONG WINAPI RemoveVectoredExceptionHandler(PVOID Handle);

#endif
