// qxoapi serve over the library's server: the server's settings from the
// command line, a line per request, the port file, and a stop on SIGINT or
// SIGTERM.
#pragma once

#include <cstdint>
#include <string>

#include "qxoapi/server.h"

namespace QXTOOL {

struct ServerOptions {
    QXOAPI::ServerSettings m_oSettings;  // address, port, session and the limits of every request
    std::string m_strPortFile;           // when set, the port is written there once listening
    uint32_t m_nLimit = 0;               // the library's input limit for request bodies
    bool m_bQuiet = false;               // no line per request on stderr
};

// Serves until SIGINT or SIGTERM; answers the exit code. The library is
// started and stopped here.
int RunServer(const ServerOptions& oOptions);

}  // namespace QXTOOL
