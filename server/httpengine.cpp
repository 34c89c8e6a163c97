#include "httpengine.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "httpconnection.h"

namespace QXOAPISRV {

namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = boost::asio::ip::tcp;

namespace {

// After the grace period the threads get this long to leave a handler.
const std::chrono::milliseconds LAST_WAIT(1000);
// A failed accept (no file descriptor left) is tried again after this.
const std::chrono::milliseconds ACCEPT_RETRY(50);

std::string Lowered(std::string str) {
    if (!str.empty() && str[0] >= 'A' && str[0] <= 'Z') str[0] = static_cast<char>(str[0] - 'A' + 'a');
    return str;
}

}  // namespace

class HttpEngineImpl {
public:
    HttpEngineImpl(const EngineOptions& oOptions, HttpHandler pfnHandler, HttpLog pfnLog)
        : m_oShared(oOptions, std::move(pfnHandler), std::move(pfnLog)),
          m_oIo(static_cast<int>(ThreadCount(oOptions))),
          m_oAcceptor(net::make_strand(m_oIo)),
          m_oRetry(m_oAcceptor.get_executor()) {}

    uint16_t Listen();
    bool Run();
    void Stop();

private:
    static uint32_t ThreadCount(const EngineOptions& oOptions);
    void Accept();
    void OnAccept(beast::error_code ec, tcp::socket oSocket);
    void Admit(tcp::socket oSocket);
    void RunThread();
    bool WaitForThreads(uint32_t nThreads);

    // Declared first so that it outlives the connections that the io
    // context destroys.
    EngineShared m_oShared;
    net::io_context m_oIo;
    tcp::acceptor m_oAcceptor;
    net::steady_timer m_oRetry;

    std::mutex m_mtx;
    std::condition_variable m_cv;
    uint32_t m_nFinished = 0;
    bool m_bStopRequested = false;
    bool m_bForced = false;
    std::chrono::steady_clock::time_point m_tStop;
};

uint32_t HttpEngineImpl::ThreadCount(const EngineOptions& oOptions) {
    if (oOptions.m_nThreads != 0) return oOptions.m_nThreads;
    unsigned n = std::thread::hardware_concurrency();
    return n != 0 ? n : 1;
}

// Exclusive: SO_REUSEADDR only lets a new server bind over connections
// still closing; SO_REUSEPORT, which would share the port, is never set.
uint16_t HttpEngineImpl::Listen() {
    const EngineOptions& o = m_oShared.m_oOptions;
    beast::error_code ec;
    tcp::resolver oResolver(m_oIo);
    auto oResults = oResolver.resolve(o.m_strAddress, std::to_string(o.m_nPort),
                                      tcp::resolver::passive | tcp::resolver::numeric_service, ec);
    if (ec || oResults.empty()) throw EngineError(Lowered(ec ? ec.message() : "no address"));
    tcp::endpoint oEndpoint = *oResults.begin();
    m_oAcceptor.open(oEndpoint.protocol(), ec);
    if (!ec) m_oAcceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) m_oAcceptor.bind(oEndpoint, ec);
    if (!ec) m_oAcceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec) throw EngineError(Lowered(ec.message()));
    return m_oAcceptor.local_endpoint().port();
}

void HttpEngineImpl::Accept() {
    m_oAcceptor.async_accept(net::make_strand(m_oIo), [this](beast::error_code ec, tcp::socket oSocket) {
        OnAccept(ec, std::move(oSocket));
    });
}

void HttpEngineImpl::OnAccept(beast::error_code ec, tcp::socket oSocket) {
    if (!m_oAcceptor.is_open() || ec == net::error::operation_aborted) return;
    if (ec) {
        m_oRetry.expires_after(ACCEPT_RETRY);
        m_oRetry.async_wait([this](beast::error_code ecWait) {
            if (!ecWait) Accept();
        });
        return;
    }
    Admit(std::move(oSocket));
    Accept();
}

void HttpEngineImpl::Admit(tcp::socket oSocket) {
    beast::error_code ec;
    tcp::endpoint oPeer = oSocket.remote_endpoint(ec);
    if (ec) return;
    // Answers are written whole at once; Nagle would hold back their last
    // segment until the client acknowledges the one before.
    oSocket.set_option(tcp::no_delay(true), ec);
    std::string strClient = oPeer.address().to_string();
    auto pConnection = std::make_shared<HttpConnection>(std::move(oSocket), m_oShared, strClient);
    if (!m_oShared.m_oRegistry.Admit(pConnection, strClient)) return pConnection->TurnAway();
    pConnection->Start();
}

void HttpEngineImpl::RunThread() {
    for (;;) {
        try {
            m_oIo.run();
            break;
        } catch (...) {
            // A handler that threw lost its connection; the others go on.
        }
    }
    std::lock_guard<std::mutex> oLock(m_mtx);
    ++m_nFinished;
    m_cv.notify_all();
}

bool HttpEngineImpl::Run() {
    uint32_t nThreads = ThreadCount(m_oShared.m_oOptions);
    net::post(m_oAcceptor.get_executor(), [this] { Accept(); });
    std::vector<std::thread> vecThreads;
    for (uint32_t i = 0; i < nThreads; ++i) vecThreads.emplace_back([this] { RunThread(); });
    bool bAllLeft = WaitForThreads(nThreads);
    for (std::thread& oThread : vecThreads) bAllLeft ? oThread.join() : oThread.detach();
    return bAllLeft;
}

// The threads leave by themselves once the listener and the last connection
// are closed; at the end of the grace period they are told to.
bool HttpEngineImpl::WaitForThreads(uint32_t nThreads) {
    std::unique_lock<std::mutex> oLock(m_mtx);
    m_cv.wait(oLock, [&] { return m_nFinished == nThreads || m_bStopRequested; });
    auto tGraceEnd = m_tStop + std::chrono::milliseconds(m_oShared.m_oOptions.m_nGraceMs);
    m_cv.wait_until(oLock, tGraceEnd, [&] { return m_nFinished == nThreads || m_bForced; });
    m_oIo.stop();
    return m_cv.wait_for(oLock, LAST_WAIT, [&] { return m_nFinished == nThreads; });
}

void HttpEngineImpl::Stop() {
    {
        std::lock_guard<std::mutex> oLock(m_mtx);
        if (m_bStopRequested) m_bForced = true;
        else m_tStop = std::chrono::steady_clock::now();
        m_bStopRequested = true;
    }
    m_cv.notify_all();
    m_oShared.m_bStopping = true;
    net::post(m_oAcceptor.get_executor(), [this] {
        beast::error_code ec;
        m_oAcceptor.close(ec);
        m_oRetry.cancel();
    });
    for (const auto& pConnection : m_oShared.m_oRegistry.Live()) pConnection->StopIfIdle();
}

HttpEngine::HttpEngine(const EngineOptions& oOptions, HttpHandler pfnHandler, HttpLog pfnLog)
    : m_pImpl(new HttpEngineImpl(oOptions, std::move(pfnHandler), std::move(pfnLog))) {}

HttpEngine::~HttpEngine() = default;

uint16_t HttpEngine::Listen() { return m_pImpl->Listen(); }

bool HttpEngine::Run() { return m_pImpl->Run(); }

void HttpEngine::Stop() { m_pImpl->Stop(); }

}  // namespace QXOAPISRV
