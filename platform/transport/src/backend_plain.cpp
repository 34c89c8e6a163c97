// Plain HTTP/1.1 over the system's sockets, the same code on both targets:
// the request leaves in one write where it fits, Nagle is off, kept
// connections are reused, and every wait ends at the total time-out.
#include <map>
#include <mutex>
#include <vector>

#include "answerparser.h"
#include "backend.h"
#include "netsocket.h"
#include "wirehead.h"

namespace QXTRIMPL {
namespace {

// Bodies up to this size leave in the same write as the head.
const size_t ONE_WRITE_BODY = 64 * 1024;
const size_t RECEIVE_BLOCK = 32 * 1024;

// The port is left out when it is the scheme's own, as browsers do.
std::string HostHeader(const Target& oTarget) {
    bool bIpv6 = oTarget.m_strHost.find(':') != std::string::npos;
    std::string strHost = bIpv6 ? "[" + oTarget.m_strHost + "]" : oTarget.m_strHost;
    if (oTarget.m_nPort != 80) strHost += ":" + std::to_string(oTarget.m_nPort);
    return strHost;
}

// Request line, Host, the caller's headers, the body's length, and the body
// itself when it is small.
std::string RequestBytes(const ExchangeIn& oIn) {
    const std::string& strBody = *oIn.m_pBody;
    std::string strOut;
    strOut.reserve(256 + oIn.m_strPath.size() + (strBody.size() <= ONE_WRITE_BODY ? strBody.size() : 0));
    strOut.append(oIn.m_strMethod).append(" ").append(oIn.m_strPath).append(" HTTP/1.1\r\nHost: ");
    strOut.append(HostHeader(*oIn.m_pTarget)).append("\r\n");
    for (const auto& oHeader : *oIn.m_pHeaders) strOut.append(oHeader.first).append(": ").append(oHeader.second).append("\r\n");
    if ((oIn.m_strMethod != "GET" && oIn.m_strMethod != "HEAD") || !strBody.empty())
        strOut.append("Content-Length: ").append(std::to_string(strBody.size())).append("\r\n");
    strOut.append("\r\n");
    if (strBody.size() <= ONE_WRITE_BODY) strOut.append(strBody);
    return strOut;
}

// What goes out on this sending; an answer of an earlier one is forgotten.
void RecordRequestHead(const std::string& strBytes, ExchangeOut& oOut) {
    oOut.m_oRequestHead = ParseHead(strBytes.data(), strBytes.size());
    oOut.m_oAnswerHead = WireHead();
}

void Fail(ExchangeOut& oOut, Failure eFailure, const std::string& strReason) {
    oOut.m_eFailure = eFailure;
    oOut.m_strReason = strReason;
}

// How one exchange on one socket ended.
enum class Outcome {
    Keep,   // answered; the socket may carry the next request
    Close,  // answered or failed; the socket is done
    Stale,  // failed before any answer byte: a kept socket the server had closed
};

class PlainBackend : public Backend {
public:
    ~PlainBackend() override {
        for (auto& oEntry : m_mapIdle)
            for (SocketId nSocket : oEntry.second) NetClose(nSocket);
    }

    void Perform(const ExchangeIn& oIn, ExchangeOut& oOut) override {
        Guarded(oOut, [&] { PerformWith(oIn, oOut); });
    }

    void Forget(int32_t nConnId) override {
        std::vector<SocketId> vecSockets;
        {
            std::lock_guard<std::mutex> oLock(m_mtx);
            auto it = m_mapIdle.find(nConnId);
            if (it == m_mapIdle.end()) return;
            vecSockets.swap(it->second);
            m_mapIdle.erase(it);
        }
        for (SocketId nSocket : vecSockets) NetClose(nSocket);
    }

private:
    // A kept socket of the connection that is still quiet, or NO_SOCKET.
    SocketId TakeIdle(int32_t nConnId) {
        for (;;) {
            SocketId nSocket = NO_SOCKET;
            {
                std::lock_guard<std::mutex> oLock(m_mtx);
                auto it = m_mapIdle.find(nConnId);
                if (it == m_mapIdle.end() || it->second.empty()) return NO_SOCKET;
                nSocket = it->second.back();
                it->second.pop_back();
            }
            if (NetIsQuiet(nSocket)) return nSocket;
            NetClose(nSocket);
        }
    }

    void GiveBack(int32_t nConnId, SocketId nSocket) {
        try {
            std::lock_guard<std::mutex> oLock(m_mtx);
            m_mapIdle[nConnId].push_back(nSocket);
        } catch (const std::bad_alloc&) {
            NetClose(nSocket);  // the answer is good anyway
        }
    }

    static SocketId Connect(const Target& oTarget, Clock::time_point tTotal, ExchangeOut& oOut) {
        Clock::time_point tConnect = Clock::now() + std::chrono::milliseconds(oTarget.m_nConnectTimeoutMs);
        bool bTotalFirst = tTotal < tConnect;
        NetStatus eStatus = NetStatus::Ok;
        SocketId nSocket = NetConnect(oTarget.m_strHost, oTarget.m_nPort, bTotalFirst ? tTotal : tConnect, eStatus);
        if (nSocket != NO_SOCKET) return nSocket;
        switch (eStatus) {
            case NetStatus::Unresolved: Fail(oOut, Failure::Connect, "host name not resolved"); break;
            case NetStatus::Timeout:
                Fail(oOut, Failure::Timeout, TimeoutReason(oTarget, bTotalFirst));
                break;
            case NetStatus::Refused: Fail(oOut, Failure::Connect, "could not connect (connection refused)"); break;
            default: Fail(oOut, Failure::Connect, "could not connect (socket error)"); break;
        }
        return NO_SOCKET;
    }

    static NetStatus SendRequest(SocketId nSocket, const std::string& strBytes, const ExchangeIn& oIn,
                                 Clock::time_point tDeadline) {
        NetStatus eStatus = NetSend(nSocket, strBytes.data(), strBytes.size(), tDeadline);
        const std::string& strBody = *oIn.m_pBody;
        if (eStatus == NetStatus::Ok && strBody.size() > ONE_WRITE_BODY)
            eStatus = NetSend(nSocket, strBody.data(), strBody.size(), tDeadline);
        return eStatus;
    }

    // Sends the request and reads its answer. A server may answer before
    // it has read the whole request (or break the connection then): what it
    // said is still read and handed out.
    static Outcome Exchange(SocketId nSocket, const std::string& strBytes, const ExchangeIn& oIn,
                            Clock::time_point tDeadline, ExchangeOut& oOut) {
        const Target& oTarget = *oIn.m_pTarget;
        NetStatus eSend = SendRequest(nSocket, strBytes, oIn, tDeadline);
        if (eSend == NetStatus::Timeout) {
            Fail(oOut, Failure::Timeout, TimeoutReason(oTarget, true));
            return Outcome::Close;
        }
        AnswerParser oParser(oIn.m_strMethod == "HEAD", oOut.m_oBody,
                             oIn.m_bRecordHeads ? &oOut.m_oAnswerHead : nullptr);
        char arrBlock[RECEIVE_BLOCK];
        for (;;) {
            size_t nGot = 0;
            NetStatus eStatus = NetReceive(nSocket, arrBlock, sizeof(arrBlock), nGot, tDeadline);
            if (eStatus == NetStatus::Timeout) {
                Fail(oOut, Failure::Timeout, TimeoutReason(oTarget, true));
                return Outcome::Close;
            }
            if (eStatus == NetStatus::Reset) {
                Fail(oOut, Failure::Exchange, "connection reset");
                return oParser.Started() ? Outcome::Close : Outcome::Stale;
            }
            AnswerParser::State eState =
                eStatus == NetStatus::Closed ? oParser.Close() : oParser.Feed(arrBlock, nGot);
            if (eState == AnswerParser::State::More) continue;
            if (eState == AnswerParser::State::Done) {
                oOut.m_nStatus = oParser.Status();
                return oParser.Reusable() && eSend == NetStatus::Ok ? Outcome::Keep : Outcome::Close;
            }
            Fail(oOut, eState == AnswerParser::State::TooLarge ? Failure::TooLarge : Failure::Exchange, oParser.Reason());
            return oParser.Started() ? Outcome::Close : Outcome::Stale;
        }
    }

    void PerformWith(const ExchangeIn& oIn, ExchangeOut& oOut) {
        const Target& oTarget = *oIn.m_pTarget;
        Clock::time_point tDeadline = Clock::now() + std::chrono::milliseconds(oTarget.m_nTotalTimeoutMs);
        const std::string strBytes = RequestBytes(oIn);
        // A kept socket the server has closed in the meantime fails before
        // any answer: the request then goes once more on a new one.
        SocketId nSocket = TakeIdle(oIn.m_nConnId);
        bool bKept = nSocket != NO_SOCKET;
        for (;;) {
            if (nSocket == NO_SOCKET) nSocket = Connect(oTarget, tDeadline, oOut);
            if (nSocket == NO_SOCKET) return;
            oOut.m_oBody.Clear();
            oOut.m_oBody.SetLimit(oIn.m_nMaxAnswer);
            if (oIn.m_bRecordHeads) RecordRequestHead(strBytes, oOut);
            Outcome eOutcome = Exchange(nSocket, strBytes, oIn, tDeadline, oOut);
            if (eOutcome == Outcome::Keep) return GiveBack(oIn.m_nConnId, nSocket);
            NetClose(nSocket);
            nSocket = NO_SOCKET;
            if (eOutcome != Outcome::Stale || !bKept) return;
            bKept = false;
            Fail(oOut, Failure::None, std::string());
        }
    }

    std::mutex m_mtx;
    std::map<int32_t, std::vector<SocketId>> m_mapIdle;
};

}  // namespace

std::unique_ptr<Backend> CreatePlainBackend(std::string& strReason) {
    if (!NetStartup(strReason)) return nullptr;
    try {
        return std::unique_ptr<Backend>(new PlainBackend());
    } catch (const std::bad_alloc&) {
        strReason = "out of memory";
        return nullptr;
    }
}

}  // namespace QXTRIMPL
