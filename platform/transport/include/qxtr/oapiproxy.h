// The proxy kind that also carries a session for the server.
#pragma once

#include <string>

#include "qxtr/http.h"

namespace QXOAPI {

class QXTR_API OapiTransportProxy : public TRHTTP::HttpTransportProxy {
public:
    OapiTransportProxy();
    OapiTransportProxy(int32_t nConnId, const std::string& strSession);
    OapiTransportProxy(const OapiTransportProxy&) = default;
    OapiTransportProxy& operator=(const OapiTransportProxy&) = default;
    ~OapiTransportProxy() override;

    // A secret: whoever reads it must not trace, log or show it.
    std::string m_strSession;
};

}  // namespace QXOAPI
