// The sample methods built into the tool: class "Sample" with Echo, Sum and
// Fail. They run in process for "qxoapi call" without --server, and behind
// "qxoapi serve".
#pragma once

#include <string>
#include <vector>

namespace QXTOOL {

// Registers the sample methods with the proxy-call framework of this
// process, and the localisation format of the error Fail raises.
void RegisterSampleMethods();
// Only the localisation format: a client shows the format text of an error
// it receives from the registry of its own process.
void RegisterSampleFormats();

// For --help.
extern const char* const SAMPLES_HELP;

}  // namespace QXTOOL
