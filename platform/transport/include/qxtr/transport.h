// The platform's transport library: transport proxies and the process's
// transport object.
#pragma once

#include <cstdint>

#include "qxstd/base.h"

#if defined(QXTR_BUILD)
#define QXTR_API QX_EXPORT
#else
#define QXTR_API QX_IMPORT
#endif

namespace QXTRAP {

// Root of every transport proxy. Polymorphic so that callers can tell the
// kinds apart with dynamic_cast; the classes are exported so that the type
// information is one and the same in every module.
class QXTR_API TransportProxy {
public:
    TransportProxy();
    TransportProxy(const TransportProxy&) = default;
    TransportProxy& operator=(const TransportProxy&) = default;
    virtual ~TransportProxy();
};

// The process's transport.
class Transport : public QXSTD::QXBase {
public:
    // The transport's name as the proxy-call framework takes it (the last
    // argument of QXPXG2::Call). Valid while the caller holds the object.
    virtual const char* GetTransportName() = 0;

protected:
    ~Transport() = default;
};

}  // namespace QXTRAP

// The process's transport object, with one reference.
QXTR_API void QXTR_GetTransport(QXTRAP::Transport** ppTransport);
