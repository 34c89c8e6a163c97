/// @file
/// The proxy-call bridge: parameter sets over the typed codec, error
/// containers, and connection wrappers for transport proxies.
///
/// Every object handed out is counted; the caller owns the one reference
/// stored for it. None is safe for use by two threads at once.
#pragma once

#include "qxoapi/api.h"
#include "qxoapi/contentstream.h"
#include "qxstd/errors.h"
#include "qxstd/params.h"
#include "qxstd/pxg.h"

namespace QXTRAP {
class TransportProxy;
}

/// Creates a parameter set that writes every value it is given into a typed
/// value writer, as one root member each, and traces it at level 4 of module
/// "QXOAPIPXG" (a value marked sensitive as "<name>=User sensitive data").
/// Errors of the writer pass on unchanged.
/// @param pWriteData the writer; the set keeps a reference to it. Null raises
///        the argument error naming "pWriteData".
/// @param ppVarWriteSet receives the set with one reference, owned by the
///        caller. Null raises the argument error naming "ppVarWriteSet".
QXOAPI_API void QXPXGOAPI_CreateVarWriteSet(QXOAPI::VarWriter* pWriteData, QXPXG2::VarWriteSet** ppVarWriteSet);
/// Creates a parameter set that reads every value from a typed value reader
/// (the reader's rules for absent and null members hold) and traces it at
/// level 4 of module "QXOAPIPXG", sensitive values masked. Reads of counted
/// objects (arrays, containers, chunks, binary values) store them with one
/// reference owned by the caller, or null when nothing was read; what the
/// place held is overwritten, not released. A null place for a scalar or a
/// text raises the argument error ("pValue", "pszValue").
/// @param pReadData the reader; the set keeps a reference to it. Null raises
///        the argument error naming "pReadData".
/// @param ppVarReadSet receives the set with one reference, owned by the
///        caller. Null raises the argument error naming "ppVarReadSet".
QXOAPI_API void QXPXGOAPI_CreateVarReadSet(QXOAPI::VarReader* pReadData, QXPXG2::VarReadSet** ppVarReadSet);
/// Reaches the listing of the root members behind a parameter set made by
/// QXPXGOAPI_CreateVarReadSet (a call's out-parameters, say): the
/// QXOAPI::VarListing its reader answers, sharing the reader's parse and
/// values. The set's own interface is left as it is.
/// @param pSet the set, or null; not kept.
/// @param ppListing receives the listing with one reference, owned by the
///        caller, or null (what it held is overwritten, not released). Null
///        raises the argument error naming "ppListing".
/// @return false, with null stored, for a null set, a set made otherwise, or
///         a reader that lists nothing.
QXOAPI_API bool QXPXGOAPI_GetVarListing(QXPXG2::VarReadSet* pSet, QXOAPI::VarListing** ppListing);

/// Conversion of errors to and from their "PxgError" container.
namespace QXPXGOAPI {
/// The "PxgError" container of an error, or null for a null error.
///
/// Members: "code", "subcode", "module", "file", "line", "message", and
/// "locdata" (format id, format, module and arguments) for a localised error.
/// The message of an error with code 1950 is replaced by
/// "QXDB::DB_ERR_GENERAL" unless the environment variable QXCS_UNIT_TEST is
/// exactly "1". Errors of the platform's value calls pass on. Thread-safe: it
/// touches only its argument and what it creates.
/// @param pError the error, or null; not kept.
/// @return a new container with one reference, owned by the caller.
QXOAPI_API QXSTD::CAutoPtr<QXPAR::Params> ErrorToParams(QXERR::Error* pError);
/// The error a container describes, or null for a null container. Returned,
/// not raised.
///
/// "code", "module", "file", "line" and "message" are required: a missing
/// one, or one of another type, raises module "QXPAR" 1040 or 1041. A missing
/// or non-integer "subcode" gives 0. A localisation that cannot be read (an
/// argument that is not a text) is traced at levels 5 and 1 and dropped; the
/// error is still returned. Thread-safe like ErrorToParams.
/// @param pParams the container, or null; not kept.
/// @return a new error with one reference, owned by the caller.
QXOAPI_API QXSTD::CAutoPtr<QXERR::Error> ParamsToError(QXPAR::Params* pParams);
}  // namespace QXPXGOAPI

/// The in-process proxy value: the pointer with all bits set. Given to
/// QXOAPIPXG_WrapConnection, it runs every call in this process through the
/// methods registered with QXPXG2_RegisterMethod, still over JSON.
#define QXOAPIPXG_INPROCESS_PROXY (reinterpret_cast<QXTRAP::TransportProxy*>(~uintptr_t(0)))

/// Makes the connection wrapper through which proxy code calls methods of a
/// server: in process for QXOAPIPXG_INPROCESS_PROXY, otherwise over HTTP.
///
/// Over HTTP each call is one POST of the in-parameters to
/// "/api/v1.0/[object.]class.method" on the proxy's connection, with the
/// session header "X-ZMC-Session" when the proxy is a
/// QXOAPI::OapiTransportProxy with a session. Answers: 200 gives the
/// out-parameters, or raises the error its "PxgError" member describes;
/// 401 and 403 raise module "QXSTD" 1184; any other status raises 1182
/// "Server answers with error code:<status>"; transport failures raise the
/// "QXTR" errors of qxtr/http.h.
///
/// Calls made through one wrapper share its connection and must not overlap:
/// read a call's out-parameters before the next call completes.
/// @param pProxy QXOAPIPXG_INPROCESS_PROXY, or a TRHTTP::HttpTransportProxy
///        (or a class derived from it), which is not counted: keep it alive
///        as long as the wrapper and every call made from it. Null, or a
///        proxy of another kind, raises the argument error naming "pProxy".
/// @param ppWrapper receives the wrapper with one reference, owned by the
///        caller. Null raises the argument error naming "ppWrapper".
QXOAPI_API void QXOAPIPXG_WrapConnection(QXTRAP::TransportProxy* pProxy, QXPXG2::ConnectionWrapper** ppWrapper);
