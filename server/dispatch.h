// The method dispatch behind the server: one HTTP request (method, target,
// session header, body) in, one answer out. It checks the session, routes
// "/api/v1.0/[OBJECT.]CLASS.METHOD" to the method registered with this
// process's proxy-call framework, reads and writes the typed JSON bodies and
// turns a raised error into a "PxgError" answer. It knows nothing of the HTTP
// engine that carries the requests.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace QXOAPISRV {

struct ApiAnswer {
    int m_nStatus = 200;
    std::string m_strBody;
    std::string m_strContentType = "application/json";
};

struct ApiRequest {
    std::string_view m_strMethod;
    std::string_view m_strTarget;  // as sent: path and query, still percent-encoded
    // Every value of the session header, in the order sent.
    std::vector<std::string_view> m_vecSessions;
    std::string_view m_strBody;  // held by the caller until Handle returns
};

class ApiDispatch {
public:
    // strSession: the session every request must carry; empty for none.
    explicit ApiDispatch(std::string strSession);

    // Never throws. Calls run one at a time: the methods registered by a
    // program need not expect more.
    ApiAnswer Handle(const ApiRequest& oRequest);

private:
    bool SessionAccepted(const std::vector<std::string_view>& vecSessions) const;

    std::string m_strSession;
    std::mutex m_mtxCalls;
};

// The answer of a request refused before dispatch: a short text for people.
ApiAnswer TextAnswer(int nStatus, const std::string& strText);

}  // namespace QXOAPISRV
