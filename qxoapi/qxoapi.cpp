// Set-up and tear-down of the library and the process-wide input limit.
#include "qxoapi/qxoapi.h"

#include <atomic>

#include "qxoapi/inputlimit.h"
#include "qxoapi/objmodel.h"
#include "qxstd/errors.h"
#include "qxstd/process.h"
#include "qxstd/pxg.h"
#include "qxstd/trace.h"

namespace {

const char* const SOURCE = "qxoapi/qxoapi";

// Changed only while the modules lock is held, but by interlocked operations
// all the same: other modules may read it without the lock.
std::atomic<int32_t> g_nStartCount{0};

// 0 means no limit. Readers take it once at creation without a lock; relaxed
// order is enough, a concurrent reader sees the old or the new value.
std::atomic<uint32_t> g_nReaderLimit{0};

// Holds the modules lock for a scope. The lock's reference is released
// after it is left.
class ModulesLockScope {
public:
    ModulesLockScope() {
        QXSTD_GetGlobalModulesLock(&m_pLock);
        m_pLock->Enter();
    }
    ~ModulesLockScope() { m_pLock->Leave(); }
    ModulesLockScope(const ModulesLockScope&) = delete;
    ModulesLockScope& operator=(const ModulesLockScope&) = delete;

private:
    QXSTD::CAutoPtr<QXSTD::CriticalSection> m_pLock;
};

}  // namespace

namespace QXOAPI {

uint32_t GetContentStreamReaderLimit() { return g_nReaderLimit.load(std::memory_order_relaxed); }

}  // namespace QXOAPI

void QXOAPI_Initialize() {
    ModulesLockScope oLock;
    if (g_nStartCount.fetch_add(1) != 0) return;
    try {
        QXPXG2_Initialize();
    } catch (QXERR::Error* pError) {
        // The process ends here, so the error's reference is never dropped.
        QXERR::SayFailure2(1, pError, L"", SOURCE, __LINE__, "QXOAPI_Initialize");
        QXSTD::FlushTrace();
        QXOAPI::FatalStop();
    } catch (...) {
        QXSTD::FlushTrace();
        QXOAPI::FatalStop();
    }
}

void QXOAPI_Deinitialize() {
    ModulesLockScope oLock;
    if (g_nStartCount.load() <= 0) return;
    if (g_nStartCount.fetch_sub(1) != 1) return;
    try {
        QXPXG2_Deinitialize();
    } catch (...) {
        QXSTD::FlushTrace();
        QXOAPI::FatalStop();
    }
}

void QXOAPI_SetContentStreamReaderLimit(uint32_t nLimit) {
    QXOAPI_MEASURE(QXOAPI::MODULE, "QXOAPI_SetContentStreamReaderLimit", 4);
    g_nReaderLimit.store(nLimit, std::memory_order_relaxed);
}
