// qxoapi serve.
#include "commands.h"
#include "samples.h"

#if defined(QXOAPI_HAVE_SERVE)
#include "server.h"
#endif

namespace QXTOOL {

const char* const SERVE_HELP =
    "usage: qxoapi serve [--bind ADDRESS] [--port PORT] [--port-file FILE]\n"
    "                    [--session-file FILE] [--limit BYTES] [--no-samples] [--quiet]\n"
    "                    [--trace LEVEL]\n"
    "\n"
    "Serves the protocol of the library's HTTP connection until SIGINT or SIGTERM:\n"
    "POST /api/v1.0/[OBJECT.]CLASS.METHOD with a typed JSON body runs the method\n"
    "registered with the proxy-call framework (the sample methods below, and those\n"
    "a program registers before it runs the server) and answers 200 with its\n"
    "out-parameters, or 200 with a \"PxgError\" member when the method raises.\n"
    "401: a session is required and the X-ZMC-Session header is missing or wrong;\n"
    "404: no such method; 400: a body the library's reader refuses; 413: a body\n"
    "over 64 MiB. Calls run one at a time. A line per request goes to stderr.\n"
    "\n"
    "  --bind ADDRESS       the address to listen on (default 127.0.0.1, loopback)\n"
    "  --port PORT          default 8470; 0 picks a free port\n"
    "  --port-file FILE     write the port there once listening\n"
    "  --session-file FILE  require this session (the file's first line); without it\n"
    "                       QXOAPI_SESSION is used when set, else none is required\n"
    "  --limit BYTES        the library's input limit for request bodies\n"
    "  --no-samples         do not register the sample methods\n"
    "  --quiet              no line per request\n"
    "\n"
    "Only in the native (Linux) build.\n"
    "\n";

int RunServe(Args& oArgs) {
#if !defined(QXOAPI_HAVE_SERVE)
    if (!oArgs.Empty() && (oArgs.Peek() == "--help" || oArgs.Peek() == "-h")) {
        WriteStdout(SERVE_HELP);
        return EXIT_OK;
    }
#if defined(_WIN32)
    Usage("serve is only in the native (Linux) build of qxoapi");
#else
    Usage("serve is not in this build: it needs cpp-httplib (Debian: libcpp-httplib-dev) when it is configured");
#endif
#else
    ServerOptions o;
    std::string strValue, strSessionFile;
    bool bSamples = true;
    while (!oArgs.Empty()) {
        if (oArgs.Flag("--help") || oArgs.Flag("-h")) {
            WriteStdout(std::string(SERVE_HELP) + SAMPLES_HELP);
            return EXIT_OK;
        } else if (oArgs.Option("--bind", strValue)) {
            if (strValue.empty()) Usage("--bind needs an address");
            o.m_strBind = strValue;
        } else if (oArgs.Option("--port", strValue)) {
            o.m_nPort = ParsePort(strValue);
        } else if (oArgs.Option("--port-file", strValue)) {
            o.m_strPortFile = strValue;
        } else if (oArgs.Option("--session-file", strValue)) {
            strSessionFile = strValue;
        } else if (oArgs.Option("--limit", strValue)) {
            o.m_nLimit = ParseByteCount("--limit", strValue);
        } else if (oArgs.Option("--trace", strValue)) {
            SetTraceLevels(strValue);
        } else if (oArgs.Flag("--no-samples")) {
            bSamples = false;
        } else if (oArgs.Flag("--quiet")) {
            o.m_bQuiet = true;
        } else if (oArgs.Peek().rfind("--session", 0) == 0) {
            Usage("the session is read from --session-file FILE or QXOAPI_SESSION, never from the command line");
        } else {
            Usage("unknown argument " + oArgs.Peek());
        }
    }
    o.m_strSession = ReadSession(strSessionFile);
    if (bSamples) RegisterSampleMethods();
    return RunServer(o);
#endif
}

}  // namespace QXTOOL
