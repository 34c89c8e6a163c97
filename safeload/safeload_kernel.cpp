// The kernel functions the library's own set-up calls: the system's.
#include "safeload/safeload.h"

namespace QXOAPI {

const SafeLoadKernel& SafeLoadSystemKernel() {
    static const SafeLoadKernel s_oKernel = {&::GetModuleHandleW, &::GetProcAddress,  &::GetLastError,
                                             &::FormatMessageW,   &::LocalFree,       &::RaiseException,
                                             &::GetModuleHandleExW, &::GetModuleFileNameW};
    return s_oKernel;
}

}  // namespace QXOAPI
