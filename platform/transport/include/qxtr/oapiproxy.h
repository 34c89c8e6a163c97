/// @file
/// The proxy kind that also carries a session for the server.
#pragma once

#include <string>

#include "qxtr/http.h"

namespace QXOAPI {

/// An HTTP proxy with a session: calls made through it carry the session in
/// the header "X-ZMC-Session" (none when it is empty). A session holding a
/// control character (CR, LF, NUL, TAB, ...) is refused when a call is made,
/// with the argument error naming "X-ZMC-Session", before anything is sent.
class QXTR_API OapiTransportProxy : public TRHTTP::HttpTransportProxy {
public:
    /// No connection (-1), no session.
    OapiTransportProxy();
    /// A proxy for a connection of the HTTP client, with a session.
    /// @param nConnId the id TRHTTP::HttpClient::AddConnection answered.
    /// @param strSession the session (copied); empty for none.
    OapiTransportProxy(int32_t nConnId, const std::string& strSession);
    /// Copies a proxy, the session with it.
    OapiTransportProxy(const OapiTransportProxy&) = default;
    /// Copies a proxy, the session with it. @return this proxy.
    OapiTransportProxy& operator=(const OapiTransportProxy&) = default;
    /// Destroys the proxy.
    ~OapiTransportProxy() override;

    /// A secret: whoever reads it must not trace, log or show it.
    std::string m_strSession;
};

}  // namespace QXOAPI
