/// @file
/// The platform's transport library: transport proxies and the process's
/// transport object.
#pragma once

#include <cstdint>

#include "qxstd/base.h"

/// @def QXTR_API
/// Marks a function or class of the transport library.
#if defined(QXTR_BUILD)
#define QXTR_API QX_EXPORT
#else
#define QXTR_API QX_IMPORT
#endif

/// Transport proxies and the process's transport.
namespace QXTRAP {

/// Root of every transport proxy. Polymorphic so that callers can tell the
/// kinds apart with dynamic_cast; the classes are exported so that the type
/// information is one and the same in every module. A proxy is a plain value
/// of the caller's: not counted, copied freely.
class QXTR_API TransportProxy {
public:
    /// An empty proxy.
    TransportProxy();
    /// Copies a proxy.
    TransportProxy(const TransportProxy&) = default;
    /// Copies a proxy. @return this proxy.
    TransportProxy& operator=(const TransportProxy&) = default;
    /// Destroys the proxy.
    virtual ~TransportProxy();
};

/// The process's transport.
class Transport : public QXSTD::QXBase {
public:
    /// The transport's name as the proxy-call framework takes it (the last
    /// argument of QXPXG2::Call). Valid while the caller holds the object.
    /// @return the name, narrow text.
    virtual const char* GetTransportName() = 0;

protected:
    ~Transport() = default;
};

}  // namespace QXTRAP

/// The process's transport object, with one reference. Thread-safe.
/// @param ppTransport receives it, its reference owned by the caller.
QXTR_API void QXTR_GetTransport(QXTRAP::Transport** ppTransport);
