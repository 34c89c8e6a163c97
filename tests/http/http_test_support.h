// Helpers shared by the HTTP tests: caught errors, trace capture, a
// registered connection, and one proxied call driven the way the platform's
// generated code drives it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "qxoapi/pxgoapi.h"
#include "qxstd/qxstd.h"
#include "qxstd/testing.h"
#include "qxtr/qxtr.h"

namespace QXHTTPTEST {

struct RaisedError {
    bool m_bRaised = false;
    std::wstring m_wstrModule;
    int32_t m_nCode = 0;
    std::wstring m_wstrMessage;
    std::string m_strFile;
    int32_t m_nLine = 0;
};

template <class F>
RaisedError Raised(F&& f) {
    RaisedError o;
    try {
        f();
    } catch (QXERR::Error* pError) {
        QXSTD::CAutoPtr<QXERR::Error> pHeld;
        pHeld.Attach(pError);
        o.m_bRaised = true;
        o.m_wstrModule = pError->GetModule();
        o.m_nCode = pError->GetCode();
        o.m_wstrMessage = pError->GetMessage();
        o.m_strFile = pError->GetFile();
        o.m_nLine = pError->GetLine();
    }
    return o;
}

inline std::wstring Widen(const std::string& str) { return QXSTD::Utf8ToWide(str.c_str()); }
inline std::string Narrow(const std::wstring& wstr) { return QXSTD::WideToUtf8(wstr.c_str()); }

#define EXPECT_RAISED(raised, module, code, message)                  \
    do {                                                               \
        const ::QXHTTPTEST::RaisedError& oR_ = (raised);               \
        EXPECT_TRUE(oR_.m_bRaised) << "nothing was raised";            \
        EXPECT_EQ(std::wstring(module), oR_.m_wstrModule);             \
        EXPECT_EQ(code, oR_.m_nCode);                                  \
        EXPECT_EQ(std::wstring(message), oR_.m_wstrMessage);           \
    } while (0)

// Trace levels set for the scope, every line written captured.
class TraceCapture {
public:
    TraceCapture(std::vector<std::wstring> vecModules, int32_t nLevel) : m_vecModules(std::move(vecModules)) {
        for (auto& wstr : m_vecModules) QXSTD_SetModuleTraceLevel(wstr.c_str(), nLevel);
        QXSTD_TraceCaptureStart();
        QXSTD_TraceCaptureGet();
    }
    ~TraceCapture() {
        QXSTD_TraceCaptureStop();
        for (auto& wstr : m_vecModules) QXSTD_SetModuleTraceLevel(wstr.c_str(), 0);
    }
    std::vector<std::wstring> Lines() { return QXSTD_TraceCaptureGet(); }

private:
    std::vector<std::wstring> m_vecModules;
};

// A connection of the process's HTTP client for the test's lifetime.
class RegisteredConnection {
public:
    explicit RegisteredConnection(const std::string& strBaseUrl,
                                  const TRHTTP::HttpConnectionSettings& oSettings = TRHTTP::HttpConnectionSettings()) {
        TRHTTP_GetHttpClient(&m_pClient);
        m_nId = m_pClient->AddConnection(strBaseUrl.c_str(), oSettings);
    }
    ~RegisteredConnection() { m_pClient->RemoveConnection(m_nId); }
    int32_t Id() const { return m_nId; }
    TRHTTP::HttpClient* Client() const { return m_pClient; }

private:
    QXSTD::CAutoPtr<TRHTTP::HttpClient> m_pClient;
    int32_t m_nId = -1;
};

inline QXSTD::CAutoPtr<QXPXG2::ConnectionWrapper> Wrap(QXTRAP::TransportProxy* pProxy) {
    QXSTD::CAutoPtr<QXPXG2::ConnectionWrapper> pWrapper;
    QXOAPIPXG_WrapConnection(pProxy, &pWrapper);
    return pWrapper;
}

typedef std::function<void(QXPXG2::VarWriteSet*)> WriteIn;
typedef std::function<void(QXPXG2::VarReadSet*)> ReadOut;

// One call: in-parameters written, out-parameters read through the sets.
// Whatever it raises comes back; *pbGotOut says whether the out-parameter
// set was handed out.
inline RaisedError MakeCall(QXPXG2::ConnectionWrapper* pWrapper, const wchar_t* szwObject, const wchar_t* szwClass,
                            const wchar_t* szwMethod, const WriteIn& fnIn, const ReadOut& fnOut,
                            bool* pbGotOut = nullptr) {
    if (pbGotOut) *pbGotOut = false;
    return Raised([&] {
        QXSTD::CAutoPtr<QXPXG2::MethodCall> pCall;
        pWrapper->CreateCall(szwObject, szwClass, szwMethod, &pCall);
        {
            QXSTD::CAutoPtr<QXPXG2::VarWriteSet> pIn;
            pCall->GetInParameters(&pIn);
            if (fnIn) fnIn(pIn);
        }
        QXSTD::CAutoPtr<QXPXG2::VarReadSet> pOut;
        pCall->GetOutParameters(&pOut);
        if (pbGotOut) *pbGotOut = pOut != nullptr;
        if (fnOut) fnOut(pOut);
    });
}

}  // namespace QXHTTPTEST
