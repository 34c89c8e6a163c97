// The few socket operations the plain HTTP exchange needs, the same on both
// targets: every wait ends at a deadline, no call blocks past it, and a
// socket never raises a signal.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace QXTRIMPL {

typedef std::chrono::steady_clock Clock;
typedef intptr_t SocketId;
const SocketId NO_SOCKET = -1;

enum class NetStatus {
    Ok,
    Closed,      // the peer ended the connection in order
    Readable,    // while sending: the peer has something to say
    Timeout,
    Refused,     // nothing listens there
    Unresolved,  // the host name has no address
    Reset,       // the connection broke
};

// Sets up the system's sockets; false with the reason when it cannot.
bool NetStartup(std::string& strReason);

// A connected socket (Nagle off) to the host, or NO_SOCKET with the status.
SocketId NetConnect(const std::string& strHost, uint16_t nPort, Clock::time_point tDeadline, NetStatus& eStatus);

// Sends all bytes. Stops early with Readable when the peer answers (or
// closes) while the send waits for room: that answer is worth more than the
// rest of the request.
NetStatus NetSend(SocketId nSocket, const char* pBytes, size_t nCount, Clock::time_point tDeadline);

// Waits for bytes and takes what is there, at most nMax; Closed when the
// peer has ended the connection.
NetStatus NetReceive(SocketId nSocket, char* pBuffer, size_t nMax, size_t& nGot, Clock::time_point tDeadline);

// True when a kept socket is still fit for a request: nothing pending on
// it, neither bytes nor the peer's close.
bool NetIsQuiet(SocketId nSocket);

void NetClose(SocketId nSocket);

}  // namespace QXTRIMPL
