// The python3 HTTP peer (peer.py) as the tests drive it: started once per
// test program on 127.0.0.1, told how to answer, asked what it received.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace QXHTTPTEST {

struct PeerRequest {
    std::string m_strMethod;
    std::string m_strPath;
    std::vector<std::pair<std::string, std::string>> m_vecHeaders;
    std::string m_strBody;
    // From the raw port only: the request's bytes, and how many reads the
    // peer needed until it had them all.
    std::string m_strRaw;
    int m_nReads = 0;

    // The value of the header (name compared without case); null if absent.
    const std::string* Header(const std::string& strName) const;
};

enum class Drop { None, Half, Reset };

struct PeerAnswer {
    int m_nStatus = 200;
    std::string m_strBody = "{}";
    double m_dDelaySeconds = 0.0;
    Drop m_eDrop = Drop::None;
};

// What the raw port sends for each request: head, then m_nFill bytes "x",
// then tail (or "x" without end).
struct RawAnswer {
    std::string m_strHead;
    uint64_t m_nFill = 0;
    std::string m_strTail;
    bool m_bEndless = false;
    double m_dDripSeconds = 0.0;  // between the head's bytes
    bool m_bReadBody = true;      // false: answer before reading the request body
    bool m_bKeep = false;         // false: close after the answer
};

class Peer {
public:
    // The peer of this test program, started at the first use. A peer that
    // cannot be started fails the calling test with the reason.
    static Peer& Get();
    // Ends the peer if it was started.
    static void Stop();

    uint16_t HttpPort() const { return m_nHttpPort; }
    // A port on 127.0.0.1 that nothing listens on.
    uint16_t ClosedPort() const { return m_nClosedPort; }
    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(m_nHttpPort); }
    std::string RawBaseUrl() const { return "http://127.0.0.1:" + std::to_string(m_nRawPort); }
    // The raw port over TLS; 0 when the peer has no TLS.
    uint16_t RawTlsPort() const { return m_nRawTlsPort; }
    // The same peer over HTTPS with a self-signed certificate; 0 when the
    // peer could not make one (no openssl).
    uint16_t TlsPort() const { return m_nTlsPort; }

    // Every request from now on is answered so.
    void Answer(const PeerAnswer& oAnswer);
    // Every request to the raw port from now on is answered so.
    void Raw(const RawAnswer& oAnswer);
    // The requests received since the last Take, in order.
    std::vector<PeerRequest> Take();

    ~Peer();

private:
    Peer();
    void Start();
    std::string Command(const std::string& strJson);

    uint16_t m_nHttpPort = 0;
    uint16_t m_nClosedPort = 0;
    uint16_t m_nTlsPort = 0;
    uint16_t m_nRawPort = 0;
    uint16_t m_nRawTlsPort = 0;
    intptr_t m_nControl = -1;  // socket
    bool m_bStarted = false;
    std::string m_strFailure;
    std::string m_strPending;  // received bytes after the last line
};

}  // namespace QXHTTPTEST
