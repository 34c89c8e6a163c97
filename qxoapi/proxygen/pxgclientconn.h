// The connection that sends each proxied call to the server as one HTTP
// POST request and reads the JSON answer as the call's out-parameters.
#pragma once

#include "qxoapi/proxygen/clientconnection.h"
#include "qxstd/base.h"
#include "qxtr/http.h"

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
    TRHTTP::HttpTransportProxy* m_pProxy;
    QXSTD::CAutoPtr<TRHTTP::HttpRequest> m_pReq;  // the current call's request
};

}  // namespace QXOAPIPXGTR
