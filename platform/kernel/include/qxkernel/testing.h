// Controls of the kernel stand-in for tests; there are none on Windows,
// where the kernel is the real one. The library never calls these.
#pragma once

#include "qxkernel/kernel.h"

#if !defined(_WIN32)

// Every later call of the named kernel function fails with nError, as the
// real function reports a failure (FALSE, null or 0, with nError as the
// last error). Works for LoadLibraryW, GetModuleHandleExW,
// GetModuleFileNameW, SetDefaultDllDirectories, SetDllDirectoryW,
// AddDllDirectory and FormatMessageW. nError 0 lets the function work again.
QXKERNEL_API void QXKERNEL_TestFailCall(const char* szFunction, DWORD nError);

// Every later GetProcAddress of the name on kernel32 fails with nError.
// A kernel32 without the function is ERROR_PROC_NOT_FOUND. 0 undoes it.
QXKERNEL_API void QXKERNEL_TestFailLookup(const char* szFunction, DWORD nError);

// Whether GetModuleHandleW finds "kernel32.dll" (it does at start).
QXKERNEL_API void QXKERNEL_TestSetKernel32Loaded(BOOL bLoaded);

// Back to the state at start: no failures, kernel32 loaded, the standard
// search order (no default directories, no DLL directory, no added ones).
QXKERNEL_API void QXKERNEL_TestReset();

#endif
