// Starting the peer and talking to it over its control port. The two targets
// differ only in how a process is started and in the socket calls.
#include "http_peer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "qxoapi/contentstream/rapidjson.h"
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
// Starts a helper process, learns its ports from a JSON file, and then drives it over one loopback
// connection, with one JSON line per command and one line back. Peer::Get creates the single Peer
// and runs Start, which spawns, polls for the port file and connects. Answer, Raw and Take go
// through Command, which keeps surplus bytes in m_strPending. A failed send or receive clears
// m_bStarted, so later commands return an empty string at once and m_strFailure keeps the reason.
// Nothing here locks, so concurrent callers would mix up their replies.
extern char** environ;
#endif

namespace QXHTTPTEST {
namespace {

// Bounds each wait for a reply, so that a silent peer becomes a reported failure in Command rather
// than a hanging test program.
const int CONTROL_TIMEOUT_MS = 30000;

// Two lowercase digits per byte, high half first: "{}" becomes "7b7d". Arbitrary bytes can then
// stand in a JSON string without escaping.
std::string Hex(const std::string& str) {
    static const char HEX[] = "0123456789abcdef";
    std::string strOut;
    // Unsigned, because a byte above 0x7f held in a signed char would give a negative index into
    // HEX.
    for (unsigned char c : str) {
        strOut.push_back(HEX[c >> 4]);
        strOut.push_back(HEX[c & 15]);
    }
    return strOut;
}

// The inverse of Hex, for lowercase digits only: "7b" gives 7 * 16 + 11 = 123, which is "{".
// Digits are not checked.
std::string Unhex(const std::string& str) {
    auto Nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    std::string strOut;
    // Testing i + 1 leaves out an odd last digit and avoids the wrap-around that size() - 1 would
    // have on an empty string.
    for (size_t i = 0; i + 1 < str.size(); i += 2)
        strOut.push_back(static_cast<char>(Nibble(str[i]) * 16 + Nibble(str[i + 1])));
    return strOut;
}

bool EqualsNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    // The casts matter: tolower is undefined for negative values other than EOF.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

#if defined(_WIN32)
typedef SOCKET Socket;
const Socket NO_SOCKET = INVALID_SOCKET;
void CloseSocket(Socket s) { closesocket(s); }
int ProcessId() { return static_cast<int>(GetCurrentProcessId()); }

// The peer is a Unix program: Wine starts it itself when handed its Unix
// path, with the same working directory.
bool SpawnPeer(const std::string& strPortFile, std::string& strFailure) {
    // Winsock must be initialised before the first socket call. Start spawns the peer before it
    // connects, so this comes early enough.
    WSADATA oData;
    WSAStartup(MAKEWORD(2, 2), &oData);
    // Each path is quoted so that one with spaces stays a single argument.
    std::string strCmd = std::string("\"") + QXHTTP_PYTHON + "\" \"" + QXHTTP_PEER + "\" --port-file \"" +
                         strPortFile + "\"";
    STARTUPINFOA oStartup;
    ZeroMemory(&oStartup, sizeof(oStartup));
    oStartup.cb = sizeof(oStartup);
    PROCESS_INFORMATION oProcess;
    // CreateProcessA takes the command line as a writable, null-terminated buffer, hence the copy.
    std::vector<char> vecCmd(strCmd.begin(), strCmd.end());
    vecCmd.push_back('\0');
    if (!CreateProcessA(nullptr, vecCmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &oStartup, &oProcess)) {
        strFailure = "CreateProcess failed for " + strCmd + ": " + std::to_string(GetLastError());
        return false;
    }
    // Closing the handles does not end the process. It ends through "quit" or the closing of the
    // control connection.
    CloseHandle(oProcess.hThread);
    CloseHandle(oProcess.hProcess);
    return true;
}

void SetReceiveTimeout(Socket s, int nMs) {
    // Winsock expects this option as a DWORD in milliseconds, where POSIX wants a timeval.
    DWORD nTimeout = static_cast<DWORD>(nMs);
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&nTimeout), sizeof(nTimeout));
}
#else
typedef int Socket;
const Socket NO_SOCKET = -1;
void CloseSocket(Socket s) { close(s); }
int ProcessId() { return static_cast<int>(getpid()); }

// The child that ~Peer has to wait for; -1 when there is none.
pid_t g_nPeerPid = -1;

bool SpawnPeer(const std::string& strPortFile, std::string& strFailure) {
    std::string strPython = QXHTTP_PYTHON, strPeer = QXHTTP_PEER, strFlag = "--port-file", strFile = strPortFile;
    // The argument array holds non-const pointers, so the strings are local copies that live until
    // posix_spawn returns. The null pointer ends the list.
    char* arrArgs[] = {&strPython[0], &strPeer[0], &strFlag[0], &strFile[0], nullptr};
    // The error number is the return value; errno is not used for it.
    int nError = posix_spawn(&g_nPeerPid, strPython.c_str(), nullptr, nullptr, arrArgs, environ);
    if (nError != 0) {
        strFailure = "posix_spawn failed for " + strPython + ": " + std::to_string(nError);
        return false;
    }
    return true;
}

void SetReceiveTimeout(Socket s, int nMs) {
    struct timeval oTimeout;
    // Split because tv_usec has to stay below one million: 1500 ms becomes 1 s and 500000 us.
    oTimeout.tv_sec = nMs / 1000;
    oTimeout.tv_usec = (nMs % 1000) * 1000;
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &oTimeout, sizeof(oTimeout));
}
#endif

// The caller owns the returned socket. On NO_SOCKET there is nothing left to close.
Socket ConnectLoopback(uint16_t nPort) {
#if defined(_WIN32)
    Socket s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
#else
    // Not inherited: the peer must see the connection close when this
    // program ends, whatever it started meanwhile.
    Socket s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
#endif
    if (s == NO_SOCKET) return NO_SOCKET;
    sockaddr_in oAddr{};
    oAddr.sin_family = AF_INET;
    oAddr.sin_port = htons(nPort);
    oAddr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&oAddr), sizeof(oAddr)) != 0) {
        CloseSocket(s);
        return NO_SOCKET;
    }
    // Commands are short lines that each wait for a reply, so they should go out at once instead
    // of being held back for more data.
    int nOne = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&nOne), sizeof(nOne));
    SetReceiveTimeout(s, CONTROL_TIMEOUT_MS);
    return s;
}

}  // namespace

// With duplicate headers the first one wins. The pointer refers into m_vecHeaders and is good only
// while this request lives and its headers are unchanged.
const std::string* PeerRequest::Header(const std::string& strName) const {
    for (const auto& oHeader : m_vecHeaders)
        if (EqualsNoCase(oHeader.first, strName)) return &oHeader.second;
    return nullptr;
}

Peer* g_pPeer = nullptr;

// A failed start is not retried: the Peer stays, and each further Get reports the failure again.
// ADD_FAILURE does not stop the test, so callers still get a usable reference whose commands
// return empty strings.
Peer& Peer::Get() {
    if (!g_pPeer) {
        g_pPeer = new Peer();
        g_pPeer->Start();
    }
    if (!g_pPeer->m_bStarted) ADD_FAILURE() << "HTTP peer not running: " << g_pPeer->m_strFailure;
    return *g_pPeer;
}

// Harmless if no test called Get, since deleting null does nothing. Resetting the pointer lets a
// later Get start a new peer.
void Peer::Stop() {
    delete g_pPeer;
    g_pPeer = nullptr;
}

Peer::Peer() {}

Peer::~Peer() {
    if (m_nControl != -1) {
        // Skipped once the connection has failed. Must come before CloseSocket, as Command sends
        // on that socket and waits for the reply.
        if (m_bStarted) Command("{\"cmd\":\"quit\"}");
        CloseSocket(static_cast<Socket>(m_nControl));
    }
#if !defined(_WIN32)
    if (g_nPeerPid > 0) {
        // The peer ends on "quit" or when the control connection closes;
        // one that does not within 10 s is killed.
        int nStatus = 0;
        auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // With WNOHANG the result is 0 only while the child still runs; its pid or an error ends
        // the loop.
        while (waitpid(g_nPeerPid, &nStatus, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= tEnd) {
                kill(g_nPeerPid, SIGKILL);
                // A killed child still has to be waited for, or it would remain as a zombie.
                waitpid(g_nPeerPid, &nStatus, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        g_nPeerPid = -1;
    }
#endif
}

void Peer::Start() {
    // The process id keeps apart test programs that run at the same time in one directory.
    std::string strPortFile = "http_peer_" + std::to_string(ProcessId()) + ".json";
    // A file left by an earlier process with the same id would otherwise be taken for the new
    // peer's ports.
    std::remove(strPortFile.c_str());
    if (!SpawnPeer(strPortFile, m_strFailure)) return;

    // The peer writes the file whole (by a rename) once it listens.
    std::string strPorts;
    auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < tEnd) {
        std::ifstream oFile(strPortFile);
        if (oFile) {
            std::stringstream oText;
            oText << oFile.rdbuf();
            strPorts = oText.str();
            if (!strPorts.empty()) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::remove(strPortFile.c_str());
    rapidjson::Document oPorts;
    oPorts.Parse(strPorts.c_str());
    // The text read goes into the message: empty parentheses mean that nothing arrived in time,
    // anything else that the document was not as expected.
    if (strPorts.empty() || oPorts.HasParseError() || !oPorts.IsObject() || !oPorts.HasMember("control") || !oPorts.HasMember("tls") || !oPorts.HasMember("raw") || !oPorts.HasMember("raw_tls")) {
        m_strFailure = "no port file from the peer within 30 s (" + strPorts + ")";
        return;
    }
    m_nHttpPort = static_cast<uint16_t>(oPorts["http"].GetInt());
    m_nClosedPort = static_cast<uint16_t>(oPorts["closed"].GetInt());
    m_nTlsPort = static_cast<uint16_t>(oPorts["tls"].GetInt());
    m_nRawPort = static_cast<uint16_t>(oPorts["raw"].GetInt());
    m_nRawTlsPort = static_cast<uint16_t>(oPorts["raw_tls"].GetInt());
    // The control port is needed only for this one connection, so it is not kept in a member.
    Socket s = ConnectLoopback(static_cast<uint16_t>(oPorts["control"].GetInt()));
    if (s == NO_SOCKET) {
        m_strFailure = "cannot connect to the peer's control port";
        return;
    }
    m_nControl = static_cast<intptr_t>(s);
    // Set last, so that every early return above leaves it false and Get reports m_strFailure.
    m_bStarted = true;
}

// Blocks until a whole reply line is there and returns it without its newline. An empty result
// means the connection is unusable. The newline marks the end of a command, so strJson must not
// contain one.
std::string Peer::Command(const std::string& strJson) {
    if (!m_bStarted) return std::string();
    Socket s = static_cast<Socket>(m_nControl);
    std::string strLine = strJson + "\n";
    if (send(s, strLine.data(), static_cast<int>(strLine.size()), 0) != static_cast<int>(strLine.size())) {
        m_bStarted = false;
        m_strFailure = "control connection lost";
        return std::string();
    }
    for (;;) {
        // Looked for before receiving, because an earlier recv may already have brought the line.
        // From "a\nb" this returns "a" and keeps "b" for the next call.
        size_t nEnd = m_strPending.find('\n');
        if (nEnd != std::string::npos) {
            std::string strReply = m_strPending.substr(0, nEnd);
            m_strPending.erase(0, nEnd + 1);
            return strReply;
        }
        char arrBuf[65536];
        int nGot = static_cast<int>(recv(s, arrBuf, sizeof(arrBuf), 0));
        // Zero means the peer closed the connection, a negative value an error or the receive
        // timeout.
        if (nGot <= 0) {
            m_bStarted = false;
            m_strFailure = "no reply from the peer";
            return std::string();
        }
        m_strPending.append(arrBuf, static_cast<size_t>(nGot));
    }
}

void Peer::Answer(const PeerAnswer& oAnswer) {
    const char* szDrop = oAnswer.m_eDrop == Drop::Half ? "half" : oAnswer.m_eDrop == Drop::Reset ? "reset" : "none";
    // The body travels as hex and needs no escaping. std::to_string writes a delay of 0.5 as
    // 0.500000, which is valid JSON.
    std::string strReply = Command("{\"cmd\":\"answer\",\"status\":" + std::to_string(oAnswer.m_nStatus) +
                                   ",\"body_hex\":\"" + Hex(oAnswer.m_strBody) +
                                   "\",\"delay\":" + std::to_string(oAnswer.m_dDelaySeconds) + ",\"drop\":\"" +
                                   szDrop + "\"}");
    // Compared as exact text, including the space after the colon. A lost connection fails here
    // too, as the reply is then empty.
    EXPECT_EQ("{\"ok\": true}", strReply) << m_strFailure;
}

void Peer::Raw(const RawAnswer& oAnswer) {
    auto Flag = [](bool b) { return b ? "true" : "false"; };
    std::string strReply = Command("{\"cmd\":\"raw\",\"head_hex\":\"" + Hex(oAnswer.m_strHead) +
                                   "\",\"fill\":" + std::to_string(oAnswer.m_nFill) + ",\"tail_hex\":\"" +
                                   Hex(oAnswer.m_strTail) + "\",\"endless\":" + Flag(oAnswer.m_bEndless) +
                                   ",\"drip\":" + std::to_string(oAnswer.m_dDripSeconds) +
                                   ",\"read_body\":" + Flag(oAnswer.m_bReadBody) + ",\"keep\":" +
                                   Flag(oAnswer.m_bKeep) + "}");
    EXPECT_EQ("{\"ok\": true}", strReply) << m_strFailure;
}

// A bad reply is recorded as a test failure and gives an empty vector, so callers should check the
// size before indexing.
std::vector<PeerRequest> Peer::Take() {
    std::vector<PeerRequest> vecRequests;
    std::string strReply = Command("{\"cmd\":\"take\"}");
    rapidjson::Document oReply;
    oReply.Parse(strReply.c_str());
    if (oReply.HasParseError() || !oReply.IsObject() || !oReply.HasMember("requests")) {
        ADD_FAILURE() << "bad reply from the peer: " << strReply << " " << m_strFailure;
        return vecRequests;
    }
    for (const auto& oItem : oReply["requests"].GetArray()) {
        PeerRequest oRequest;
        oRequest.m_strMethod = oItem["method"].GetString();
        oRequest.m_strPath = oItem["path"].GetString();
        // Each header is a pair of name and value; order and duplicates are kept.
        for (const auto& oHeader : oItem["headers"].GetArray())
            oRequest.m_vecHeaders.emplace_back(oHeader[0].GetString(), oHeader[1].GetString());
        oRequest.m_strBody = Unhex(oItem["body_hex"].GetString());
        // Without "raw_hex", m_strRaw stays empty and m_nReads stays 0; "reads" is looked up only
        // along with it.
        if (oItem.HasMember("raw_hex")) {
            oRequest.m_strRaw = Unhex(oItem["raw_hex"].GetString());
            oRequest.m_nReads = oItem["reads"].GetInt();
        }
        vecRequests.push_back(std::move(oRequest));
    }
    return vecRequests;
}

namespace {
// Ends the peer when the tests are done.
class PeerEnvironment : public ::testing::Environment {
public:
    void TearDown() override { Peer::Stop(); }
};
::testing::Environment* const g_pPeerEnvironment = ::testing::AddGlobalTestEnvironment(new PeerEnvironment);
}  // namespace

}  // namespace QXHTTPTEST
