// The limit of reading: RapidJSON's SAX reader over an in-memory
// StringStream with a handler that does nothing.
#pragma once

#include <cstddef>

namespace QXBENCH {

// Parses the zero-terminated text; false when it is not JSON.
bool ParseLimit(const char* szText);

}  // namespace QXBENCH
