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

#include "dispatch.h"
#include "httpengine.h"

namespace QXTOOL {

struct ServerOptions {
    EngineOptions m_oEngine;    // address, port and the limits of every request
    std::string m_strPortFile;  // when set, the port is written there once listening
    std::string m_strSession;   // when set, requests must carry it in "X-ZMC-Session"
    uint32_t m_nLimit = 0;      // the library's input limit for request bodies
    bool m_bQuiet = false;      // no line per request on stderr
};

// The engine's handler over the dispatch: what the engine read becomes one
// call, the dispatch's answer what the engine writes.
HttpHandler DispatchHandler(ApiDispatch& oDispatch);

// Serves until SIGINT or SIGTERM; answers the exit code. The library is
// started and stopped here.
int RunServer(const ServerOptions& oOptions);

}  // namespace QXTOOL
