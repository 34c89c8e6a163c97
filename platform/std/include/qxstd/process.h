// Process-wide services: the modules lock and the forced exit.
#pragma once

#include "qxstd/base.h"

namespace QXSTD {

class CriticalSection : public QXBase {
public:
    virtual void Enter() = 0;  // recursive
    virtual void Leave() = 0;

protected:
    ~CriticalSection() = default;
};

}  // namespace QXSTD

// The one process-wide lock that serialises modules' set-up and tear-down,
// with one added reference.
QXSTD_API void QXSTD_GetGlobalModulesLock(QXSTD::CriticalSection** ppLock);

// Flushes the trace and ends the process with the code, at once.
[[noreturn]] QXSTD_API void QXSTD_ForceExitI_(int nCode);
