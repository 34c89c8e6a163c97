/// @file
/// Serving methods over HTTP: the server side of the library's HTTP
/// connection. A POST to "/api/v1.0/[OBJECT.]CLASS.METHOD" with a typed JSON
/// body runs the method registered with the process's proxy-call framework
/// and answers its out-parameters, or a "PxgError" member when it raises;
/// 401 when the session is wrong, 404 for a method that is not registered,
/// 400 for a body the library's reader refuses. A GET of "/api/v1.0/" with
/// the session answers the registered methods, sorted, as
/// {"methods":["CLASS.METHOD",...]} (401 without the session, 405 for any
/// other HTTP method there). Every limit is on by default. Built for Linux (the library qxoapi::qxoapi_server).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "qxstd/base.h"
#include "qxstd/pxg.h"

/// Export decoration of the server component's functions.
#if defined(QXOAPI_SERVER_BUILD)
#define QXOAPI_SERVER_API QX_EXPORT
#else
#define QXOAPI_SERVER_API QX_IMPORT
#endif

namespace QXOAPI {

/// Where a server listens, the session it requires and the limits of every
/// request. A request past a limit is answered with its status and never
/// reaches a method.
struct ServerSettings {
    /// The address to listen on; the default is loopback only.
    std::string m_strAddress = "127.0.0.1";
    /// The port; 0 takes a free one (Server::GetPort says which).
    uint16_t m_nPort = 8470;
    /// The session every request must carry in "X-ZMC-Session", compared in
    /// constant time; empty: none is required. A secret: never logged.
    std::string m_strSession;
    /// Threads that serve the connections; 0: one per core.
    uint32_t m_nThreads = 0;
    /// Request line and headers together (431 beyond).
    uint32_t m_nMaxHeadBytes = 16 * 1024;
    /// Headers of one request (431 beyond).
    uint32_t m_nMaxHeaders = 100;
    /// Path and query (414 beyond).
    uint32_t m_nMaxTargetBytes = 4096;
    /// Body, however it is framed, counted as it arrives (413 beyond).
    uint64_t m_nMaxBodyBytes = 64ull * 1024 * 1024;
    /// Head and body of one request, from its first byte (408 beyond).
    uint32_t m_nRequestTimeoutMs = 10000;
    /// A kept-alive connection waiting for its next request (closed beyond).
    uint32_t m_nIdleTimeoutMs = 15000;
    /// Open connections in all (503 beyond).
    uint32_t m_nMaxConnections = 1024;
    /// Open connections from one client address (503 beyond).
    uint32_t m_nMaxClientConnections = 128;
    /// After Stop, how long the requests in flight may take.
    uint32_t m_nGraceMs = 5000;
};

/// What the server did with one request, for a log.
struct ServerExchange {
    /// The request's method as sent; empty when its head was never read
    /// whole.
    std::string m_strMethod;
    /// Its target (path and query) as sent, still percent-encoded; empty
    /// likewise.
    std::string m_strTarget;
    /// The status answered.
    int m_nStatus = 0;
    /// Bytes read for it.
    uint64_t m_nBytesIn = 0;
    /// Bytes written for it.
    uint64_t m_nBytesOut = 0;
};

/// Called once for each request, on one of the server's threads.
typedef std::function<void(const ServerExchange&)> ServerLog;

class ServerImpl;

/// One server on one address. Methods are registered with
/// QXPXG2_RegisterMethod (or RegisterMethod below), before or while it
/// serves; calls run one at a time. QXOAPI_Initialize must have been called.
/// Start, Stop and Wait may be called from any thread.
class QXOAPI_SERVER_API Server {
public:
    /// Binds the address exclusively and listens. A port in use or an
    /// address that can't be had raises "QXSTD" 1105
    /// "cannot listen on ADDRESS:PORT: <reason>".
    /// @param oSettings where to listen, the session and the limits (copied).
    /// @param fnLog called for each request; empty for no log.
    explicit Server(const ServerSettings& oSettings, ServerLog fnLog = ServerLog());
    /// Stops and waits as Stop and Wait do.
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    /// @return the port it listens on.
    uint16_t GetPort() const;
    /// Serves on threads of the server's own and returns at once.
    void Start();
    /// Serves on the calling thread (and the server's threads) until Stop.
    /// @return false when a call was still running at the end of the grace
    ///         period: it was cut off and still holds a thread, so the
    ///         process should end without tearing the library down.
    bool Serve();
    /// Stops accepting at once, closes idle connections and lets the
    /// requests in flight finish within the grace period; a second call
    /// ends the grace period. Returns at once.
    void Stop();
    /// After Start: waits until the server has stopped.
    /// @return as Serve.
    bool Wait();

private:
    std::unique_ptr<ServerImpl> m_pImpl;
};

/// A method as a function over the call's in- and out-parameter sets.
typedef std::function<void(QXPXG2::VarReadSet* pIn, QXPXG2::VarWriteSet* pOut)> ServerMethod;

/// Registers a method with the process's proxy-call framework, where the
/// server (and an in-process call) finds it by class and method name; a
/// second registration of the same names replaces the first. What the
/// method raises reaches the caller as its error.
/// @param szClass the class name. @param szMethod the method name.
/// @param fnMethod the method; kept for the life of the process.
QXOAPI_SERVER_API void RegisterMethod(const char* szClass, const char* szMethod, ServerMethod fnMethod);

}  // namespace QXOAPI
