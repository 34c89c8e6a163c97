// Export decoration of the library's functions.
#pragma once

#include "qxstd/base.h"

#if defined(QXOAPI_BUILD)
#define QXOAPI_API QX_EXPORT
#elif defined(QXOAPI_STATIC)
#define QXOAPI_API
#else
#define QXOAPI_API QX_IMPORT
#endif
