/*
 * Runs one connection as a chain of asynchronous steps: wait for a first byte, read and check the
 * head, read the body, call the handler, write the answer, then start over or linger and close.
 * Each pending operation holds a shared_ptr to the connection, which therefore lives until the
 * last one ends. The steps run on the socket's own strand, so flags and buffers need no lock; a
 * stop from another thread is posted there. A request refused while being read goes out through
 * Answer too, with keep-alive off.
 */
#include "httpconnection.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include <chrono>

namespace QXOAPISRV {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;

namespace {

const char TEXT_TYPE[] = "text/plain; charset=utf-8";
const std::chrono::milliseconds LINGER_TIME(1000);

// Shares the bytes of the message, so the result is valid no longer than the message itself.
std::string_view View(beast::string_view str) { return std::string_view(str.data(), str.size()); }

// Shows the parser's message to the handler without copying. Its views end with the parser, which
// OnWritten resets, so a handler must copy what it wants to keep.
class ParsedRequest final : public HttpRequest {
public:
    explicit ParsedRequest(http::request<RequestBody>& oMessage) : m_oMessage(oMessage) {}

    std::string_view Method() const override { return View(m_oMessage.method_string()); }
    std::string_view Target() const override { return View(m_oMessage.target()); }
    std::vector<std::string_view> HeaderValues(std::string_view strName) const override {
        std::vector<std::string_view> vec;
        // Repeated headers come back one by one, not joined, so the handler can tell two from one;
        // an absent header gives an empty list.
        auto oRange = m_oMessage.equal_range(beast::string_view(strName.data(), strName.size()));
        for (auto it = oRange.first; it != oRange.second; ++it) vec.push_back(View(it->value()));
        return vec;
    }
    std::string_view Body() const override { return m_oMessage.body().View(); }

private:
    http::request<RequestBody>& m_oMessage;
};

HttpAnswer StatusAnswer(int nStatus) {
    // The body repeats the status line: 408 gives "408 Request Timeout" and a line end.
    auto eStatus = http::int_to_status(static_cast<unsigned>(nStatus));
    return HttpAnswer{nStatus, TEXT_TYPE, std::to_string(nStatus) + " " + std::string(http::obsolete_reason(eStatus)) + "\n"};
}

// Content codings are never undone here: the body stays what was sent, and
// a request that names one is refused before its body is read.
bool NamesOtherCoding(const http::request<RequestBody>& oRequest, http::field eField,
                      beast::string_view strAllowed) {
    // Checks each token of each occurrence: "gzip, chunked" against "chunked" is true because of
    // gzip, "chunked" alone is false, and so is an absent header.
    auto oRange = oRequest.equal_range(eField);
    for (auto it = oRange.first; it != oRange.second; ++it)
        for (const auto& strToken : http::token_list(it->value()))
            if (!beast::iequals(strToken, strAllowed)) return true;
    return false;
}

bool NamesContentCoding(const http::request<RequestBody>& oRequest) {
    return NamesOtherCoding(oRequest, http::field::content_encoding, "identity") ||
           NamesOtherCoding(oRequest, http::field::transfer_encoding, "chunked");
}

bool ExpectsContinue(const http::request<RequestBody>& oRequest) {
    // An absent header reads as an empty string and gives false.
    return beast::iequals(oRequest[http::field::expect], "100-continue");
}

bool IsParseError(const beast::error_code& ec) {
    // Compares categories, not codes: bad_target merely serves to reach the category of HTTP
    // errors, which keeps socket errors apart from them.
    return &ec.category() == &http::make_error_code(http::error::bad_target).category();
}

}  // namespace

// The buffer may grow past the head limit, leaving room for body bytes that arrive with the head:
// a limit of 8192 gives 73728. The deadline takes its executor from m_oStream, which must stay
// declared before it.
HttpConnection::HttpConnection(tcp::socket&& oSocket, EngineShared& oShared, std::string strClient)
    : m_oShared(oShared),
      m_strClient(std::move(strClient)),
      m_oStream(std::move(oSocket)),
      m_oDeadline(m_oStream.get_executor()),
      m_oBuffer(oShared.m_oOptions.m_nMaxHeadBytes + 64 * 1024) {}

// Runs for a connection that was turned away too, so Leave is also called for one that Admit did
// not keep.
HttpConnection::~HttpConnection() { m_oShared.m_oRegistry.Leave(this, m_strClient); }

void HttpConnection::Start() {
    // Not possible in the constructor: shared_from_this needs a shared_ptr that already owns the
    // object.
    net::dispatch(m_oStream.get_executor(), [pSelf = shared_from_this()] { pSelf->WaitForRequest(); });
}

void HttpConnection::StopIfIdle() {
    net::post(m_oStream.get_executor(), [pSelf = shared_from_this()] {
        // The flag is read on the strand, when the posted step runs. A connection busy at that
        // moment is left alone and finds m_bStopping in Answer or OnWritten.
        if (pSelf->m_bIdle) pSelf->Close();
    });
}

void HttpConnection::TurnAway() {
    static const char TOO_MANY[] =
        "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\nContent-Type: text/plain; charset=utf-8\r\n"
        "Content-Length: 21\r\n\r\ntoo many connections\n";
    beast::error_code ec;
    tcp::socket& oSocket = m_oStream.socket();
    // Runs inside the accept step, so it must not block: one attempt to write, with errors
    // ignored.
    oSocket.non_blocking(true, ec);
    oSocket.write_some(net::buffer(TOO_MANY, sizeof(TOO_MANY) - 1), ec);
    Log(503);
    oSocket.close(ec);
}

void HttpConnection::WaitForRequest() {
    if (m_oShared.m_bStopping) return Close();
    // Bytes left from the last read are the start of a pipelined request. Waiting for more could
    // stall, as the client may send nothing until it is answered.
    if (m_oBuffer.size() > 0) return ReadHead();
    m_bIdle = true;
    m_oStream.expires_after(std::chrono::milliseconds(m_oShared.m_oOptions.m_nIdleTimeoutMs));
    m_oStream.async_read_some(m_oBuffer.prepare(4096),
                              beast::bind_front_handler(&HttpConnection::OnFirstBytes, shared_from_this()));
}

void HttpConnection::OnFirstBytes(beast::error_code ec, size_t nBytes) {
    m_bIdle = false;
    // No request has begun, so a timeout or a client that left gets no answer.
    if (ec) return Close();
    m_oBuffer.commit(nBytes);
    ReadHead();
}

// One deadline for head and body from the request's first byte: bytes that
// trickle in do not move it.
void HttpConnection::ReadHead() {
    const EngineOptions& o = m_oShared.m_oOptions;
    // A Beast parser takes a single message, so each request gets a new one.
    m_oParser.emplace();
    m_oParser->header_limit(o.m_nMaxHeadBytes);
    m_oParser->body_limit(o.m_nMaxBodyBytes);
    m_nBodyBytes = 0;
    m_bInRequest = true;
    m_bLate = false;
    // Switches off the idle expiry, which would otherwise go on running and close the socket in
    // the middle of the request.
    m_oStream.expires_never();
    m_oDeadline.expires_after(std::chrono::milliseconds(o.m_nRequestTimeoutMs));
    m_oDeadline.async_wait(beast::bind_front_handler(&HttpConnection::OnDeadline, shared_from_this()));
    http::async_read_header(m_oStream, m_oBuffer, *m_oParser,
                            [pSelf = shared_from_this()](beast::error_code ec, size_t) { pSelf->OnHead(ec); });
}

void HttpConnection::OnDeadline(beast::error_code ec) {
    // A wait that has already completed cannot be cancelled, so this may still run after the body
    // was read; the flag then makes it do nothing.
    if (ec || !m_bInRequest) return;
    // Set before the cancel: the aborted read ends in Refuse, which tells a late request from a
    // lost client by this flag.
    m_bLate = true;
    m_oStream.cancel();
}

void HttpConnection::OnHead(beast::error_code ec) {
    if (ec) return Refuse(ec);
    int nStatus = HeadRefusal();
    if (nStatus != 0) return Refuse(nStatus);
    Continue();
}

// Answers the status to refuse with, or 0 to go on. It runs before 100 Continue is sent, so a
// refused client need not send its body.
int HttpConnection::HeadRefusal() const {
    const EngineOptions& o = m_oShared.m_oOptions;
    const auto& oRequest = m_oParser->get();
    if (oRequest.target().size() > o.m_nMaxTargetBytes) return 414;
    // Counts lines, not names, so a header sent twice counts twice; a count equal to the limit
    // passes.
    if (static_cast<size_t>(std::distance(oRequest.begin(), oRequest.end())) > o.m_nMaxHeaders) return 431;
    if (NamesContentCoding(oRequest)) return 415;
    // Without a length or chunks the body is empty by the rules of HTTP, and
    // what follows would be taken for the next request: refused instead.
    if (oRequest.method() == http::verb::post && !m_oParser->content_length() && !m_oParser->chunked()) return 411;
    if (oRequest.count(http::field::expect) != 0 && !ExpectsContinue(oRequest)) return 417;
    return 0;
}

void HttpConnection::Continue() {
    static const char CONTINUE[] = "HTTP/1.1 100 Continue\r\n\r\n";
    // A message without a body is complete at its head, so there is nothing to invite.
    if (!ExpectsContinue(m_oParser->get()) || m_oParser->is_done()) return ReadBody();
    net::async_write(m_oStream, net::buffer(CONTINUE, sizeof(CONTINUE) - 1),
                     [pSelf = shared_from_this()](beast::error_code ec, size_t) {
                         // Through Refuse and not Close, so that a deadline passing during this
                         // write still leads to 408.
                         if (ec) return pSelf->Refuse(ec);
                         pSelf->ReadBody();
                     });
}

void HttpConnection::ReadBody() {
    if (m_oParser->is_done()) return OnBody({});
    http::async_read(m_oStream, m_oBuffer, *m_oParser,
                     [pSelf = shared_from_this()](beast::error_code ec, size_t) { pSelf->OnBody(ec); });
}

void HttpConnection::OnBody(beast::error_code ec) {
    if (ec) return Refuse(ec);
    // The deadline covers reading only; the time the handler takes is not limited here.
    m_bInRequest = false;
    m_oDeadline.cancel();
    Dispatch();
}

void HttpConnection::Dispatch() {
    auto& oRequest = m_oParser->get();
    m_nBodyBytes = oRequest.body().View().size();
    bool bKeepAlive = oRequest.keep_alive();
    ParsedRequest oParsed(oRequest);
    HttpAnswer oAnswer;
    try {
        oAnswer = m_oShared.m_pfnHandler(oParsed);
    } catch (...) {
        // The request was read whole, so the connection can stay open even after a handler that
        // threw.
        oAnswer = StatusAnswer(500);
    }
    Answer(std::move(oAnswer), bKeepAlive);
}

void HttpConnection::Answer(HttpAnswer oAnswer, bool bKeepAlive) {
    // Decided before the header is written, so that the client is told of the close.
    bKeepAlive = bKeepAlive && !m_oShared.m_bStopping;
    m_oAnswer = {};
    m_oAnswer.version(11);
    m_oAnswer.result(static_cast<unsigned>(oAnswer.m_nStatus));
    if (!oAnswer.m_strContentType.empty()) m_oAnswer.set(http::field::content_type, oAnswer.m_strContentType);
    m_oAnswer.body() = std::move(oAnswer.m_strBody);
    // Depends on the version set above: HTTP/1.1 stays open by default, and closing is what needs
    // a Connection header.
    m_oAnswer.keep_alive(bKeepAlive);
    // Takes the length from the body, so it must follow the body's assignment.
    m_oAnswer.prepare_payload();
    Log(oAnswer.m_nStatus);
    m_oStream.expires_after(std::chrono::milliseconds(m_oShared.m_oOptions.m_nRequestTimeoutMs));
    // The write refers to m_oAnswer until it ends, which is why the answer is a member and not a
    // local.
    http::async_write(m_oStream, m_oAnswer, [pSelf = shared_from_this(), bKeepAlive](beast::error_code ec, size_t) {
        pSelf->OnWritten(ec, bKeepAlive);
    });
}

void HttpConnection::OnWritten(beast::error_code ec, bool bKeepAlive) {
    if (ec) return Close();
    m_oAnswer = {};
    // The flag is read again because a stop may have come during the write.
    if (!bKeepAlive || m_oShared.m_bStopping) return Linger();
    m_oParser.reset();
    WaitForRequest();
}

// A request that cannot be read on: the client's fault gets its status, a
// client that went away gets nothing.
void HttpConnection::Refuse(beast::error_code ec) {
    // Must come first: a cancelled read reports an abort that matches no case below and would
    // close without an answer.
    if (m_bLate) return Refuse(408);
    if (ec == http::error::header_limit || ec == http::error::buffer_overflow) return Refuse(431);
    if (ec == http::error::body_limit) return Refuse(413);
    if (ec == boost::system::errc::not_enough_memory) return Refuse(503);
    // The two excluded codes are HTTP errors as well, but they mean that the client stopped
    // sending, so they fall through to Close.
    if (ec != http::error::partial_message && ec != http::error::end_of_stream && IsParseError(ec))
        return Refuse(400);
    Close();
}

void HttpConnection::Refuse(int nStatus) {
    // Cleared so that a deadline already due cannot cancel the write of this answer. Keep-alive is
    // off because the unread rest could not be told from a next request.
    m_bInRequest = false;
    m_oDeadline.cancel();
    Answer(StatusAnswer(nStatus), false);
}

// Closing at once with unread bytes would reset the connection and could
// lose the answer on its way: the sending side is shut, and what still comes
// is read and dropped for a moment.
void HttpConnection::Linger() {
    beast::error_code ec;
    m_oStream.socket().shutdown(tcp::socket::shutdown_send, ec);
    m_oStream.expires_after(LINGER_TIME);
    m_oStream.async_read_some(net::buffer(m_arrDiscard), [pSelf = shared_from_this()](beast::error_code ec, size_t) {
        pSelf->OnLinger(ec);
    });
}

// Does not renew the expiry, so the time set in Linger bounds the whole draining, however steadily
// the client sends.
void HttpConnection::OnLinger(beast::error_code ec) {
    if (ec) return Close();
    m_oStream.async_read_some(net::buffer(m_arrDiscard), [pSelf = shared_from_this()](beast::error_code ec, size_t) {
        pSelf->OnLinger(ec);
    });
}

// May run twice, as closing makes a pending read fail and its handler closes again; errors are
// therefore ignored.
void HttpConnection::Close() {
    m_bIdle = false;
    m_bInRequest = false;
    m_oDeadline.cancel();
    beast::error_code ec;
    m_oStream.socket().shutdown(tcp::socket::shutdown_both, ec);
    m_oStream.close();
}

void HttpConnection::Log(int nStatus) {
    if (!m_oShared.m_pfnLog) return;
    HttpExchange o;
    // Before the head is complete, method and target stay empty. The views are valid only during
    // the callback. A refused request logs 0 bytes in, since ReadHead clears the count and only
    // Dispatch sets it.
    if (m_oParser && m_oParser->is_header_done()) {
        o.m_strMethod = View(m_oParser->get().method_string());
        o.m_strTarget = View(m_oParser->get().target());
    }
    o.m_nStatus = nStatus;
    o.m_nBytesIn = m_nBodyBytes;
    o.m_nBytesOut = m_oAnswer.body().size();
    m_oShared.m_pfnLog(o);
}

}  // namespace QXOAPISRV
