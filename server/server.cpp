// The public server: the dispatch behind the HTTP engine, on the engine's
// threads or the caller's.
#include "qxoapi/server.h"

#include <atomic>
#include <list>
#include <mutex>
#include <thread>

#include "dispatch.h"
#include "httpengine.h"
#include "qxstd/errors.h"

namespace QXOAPI {

namespace {

const char SESSION_HEADER[] = "X-ZMC-Session";

// The handler keeps a reference to the dispatch, so the dispatch must outlive the engine that
// holds the handler.
QXOAPISRV::HttpHandler DispatchHandler(QXOAPISRV::ApiDispatch& oDispatch) {
    return [&oDispatch](QXOAPISRV::HttpRequest& oRequest) {
        QXOAPISRV::ApiRequest oCall{oRequest.Method(), oRequest.Target(), oRequest.HeaderValues(SESSION_HEADER),
                                    oRequest.Body()};
        QXOAPISRV::ApiAnswer oAnswer = oDispatch.Handle(oCall);
        return QXOAPISRV::HttpAnswer{oAnswer.m_nStatus, std::move(oAnswer.m_strContentType),
                                     std::move(oAnswer.m_strBody)};
    };
}

// A missing log function becomes an empty HttpLog; wrapped in the lambda it would look to the
// engine like a log that is present.
QXOAPISRV::HttpLog EngineLog(ServerLog fnLog) {
    if (!fnLog) return QXOAPISRV::HttpLog();
    return [fnLog](const QXOAPISRV::HttpExchange& o) {
        fnLog(ServerExchange{std::string(o.m_strMethod), std::string(o.m_strTarget), o.m_nStatus, o.m_nBytesIn,
                             o.m_nBytesOut});
    };
}

// The methods registered as functions, kept for the life of the process:
// the framework holds a pointer to each.
struct RegisteredMethods {
    std::mutex m_mtx;
    // A list, because push_back leaves the addresses of earlier elements unchanged; a growing
    // vector would move them and leave the registered pointers dangling.
    std::list<ServerMethod> m_lstMethods;
};

RegisteredMethods& Methods() {
    static RegisteredMethods* s_pMethods = new RegisteredMethods;
    return *s_pMethods;
}

// pContext is the address of the list element that RegisterMethod handed over, so one plain
// function serves all registered methods.
void RunRegistered(void* pContext, const wchar_t*, QXPXG2::VarReadSet* pIn, QXPXG2::VarWriteSet* pOut) {
    (*static_cast<ServerMethod*>(pContext))(pIn, pOut);
}

}  // namespace

// Member order matters: m_oDispatch is built before the engine whose handler refers to it, and
// destroyed after it.
class ServerImpl {
public:
    ServerImpl(const ServerSettings& oSettings, ServerLog fnLog)
        : m_oDispatch(oSettings.m_strSession),
          m_oEngine(oSettings, DispatchHandler(m_oDispatch), EngineLog(std::move(fnLog))) {
        // Listening starts in the constructor, so GetPort answers before Start or Serve, and an
        // EngineError reaches the creator as a QXERR error.
        try {
            m_nPort = m_oEngine.Listen();
        } catch (const QXOAPISRV::EngineError& e) {
            QXERR_throwError(L"QXSTD", QXSTD_ERR_STD_EXCEPTION, "server/server", __LINE__,
                             L"cannot listen on %hs:%u: %hs", oSettings.m_strAddress.c_str(),
                             static_cast<unsigned>(oSettings.m_nPort), e.what());
        }
    }

    uint16_t m_nPort = 0;
    QXOAPISRV::ApiDispatch m_oDispatch;
    QXOAPISRV::HttpEngine m_oEngine;
    std::thread m_oThread;
    // Stays true when Start was never called. The thread writes it and Wait reads it after the
    // join, so it needs no lock.
    bool m_bAllDone = true;
    std::atomic<bool> m_bStopCalled{false};
};

Server::Server(const ServerSettings& oSettings, ServerLog fnLog)
    : m_pImpl(new ServerImpl(oSettings, std::move(fnLog))) {}

// A Stop of the caller's is not repeated: a second would cut the grace
// period short.
Server::~Server() {
    if (!m_pImpl->m_bStopCalled) Stop();
    Wait();
}

uint16_t Server::GetPort() const { return m_pImpl->m_nPort; }

void Server::Start() {
    // Assigning to a thread that is still joinable would end the process, so a second Start before
    // Wait does nothing.
    if (m_pImpl->m_oThread.joinable()) return;
    m_pImpl->m_oThread = std::thread([this] { m_pImpl->m_bAllDone = m_pImpl->m_oEngine.Run(); });
}

bool Server::Serve() { return m_pImpl->m_oEngine.Run(); }

void Server::Stop() {
    m_pImpl->m_bStopCalled = true;
    m_pImpl->m_oEngine.Stop();
}

bool Server::Wait() {
    if (m_pImpl->m_oThread.joinable()) m_pImpl->m_oThread.join();
    return m_pImpl->m_bAllDone;
}

void RegisterMethod(const char* szClass, const char* szMethod, ServerMethod fnMethod) {
    RegisteredMethods& oMethods = Methods();
    std::lock_guard<std::mutex> oLock(oMethods.m_mtx);
    // Adding the element and taking back() share one lock; otherwise a concurrent registration
    // could slip in between and its function be registered under this name.
    oMethods.m_lstMethods.push_back(std::move(fnMethod));
    QXPXG2_RegisterMethod(szClass, szMethod, &RunRegistered, &oMethods.m_lstMethods.back());
}

}  // namespace QXOAPI
