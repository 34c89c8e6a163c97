// One client connection of the engine: requests read one after the other
// (so pipelined ones are answered in order), each under the head, body and
// time limits, answers written in the order of the requests.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "connregistry.h"
#include "httpengine.h"
#include "requestbody.h"

namespace QXOAPISRV {

// What every connection of one engine shares.
struct EngineShared {
    EngineShared(const EngineOptions& oOptions, HttpHandler pfnHandler, HttpLog pfnLog)
        : m_oOptions(oOptions),
          m_pfnHandler(std::move(pfnHandler)),
          m_pfnLog(std::move(pfnLog)),
          m_oRegistry(oOptions.m_nMaxConnections, oOptions.m_nMaxClientConnections) {}

    EngineOptions m_oOptions;
    HttpHandler m_pfnHandler;
    HttpLog m_pfnLog;
    ConnectionRegistry m_oRegistry;
    std::atomic<bool> m_bStopping{false};
};

class HttpConnection final : public EngineConnection, public std::enable_shared_from_this<HttpConnection> {
public:
    HttpConnection(boost::asio::ip::tcp::socket&& oSocket, EngineShared& oShared, std::string strClient);
    ~HttpConnection();

    void Start();
    void StopIfIdle() override;
    // Answers 503 at once and closes: the caps are reached.
    void TurnAway();

private:
    typedef boost::beast::http::request_parser<RequestBody> Parser;

    void WaitForRequest();
    void OnFirstBytes(boost::beast::error_code ec, size_t nBytes);
    void ReadHead();
    void OnDeadline(boost::beast::error_code ec);
    void OnHead(boost::beast::error_code ec);
    int HeadRefusal() const;
    void Continue();
    void ReadBody();
    void OnBody(boost::beast::error_code ec);
    void Dispatch();
    void Answer(HttpAnswer oAnswer, bool bKeepAlive);
    void OnWritten(boost::beast::error_code ec, bool bKeepAlive);
    void Refuse(boost::beast::error_code ec);
    void Refuse(int nStatus);
    void Linger();
    void OnLinger(boost::beast::error_code ec);
    void Close();
    void Log(int nStatus);

    EngineShared& m_oShared;
    std::string m_strClient;
    boost::beast::tcp_stream m_oStream;
    // The deadline of the request being read; it cancels rather than closes,
    // so that a 408 can still be written.
    boost::asio::steady_timer m_oDeadline;
    boost::beast::flat_buffer m_oBuffer;
    std::optional<Parser> m_oParser;
    boost::beast::http::response<boost::beast::http::string_body> m_oAnswer;
    uint64_t m_nBodyBytes = 0;
    bool m_bIdle = false;       // waiting for the first byte of a request
    bool m_bInRequest = false;  // reading a request under its deadline
    bool m_bLate = false;       // the deadline cut the request
    char m_arrDiscard[16 * 1024];
};

}  // namespace QXOAPISRV
