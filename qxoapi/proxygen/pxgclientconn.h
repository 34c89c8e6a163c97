// The connection that sends each proxied call to the server as one HTTP
// POST request and reads the JSON answer as the call's out-parameters.
#pragma once

#include <string>

#include "qxoapi/proxygen/clientconnection.h"
#include "qxstd/base.h"
#include "qxtr/http.h"
#include "qxtr/oapiproxy.h"

namespace QXOAPIPXGTR {

class ClientConnectionImpl : public QXOAPIPXG::ClientConnection {
public:
    // The proxy is not counted: whoever made the connection keeps it alive
    // as long as the connection.
    explicit ClientConnectionImpl(TRHTTP::HttpTransportProxy* pProxy);
    virtual ~ClientConnectionImpl();

    void BeginCall(const wchar_t* szwObject, const wchar_t* szwClass, const wchar_t* szwMethod,
                   QXOAPI::VarWriter** ppInWriter) override;
    void WaitForResult(const wchar_t* szwObject, const wchar_t* szwClass, const wchar_t* szwMethod,
                       QXOAPI::VarReader** ppOutReader) override;

private:
    const std::string& PathOf(const wchar_t* szwObject, const wchar_t* szwClass, const wchar_t* szwMethod);

    TRHTTP::HttpTransportProxy* m_pProxy;
    QXSTD::CAutoPtr<TRHTTP::HttpRequest> m_pReq;  // the current call's request
    // The proxy as the kind that carries a session, null for other kinds;
    // its kind is fixed, so it is told once.
    QXOAPI::OapiTransportProxy* m_pOapiProxy;
    // The last call's names and their request path: calls through one
    // connection mostly repeat them. An empty path holds nothing.
    std::wstring m_wstrObject;
    std::wstring m_wstrClass;
    std::wstring m_wstrMethod;
    std::string m_strPath;
};

}  // namespace QXOAPIPXGTR
