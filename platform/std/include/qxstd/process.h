/// @file
/// Process-wide services: the modules lock and the forced exit.
#pragma once

#include "qxstd/base.h"

namespace QXSTD {

/// A lock between threads.
class CriticalSection : public QXBase {
public:
    /// Waits for the lock and takes it; a thread may take it again (recursive).
    virtual void Enter() = 0;  // recursive
    /// Gives up one Enter of this thread.
    virtual void Leave() = 0;

protected:
    ~CriticalSection() = default;
};

}  // namespace QXSTD

/// The one process-wide lock that serialises modules' set-up and tear-down,
/// with one added reference.
/// @param ppLock receives the lock, its reference owned by the caller.
QXSTD_API void QXSTD_GetGlobalModulesLock(QXSTD::CriticalSection** ppLock);

/// Flushes the trace and ends the process with the code, at once.
/// @param nCode the process's exit code.
[[noreturn]] QXSTD_API void QXSTD_ForceExitI_(int nCode);
