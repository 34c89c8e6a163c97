// The heads of each exchange as a connection's hook sees them: the request
// exactly as it went over the wire, the final answer's status line and
// headers, on the plain client and over TLS (the system's HTTP stack).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "http_peer.h"
#include "http_test_support.h"

using namespace QXHTTPTEST;
using test_support::Raised;
using test_support::RaisedError;

namespace {

// Each head as lines: "> " for the request's, "< " for the answer's, the
// start line first, then "name|value" per header.
class RecordingHook : public TRHTTP::ExchangeHook {
public:
    virtual ~RecordingHook() {}
    void OnRequestHead(TRHTTP::HttpRequest*, TRHTTP::HttpHead* pHead) override { Record("> ", pHead); }
    void OnAnswerHead(TRHTTP::HttpRequest*, TRHTTP::HttpHead* pHead) override {
        Record("< ", pHead);
        m_vecLines.push_back("reason " + std::string(pHead->GetReason()));
    }
    std::vector<std::string> m_vecLines;

private:
    void Record(const char* szPrefix, TRHTTP::HttpHead* pHead) {
        m_vecLines.push_back(szPrefix + std::string(pHead->GetStartLine()));
        for (uint32_t i = 0; i < pHead->GetHeaderCount(); ++i)
            m_vecLines.push_back(szPrefix + std::string(pHead->GetHeaderName(i)) + "|" + pHead->GetHeaderValue(i));
    }
};

QXSTD::CAutoPtr<RecordingHook> NewHook() {
    QXSTD::CAutoPtr<RecordingHook> p;
    p.Attach(new QXSTD::RcClassImpl<RecordingHook, 1>());
    return p;
}

// The request head the peer received, as the hook's lines.
std::vector<std::string> ReceivedHead(const std::string& strRaw) {
    std::vector<std::string> vec;
    size_t nAt = 0;
    for (;;) {
        size_t nEnd = strRaw.find("\r\n", nAt);
        std::string strLine = strRaw.substr(nAt, nEnd - nAt);
        if (nEnd == std::string::npos || strLine.empty()) return vec;
        size_t nColon = strLine.find(": ");
        vec.push_back("> " + (vec.empty() ? strLine : strLine.substr(0, nColon) + "|" + strLine.substr(nColon + 2)));
        nAt = nEnd + 2;
    }
}

// The peer's raw port, plain and over TLS when the peer has TLS.
std::vector<std::string> RawUrls() {
    std::vector<std::string> vec = {Peer::Get().RawBaseUrl()};
    if (Peer::Get().RawTlsPort() != 0) vec.push_back("https://127.0.0.1:" + std::to_string(Peer::Get().RawTlsPort()));
    return vec;
}

TRHTTP::HttpConnectionSettings AnyCertificate() {
    TRHTTP::HttpConnectionSettings oSettings;
    oSettings.m_bVerifyTls = false;
    return oSettings;
}

// A connection with the hook, from its first request on.
struct HookedConnection : RegisteredConnection {
    HookedConnection(const std::string& strUrl, TRHTTP::ExchangeHook* pHook,
                     const TRHTTP::HttpConnectionSettings& oSettings = AnyCertificate())
        : RegisteredConnection(strUrl, oSettings) {
        TRHTTP_SetExchangeHook(Id(), pHook);
    }
};

RawAnswer Answer(const std::string& strHead) {
    RawAnswer oAnswer;
    oAnswer.m_strHead = strHead;
    return oAnswer;
}

// "STATUS" or the error's code and what failed.
std::string Send(const RegisteredConnection& oConn, const std::string& strUrl) {
    QXSTD::CAutoPtr<TRHTTP::HttpRequest> pReq = NewRequest(oConn.Client(), oConn.Id(), "/t");
    pReq->SetHeader("X-ZMC-Session", "s1");
    WriteBody(pReq, "{\"a\":1}");
    QXSTD::CAutoPtr<TRHTTP::HttpResponse> pResp;
    RaisedError oErr = Raised([&] { oConn.Client()->Send(pReq, &pResp); });
    if (!oErr.m_bRaised) return std::to_string(pResp->GetStatus());
    const std::string strPrefix =
        "HTTP POST /t on connection " + std::to_string(oConn.Id()) + " (" + strUrl + ") failed: ";
    std::string strMessage = Narrow(oErr.m_wstrMessage);
    if (strMessage.rfind(strPrefix, 0) != 0) return "unexpected: " + strMessage;
    return std::to_string(oErr.m_nCode) + " " + strMessage.substr(strPrefix.size());
}

TEST(HttpExchangeHook, SeesTheRequestAsItWentOutAndTheAnswerHead) {
    Peer& oPeer = Peer::Get();
    for (const std::string& strUrl : RawUrls()) {
        SCOPED_TRACE(strUrl);
        QXSTD::CAutoPtr<RecordingHook> pHook = NewHook();
        HookedConnection oConn(strUrl, pHook);
        oPeer.Take();
        oPeer.Raw(Answer("HTTP/1.1 201 Made It\r\nX-A:  one two \r\nx-b:\r\nContent-Length: 2\r\n\r\n{}"));
        EXPECT_EQ("201", Send(oConn, strUrl));
        std::vector<PeerRequest> vecGot = oPeer.Take();
        ASSERT_EQ(1u, vecGot.size());
        std::vector<std::string> vecWant = ReceivedHead(vecGot[0].m_strRaw);
        // Host and Content-Length are there as the client's stack sent them.
        ASSERT_GE(vecWant.size(), 4u);
        EXPECT_EQ("> POST /t HTTP/1.1", vecWant[0]);
        for (const char* szLine : {"> X-ZMC-Session|s1", "> Content-Length|7"})
            EXPECT_NE(vecWant.end(), std::find(vecWant.begin(), vecWant.end(), szLine)) << szLine;
        for (const char* szLine :
             {"< HTTP/1.1 201 Made It", "< X-A|one two", "< x-b|", "< Content-Length|2", "reason Made It"})
            vecWant.push_back(szLine);
        EXPECT_EQ(vecWant, pHook->m_vecLines);
    }
}

// Failures after the head still show it; nothing shows what never went.
TEST(HttpExchangeHook, HeadsOfExchangesThatFail) {
    Peer& oPeer = Peer::Get();
    const std::string strHead = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n";
    const std::vector<std::string> vecAnswer = {"< HTTP/1.1 200 OK", "< Content-Length|100", "reason OK"};
    for (const std::string& strUrl : RawUrls()) {
        SCOPED_TRACE(strUrl);
        QXSTD::CAutoPtr<RecordingHook> pHook = NewHook();
        TRHTTP::HttpConnectionSettings oSettings = AnyCertificate();
        oSettings.m_nMaxAnswerBytes = 10;
        HookedConnection oConn(strUrl, pHook, oSettings);
        oPeer.Raw(Answer(strHead + std::string(100, 'x')));
        EXPECT_EQ("2208 answer body larger than the limit of 10 bytes", Send(oConn, strUrl));
        ASSERT_GT(pHook->m_vecLines.size(), 3u);
        EXPECT_EQ("> POST /t HTTP/1.1", pHook->m_vecLines[0]);
        EXPECT_EQ(vecAnswer, std::vector<std::string>(pHook->m_vecLines.end() - 3, pHook->m_vecLines.end()));
    }
    // Interim answers are passed over (the plain client's own parser).
    QXSTD::CAutoPtr<RecordingHook> pHook = NewHook();
    HookedConnection oConn(oPeer.RawBaseUrl(), pHook);
    oPeer.Raw(Answer("HTTP/1.1 100 Continue\r\nX-I: 1\r\n\r\nHTTP/1.1 204 No Content\r\nX-F: 2\r\n\r\n"));
    EXPECT_EQ("204", Send(oConn, oPeer.RawBaseUrl()));
    EXPECT_EQ((std::vector<std::string>{"< HTTP/1.1 204 No Content", "< X-F|2", "reason No Content"}),
              std::vector<std::string>(pHook->m_vecLines.end() - 3, pHook->m_vecLines.end()));
    // A server that is not there was sent nothing.
    QXSTD::CAutoPtr<RecordingHook> pNone = NewHook();
    const std::string strClosed = "http://127.0.0.1:" + std::to_string(oPeer.ClosedPort());
    HookedConnection oClosed(strClosed, pNone);
    EXPECT_EQ("2203 could not connect (connection refused)", Send(oClosed, strClosed));
    EXPECT_TRUE(pNone->m_vecLines.empty());
    oPeer.Take();
}

// A head of many short lines is bounded as a long line is, on every
// backend and with or without a hook: a server cannot make the client hold
// more than 64 KiB of it.
TEST(HttpExchangeHook, AnAnswerHeadBeyond64KiBFails) {
    Peer& oPeer = Peer::Get();
    auto fnLines = [](size_t nBytes) {
        std::string str;
        while (str.size() < nBytes) str += "X-P: abcdefgh\r\n";
        return str;
    };
    for (const std::string& strUrl : RawUrls()) {
        for (bool bHooked : {false, true}) {
            SCOPED_TRACE(strUrl + (bHooked ? " hooked" : ""));
            QXSTD::CAutoPtr<RecordingHook> pHook = NewHook();
            HookedConnection oConn(strUrl, bHooked ? pHook.get() : nullptr);
            oPeer.Raw(Answer("HTTP/1.1 200 OK\r\n" + fnLines(64 * 1024) + "Content-Length: 2\r\n\r\n{}"));
            EXPECT_EQ("2205 malformed answer (head or line longer than the client accepts)", Send(oConn, strUrl));
            oPeer.Raw(Answer("HTTP/1.1 200 OK\r\n" + fnLines(60 * 1024) + "Content-Length: 2\r\n\r\n{}"));
            EXPECT_EQ("200", Send(oConn, strUrl));
        }
    }
    oPeer.Take();
}

// A hook may show the head on a terminal: a control character in it (an
// escape sequence above all) fails the exchange on every backend, hooked or
// not, before anything is shown.
TEST(HttpExchangeHook, AnAnswerHeadWithAControlCharacterFails) {
    Peer& oPeer = Peer::Get();
    const std::string strMalformed = "2205 malformed answer (control character in ";
    struct Row {
        const char* szCase;
        std::string strHead;
        std::string strOutcome;
    } arrRows[] = {
        {"escape sequence in the reason", "HTTP/1.1 200 O\x1b]0;x\x07K\r\n", strMalformed + "the status line)"},
        {"escape sequence in a header", "HTTP/1.1 200 OK\r\nX-A: a\x1b[2Jb\r\n", strMalformed + "a header)"},
        {"DEL in a header", "HTTP/1.1 200 OK\r\nX-A: a\x7f\r\n", strMalformed + "a header)"},
        {"tab in a header", "HTTP/1.1 200 OK\r\nX-A: a\tb\r\n", "200"},
    };
    for (const std::string& strUrl : RawUrls()) {
        for (bool bHooked : {false, true}) {
            QXSTD::CAutoPtr<RecordingHook> pHook = NewHook();
            HookedConnection oConn(strUrl, bHooked ? pHook.get() : nullptr);
            for (const Row& oRow : arrRows) {
                SCOPED_TRACE(strUrl + (bHooked ? " hooked: " : ": ") + oRow.szCase);
                oPeer.Raw(Answer(oRow.strHead + "Content-Length: 2\r\n\r\n{}"));
                EXPECT_EQ(oRow.strOutcome, Send(oConn, strUrl));
            }
        }
    }
    oPeer.Take();
}

TEST(HttpExchangeHook, HeadIndexPastTheLastIsRefused) {
    struct Probe : public TRHTTP::ExchangeHook {
        virtual ~Probe() {}
        void OnRequestHead(TRHTTP::HttpRequest*, TRHTTP::HttpHead* pHead) override {
            m_oError = Raised([&] { pHead->GetHeaderName(pHead->GetHeaderCount()); });
        }
        void OnAnswerHead(TRHTTP::HttpRequest*, TRHTTP::HttpHead*) override {}
        RaisedError m_oError;
    };
    QXSTD::CAutoPtr<Probe> pProbe;
    pProbe.Attach(new QXSTD::RcClassImpl<Probe, 1>());
    HookedConnection oConn(Peer::Get().RawBaseUrl(), pProbe.get());
    Peer::Get().Raw(Answer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}"));
    EXPECT_EQ("200", Send(oConn, Peer::Get().RawBaseUrl()));
    EXPECT_EQ(L"QXSTD 1101 Invalid argument 'nIndex'", pProbe->m_oError.Text());
    Peer::Get().Take();
}

// Taken away, a hook sees no more; only registered connections take one.
TEST(HttpExchangeHook, SetForAConnectionUntilTakenAway) {
    QXSTD::CAutoPtr<RecordingHook> pHook = NewHook();
    HookedConnection oConn(Peer::Get().RawBaseUrl(), pHook);
    Peer::Get().Raw(Answer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}"));
    EXPECT_EQ("200", Send(oConn, Peer::Get().RawBaseUrl()));
    const size_t nLines = pHook->m_vecLines.size();
    EXPECT_GT(nLines, 0u);
    TRHTTP_SetExchangeHook(oConn.Id(), nullptr);
    EXPECT_EQ("200", Send(oConn, Peer::Get().RawBaseUrl()));
    EXPECT_EQ(nLines, pHook->m_vecLines.size());
    EXPECT_RAISES(TRHTTP_SetExchangeHook(999999, pHook), L"QXTR", 2201, L"HTTP connection 999999 is not registered");
    Peer::Get().Take();
}

}  // namespace
