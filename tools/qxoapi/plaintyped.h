// Plain JSON into the typed form: the tool's one converter. Root members keep
// their plain form; below the root objects become params, reals doubles and
// integers beyond 32 bits longs. The plain text is checked by the tool's JSON
// reader, and every number, string and name is judged and decoded by the
// library's own reader.
#pragma once

#include <string>

#include "json.h"

namespace QXTOOL {

// What a null member of an object below the root becomes: a container cannot
// hold one.
enum NullPolicy { NULLS_REFUSE, NULLS_DROP };

// The typed document, compact. Refusals raise ToolError(EXIT_REFUSED) naming
// the member's path.
std::string PlainToTyped(ByteSource& oSource, NullPolicy ePolicy);

}  // namespace QXTOOL
