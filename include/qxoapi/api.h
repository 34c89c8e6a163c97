/// @file
/// Export decoration of the library's functions.
#pragma once

#include "qxstd/base.h"

/// @def QXOAPI_API
/// Marks a function of the library: exported while the library is built,
/// imported by its users, empty when QXOAPI_STATIC is defined (static core).
#if defined(QXOAPI_BUILD)
#define QXOAPI_API QX_EXPORT
#elif defined(QXOAPI_STATIC)
#define QXOAPI_API
#else
#define QXOAPI_API QX_IMPORT
#endif
