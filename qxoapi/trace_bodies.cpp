/*
 * Looks the variable up anew on each call; a text such as "false" also counts as on.
 */
#include "qxoapi/trace_bodies.h"

#include <cstdlib>
#include <cstring>

namespace QXOAPI {

const char* const TRACE_BODIES_VARIABLE = "QXOAPI_TRACE_BODIES";

bool TracesWholeBodies() {
    const char* szValue = std::getenv(TRACE_BODIES_VARIABLE);
    return szValue && szValue[0] && std::strcmp(szValue, "0") != 0;
}

}  // namespace QXOAPI
