// The subcommands of the qxoapi tool. Each takes the arguments after its
// name and answers the exit code; failures of the tool itself are thrown as
// ToolError.
#pragma once

#include "cli.h"

namespace QXTOOL {

int RunCheck(Args& oArgs);
int RunFmt(Args& oArgs);
int RunCall(Args& oArgs);
int RunServe(Args& oArgs);

extern const char* const CHECK_HELP;
extern const char* const FMT_HELP;
extern const char* const CALL_HELP;
extern const char* const SERVE_HELP;

}  // namespace QXTOOL
