// The server under load: `qxoapi serve` in its own process, called through
// the library's own HTTP client from 10, 100 and 500 keep-alive connections
// (a thread each), alone and beside 100 clients that drip request heads a
// byte at a time. Prints calls/s, p50, p99 and the slowest call per run.
//
// Usage: qxoapi_load_bench [SECONDS per run (default 5)] [qxoapi program]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "qxoapi/pxgoapi.h"
#include "qxoapi/qxoapi.h"
#include "qxstd/qxstd.h"
#include "qxtr/oapiproxy.h"
#include "qxtr/qxtr.h"

// Starts the server as a child process, learns its port from a file and prints one table row per
// run. In a run, caller threads time their calls into storage of their own while an optional
// thread drips bytes; a shared flag stops the callers, and their samples are merged and sorted
// only after the joins. The server object lives in a scope inside main, so the child is ended
// before the library is deinitialised.
extern char** environ;

namespace {

typedef std::chrono::steady_clock Clock;

const int DRIPPERS = 100;

// The server, with connection caps above what one address opens here: every
// client of this program comes from 127.0.0.1.
class ServerProcess {
public:
    explicit ServerProcess(const std::string& strTool) {
        // The process id in the name keeps two runs at the same time from reading each other's
        // port.
        m_strPortFile = "/tmp/qxoapi-load-" + std::to_string(getpid()) + ".port";
        std::vector<std::string> vecArgs = {strTool, "serve", "--quiet", "--port", "0", "--port-file", m_strPortFile,
                                            "--max-connections", "4000", "--max-client-connections", "4000"};
        std::vector<char*> vecArgv;
        // These pointers lead into the strings of vecArgs, which must therefore stay unchanged
        // until the spawn; the list has to end with a null pointer.
        for (std::string& str : vecArgs) vecArgv.push_back(&str[0]);
        vecArgv.push_back(nullptr);
        posix_spawn_file_actions_t oActions;
        posix_spawn_file_actions_init(&oActions);
        // Sends the server's standard output to /dev/null, so that it can't mix with the table.
        posix_spawn_file_actions_addopen(&oActions, 1, "/dev/null", O_WRONLY, 0);
        // With -1 the wait below is skipped and the destructor sends no signal; kill with a pid of
        // -1 would reach every process it may signal.
        if (posix_spawn(&m_nPid, strTool.c_str(), &oActions, nullptr, vecArgv.data(), environ) != 0) m_nPid = -1;
        posix_spawn_file_actions_destroy(&oActions);
        // Waits up to 200 * 25 ms = 5 s. A file that is missing or still empty leaves the port at
        // 0, so the loop tries again; a port still 0 at the end tells main that the start failed.
        for (int i = 0; i < 200 && m_nPid > 0 && m_nPort == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            std::ifstream(m_strPortFile) >> m_nPort;
        }
    }
    ~ServerProcess() {
        if (m_nPid > 0) {
            kill(m_nPid, SIGTERM);
            // Reaps the child, so that it has really ended before the next step.
            waitpid(m_nPid, nullptr, 0);
        }
        unlink(m_strPortFile.c_str());
    }
    int Port() const { return m_nPort; }

private:
    std::string m_strPortFile;
    pid_t m_nPid = -1;
    int m_nPort = 0;
};

// Returns a connected loopback socket that the caller must close, or -1.
int Connect(int nPort) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in oAddress = {};
    oAddress.sin_family = AF_INET;
    oAddress.sin_port = htons(static_cast<uint16_t>(nPort));
    oAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&oAddress), sizeof(oAddress)) != 0) {
        close(fd);
        fd = -1;
    }
    return fd;
}

// Clients that send a request head one byte per 100 ms and never end it; one
// that the server cuts off comes back at once.
class Drippers {
public:
    Drippers(int nPort, int nCount) : m_nPort(nPort), m_vecSockets(nCount, -1) {
        // Started in the constructor's body, when all members the thread uses exist; with no
        // clients there is no thread.
        if (nCount > 0) m_oThread = std::thread([this] { Drip(); });
    }
    // Only the drip thread touches the sockets while it runs, so they are closed after the join.
    ~Drippers() {
        m_bStop = true;
        if (m_oThread.joinable()) m_oThread.join();
        for (int fd : m_vecSockets)
            if (fd >= 0) close(fd);
    }

private:
    // HEAD holds no blank line, not even where its end meets its start again, so the head stays
    // unfinished however often it is repeated. The index wraps before the terminating zero.
    void Drip() {
        static const char HEAD[] = "POST /api/v1.0/Sample.Sum HTTP/1.1\r\nHost: x\r\nX-Padding: aaaaaaaaaaaaaaaa";
        for (size_t nByte = 0; !m_bStop; ++nByte) {
            for (int& fd : m_vecSockets) {
                // fd is a reference, so the new socket lands in the vector; a failed connect
                // leaves -1 and is tried again in the next round.
                if (fd < 0) fd = Connect(m_nPort);
                if (fd >= 0 && send(fd, &HEAD[nByte % (sizeof(HEAD) - 1)], 1, MSG_NOSIGNAL) != 1) {
                    close(fd);
                    fd = -1;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    int m_nPort;
    std::vector<int> m_vecSockets;
    std::atomic<bool> m_bStop{false};
    std::thread m_oThread;
};

// The results of one thread, written without a lock because nobody else reads them until that
// thread is joined.
struct Caller {
    std::vector<float> m_vecMicros;
    uint64_t m_nFailures = 0;
};

// One round trip of Sample.Sum with 40 and 2. Anything but 42 counts as a failure, as does a
// thrown error, which is released here.
bool Call(QXPXG2::ConnectionWrapper* pWrapper) {
    try {
        QXSTD::CAutoPtr<QXPXG2::MethodCall> pCall;
        pWrapper->CreateCall(L"", L"Sample", L"Sum", &pCall);
        {
            QXSTD::CAutoPtr<QXPXG2::VarWriteSet> pIn;
            pCall->GetInParameters(&pIn);
            pIn->WriteVar(L"a", static_cast<QXSTD::int64>(40), false);
            pIn->WriteVar(L"b", static_cast<QXSTD::int64>(2), false);
        }
        QXSTD::CAutoPtr<QXPXG2::VarReadSet> pOut;
        pCall->GetOutParameters(&pOut);
        QXSTD::int64 nSum = 0;
        pOut->ReadVar(L"sum", &nSum, false);
        return nSum == 42;
    } catch (QXERR::Error* pError) {
        pError->Release();
        return false;
    }
}

// One keep-alive connection of the library's client, calling until told.
void CallUntil(int nPort, const std::atomic<bool>& bStop, Caller& oCaller) {
    QXSTD::CAutoPtr<TRHTTP::HttpClient> pClient;
    TRHTTP_GetHttpClient(&pClient);
    std::string strUrl = "http://127.0.0.1:" + std::to_string(nPort);
    int32_t nConn = pClient->AddConnection(strUrl.c_str(), TRHTTP::HttpConnectionSettings());
    {
        QXOAPI::OapiTransportProxy oProxy(nConn, "");
        QXSTD::CAutoPtr<QXPXG2::ConnectionWrapper> pWrapper;
        QXOAPIPXG_WrapConnection(&oProxy, &pWrapper);
        // Left out of the samples, so that connection setup doesn't show up as a slow call.
        Call(pWrapper);  // opens the connection
        // Room for 65536 samples up front keeps the vector from reallocating between calls until
        // then.
        oCaller.m_vecMicros.reserve(1 << 16);
        while (!bStop) {
            Clock::time_point t0 = Clock::now();
            bool bGood = Call(pWrapper);
            float fMicros = std::chrono::duration<float, std::micro>(Clock::now() - t0).count();
            // Failed calls are counted but add no time, so the percentiles describe good calls
            // only.
            if (bGood) oCaller.m_vecMicros.push_back(fMicros);
            else ++oCaller.m_nFailures;
        }
    }
    pClient->RemoveConnection(nConn);
}

void Run(int nPort, int nConnections, int nDrippers, double fSeconds) {
    // Declared first and so destroyed last: the dripping starts before the callers and goes on
    // until they have all been joined.
    Drippers oDrippers(nPort, nDrippers);
    std::atomic<bool> bStop{false};
    // Sized once before the threads start; growing it later would break the references they hold.
    std::vector<Caller> vecCallers(nConnections);
    std::vector<std::thread> vecThreads;
    // std::thread copies its arguments, so the flag and the result slot need reference wrappers.
    for (Caller& oCaller : vecCallers) vecThreads.emplace_back(CallUntil, nPort, std::cref(bStop), std::ref(oCaller));
    std::this_thread::sleep_for(std::chrono::duration<double>(fSeconds));
    bStop = true;
    for (std::thread& oThread : vecThreads) oThread.join();

    std::vector<float> vecAll;
    uint64_t nFailures = 0;
    for (const Caller& oCaller : vecCallers) {
        vecAll.insert(vecAll.end(), oCaller.m_vecMicros.begin(), oCaller.m_vecMicros.end());
        nFailures += oCaller.m_nFailures;
    }
    std::sort(vecAll.begin(), vecAll.end());
    // Picks the sample at the truncated index f * (size - 1) and turns microseconds into
    // milliseconds. Of 101 samples, 0.5 takes index 50, 0.99 index 99 and 1.0 the last, the
    // slowest; without samples it gives 0.
    auto fnAt = [&](double f) { return vecAll.empty() ? 0.0 : vecAll[static_cast<size_t>(f * (vecAll.size() - 1))] / 1000.0; };
    std::printf("%11d %8d %11.0f %8.3f %8.3f %9.3f %8llu\n", nConnections, nDrippers, vecAll.size() / fSeconds,
                fnAt(0.5), fnAt(0.99), fnAt(1.0), static_cast<unsigned long long>(nFailures));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    double fSeconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    std::string strTool = argc > 2 ? argv[2] : QXBENCH_TOOL;
    // atof gives 0 for text that is no number, so such an argument ends here as well.
    if (fSeconds <= 0) {
        std::fprintf(stderr, "usage: %s [SECONDS per run] [qxoapi program]\n", argv[0]);
        return 2;
    }
    // Writing to a connection the server has closed then fails with an error instead of ending
    // this process.
    signal(SIGPIPE, SIG_IGN);
    QXOAPI_Initialize();
    int nResult = 0;
    {
        ServerProcess oServer(strTool);
        if (oServer.Port() == 0) {
            std::fprintf(stderr, "%s serve did not start\n", strTool.c_str());
            nResult = 1;
        } else {
            std::printf("connections drippers     calls/s  p50 ms   p99 ms   max ms  failures\n");
            // A single connection without drippers comes first, as a baseline for the rows below.
            Run(oServer.Port(), 1, 0, fSeconds);
            for (int nDrippers : {0, DRIPPERS})
                for (int nConnections : {10, 100, 500}) Run(oServer.Port(), nConnections, nDrippers, fSeconds);
        }
    }
    QXOAPI_Deinitialize();
    return nResult;
}
