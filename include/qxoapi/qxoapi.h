// Set-up, tear-down and the process-wide input limit.
#pragma once

#include <cstdint>

#include "qxoapi/api.h"

// Call once before using the library; the first call starts the proxy-call
// framework. Each call needs one QXOAPI_Deinitialize; the last stops it.
QXOAPI_API void QXOAPI_Initialize();
QXOAPI_API void QXOAPI_Deinitialize();

// Bytes of JSON input that a content stream reader created from now on
// accepts; 0 (the default) means no limit.
QXOAPI_API void QXOAPI_SetContentStreamReaderLimit(uint32_t nLimit);
