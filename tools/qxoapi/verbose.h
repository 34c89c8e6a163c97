// -v for calls over HTTP: each exchange's request and answer heads on
// stderr, as curl -v shows them, the session hidden.
#pragma once

#include "qxtr/http.h"

namespace QXTOOL {

// A hook for the connection's settings: "> " before each line of the
// request's head, "< " before each line of the answer's, each head ended by
// a line of its prefix alone. The session header's value is never shown,
// whatever the case of its name.
QXSTD::CAutoPtr<TRHTTP::ExchangeHook> NewVerboseHook();

}  // namespace QXTOOL
