// A loopback server that speaks the protocol of the library's HTTP
// connection: POST "/api/v1.0/[OBJECT.]CLASS.METHOD" with a typed JSON body
// runs the method registered with this process's proxy-call framework and
// answers its out-parameters, or a "PxgError" member when it raises.
//
// A program serves methods of its own by registering them with
// QXPXG2_RegisterMethod and calling RunServer.
#pragma once

#include <cstdint>
#include <string>

namespace QXTOOL {

struct ServerOptions {
    std::string m_strBind = "127.0.0.1";
    uint16_t m_nPort = 8470;  // 0: any free port
    std::string m_strPortFile;  // when set, the port is written there once listening
    std::string m_strSession;   // when set, requests must carry it in "X-ZMC-Session"
    uint32_t m_nLimit = 0;      // the library's input limit for request bodies
    size_t m_nMaxBodyBytes = 64u * 1024 * 1024;
    bool m_bQuiet = false;      // no line per request on stderr
};

struct ApiAnswer {
    int m_nStatus = 200;
    std::string m_strBody;
    std::string m_strContentType = "application/json";
};

// One request to the API, without the HTTP around it. pSession is the value
// of the session header, null when the request has none.
ApiAnswer HandleApiRequest(const ServerOptions& oOptions, const std::string& strPath, const std::string* pSession,
                           const std::string& strBody);

// Serves until SIGINT or SIGTERM; answers the exit code. The library is
// started and stopped here.
int RunServer(const ServerOptions& oOptions);

}  // namespace QXTOOL
