#include "qxkernel/debugbreak.h"
#include "std/err/qxerrors.h"
#include "qxoapi/objmodel.h"
#include "qxstd/process.h"

namespace QXOAPI {

const wchar_t* const MODULE = L"QXOAPI";
const wchar_t* const ERR_MODULE = L"QXSTD";

void FatalStop() {
    QXKERNEL_DebugBreak();
    QXSTD_ForceExitI_(1);
}

}  // namespace QXOAPI
