/// @file
/// The platform's HTTP client: connections registered by base URL, requests
/// and their answers, and the proxy kind that names a connection.
#pragma once

#include <cstdint>

#include "qxstd/base.h"
#include "qxstd/streams.h"
#include "qxtr/transport.h"

/// Errors of module "QXTR". Every text names the connection; exchange
/// failures also name the request and what failed. Header values never
/// appear in a text.
enum {
    /// "HTTP connection %d is not registered"
    QXTR_ERR_NO_CONNECTION = 2201,  // "HTTP connection %d is not registered"
    /// "Base URL refused: %hs" (the reason, not the URL)
    QXTR_ERR_BAD_URL = 2202,        // "Base URL refused: %hs" (the reason, not the URL)
    /// could not reach the server
    QXTR_ERR_CONNECT = 2203,        // could not reach the server
    /// the connect or the total time-out passed
    QXTR_ERR_TIMEOUT = 2204,        // the connect or the total time-out passed
    /// reset, truncated or malformed answer
    QXTR_ERR_EXCHANGE = 2205,       // reset, truncated or malformed answer
    /// TLS handshake or certificate verification failed
    QXTR_ERR_TLS = 2206,            // TLS handshake or certificate verification failed
    /// the HTTP backend itself failed
    QXTR_ERR_BACKEND = 2207,
    /// the answer body passed the limit; the text names it
    QXTR_ERR_TOO_LARGE = 2208
};
/// Format of the exchange failures (2203 to 2208): method, path, connection
/// id, base URL, what failed.
#define QXTR_EXCHANGE_FAILED_FORMAT L"HTTP %hs %hs on connection %d (%hs) failed: %hs"

/// The platform's HTTP client.
namespace TRHTTP {

/// A request not yet sent, made by HttpClient::CreateRequest. Used by one
/// thread at a time. The texts it answers are valid while it lives and its
/// headers are not changed.
class HttpRequest : public QXSTD::QXBase {
public:
    /// Sets (or replaces) a header. Names must be HTTP tokens; values must be
    /// visible ASCII and spaces: CR, LF, NUL, any other control character and
    /// any byte above 0x7F are refused with the platform's argument error
    /// ("szName", "szValue"), as are the headers that frame the message
    /// (Host, Content-Length, Transfer-Encoding, Connection), which the client
    /// sets itself.
    /// @param szName header name. @param szValue header value (copied).
    virtual void SetHeader(const char* szName, const char* szValue) = 0;
    /// A stream (one reference) whose bytes are appended to the body.
    /// @param ppStream receives the stream, owned by the caller.
    virtual void GetWriteStream(QXSTDSTM::SeqWriteStream** ppStream) = 0;
    /// The largest answer body this request takes, in bytes; the smaller of
    /// it and the connection's limit holds.
    /// @param nBytes the limit; 0 (the start) leaves the connection's.
    virtual void SetAnswerLimit(uint64_t nBytes) = 0;

    /// @return the connection the request goes to.
    virtual int32_t GetConnId() = 0;
    /// @return the HTTP method, e.g. "POST".
    virtual const char* GetMethod() = 0;
    /// @return the path below the base URL's prefix.
    virtual const char* GetPath() = 0;
    /// The value set for the name (compared without case), null when none.
    /// @param szName header name.
    /// @return the value, or null.
    virtual const char* GetHeader(const char* szName) = 0;

protected:
    ~HttpRequest() = default;
};

/// A whole answer, as HttpClient::Send hands it out.
class HttpResponse : public QXSTD::QXBase {
public:
    /// @return the HTTP status, e.g. 200.
    virtual int32_t GetStatus() = 0;
    /// A stream (one reference) over the whole answer body, from its start.
    /// It keeps the body alive after the answer is released.
    /// @param ppStream receives the stream, owned by the caller.
    virtual void GetReadStream(QXSTDSTM::SeqReadStream** ppStream) = 0;

protected:
    ~HttpResponse() = default;
};

/// The head of a message as it went over the wire: its first line and its
/// header lines, in order, names and values as sent or received (a value
/// without its surrounding blanks). Handed to an ExchangeHook; valid during
/// that call only.
class HttpHead {
public:
    /// @return the request line ("POST /api/v1.0/A.b HTTP/1.1") or the
    ///         status line with its reason phrase ("HTTP/1.1 200 OK"), without
    ///         its line end.
    virtual const char* GetStartLine() = 0;
    /// @return the reason phrase of a status line ("OK", "" when the server
    ///         sent none); "" for a request.
    virtual const char* GetReason() = 0;
    /// @return the number of header lines.
    virtual uint32_t GetHeaderCount() = 0;
    /// A header's name. An index past the last raises the argument error
    /// ("nIndex").
    /// @param nIndex the header's place, below GetHeaderCount.
    /// @return its name, as it went over the wire.
    virtual const char* GetHeaderName(uint32_t nIndex) = 0;
    /// A header's value, as GetHeaderName.
    /// @param nIndex the header's place, below GetHeaderCount.
    /// @return its value.
    virtual const char* GetHeaderValue(uint32_t nIndex) = 0;

protected:
    ~HttpHead() = default;
};

/// Sees the heads of every exchange on a connection that holds it (see
/// TRHTTP_SetExchangeHook): what a request looked like on the wire, the
/// headers the client and the system's HTTP stack add (Host, Content-Length
/// ...) included, and the head of the answer. Called by
/// HttpClient::Send on the thread that sends, once the exchange has ended and
/// before Send returns or raises: first the request's head if the request
/// went out, then the answer's if one arrived (also when the body then
/// failed, too large or cut). Interim answers (1xx) are not shown. A request
/// sent again on a new connection, because a kept one had been closed, shows
/// its last sending. What a hook raises leaves Send in place of the answer.
/// Header values are shown as they are: a hook that prints them must hide
/// the secret ones itself. An answer head longer than 64 KiB fails the
/// exchange (QXTR_ERR_EXCHANGE) with or without a hook, so a hook is never
/// handed more than that.
class ExchangeHook : public QXSTD::QXBase {
public:
    /// The request as it went out.
    /// @param pRequest the request sent. @param pHead its head.
    virtual void OnRequestHead(HttpRequest* pRequest, HttpHead* pHead) = 0;
    /// The final answer's head as it came in.
    /// @param pRequest the request answered. @param pHead the answer's head.
    virtual void OnAnswerHead(HttpRequest* pRequest, HttpHead* pHead) = 0;

protected:
    ~ExchangeHook() = default;
};

/// Per connection. Time-outs in milliseconds; 0 keeps the default. The total
/// time-out bounds the whole exchange, connect included.
struct HttpConnectionSettings {
    /// Longest wait for the connection to the server.
    uint32_t m_nConnectTimeoutMs = 10000;
    /// Longest wait for a whole exchange, from sending to the answer's end.
    uint32_t m_nTotalTimeoutMs = 120000;
    /// The largest answer body taken, counted while it arrives: a larger one
    /// fails with QXTR_ERR_TOO_LARGE before it is held. 0: no limit.
    uint64_t m_nMaxAnswerBytes = 64 * 1024 * 1024;
    /// Turning this off accepts any certificate: for test servers only.
    bool m_bVerifyTls = true;
};

/// The process's HTTP client (TRHTTP_GetHttpClient). Safe for use by several
/// threads at once: each request in flight takes a connection handle of its
/// own.
class HttpClient : public QXSTD::QXBase {
public:
    /// Registers a server by its base URL ("http://host[:port][/prefix]" or
    /// "https://…"; no user name, query or fragment) and answers the new
    /// connection id. A URL that does not fit raises QXTR_ERR_BAD_URL.
    /// @param szBaseUrl the base URL.
    /// @param oSettings the connection's settings (copied).
    /// @return the connection id, for requests and proxies.
    virtual int32_t AddConnection(const char* szBaseUrl, const HttpConnectionSettings& oSettings) = 0;
    /// Forgets the connection; requests made on it fail when sent.
    /// @param nConnId the connection id.
    virtual void RemoveConnection(int32_t nConnId) = 0;
    /// A new request (one reference) to the path (below the base URL's
    /// prefix) of the connection's server; nothing is sent yet. An unknown
    /// connection id (-1 included) raises QXTR_ERR_NO_CONNECTION; a method
    /// that is not an HTTP token or a path that is not "/" followed by
    /// visible ASCII raises the argument error.
    /// @param nConnId the connection id. @param szMethod the HTTP method.
    /// @param szPath the path.
    /// @param ppRequest receives the request, owned by the caller.
    virtual void CreateRequest(int32_t nConnId, const char* szMethod, const char* szPath,
                               HttpRequest** ppRequest) = 0;
    /// Sends the request and waits for the whole answer, at most the
    /// connection's time-outs. A failed exchange raises an error (codes 2203
    /// to 2208); a partial answer is never handed out.
    /// @param pRequest the request; it may be sent again.
    /// @param ppResponse receives the answer with one reference, owned by the
    ///        caller.
    virtual void Send(QXSTD::CAutoPtr<HttpRequest> pRequest, HttpResponse** ppResponse) = 0;

protected:
    ~HttpClient() = default;
};

/// Called with each request made for a proxy that holds it, before the body
/// is written; it may add headers. Called on the thread that makes the call.
class RequestHook : public QXSTD::QXBase {
public:
    /// Sees a request before its body is written.
    /// @param pRequest the request; the hook may keep the reference.
    virtual void OnRequest(QXSTD::CAutoPtr<HttpRequest> pRequest) = 0;

protected:
    ~RequestHook() = default;
};

/// A proxy for a server reached through one of the client's connections.
/// Give it to QXOAPIPXG_WrapConnection; it must outlive the wrapper.
class QXTR_API HttpTransportProxy : public QXTRAP::TransportProxy {
public:
    /// No connection (-1), no hook.
    HttpTransportProxy();
    /// A proxy for a connection.
    /// @param nConnId the id HttpClient::AddConnection answered.
    explicit HttpTransportProxy(int32_t nConnId);
    /// Copies a proxy; the copy shares the hook.
    HttpTransportProxy(const HttpTransportProxy&) = default;
    /// Copies a proxy; the copy shares the hook. @return this proxy.
    HttpTransportProxy& operator=(const HttpTransportProxy&) = default;
    /// Destroys the proxy, releasing its hook.
    ~HttpTransportProxy() override;

    /// the connection id; -1: none
    int32_t m_nConnId;  // -1: none
    /// called for each request; null when none
    QXSTD::CAutoPtr<RequestHook> m_pRequestHook;  // null when none
};

}  // namespace TRHTTP

/// The process's HTTP client (the same one each time), with one reference.
/// Thread-safe.
/// @param ppClient receives the client, its reference owned by the caller.
QXTR_API void TRHTTP_GetHttpClient(TRHTTP::HttpClient** ppClient);

/// Gives a connection of the process's HTTP client a hook that sees the
/// heads of its exchanges, or takes it away (null). Requests sent from then
/// on see the change; one being sent keeps what it had. Thread-safe.
/// @param nConnId the id HttpClient::AddConnection answered; an unknown one
///        raises QXTR_ERR_NO_CONNECTION.
/// @param pHook the hook, of which the connection keeps a reference; null
///        for none.
QXTR_API void TRHTTP_SetExchangeHook(int32_t nConnId, TRHTTP::ExchangeHook* pHook);
