// Raw bytes on one loopback connection to a server of this process (the
// library's server, with the tool's sample methods), the writing side shut
// after them. What comes back must be whole answers with known statuses,
// nothing after one that closes, a call run only with the session, and the
// server alive for the next input.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>
#include <thread>

#include "qxoapi/qxoapi.h"
#include "qxoapi/server.h"
#include "samples.h"
#include "targets.h"

namespace QXHARDEN {

namespace {

const char SESSION[] = "fuzz-session";
const size_t MAX_ANSWER_BYTES = 1 << 20;
const int READ_WAIT_MS = 5000;

QXOAPI::ServerSettings SmallLimits() {
    QXOAPI::ServerSettings o;
    o.m_nPort = 0;
    o.m_strSession = SESSION;
    o.m_nThreads = 2;
    o.m_nMaxHeadBytes = 2048;
    o.m_nMaxHeaders = 16;
    o.m_nMaxTargetBytes = 256;
    o.m_nMaxBodyBytes = 4096;
    o.m_nRequestTimeoutMs = 2000;
    return o;
}

// Started at the first input and kept for the life of the process.
class FuzzedServer {
public:
    FuzzedServer() : m_bInitialized((QXOAPI_Initialize(), true)), m_oServer(SmallLimits()) {
        QXTOOL::RegisterSampleMethods();
        m_oServer.Start();
    }
    uint16_t Port() const { return m_oServer.GetPort(); }

private:
    bool m_bInitialized;
    QXOAPI::Server m_oServer;
};

uint16_t ServerPort() {
    static FuzzedServer* s_pServer = new FuzzedServer();
    return s_pServer->Port();
}

// The fuzzer's own timer interrupts system calls with its signal: those are
// made again, until the time given to the whole read is up.
ssize_t SendRest(int fd, const uint8_t* pData, size_t nSize) {
    ssize_t n = 0;
    do n = send(fd, pData, nSize, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return n;
}

bool WaitReadable(int fd, std::chrono::steady_clock::time_point tEnd) {
    for (;;) {
        auto nLeft = std::chrono::duration_cast<std::chrono::milliseconds>(tEnd - std::chrono::steady_clock::now());
        pollfd oPoll = {fd, POLLIN, 0};
        int n = poll(&oPoll, 1, nLeft.count() > 0 ? static_cast<int>(nLeft.count()) : 0);
        if (n > 0) return true;
        if (n == 0 || errno != EINTR) return false;
    }
}

// A connect cut short by the signal goes on by itself; its end is awaited.
bool Connect(int fd) {
    sockaddr_in oAddress = {};
    oAddress.sin_family = AF_INET;
    oAddress.sin_port = htons(ServerPort());
    oAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&oAddress), sizeof(oAddress)) == 0) return true;
    if (errno != EINTR) return false;
    pollfd oPoll = {fd, POLLOUT, 0};
    while (poll(&oPoll, 1, READ_WAIT_MS) < 0 && errno == EINTR) {
    }
    int nError = 0;
    socklen_t nLength = sizeof(nError);
    return getsockopt(fd, SOL_SOCKET, SO_ERROR, &nError, &nLength) == 0 && nError == 0 && (oPoll.revents & POLLOUT);
}

ssize_t Receive(int fd, char* pBuffer, size_t nSize) {
    ssize_t n = 0;
    do n = recv(fd, pBuffer, nSize, 0);
    while (n < 0 && errno == EINTR);
    return n;
}

// Sends the input and answers what the server wrote until it closed, or a
// fault in strFault.
std::string Exchange(const uint8_t* pData, size_t nSize, std::string& strFault) {
    ServerPort();
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    std::string strAnswer;
    if (fd < 0 || !Connect(fd)) {
        strFault = std::string("the server takes no connection: ") + std::strerror(errno);
        if (fd >= 0) close(fd);
        return strAnswer;
    }
    // A server that closes early only ends the sending.
    for (size_t nSent = 0; nSent < nSize;) {
        ssize_t n = SendRest(fd, pData + nSent, nSize - nSent);
        if (n <= 0) break;
        nSent += static_cast<size_t>(n);
    }
    shutdown(fd, SHUT_WR);
    char arrBuffer[16 * 1024];
    auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(READ_WAIT_MS);
    for (;;) {
        if (!WaitReadable(fd, tEnd)) {
            strFault = "the server neither answered nor closed within 5 s";
            break;
        }
        ssize_t n = Receive(fd, arrBuffer, sizeof(arrBuffer));
        if (n <= 0) break;
        strAnswer.append(arrBuffer, static_cast<size_t>(n));
        if (strAnswer.size() > MAX_ANSWER_BYTES) {
            strFault = "the answers run past 1 MiB";
            break;
        }
    }
    // No TIME_WAIT left behind for the next of many inputs.
    linger oLinger = {1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &oLinger, sizeof(oLinger));
    close(fd);
    return strAnswer;
}

size_t HeaderNumber(const std::string& strHead, const char* szName, bool& bFound) {
    size_t nAt = strHead.find(std::string("\r\n") + szName + ": ");
    bFound = nAt != std::string::npos;
    return bFound ? std::strtoull(strHead.c_str() + nAt + std::strlen(szName) + 4, nullptr, 10) : 0;
}

std::string CheckAnswers(const std::string& strAnswers, bool bHasSession) {
    static const std::set<int> s_setKnown = {100, 200, 400, 401, 404, 405, 408, 411, 413, 414, 415, 417, 431, 503};
    for (size_t nPos = 0; nPos < strAnswers.size();) {
        size_t nHeadEnd = strAnswers.find("\r\n\r\n", nPos);
        if (strAnswers.compare(nPos, 9, "HTTP/1.1 ") != 0 || nHeadEnd == std::string::npos)
            return "an answer that is not a whole HTTP/1.1 head";
        std::string strHead = strAnswers.substr(nPos, nHeadEnd - nPos);
        int nStatus = std::atoi(strHead.c_str() + 9);
        if (s_setKnown.count(nStatus) == 0) return "status " + std::to_string(nStatus);
        if (nStatus == 200 && !bHasSession) return "a call ran without the session";
        nPos = nHeadEnd + 4;
        if (nStatus == 100) continue;
        bool bLength = false;
        size_t nLength = HeaderNumber(strHead, "Content-Length", bLength);
        if (!bLength || nPos + nLength > strAnswers.size()) return "an answer without its whole body";
        nPos += nLength;
        if (strHead.find("\r\nConnection: close") != std::string::npos && nPos != strAnswers.size())
            return "bytes after an answer that closes";
    }
    return "";
}

}  // namespace

std::string FuzzServer(const uint8_t* pData, size_t nSize) {
    std::string strFault;
    std::string strAnswers = Exchange(pData, nSize, strFault);
    if (!strFault.empty()) return strFault;
    std::string_view strInput(reinterpret_cast<const char*>(pData), nSize);
    return CheckAnswers(strAnswers, strInput.find(SESSION) != std::string_view::npos);
}

const Target SERVER_TARGETS[1] = {{"server", &FuzzServer}};

}  // namespace QXHARDEN
