// Safe library loading: when the library is loaded, it narrows the library
// search path of the whole process to the application's directory, the
// directories the process adds itself and the system directory, before any
// of its exports can run; when that cannot be done, the load fails.
#pragma once

#include <cstddef>

#include "qxkernel/kernel.h"

namespace QXOAPI {

// The kernel functions the set-up calls. The library runs it with the
// system's own; a test hands in others to make the kernel fail where the
// real one would not.
struct SafeLoadKernel {
    decltype(&::GetModuleHandleW) pGetModuleHandleW;
    decltype(&::GetProcAddress) pGetProcAddress;
    decltype(&::GetLastError) pGetLastError;
    decltype(&::FormatMessageW) pFormatMessageW;
    decltype(&::LocalFree) pLocalFree;
    decltype(&::RaiseException) pRaiseException;
    decltype(&::GetModuleHandleExW) pGetModuleHandleExW;
    decltype(&::GetModuleFileNameW) pGetModuleFileNameW;
};

// What the load fails with; nothing in the library catches it.
constexpr DWORD SAFELOAD_EXCEPTION = 0xEBADC0DE;

// Units of the failure text, the terminating 0 included.
constexpr size_t SAFELOAD_FAILURE_UNITS = 522;

typedef wchar_t SafeLoadFailureText[SAFELOAD_FAILURE_UNITS];

// The system's kernel functions (safeload_kernel.cpp).
const SafeLoadKernel& SafeLoadSystemKernel();

// The set-up's steps. When one fails, the system's message for the last
// error goes into wszFailure (which keeps its text when there is none) and
// SAFELOAD_EXCEPTION is raised; should a handler continue after it, the
// remaining steps are not run.
void RunSafeLoad(const SafeLoadKernel& oKernel, SafeLoadFailureText& wszFailure);

// The process-wide failure text of the library's own set-up; empty unless
// it failed. The library never reads it back: it is there for a debugger
// (and for tests of builds that export it).
const wchar_t* GetSafeLoadFailureText();

}  // namespace QXOAPI
