// Counters and the failure injection of value creation.
//
// Choice: the injected failure of creation is module "QXSTD", code 1183, no
// message, file "platform/std/testing"; it fires once and then switches off.
#include "internal.h"
#include "qxstd/errors.h"
#include "qxstd/testing.h"

namespace QXSTDIMPL {

Counters& GetCounters() {
    static Counters* s_p = new Counters;  // never destroyed: objects may die at exit
    return *s_p;
}

void CheckCreation() {
    std::atomic<uint32_t>& nLeft = GetCounters().m_nFailCreationAt;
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
    o.m_nCreateParams = c.m_nCreateParams.load();
    return o;
}

void QXPAR_TestFailCreationAt(uint32_t nNth) { QXSTDIMPL::GetCounters().m_nFailCreationAt.store(nNth); }

int32_t QXSTD_TestLiveObjects() { return QXSTDIMPL::GetCounters().m_nLiveObjects.load(); }
