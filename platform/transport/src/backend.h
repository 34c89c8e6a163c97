// The one interface between the HTTP client and the wire. Plain HTTP goes
// over the system's sockets with this library's own code (backend_plain.cpp),
// so that both targets send the same bytes and judge answers alike; HTTPS
// goes through the system's HTTP stack, libcurl on Linux (backend_curl.cpp)
// and WinHTTP on Windows (backend_winhttp.cpp), of which CMake compiles one.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "answerbody.h"

namespace QXTRIMPL {

typedef std::vector<std::pair<std::string, std::string>> HeaderList;

// A server as its base URL names it.
struct Target {
    bool m_bHttps = false;
    std::string m_strHost;  // name or IPv4 address; IPv6 without brackets
    uint16_t m_nPort = 0;
    std::string m_strBasePath;  // "" or "/prefix", never ending in "/"
    uint32_t m_nConnectTimeoutMs = 0;
    uint32_t m_nTotalTimeoutMs = 0;
    bool m_bVerifyTls = true;
};

// The most header bytes of one answer head that any backend takes.
const size_t MAX_ANSWER_HEAD = 64 * 1024;

// A message head as it went over the wire; an empty start line: none.
struct WireHead {
    std::string m_strStartLine;
    HeaderList m_vecHeaders;
};

struct ExchangeIn {
    int32_t m_nConnId = -1;
    const Target* m_pTarget = nullptr;
    std::string m_strMethod;
    std::string m_strPath;  // base path and request path, visible ASCII only
    const HeaderList* m_pHeaders = nullptr;  // already checked
    const std::string* m_pBody = nullptr;
    uint64_t m_nMaxAnswer = 0;  // the largest answer body taken; 0: no limit
    bool m_bRecordHeads = false;  // fill ExchangeOut's heads
};

enum class Failure { None, Connect, Timeout, Exchange, Tls, Backend, TooLarge };

struct ExchangeOut {
    Failure m_eFailure = Failure::None;
    std::string m_strReason;  // what failed, for the error text; never a header value
    int32_t m_nStatus = 0;
    AnswerBody m_oBody;  // the whole body; cleared on failure
    // When asked for: the request's head as it went out, and the final
    // answer's head, kept also when the exchange failed after it.
    WireHead m_oRequestHead;
    WireHead m_oAnswerHead;
};

class Backend {
public:
    virtual ~Backend() = default;
    // Sends one request and waits for the whole answer within the target's
    // time-outs, the body no larger than the request's limit. Never throws;
    // a failure is reported in oOut.
    virtual void Perform(const ExchangeIn& oIn, ExchangeOut& oOut) = 0;
    // Drops what is kept for the connection (handles, open sockets).
    virtual void Forget(int32_t nConnId) = 0;
};

// The reason given when a time-out ended the exchange.
inline std::string TimeoutReason(const Target& oTarget, bool bTotal) {
    return bTotal ? "time-out (total time-out of " + std::to_string(oTarget.m_nTotalTimeoutMs) + " ms)"
                  : "time-out (connect time-out of " + std::to_string(oTarget.m_nConnectTimeoutMs) + " ms)";
}

// Null when the backend cannot be set up; strReason tells why.
std::unique_ptr<Backend> CreatePlainBackend(std::string& strReason);
std::unique_ptr<Backend> CreateTlsBackend(std::string& strReason);

// Runs the backend's exchange and turns whatever C++ exception escapes it
// into a failure, the body cleared.
template <class F>
void Guarded(ExchangeOut& oOut, F fnExchange) {
    try {
        fnExchange();
    } catch (const std::bad_alloc&) {
        oOut.m_eFailure = Failure::Backend;
        oOut.m_strReason = "out of memory";
    } catch (const std::exception& e) {
        oOut.m_eFailure = Failure::Backend;
        oOut.m_strReason = std::string("internal failure (") + e.what() + ")";
    }
    if (oOut.m_eFailure != Failure::None) oOut.m_oBody.Clear();
}

}  // namespace QXTRIMPL
