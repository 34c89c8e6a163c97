// qxoapi serve.
#include "commands.h"
#include "samples.h"

#if defined(QXOAPI_HAVE_SERVE)
#include "server.h"
#endif

namespace QXTOOL {

// The defaults and ranges are typed into this text, not taken from the settings, so a change to
// one of them must be made here too. The blank line at the end parts it from SAMPLES_HELP, which
// RunServe appends in a build that can serve.
const char* const SERVE_HELP =
    "usage: qxoapi serve [--bind ADDRESS] [--port PORT] [--port-file FILE]\n"
    "                    [--session-file FILE] [--limit BYTES] [--threads N]\n"
    "                    [--grace SECONDS] [--request-timeout SECONDS]\n"
    "                    [--max-connections N] [--max-client-connections N]\n"
    "                    [--no-samples] [--quiet] [--trace LEVEL]\n"
    "\n"
    "Serves the protocol of the library's HTTP connection until SIGINT or SIGTERM:\n"
    "POST /api/v1.0/[OBJECT.]CLASS.METHOD with a typed JSON body runs the method\n"
    "registered with the proxy-call framework (the sample methods below, and those\n"
    "a program registers before it runs the server) and answers 200 with its\n"
    "out-parameters, or 200 with a \"PxgError\" member when the method raises;\n"
    "GET /api/v1.0/ answers {\"methods\":[\"CLASS.METHOD\",...]}, sorted.\n"
    "401: a session is required and the X-ZMC-Session header is missing or wrong;\n"
    "404: no such method; 400: a body the library's reader refuses, or a path\n"
    "with a control character; 405: not POST (not GET for the list); 408: a\n"
    "request not read whole within the request time-out; 411: a POST without\n"
    "Content-Length or chunks;\n"
    "413: a body over 64 MiB, whatever its framing; 414: a path over\n"
    "4096 bytes; 415: a content encoding (bodies are never inflated); 431: a head\n"
    "over 16 KiB or 100 headers; 503: too many connections. Calls run one at a\n"
    "time. A line per request goes to stderr. On SIGINT or SIGTERM the server\n"
    "stops accepting, lets the requests in flight finish within the grace period\n"
    "and exits; a second signal ends the grace period.\n"
    "\n"
    "  --bind ADDRESS       the address to listen on (default 127.0.0.1, loopback)\n"
    "  --port PORT          default 8470; 0 picks a free port; a port in use is\n"
    "                       never shared (exit 4)\n"
    "  --port-file FILE     write the port there once listening\n"
    "  --session-file FILE  require this session (the file's first line); without it\n"
    "                       QXOAPI_SESSION is used when set, else none is required\n"
    "  --limit BYTES        the library's input limit for request bodies\n"
    "  --threads N          threads serving connections (default: one per core)\n"
    "  --grace SECONDS      after a stop signal, for the requests in flight (default 5)\n"
    "  --request-timeout SECONDS\n"
    "                       head and body of one request, from its first byte\n"
    "                       (default 10)\n"
    "  --max-connections N  open connections in all (default 1024)\n"
    "  --max-client-connections N\n"
    "                       open connections per client address (default 128)\n"
    "  --no-samples         do not register the sample methods\n"
    "  --quiet              no line per request\n"
    "\n"
    "Only in the native (Linux) build.\n"
    "\n";

#if defined(QXOAPI_HAVE_SERVE)
namespace {

// Options of the server; false when the front argument is none of them.
bool EngineOption(Args& oArgs, QXOAPI::ServerSettings& o) {
    // Handles one option per call. Option answers true when the front argument is the one named,
    // and puts its value here.
    std::string strValue;
    if (oArgs.Option("--bind", strValue)) {
        if (strValue.empty()) Usage("--bind needs an address");
        o.m_strAddress = strValue;
    } else if (oArgs.Option("--port", strValue)) {
        o.m_nPort = ParsePort(strValue);
    } else if (oArgs.Option("--threads", strValue)) {
        o.m_nThreads = ParseNumber("--threads", strValue, 1, 1024);
    } else if (oArgs.Option("--grace", strValue)) {
        // Settings hold milliseconds, the command line seconds: 5 becomes 5000, and the upper
        // bound of 3600 becomes 3600000, which fits 32 bits. Zero is allowed here and means no
        // grace period, while the request time-out starts at 1.
        o.m_nGraceMs = ParseNumber("--grace", strValue, 0, 3600) * 1000;
    } else if (oArgs.Option("--request-timeout", strValue)) {
        o.m_nRequestTimeoutMs = ParseNumber("--request-timeout", strValue, 1, 3600) * 1000;
    } else if (oArgs.Option("--max-connections", strValue)) {
        o.m_nMaxConnections = ParseNumber("--max-connections", strValue, 1, 1000000);
    } else if (oArgs.Option("--max-client-connections", strValue)) {
        o.m_nMaxClientConnections = ParseNumber("--max-client-connections", strValue, 1, 1000000);
    } else {
        // The argument is still at the front, so RunServe can try its own options on it.
        return false;
    }
    return true;
}

}  // namespace
#endif

// Has two bodies, chosen when the tool is built. Without the server it can only print its help or
// refuse; with it, the options are gathered, the session is read, the methods are registered and
// the server runs.
int RunServe(Args& oArgs) {
#if !defined(QXOAPI_HAVE_SERVE)
    // Help is recognised only as the first argument here, since the other options are not parsed
    // in this build.
    if (!oArgs.Empty() && (oArgs.Peek() == "--help" || oArgs.Peek() == "-h")) {
        WriteStdout(SERVE_HELP);
        return EXIT_OK;
    }
#if defined(_WIN32)
    // Neither of these calls is followed by a return, so Usage has to leave by an exception.
    Usage("serve is only in the native (Linux) build of qxoapi");
#else
    Usage("serve is not in this build: it needs Boost.Beast (Debian: libboost-dev) when it is configured");
#endif
#else
    ServerOptions o;
    std::string strValue, strSessionFile;
    bool bSamples = true;
    // Each turn takes an argument or leaves the function, so the loop ends. Options may come in
    // any order, and a repeated one replaces its earlier value.
    while (!oArgs.Empty()) {
        if (EngineOption(oArgs, o.m_oSettings)) continue;
        if (oArgs.Flag("--help") || oArgs.Flag("-h")) {
            // Help ends the command on the spot, before a session is read or a method registered.
            WriteStdout(std::string(SERVE_HELP) + SAMPLES_HELP);
            return EXIT_OK;
        } else if (oArgs.Option("--port-file", strValue)) {
            o.m_strPortFile = strValue;
        } else if (oArgs.Option("--session-file", strValue)) {
            strSessionFile = strValue;
        } else if (oArgs.Option("--limit", strValue)) {
            o.m_nLimit = ParseByteCount("--limit", strValue);
        } else if (oArgs.Option("--trace", strValue)) {
            // Takes effect at once, unlike the options that wait in o until the server starts.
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
    // Read after the loop, when the last --session-file is known. An empty name means that the
    // option was not given.
    o.m_oSettings.m_strSession = ReadSession(strSessionFile);
    // Must come before RunServer, which does not return until the server has stopped; the first
    // request may already call or list these methods.
    if (bSamples) RegisterSampleMethods();
    // The server's result becomes the exit code of the tool.
    return RunServer(o);
#endif
}

}  // namespace QXTOOL
