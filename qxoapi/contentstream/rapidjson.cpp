/*
 * Routes failed RapidJSON assertions into the library's error mechanism, with the failed
 * expression in the message, so parsing ends in a reportable error.
 */
#include "qxoapi/contentstream/rapidjson.h"

#include "qxstd/errors.h"
#include "std/err/qxerrors.h"

namespace {
const char* const SRC = "qxoapi/contentstream/rapidjson";
}

namespace QXOAPI {

void RapidJsonAssertFailed(const char* szExpression) {
    QXERR_throwError(ERR_MODULE, ERR_MALFORMED, SRC, __LINE__, L"JSON parse error: internal check '%hs' failed",
                     szExpression);
}

}  // namespace QXOAPI
