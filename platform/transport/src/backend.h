// The one interface between the HTTP client and the system's HTTP stack:
// libcurl on Linux (backend_curl.cpp), WinHTTP on Windows
// (backend_winhttp.cpp). CMake compiles exactly one of them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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

struct ExchangeIn {
    int32_t m_nConnId = -1;
    const Target* m_pTarget = nullptr;
    std::string m_strMethod;
    std::string m_strPath;  // base path and request path, visible ASCII only
    const HeaderList* m_pHeaders = nullptr;  // already checked
    const std::string* m_pBody = nullptr;
};

enum class Failure { None, Connect, Timeout, Exchange, Tls, Backend };

struct ExchangeOut {
    Failure m_eFailure = Failure::None;
    std::string m_strReason;  // what failed, for the error text; never a header value
    int32_t m_nStatus = 0;
    std::string m_strBody;  // the whole body; cleared on failure
};

class Backend {
public:
    virtual ~Backend() = default;
    // Sends one request and waits for the whole answer within the target's
    // time-outs. Never throws; a failure is reported in oOut.
    virtual void Perform(const ExchangeIn& oIn, ExchangeOut& oOut) = 0;
    // Drops what is kept for the connection (handles, open sockets).
    virtual void Forget(int32_t nConnId) = 0;
};

// Null when the system's HTTP stack cannot be set up; szReason tells why.
std::unique_ptr<Backend> CreateBackend(std::string& strReason);

}  // namespace QXTRIMPL
