// Counters and the failure injection of value creation.
//
// Choice: the injected failure of creation is module "QXSTD", code 1183, no
// message, file "platform/std/testing"; it fires once and then switches off.
//
// The counts that every object changes are kept per thread (internal.h);
// each thread's are registered here, summed when read, and folded into the
// global ones when the thread ends, so that a reader sees the same totals
// whichever threads made and released the objects.
#include <mutex>
#include <new>

#include "internal.h"
#include "qxstd/errors.h"
#include "qxstd/testing.h"

namespace QXSTDIMPL {

Counters g_oCounters;
QXSTD_THREAD_VAR(ThreadCounts*, t_pThreadCounts);

namespace {

// Set when the thread's counts were folded, or could not be kept.
QXSTD_THREAD_VAR(bool, t_bNoOwnCounts);

struct Registry {
    std::mutex m_oLock;
    ThreadCounts* m_pFirst = nullptr;
};

Registry& GetRegistry() {
    static Registry* s_p = new Registry;  // never destroyed: threads may end after exit began
    return *s_p;
}

void FoldThreadCounts(void* pCounts) {
    ThreadCounts* p = static_cast<ThreadCounts*>(pCounts);
    t_pThreadCounts = nullptr;
    t_bNoOwnCounts = true;
    Registry& r = GetRegistry();
    {
        std::lock_guard<std::mutex> oLock(r.m_oLock);
        ThreadCounts** pp = &r.m_pFirst;
        while (*pp != p) pp = &(*pp)->m_pNext;
        *pp = p->m_pNext;
        g_oCounters.m_nLiveObjects += p->m_nLiveObjects.load(std::memory_order_relaxed);
        g_oCounters.m_nCreateParams += p->m_nCreateParams.load(std::memory_order_relaxed);
    }
    delete p;
}

const ThreadEndHook& CountsHook() {
    static const ThreadEndHook s_oHook(FoldThreadCounts);
    return s_oHook;
}

// The global count plus every live thread's share of it.
template <class T>
T Sum(std::atomic<T> Counters::*pGlobal, std::atomic<T> ThreadCounts::*pOwn) {
    Registry& r = GetRegistry();
    std::lock_guard<std::mutex> oLock(r.m_oLock);
    T n = (g_oCounters.*pGlobal).load();
    for (ThreadCounts* p = r.m_pFirst; p; p = p->m_pNext) n += (p->*pOwn).load(std::memory_order_relaxed);
    return n;
}

}  // namespace

ThreadCounts* AttachThreadCounts() {
    if (t_bNoOwnCounts) return nullptr;
    // The hook still has them when only the thread's storage went (Windows,
    // while the thread ends).
    ThreadCounts* p = static_cast<ThreadCounts*>(CountsHook().Get());
    if (p) return t_pThreadCounts = p;
    p = new (std::nothrow) ThreadCounts;
    if (!p || !CountsHook().Set(p)) {
        delete p;
        t_bNoOwnCounts = true;
        return nullptr;
    }
    Registry& r = GetRegistry();
    std::lock_guard<std::mutex> oLock(r.m_oLock);
    p->m_pNext = r.m_pFirst;
    r.m_pFirst = p;
    return t_pThreadCounts = p;
}

void CheckCreationCountdown() {
    std::atomic<uint32_t>& nLeft = g_oCounters.m_nFailCreationAt;
    uint32_t n = nLeft.load();
    // Count down without a lock; only the creation that takes the count from
    // 1 to 0 fails.
    while (n != 0 && !nLeft.compare_exchange_weak(n, n - 1)) {
    }
    if (n == 1) RaiseError(L"QXSTD", QXSTD_ERR_NO_MEMORY, "platform/std/testing", __LINE__, std::wstring());
}

}  // namespace QXSTDIMPL

QXSTD_TestCounters QXSTD_TestGetCounters() {
    QXSTDIMPL::Counters& c = QXSTDIMPL::GetCounters();
    QXSTD_TestCounters o;
    o.m_nTime2Str = c.m_nTime2Str.load();
    o.m_nLogParams = c.m_nLogParams.load();
    o.m_nTraceCommon = c.m_nTraceCommon.load();
    o.m_nCreateParams = QXSTDIMPL::Sum(&QXSTDIMPL::Counters::m_nCreateParams, &QXSTDIMPL::ThreadCounts::m_nCreateParams);
    return o;
}

void QXPAR_TestFailCreationAt(uint32_t nNth) { QXSTDIMPL::GetCounters().m_nFailCreationAt.store(nNth); }

int32_t QXSTD_TestLiveObjects() {
    return QXSTDIMPL::Sum(&QXSTDIMPL::Counters::m_nLiveObjects, &QXSTDIMPL::ThreadCounts::m_nLiveObjects);
}
