// The process-wide modules lock and the forced exit.
//
// Choices:
// - The lock is one static object; AddRef and Release change nothing and
//   answer 1, and it is not among the live objects tests count.
// - Leave by a thread that does not hold the lock is reported as a failed
//   assertion and otherwise ignored (it must not end the process).
// - QXSTD_ForceExitI_ flushes the trace and calls _exit on both targets: no
//   atexit handler and no static destructor runs.
#include <condition_variable>
#include <mutex>
#include <thread>

#include <cstdlib>
#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

#include "internal.h"
#include "qxstd/errors.h"
#include "qxstd/process.h"
#include "qxstd/trace.h"

namespace {

// Recursive, and tolerant of a Leave without Enter, which std::recursive_mutex
// is not.
class ModulesLockImpl : public QXSTD::CriticalSection {
public:
    int32_t AddRef() override { return 1; }
    int32_t Release() override { return 1; }

    void Enter() override {
        std::thread::id idMe = std::this_thread::get_id();
        std::unique_lock<std::mutex> oLock(m_mtx);
        if (m_nDepth > 0 && m_idOwner == idMe) {
            ++m_nDepth;
            return;
        }
        m_cvFree.wait(oLock, [this] { return m_nDepth == 0; });
        m_idOwner = idMe;
        m_nDepth = 1;
    }

    void Leave() override {
        bool bOwned;
        {
            std::lock_guard<std::mutex> oLock(m_mtx);
            bOwned = m_nDepth > 0 && m_idOwner == std::this_thread::get_id();
            if (bOwned && --m_nDepth == 0) {
                m_idOwner = std::thread::id();
                m_cvFree.notify_one();
            }
        }
        if (!bOwned)
            QXSTD::assertion_check(false, "CriticalSection::Leave by the owner", "platform/std/process", __LINE__);
    }

private:
    std::mutex m_mtx;
    std::condition_variable m_cvFree;
    std::thread::id m_idOwner;
    uint32_t m_nDepth = 0;
};

ModulesLockImpl& ModulesLock() {
    static ModulesLockImpl* s_p = new ModulesLockImpl;  // lives until the process ends
    return *s_p;
}

}  // namespace

void QXSTD_GetGlobalModulesLock(QXSTD::CriticalSection** ppLock) {
    QXSTD_ChkOutPtr(ppLock, "ppLock", "platform/std/process", __LINE__);
    QXSTD::CriticalSection* p = &ModulesLock();
    p->AddRef();
    *ppLock = p;
}

void QXSTD_ForceExitI_(int nCode) {
    QXSTD::FlushTrace();
    _exit(nCode);
}
