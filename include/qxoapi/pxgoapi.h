// The proxy-call bridge: parameter sets over the typed codec, error
// containers, and connection wrappers for transport proxies.
#pragma once

#include "qxoapi/api.h"
#include "qxoapi/contentstream.h"
#include "qxstd/errors.h"
#include "qxstd/params.h"
#include "qxstd/pxg.h"

namespace QXTRAP {
class TransportProxy;
}

QXOAPI_API void QXPXGOAPI_CreateVarWriteSet(QXOAPI::VarWriter* pWriteData, QXPXG2::VarWriteSet** ppVarWriteSet);
QXOAPI_API void QXPXGOAPI_CreateVarReadSet(QXOAPI::VarReader* pReadData, QXPXG2::VarReadSet** ppVarReadSet);

namespace QXPXGOAPI {
// The "PxgError" container of an error, or null for a null error.
QXOAPI_API QXSTD::CAutoPtr<QXPAR::Params> ErrorToParams(QXERR::Error* pError);
// The error a container describes, or null for a null container. Returned,
// not raised.
QXOAPI_API QXSTD::CAutoPtr<QXERR::Error> ParamsToError(QXPAR::Params* pParams);
}  // namespace QXPXGOAPI

// The in-process proxy value: the pointer with all bits set.
#define QXOAPIPXG_INPROCESS_PROXY (reinterpret_cast<QXTRAP::TransportProxy*>(~uintptr_t(0)))

QXOAPI_API void QXOAPIPXG_WrapConnection(QXTRAP::TransportProxy* pProxy, QXPXG2::ConnectionWrapper** ppWrapper);
