// Transport proxies and the process's transport object.
#include <mutex>

#include "qxstd/errors.h"
#include "qxtr/oapiproxy.h"
#include "qxtr/transport.h"

namespace QXTRAP {

TransportProxy::TransportProxy() {}
TransportProxy::~TransportProxy() {}

}  // namespace QXTRAP

namespace TRHTTP {

HttpTransportProxy::HttpTransportProxy() : m_nConnId(-1) {}
HttpTransportProxy::HttpTransportProxy(int32_t nConnId) : m_nConnId(nConnId) {}
HttpTransportProxy::~HttpTransportProxy() {}

}  // namespace TRHTTP

namespace QXOAPI {

OapiTransportProxy::OapiTransportProxy() {}
OapiTransportProxy::OapiTransportProxy(int32_t nConnId, const std::string& strSession)
    : TRHTTP::HttpTransportProxy(nConnId), m_strSession(strSession) {}
OapiTransportProxy::~OapiTransportProxy() {}

}  // namespace QXOAPI

namespace {

const char* const SOURCE = "platform/transport/src/transport";

class TransportImpl : public QXTRAP::Transport {
public:
    virtual ~TransportImpl() {}
    const char* GetTransportName() override { return "qxtr-local"; }
};

}  // namespace

void QXTR_GetTransport(QXTRAP::Transport** ppTransport) {
    QXSTD_ChkOutPtr(ppTransport, "ppTransport", SOURCE, __LINE__);
    // One object for the process, never destroyed: callers in other modules
    // may still hold it while the process ends.
    static QXTRAP::Transport* s_pTransport = new QXSTD::RcClassImpl<TransportImpl, 1>();
    s_pTransport->AddRef();
    *ppTransport = s_pTransport;
}
