// RapidJSON's reader through the library's stream wrapper with a handler
// that does nothing: what the wrapper costs beside the limit.
#pragma once

#include <cstddef>

namespace QXBENCH {

// Parses nBytes of text read from a stream over memory; false when it is not
// JSON.
bool ParseThroughWrapper(const char* pText, size_t nBytes);

}  // namespace QXBENCH
