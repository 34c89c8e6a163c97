/// @file
/// Set-up, tear-down and the process-wide input limit.
#pragma once

#include <cstdint>

#include "qxoapi/api.h"

/// Call once before using the library; the first call starts the proxy-call
/// framework. Each call needs one QXOAPI_Deinitialize; the last stops it.
///
/// Calls are counted under the platform's process-wide modules lock, so
/// modules may call it from any thread. If the framework fails to start, the
/// failure is traced at level 1 and the process ends at once (it cannot run
/// without it); nothing is raised.
QXOAPI_API void QXOAPI_Initialize();
/// Undoes one QXOAPI_Initialize; the call that brings the count to 0 stops
/// the proxy-call framework. A call without a matching QXOAPI_Initialize does
/// nothing. Thread-safe like QXOAPI_Initialize; a failing stop ends the
/// process.
QXOAPI_API void QXOAPI_Deinitialize();

/// Bytes of JSON input that a content stream reader created from now on
/// accepts; 0 (the default) means no limit.
///
/// A reader takes the limit when it is created and keeps it; changing the
/// limit later does not affect it. Input beyond the limit makes the read that
/// parses raise module "QXSTD", 1191 "JSON parse error: data length can't be
/// more than <limit> bytes". Safe to call from any thread.
/// @param nLimit the number of bytes, white space included; 0 for no limit.
QXOAPI_API void QXOAPI_SetContentStreamReaderLimit(uint32_t nLimit);
