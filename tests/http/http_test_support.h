// Helpers shared by the HTTP tests: text conversions, a registered
// connection, requests and answers of the client, and one proxied call driven the way the platform's generated
// code drives it.
#pragma once

#include <functional>
#include <string>

#include "qxoapi/pxgoapi.h"
#include "qxstd/qxstd.h"
#include "qxtr/qxtr.h"
#include "support/raised.h"

namespace QXHTTPTEST {

inline std::wstring Widen(const std::string& str) { return QXSTD::Utf8ToWide(str.c_str()); }
inline std::string Narrow(const std::wstring& wstr) { return QXSTD::WideToUtf8(wstr.c_str()); }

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

// A POST request to the path; nothing sent yet.
inline QXSTD::CAutoPtr<TRHTTP::HttpRequest> NewRequest(TRHTTP::HttpClient* pClient, int32_t nConnId, const char* szPath) {
    QXSTD::CAutoPtr<TRHTTP::HttpRequest> pReq;
    pClient->CreateRequest(nConnId, "POST", szPath, &pReq);
    return pReq;
}

inline void WriteBody(TRHTTP::HttpRequest* pReq, const std::string& strBody) {
    QXSTD::CAutoPtr<QXSTDSTM::SeqWriteStream> pStream;
    pReq->GetWriteStream(&pStream);
    pStream->Write(static_cast<uint32_t>(strBody.size()), strBody.data());
}

inline std::string ReadBody(TRHTTP::HttpResponse* pResp, uint32_t nPiece) {
    QXSTD::CAutoPtr<QXSTDSTM::SeqReadStream> pStream;
    pResp->GetReadStream(&pStream);
    std::string strBody;
    char arrBuf[4096];
    int32_t nRead;
    while ((nRead = pStream->Read(nPiece, arrBuf)) > 0) strBody.append(arrBuf, static_cast<size_t>(nRead));
    return strBody;
}

typedef std::function<void(QXPXG2::VarWriteSet*)> WriteIn;
typedef std::function<void(QXPXG2::VarReadSet*)> ReadOut;

// One call: in-parameters written, out-parameters read through the sets.
// Whatever it raises comes back; *pbGotOut says whether the out-parameter
// set was handed out.
inline test_support::RaisedError MakeCall(QXPXG2::ConnectionWrapper* pWrapper, const wchar_t* szwObject, const wchar_t* szwClass,
                            const wchar_t* szwMethod, const WriteIn& fnIn, const ReadOut& fnOut,
                            bool* pbGotOut = nullptr) {
    if (pbGotOut) *pbGotOut = false;
    return test_support::Raised([&] {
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
