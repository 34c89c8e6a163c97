/*
 * Opens, uses and closes TCP sockets that never block by themselves, so that waiting for a peer is
 * bounded by the caller's deadline. Two sets of small functions with the same names hide the
 * differences between Winsock and POSIX, and the code below them is shared. Sending tries first
 * and waits only when the socket is not ready, while receiving waits first; both wait through
 * WaitReady and report a NetStatus. NetStartup has to succeed before anything else on Windows, and
 * a socket from NetConnect belongs to the caller until NetClose.
 */
#include "netsocket.h"

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>
#else
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cstring>

namespace QXTRIMPL {
namespace {

// What differs between the two socket APIs, and nothing more.
#if defined(_WIN32)
typedef SOCKET Native;
const Native BAD = INVALID_SOCKET;
const int SEND_FLAGS = 0;
int LastError() { return WSAGetLastError(); }
bool WouldBlock(int nError) { return nError == WSAEWOULDBLOCK || nError == WSAEINPROGRESS; }
bool IsRefused(int nError) { return nError == WSAECONNREFUSED; }
void CloseNative(Native s) { closesocket(s); }
// Not inherited: a process the caller starts must not hold the connection open.
Native NewSocket(const addrinfo* p) {
    Native s = socket(p->ai_family, p->ai_socktype, p->ai_protocol);
    if (s != BAD) SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    return s;
}
bool SetNonBlocking(Native s) {
    u_long nOn = 1;
    return ioctlsocket(s, FIONBIO, &nOn) == 0;
}
// Every segment acknowledged at once (Wine does not offer it): a server
// that sends its answer in several writes without turning Nagle off holds
// the later ones until the first is acknowledged. Set once per socket.
void AcknowledgeAtOnceFromNowOn(Native s) {
    DWORD nFrequency = 1, nReturned = 0;
    WSAIoctl(s, SIO_TCP_SET_ACK_FREQUENCY, &nFrequency, sizeof(nFrequency), nullptr, 0, &nReturned, nullptr, nullptr);
}
void AcknowledgeAtOnce(Native) {}
// Answers >0 ready, 0 time-out, <0 failure; bError: the socket failed
// (a refused connect shows there).
int Wait(Native s, bool bRead, bool bWrite, int nTimeoutMs, bool& bReadable, bool& bError) {
    fd_set oRead, oWrite, oError;
    FD_ZERO(&oRead);
    FD_ZERO(&oWrite);
    FD_ZERO(&oError);
    if (bRead) FD_SET(s, &oRead);
    if (bWrite) FD_SET(s, &oWrite);
    FD_SET(s, &oError);
    // Splits milliseconds into seconds and microseconds: 2500 becomes 2 and 500000.
    timeval oTime{nTimeoutMs / 1000, (nTimeoutMs % 1000) * 1000};
    int n = select(0, &oRead, &oWrite, &oError, &oTime);
    bReadable = n > 0 && FD_ISSET(s, &oRead);
    bError = n > 0 && FD_ISSET(s, &oError);
    return n;
}
#else
typedef int Native;
const Native BAD = -1;
// Without this flag, sending on a connection the peer has closed raises SIGPIPE, which ends the
// process by default. With it, send just fails.
const int SEND_FLAGS = MSG_NOSIGNAL;
int LastError() { return errno; }
bool WouldBlock(int nError) { return nError == EAGAIN || nError == EWOULDBLOCK || nError == EINPROGRESS; }
bool IsRefused(int nError) { return nError == ECONNREFUSED; }
void CloseNative(Native s) { close(s); }
// The close-on-exec flag is set as the socket is created, so no process started by another thread
// can slip in before it.
Native NewSocket(const addrinfo* p) { return socket(p->ai_family, p->ai_socktype | SOCK_CLOEXEC, p->ai_protocol); }
bool SetNonBlocking(Native s) {
    // The present flags are read first, so that adding O_NONBLOCK does not clear the others.
    int nFlags = fcntl(s, F_GETFL, 0);
    return nFlags >= 0 && fcntl(s, F_SETFL, nFlags | O_NONBLOCK) == 0;
}
// The same, but the kernel falls back to delayed acknowledgements by
// itself: asked again before every wait for an answer.
void AcknowledgeAtOnceFromNowOn(Native) {}
void AcknowledgeAtOnce(Native s) {
    int nOn = 1;
    setsockopt(s, IPPROTO_TCP, TCP_QUICKACK, &nOn, sizeof(nOn));
}
int Wait(Native s, bool bRead, bool bWrite, int nTimeoutMs, bool& bReadable, bool& bError) {
    pollfd oPoll{s, static_cast<short>((bRead ? POLLIN : 0) | (bWrite ? POLLOUT : 0)), 0};
    int n;
    do {
        n = poll(&oPoll, 1, nTimeoutMs);
    } while (n < 0 && errno == EINTR);
    // A peer that closed shows as readable: the read then tells how.
    bReadable = n > 0 && (oPoll.revents & (POLLIN | POLLHUP)) != 0;
    bError = n > 0 && (oPoll.revents & POLLERR) != 0;
    return n;
}
#endif

Native ToNative(SocketId n) { return static_cast<Native>(n); }

// Milliseconds left, 0 once the deadline has passed.
int LeftMs(Clock::time_point tDeadline) {
    // The cast cuts off fractions, so less than one millisecond left already counts as 0.
    auto nLeft = std::chrono::duration_cast<std::chrono::milliseconds>(tDeadline - Clock::now()).count();
    if (nLeft <= 0) return 0;
    return nLeft > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(nLeft);
}

// Waits until the socket is ready or the deadline passes.
NetStatus WaitReady(Native s, bool bRead, bool bWrite, Clock::time_point tDeadline, bool& bReadable) {
    for (;;) {
        // Measured before the wait, so even a deadline that has passed gets one look with time-out
        // 0, and a socket that is ready by then still counts as Ok.
        int nLeft = LeftMs(tDeadline);
        bool bError = false;
        int n = Wait(s, bRead, bWrite, nLeft, bReadable, bError);
        // Ok also covers a socket in error, as bError is not looked at. The caller's next send,
        // recv or SO_ERROR query brings the error out.
        if (n > 0) return NetStatus::Ok;
        if (n < 0) return NetStatus::Reset;
        // If the wait ran out although time was left when it began, the loop measures again and
        // does not report a time-out early.
        if (nLeft == 0) return NetStatus::Timeout;
    }
}

NetStatus ConnectOne(Native s, const addrinfo* pAddress, Clock::time_point tDeadline) {
    if (!SetNonBlocking(s)) return NetStatus::Reset;
    int nOn = 1;
    // Turns Nagle's algorithm off, so a small write is not held back until earlier data is
    // acknowledged.
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&nOn), sizeof(nOn));
    AcknowledgeAtOnceFromNowOn(s);
    if (connect(s, pAddress->ai_addr, static_cast<int>(pAddress->ai_addrlen)) == 0) return NetStatus::Ok;
    int nError = LastError();
    // On a non-blocking socket "would block" only means that the connect is under way. Any other
    // error is final.
    if (!WouldBlock(nError)) return IsRefused(nError) ? NetStatus::Refused : NetStatus::Reset;
    bool bReadable = false;
    NetStatus eStatus = WaitReady(s, false, true, tDeadline, bReadable);
    if (eStatus != NetStatus::Ok) return eStatus;
    // Ready for writing says that the attempt is over, not that it worked. SO_ERROR holds the
    // outcome, with 0 for connected.
    nError = 0;
    socklen_t nSize = sizeof(nError);
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&nError), &nSize) != 0) return NetStatus::Reset;
    if (nError == 0) return NetStatus::Ok;
    return IsRefused(nError) ? NetStatus::Refused : NetStatus::Reset;
}

}  // namespace

bool NetStartup(std::string& strReason) {
#if defined(_WIN32)
    WSADATA oData;
    int nError = WSAStartup(MAKEWORD(2, 2), &oData);
    if (nError != 0) {
        strReason = "WSAStartup failed with error " + std::to_string(nError);
        return false;
    }
#else
    (void)strReason;
#endif
    return true;
}

SocketId NetConnect(const std::string& strHost, uint16_t nPort, Clock::time_point tDeadline, NetStatus& eStatus) {
    addrinfo oHints;
    std::memset(&oHints, 0, sizeof(oHints));
    // Asks for IPv4 and IPv6 addresses alike. AI_NUMERICSERV says that the port is a number, so no
    // service name is looked up.
    oHints.ai_family = AF_UNSPEC;
    oHints.ai_socktype = SOCK_STREAM;
    oHints.ai_flags = AI_NUMERICSERV;
    addrinfo* pList = nullptr;
    if (getaddrinfo(strHost.c_str(), std::to_string(nPort).c_str(), &oHints, &pList) != 0 || !pList) {
        eStatus = NetStatus::Unresolved;
        return NO_SOCKET;
    }
    // Stands as the answer if no socket can be created for any address. Otherwise the caller gets
    // the status of the last address tried.
    eStatus = NetStatus::Refused;
    Native s = BAD;
    // All addresses share one deadline, so after a time-out there is nothing left for the next
    // one.
    for (const addrinfo* p = pList; p && eStatus != NetStatus::Timeout; p = p->ai_next) {
        s = NewSocket(p);
        if (s == BAD) continue;
        eStatus = ConnectOne(s, p, tDeadline);
        if (eStatus == NetStatus::Ok) break;
        CloseNative(s);
        // Reset after closing, so that after the loop s is either a connected socket or BAD.
        s = BAD;
    }
    freeaddrinfo(pList);
    return s == BAD ? NO_SOCKET : static_cast<SocketId>(s);
}

NetStatus NetSend(SocketId nSocket, const char* pBytes, size_t nCount, Clock::time_point tDeadline) {
    Native s = ToNative(nSocket);
    while (nCount > 0) {
        int nChunk = nCount > 0x40000000u ? 0x40000000 : static_cast<int>(nCount);
        auto n = send(s, pBytes, nChunk, SEND_FLAGS);
        if (n > 0) {
            // send may take only part of the bytes, so the loop goes on with the rest.
            pBytes += n;
            nCount -= static_cast<size_t>(n);
            continue;
        }
        if (!WouldBlock(LastError())) return NetStatus::Reset;
        bool bReadable = false;
        // Waits for both directions: a peer may answer or close before it has read everything.
        // Readable then tells the caller to go and read, though part of the bytes may be unsent.
        NetStatus eStatus = WaitReady(s, true, true, tDeadline, bReadable);
        if (eStatus != NetStatus::Ok) return eStatus;
        if (bReadable) return NetStatus::Readable;
    }
    return NetStatus::Ok;
}

// nGot is above 0 only with Ok. nMax must be above 0, because a recv of 0 bytes returns 0 and
// would pass for Closed.
NetStatus NetReceive(SocketId nSocket, char* pBuffer, size_t nMax, size_t& nGot, Clock::time_point tDeadline) {
    Native s = ToNative(nSocket);
    nGot = 0;
    AcknowledgeAtOnce(s);
    int nChunk = nMax > 0x40000000u ? 0x40000000 : static_cast<int>(nMax);
    for (;;) {
        bool bReadable = false;
        NetStatus eStatus = WaitReady(s, true, false, tDeadline, bReadable);
        if (eStatus != NetStatus::Ok) return eStatus;
        auto n = recv(s, pBuffer, nChunk, 0);
        if (n > 0) {
            nGot = static_cast<size_t>(n);
            return NetStatus::Ok;
        }
        if (n == 0) return NetStatus::Closed;
        // The socket can be reported ready and still have nothing to give, in which case the loop
        // waits again under the same deadline.
        if (!WouldBlock(LastError())) return NetStatus::Reset;
    }
}

// Looks without waiting. On an idle connection anything readable is a close or bytes nobody asked
// for, so only a plain time-out counts as quiet; a failed wait does not.
bool NetIsQuiet(SocketId nSocket) {
    bool bReadable = false, bError = false;
    return Wait(ToNative(nSocket), true, false, 0, bReadable, bError) == 0;
}

void NetClose(SocketId nSocket) {
    if (nSocket != NO_SOCKET) CloseNative(ToNative(nSocket));
}

}  // namespace QXTRIMPL
