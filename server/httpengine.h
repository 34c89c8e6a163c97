// The HTTP engine under the server: it listens on one address, reads each
// request under the limits of its settings, hands it whole to a handler and writes the
// handler's answer. It knows nothing of the API behind the handler; Boost.Beast
// stays inside its sources.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "qxoapi/server.h"

namespace QXOAPISRV {

// The settings of the public interface; the engine takes the address, the
// threads and the limits, and leaves the session to the dispatch.
using EngineOptions = QXOAPI::ServerSettings;

// One request whose head and body were read whole.
class HttpRequest {
public:
    virtual std::string_view Method() const = 0;
    virtual std::string_view Target() const = 0;
    // Every value of the header (its name compared without case), in order.
    virtual std::vector<std::string_view> HeaderValues(std::string_view strName) const = 0;
    // Held by the engine until the handler returns.
    virtual std::string_view Body() const = 0;

protected:
    ~HttpRequest() = default;
};

struct HttpAnswer {
    int m_nStatus = 200;
    std::string m_strContentType;
    std::string m_strBody;
};

// What the engine did with one request, refusals included; method and
// target are empty when the head was never read whole.
struct HttpExchange {
    std::string_view m_strMethod;
    std::string_view m_strTarget;
    int m_nStatus = 0;
    uint64_t m_nBytesIn = 0;
    uint64_t m_nBytesOut = 0;
};

// May run on several threads at once.
typedef std::function<HttpAnswer(HttpRequest&)> HttpHandler;
typedef std::function<void(const HttpExchange&)> HttpLog;

class EngineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class HttpEngineImpl;

class HttpEngine {
public:
    // pfnLog may be empty.
    HttpEngine(const EngineOptions& oOptions, HttpHandler pfnHandler, HttpLog pfnLog);
    ~HttpEngine();

    // Binds exclusively and listens; answers the port. Throws EngineError.
    uint16_t Listen();
    // Serves until Stop, then until the requests in flight are answered or
    // the grace period ends. False when a handler was still running at the
    // end: the process has to end without waiting for it.
    bool Run();
    // From any thread: stops accepting at once, closes idle connections and
    // starts the grace period. A second call ends the grace period.
    void Stop();

private:
    std::unique_ptr<HttpEngineImpl> m_pImpl;
};

}  // namespace QXOAPISRV
