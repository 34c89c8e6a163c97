// The platform's HTTP client: connections registered by base URL, requests
// and their answers, and the proxy kind that names a connection.
#pragma once

#include <cstdint>

#include "qxstd/base.h"
#include "qxstd/streams.h"
#include "qxtr/transport.h"

// Errors of module "QXTR". Every text names the connection; exchange
// failures also name the request and what failed. Header values never
// appear in a text.
enum {
    QXTR_ERR_NO_CONNECTION = 2201,  // "HTTP connection %d is not registered"
    QXTR_ERR_BAD_URL = 2202,        // "Base URL refused: %hs" (the reason, not the URL)
    QXTR_ERR_CONNECT = 2203,        // could not reach the server
    QXTR_ERR_TIMEOUT = 2204,        // the connect or the total time-out passed
    QXTR_ERR_EXCHANGE = 2205,       // reset, truncated or malformed answer
    QXTR_ERR_TLS = 2206,            // TLS handshake or certificate verification failed
    QXTR_ERR_BACKEND = 2207,        // the HTTP backend itself failed
    QXTR_ERR_TOO_LARGE = 2208       // the answer body passed the limit; the text names it
};
// Format of the exchange failures (2203 to 2208): method, path, connection
// id, base URL, what failed.
#define QXTR_EXCHANGE_FAILED_FORMAT L"HTTP %hs %hs on connection %d (%hs) failed: %hs"

namespace TRHTTP {

class HttpRequest : public QXSTD::QXBase {
public:
    // Sets (or replaces) a header. Names must be HTTP tokens; values must be
    // visible ASCII and spaces: CR, LF, NUL, any other control character and
    // any byte above 0x7F are refused with the platform's argument error
    // ("szName", "szValue"), as are the headers that frame the message
    // (Host, Content-Length, Transfer-Encoding, Connection), which the client
    // sets itself.
    virtual void SetHeader(const char* szName, const char* szValue) = 0;
    // A stream (one reference) whose bytes are appended to the body.
    virtual void GetWriteStream(QXSTDSTM::SeqWriteStream** ppStream) = 0;
    // The largest answer body this request takes, in bytes; the smaller of
    // it and the connection's limit holds. 0 (the start): the connection's.
    virtual void SetAnswerLimit(uint64_t nBytes) = 0;

    virtual int32_t GetConnId() = 0;
    virtual const char* GetMethod() = 0;
    virtual const char* GetPath() = 0;
    // The value set for the name (compared without case), null when none.
    virtual const char* GetHeader(const char* szName) = 0;

protected:
    ~HttpRequest() = default;
};

class HttpResponse : public QXSTD::QXBase {
public:
    virtual int32_t GetStatus() = 0;
    // A stream (one reference) over the whole answer body, from its start.
    virtual void GetReadStream(QXSTDSTM::SeqReadStream** ppStream) = 0;

protected:
    ~HttpResponse() = default;
};

// Per connection. Time-outs in milliseconds; 0 keeps the default. The total
// time-out bounds the whole exchange, connect included.
struct HttpConnectionSettings {
    uint32_t m_nConnectTimeoutMs = 10000;
    uint32_t m_nTotalTimeoutMs = 120000;
    // The largest answer body taken, counted while it arrives: a larger one
    // fails with QXTR_ERR_TOO_LARGE before it is held. 0: no limit.
    uint64_t m_nMaxAnswerBytes = 64 * 1024 * 1024;
    // Turning this off accepts any certificate: for test servers only.
    bool m_bVerifyTls = true;
};

class HttpClient : public QXSTD::QXBase {
public:
    // Registers a server by its base URL ("http://host[:port][/prefix]" or
    // "https://…"; no user name, query or fragment) and answers the new
    // connection id. A URL that does not fit raises QXTR_ERR_BAD_URL.
    virtual int32_t AddConnection(const char* szBaseUrl, const HttpConnectionSettings& oSettings) = 0;
    // Forgets the connection; requests made on it fail when sent.
    virtual void RemoveConnection(int32_t nConnId) = 0;
    // A new request (one reference) to the path (below the base URL's
    // prefix) of the connection's server; nothing is sent yet. An unknown
    // connection id (-1 included) raises QXTR_ERR_NO_CONNECTION; a method
    // that is not an HTTP token or a path that is not "/" followed by
    // visible ASCII raises the argument error.
    virtual void CreateRequest(int32_t nConnId, const char* szMethod, const char* szPath,
                               HttpRequest** ppRequest) = 0;
    // Sends the request and waits for the whole answer, at most the
    // connection's time-outs. A failed exchange raises an error (codes 2203
    // to 2208); a partial answer is never handed out.
    virtual void Send(QXSTD::CAutoPtr<HttpRequest> pRequest, HttpResponse** ppResponse) = 0;

protected:
    ~HttpClient() = default;
};

// Called with each request made for a proxy that holds it, before the body
// is written; it may add headers.
class RequestHook : public QXSTD::QXBase {
public:
    virtual void OnRequest(QXSTD::CAutoPtr<HttpRequest> pRequest) = 0;

protected:
    ~RequestHook() = default;
};

// A proxy for a server reached through one of the client's connections.
class QXTR_API HttpTransportProxy : public QXTRAP::TransportProxy {
public:
    HttpTransportProxy();
    explicit HttpTransportProxy(int32_t nConnId);
    HttpTransportProxy(const HttpTransportProxy&) = default;
    HttpTransportProxy& operator=(const HttpTransportProxy&) = default;
    ~HttpTransportProxy() override;

    int32_t m_nConnId;  // -1: none
    QXSTD::CAutoPtr<RequestHook> m_pRequestHook;  // null when none
};

}  // namespace TRHTTP

// The process's HTTP client (the same one each time), with one reference.
QXTR_API void TRHTTP_GetHttpClient(TRHTTP::HttpClient** ppClient);
