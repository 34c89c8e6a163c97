#include "server.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include <unistd.h>

#include "cli.h"
#include "qxoapi/qxoapi.h"

namespace QXTOOL {

namespace {

// Shown in the log: the target's visible ASCII as it came, every other
// byte as %XX, so that no control character reaches the terminal that
// shows the log; nor a C1 control, which in UTF-8 is two bytes above 0x7F.
std::string Printable(std::string_view str) {
    static const char HEX[] = "0123456789ABCDEF";
    std::string strOut;
    strOut.reserve(str.size());
    for (char c : str) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u > 0x20 && u < 0x7F) {
            strOut += c;
            continue;
        }
        strOut += '%';
        strOut += HEX[u >> 4];
        strOut += HEX[u & 0x0F];
    }
    return strOut;
}

void LogExchange(const QXOAPI::ServerExchange& o) {
    std::string strRequest = o.m_strMethod.empty() ? "(unread request)" : o.m_strMethod + " " + Printable(o.m_strTarget);
    WriteStderr("qxoapi serve: " + strRequest + " -> " + std::to_string(o.m_nStatus) + " (" +
                std::to_string(o.m_nBytesIn) + " bytes in, " + std::to_string(o.m_nBytesOut) + " out)\n");
}

int g_arrSignalPipe[2] = {-1, -1};

extern "C" void OnStopSignal(int) {
    char c = 1;
    ssize_t nIgnored = write(g_arrSignalPipe[1], &c, 1);
    (void)nIgnored;
}

// The signal handler only writes a byte; the stop itself runs on this
// thread. A second signal ends the grace period; a zero byte ends the thread.
void WatchSignals(QXOAPI::Server& oServer) {
    for (;;) {
        char c = 0;
        ssize_t n = read(g_arrSignalPipe[0], &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || c == 0) return;
        oServer.Stop();
    }
}

class SignalWatch {
public:
    explicit SignalWatch(QXOAPI::Server& oServer) {
        if (pipe(g_arrSignalPipe) != 0) throw ToolError(EXIT_IO, "cannot set up the stop signal");
        m_oThread = std::thread(&WatchSignals, std::ref(oServer));
        struct sigaction oAction = {};
        oAction.sa_handler = &OnStopSignal;
        sigemptyset(&oAction.sa_mask);
        sigaction(SIGINT, &oAction, nullptr);
        sigaction(SIGTERM, &oAction, nullptr);
        std::signal(SIGPIPE, SIG_IGN);
    }
    ~SignalWatch() {
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        char c = 0;
        ssize_t nIgnored = write(g_arrSignalPipe[1], &c, 1);
        (void)nIgnored;
        m_oThread.join();
        close(g_arrSignalPipe[0]);
        close(g_arrSignalPipe[1]);
    }

private:
    std::thread m_oThread;
};

void Announce(const ServerOptions& oOptions, uint16_t nPort) {
    const std::string& strBind = oOptions.m_oSettings.m_strAddress;
    WriteStdout("qxoapi serve: listening on http://" + strBind + ":" + std::to_string(nPort) + "\n");
    if (strBind != "127.0.0.1" && strBind != "localhost" && strBind != "::1")
        WriteStderr("qxoapi serve: warning: " + strBind +
                    " is not a loopback address; whoever reaches it can call the methods\n");
    if (!oOptions.m_strPortFile.empty()) WriteFileAtomically(oOptions.m_strPortFile, std::to_string(nPort) + "\n");
}

}  // namespace

int RunServer(const ServerOptions& oOptions) {
    QXOAPI_Initialize();
    struct Deinit {
        ~Deinit() { QXOAPI_Deinitialize(); }
    } oDeinit;
    QXOAPI_SetContentStreamReaderLimit(oOptions.m_nLimit);

    std::unique_ptr<QXOAPI::Server> pServer;
    try {
        pServer.reset(new QXOAPI::Server(oOptions.m_oSettings,
                                         oOptions.m_bQuiet ? QXOAPI::ServerLog() : QXOAPI::ServerLog(&LogExchange)));
    } catch (QXERR::Error* pError) {
        QXSTD::CAutoPtr<QXERR::Error> pHeld;
        pHeld.Attach(pError);
        throw ToolError(EXIT_IO, Narrow(pError->GetMessage()));
    }
    bool bAllDone = true;
    {
        SignalWatch oWatch(*pServer);
        Announce(oOptions, pServer->GetPort());
        bAllDone = pServer->Serve();
    }
    if (!bAllDone) {
        // A method still runs on a thread of the engine: nothing may be torn
        // down under it, so the process ends here.
        WriteStderr("qxoapi serve: stopped; a call still running was cut off\n");
        std::fflush(nullptr);
        std::_Exit(EXIT_OK);
    }
    WriteStderr("qxoapi serve: stopped\n");
    return EXIT_OK;
}

}  // namespace QXTOOL
