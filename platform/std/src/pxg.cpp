// The proxy-call framework's start, stop and call entry, with the registry
// of server-side methods of this process.
//
// Choices:
// - Start and stop count every call that did not fail; they keep no other
//   state (the caller's start count decides when they are called).
// - An injected failure is one-shot and is raised instead of the start
//   (stop): it is not counted.
// - Methods are keyed by the exact class and method names. A null class or
//   method name, or a null pIn or pOut handed to Call, raises the argument
//   error. The method runs outside the registry's lock, so it may register
//   or call methods itself.
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "internal.h"
#include "qxstd/errors.h"
#include "qxstd/pxg.h"
#include "qxstd/testing.h"

namespace {

const char kSource[] = "platform/std/pxg";

struct Method {
    QXPXG2::MethodProc m_pProc;
    void* m_pContext;
};

struct FrameworkState {
    std::atomic<bool> m_bFailInit{false};
    std::atomic<bool> m_bFailDeinit{false};
    std::atomic<int32_t> m_nStarts{0};
    std::atomic<int32_t> m_nStops{0};
    std::mutex m_mtx;
    std::map<std::pair<std::string, std::string>, Method> m_mapMethods;
};

FrameworkState& Framework() {
    static FrameworkState* s_p = new FrameworkState;
    return *s_p;
}

}  // namespace

void QXPXG2_Initialize() {
    FrameworkState& s = Framework();
    if (s.m_bFailInit.exchange(false))
        QXSTDIMPL::RaiseError(L"QXSTD", QXSTD_ERR_INJECTED, kSource, __LINE__,
                              L"Injected failure: QXPXG2_Initialize");
    ++s.m_nStarts;
}

void QXPXG2_Deinitialize() {
    FrameworkState& s = Framework();
    if (s.m_bFailDeinit.exchange(false))
        QXSTDIMPL::RaiseError(L"QXSTD", QXSTD_ERR_INJECTED, kSource, __LINE__,
                              L"Injected failure: QXPXG2_Deinitialize");
    ++s.m_nStops;
}

void QXPXG2_RegisterMethod(const char* szClass, const char* szMethod, QXPXG2::MethodProc pProc, void* pContext) {
    QXSTD_Check(szClass != nullptr, "szClass", kSource, __LINE__);
    QXSTD_Check(szMethod != nullptr, "szMethod", kSource, __LINE__);
    FrameworkState& s = Framework();
    std::lock_guard<std::mutex> oLock(s.m_mtx);
    auto oKey = std::make_pair(std::string(szClass), std::string(szMethod));
    if (pProc)
        s.m_mapMethods[oKey] = Method{pProc, pContext};
    else
        s.m_mapMethods.erase(oKey);
}

void QXPXG2_ListMethods(QXPXG2::MethodNameProc pEach, void* pContext) {
    QXSTD_Check(pEach != nullptr, "pEach", kSource, __LINE__);
    FrameworkState& s = Framework();
    std::vector<std::pair<std::string, std::string>> vecNames;
    {
        std::lock_guard<std::mutex> oLock(s.m_mtx);
        for (const auto& oEntry : s.m_mapMethods) vecNames.push_back(oEntry.first);
    }
    for (const auto& oName : vecNames) pEach(pContext, oName.first.c_str(), oName.second.c_str());
}

namespace QXPXG2 {

void Call(const wchar_t* /*szwUser*/, const wchar_t* szwObject, const char* szClass, const char* szMethod,
          VarReadSet* pIn, VarWriteSet* pOut, const char* /*szTransport*/) {
    QXSTD_Check(szClass != nullptr, "szClass", kSource, __LINE__);
    QXSTD_Check(szMethod != nullptr, "szMethod", kSource, __LINE__);
    QXSTD_Check(pIn != nullptr, "pIn", kSource, __LINE__);
    QXSTD_Check(pOut != nullptr, "pOut", kSource, __LINE__);
    FrameworkState& s = Framework();
    Method oMethod{nullptr, nullptr};
    {
        std::lock_guard<std::mutex> oLock(s.m_mtx);
        auto it = s.m_mapMethods.find(std::make_pair(std::string(szClass), std::string(szMethod)));
        if (it != s.m_mapMethods.end()) oMethod = it->second;
    }
    if (!oMethod.m_pProc)
        QXSTDIMPL::RaiseError(L"QXSTD", QXSTD_ERR_NO_METHOD, kSource, __LINE__,
                              QXSTD::Format(L"Method '%hs.%hs' is not registered", szClass, szMethod));
    oMethod.m_pProc(oMethod.m_pContext, szwObject, pIn, pOut);
}

}  // namespace QXPXG2

void QXPXG2_TestFailNext(bool bInitialize, bool bDeinitialize) {
    FrameworkState& s = Framework();
    s.m_bFailInit.store(bInitialize);
    s.m_bFailDeinit.store(bDeinitialize);
}

int32_t QXPXG2_TestStartCount() { return Framework().m_nStarts.load(); }
int32_t QXPXG2_TestStopCount() { return Framework().m_nStops.load(); }
