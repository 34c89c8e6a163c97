/*
 * Holds the module names and a stop that signals the debugger before it forces the exit.
 */
#include "qxoapi/objmodel.h"

#include "qxkernel/debugbreak.h"
#include "qxstd/process.h"
#include "std/err/qxerrors.h"

namespace QXOAPI {

const wchar_t* const MODULE = L"QXOAPI";
const wchar_t* const ERR_MODULE = L"QXSTD";

void FatalStop() {
    QXKERNEL_DebugBreak();
    QXSTD_ForceExitI_(1);
}

}  // namespace QXOAPI
