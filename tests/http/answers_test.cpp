// Answers no HTTP library would send, from the peer's raw port: each is
// taken or refused by its framing alone, the same way on both targets, and
// no answer is held beyond the limit or waited for beyond the time-out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http_peer.h"
#include "http_test_support.h"

using namespace QXHTTPTEST;
using test_support::Raised;
using test_support::RaisedError;

namespace {

// Sends POST /t and tells what came of it: "STATUS body", or "QXTR CODE
// kind" with the message's fixed start checked and cut off.
std::string Outcome(const RegisteredConnection& oConn, const std::string& strBody = "{}",
                    const std::string& strUrl = Peer::Get().RawBaseUrl()) {
    QXSTD::CAutoPtr<TRHTTP::HttpRequest> pReq = NewRequest(oConn.Client(), oConn.Id(), "/t");
    WriteBody(pReq, strBody);
    QXSTD::CAutoPtr<TRHTTP::HttpResponse> pResp;
    RaisedError oErr = Raised([&] { oConn.Client()->Send(pReq, &pResp); });
    // Pieces that straddle the blocks the body is held in.
    if (!oErr.m_bRaised) return std::to_string(pResp->GetStatus()) + " " + ReadBody(pResp, 1000);
    std::string strMessage = Narrow(oErr.m_wstrMessage);
    std::string strPrefix = "HTTP POST /t on connection " + std::to_string(oConn.Id()) + " (" + strUrl + ") failed: ";
    if (strMessage.compare(0, strPrefix.size(), strPrefix) != 0 || pResp != nullptr) return "unexpected: " + strMessage;
    return Narrow(oErr.m_wstrModule) + " " + std::to_string(oErr.m_nCode) + " " + strMessage.substr(strPrefix.size());
}

RawAnswer Head(const std::string& strHead) {
    RawAnswer oAnswer;
    oAnswer.m_strHead = strHead;
    return oAnswer;
}

// The peer's raw port, plain and over TLS when the peer has TLS.
std::vector<std::string> RawUrls() {
    Peer& oPeer = Peer::Get();
    std::vector<std::string> vecUrls = {oPeer.RawBaseUrl()};
    if (oPeer.RawTlsPort() != 0) vecUrls.push_back("https://127.0.0.1:" + std::to_string(oPeer.RawTlsPort()));
    return vecUrls;
}

const std::string OK = "HTTP/1.1 200 OK\r\n";
const std::string CHUNKED = OK + "Transfer-Encoding: chunked\r\n\r\n";
const std::string MALFORMED = "QXTR 2205 malformed answer ";

TEST(HttpAnswers, EachAnswerIsTakenOrRefusedByItsFramingAlone) {
    Peer& oPeer = Peer::Get();
    RegisteredConnection oConn(oPeer.RawBaseUrl());
    struct Row {
        const char* szCase;
        std::string strAnswer;
        std::string strOutcome;
    } arrRows[] = {
        {"nothing", "", "QXTR 2205 connection closed without an answer"},
        {"cut inside the status line", "HTTP/1.1 20", "QXTR 2205 answer head truncated"},
        {"cut after the status line", OK, "QXTR 2205 answer head truncated"},
        {"cut inside a header", OK + "Con", "QXTR 2205 answer head truncated"},
        {"empty body ended by the close", OK + "\r\n", "200 "},
        {"body ended by the close", "HTTP/1.0 200 OK\r\n\r\n{\"a\":1}", "200 {\"a\":1}"},
        {"length cut short", OK + "Content-Length: 10\r\n\r\n{}",
         "QXTR 2205 answer body truncated (received 2 of 10 bytes)"},
        {"bytes beyond the length", OK + "Content-Length: 2\r\n\r\n{}xx", "200 {}"},
        {"two different lengths", OK + "Content-Length: 11\r\nContent-Length: 5\r\n\r\n{\"count\":3}",
         MALFORMED + "(conflicting Content-Length headers)"},
        {"the same length twice", OK + "Content-Length: 2\r\ncontent-length: 2\r\n\r\n{}", "200 {}"},
        {"negative length", OK + "Content-Length: -5\r\n\r\n{}", MALFORMED + "(Content-Length)"},
        {"length beyond 64 bits", OK + "Content-Length: 99999999999999999999\r\n\r\n{}", MALFORMED + "(Content-Length)"},
        {"length beyond the default limit", OK + "Content-Length: 1073741824\r\n\r\n{}",
         "QXTR 2208 answer body larger than the limit of 67108864 bytes"},
        {"chunks whole", CHUNKED + "b\r\n{\"count\":3}\r\n0\r\n\r\n", "200 {\"count\":3}"},
        {"chunks with an extension and a trailer", CHUNKED + "5;x=y\r\n{\"a\":\r\n2\r\n1}\r\n0\r\nX-T: 1\r\n\r\n",
         "200 {\"a\":1}"},
        {"last chunk missing", CHUNKED + "b\r\n{\"count\":3}\r\n",
         "QXTR 2205 answer body truncated (the last chunk is missing)"},
        {"trailer cut", CHUNKED + "2\r\n{}\r\n0\r\n", "QXTR 2205 answer body truncated (the last chunk is missing)"},
        {"chunk longer than its size", CHUNKED + "2\r\n{}}\r\n0\r\n\r\n", MALFORMED + "(chunk longer than its size)"},
        {"chunk size not hexadecimal", CHUNKED + "zz\r\n", MALFORMED + "(chunk size)"},
        {"length and chunks", OK + "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
         MALFORMED + "(both Content-Length and Transfer-Encoding)"},
        {"another transfer coding", OK + "Transfer-Encoding: gzip\r\n\r\n{}", MALFORMED + "(transfer coding other than chunked)"},
        {"100 Continue first", "HTTP/1.1 100 Continue\r\n\r\n" + OK + "Content-Length: 2\r\n\r\n{}", "200 {}"},
        {"102 Processing first", "HTTP/1.1 102 Processing\r\nX: 1\r\n\r\n" + OK + "Content-Length: 2\r\n\r\n{}", "200 {}"},
        {"interim answer only", "HTTP/1.1 100 Continue\r\n\r\n", "QXTR 2205 answer head truncated"},
        {"status 099", "HTTP/1.1 099 Odd\r\nContent-Length: 2\r\n\r\n{}", MALFORMED + "(status code)"},
        {"status 600", "HTTP/1.1 600 Odd\r\nContent-Length: 2\r\n\r\n{}", MALFORMED + "(status code)"},
        {"protocol switch", "HTTP/1.1 101 Switching\r\n\r\n", MALFORMED + "(unasked protocol switch)"},
        {"no reason phrase", "HTTP/1.1 200\r\nContent-Length: 2\r\n\r\n{}", "200 {}"},
        {"empty reason phrase", "HTTP/1.1 200 \r\nContent-Length: 2\r\n\r\n{}", "200 {}"},
        {"status without a space", "HTTP/1.1 200OK\r\nContent-Length: 2\r\n\r\n{}", MALFORMED + "(status line)"},
        {"another protocol", "HTTP/2 200\r\n\r\n{}", MALFORMED + "(status line)"},
        {"error status with a body", "HTTP/1.1 404 Not Found\r\nContent-Length: 1\r\n\r\nx", "404 x"},
        {"no content", "HTTP/1.1 204 No Content\r\n\r\n", "204 "},
        {"bare line feeds", "HTTP/1.1 200 OK\nContent-Length: 2\n\n{}", "200 {}"},
        {"folded header", OK + "X: a\r\n b\r\nContent-Length: 2\r\n\r\n{}", MALFORMED + "(folded header line)"},
        {"header without a colon", OK + "Content-Length 2\r\n\r\n{}", MALFORMED + "(header line)"},
        {"escape sequence in the reason", "HTTP/1.1 200 O\x1b]0;x\x07K\r\nContent-Length: 2\r\n\r\n{}",
         MALFORMED + "(control character in the status line)"},
        {"carriage return inside the status line", "HTTP/1.1 200 OK\rX: 1\r\nContent-Length: 2\r\n\r\n{}",
         MALFORMED + "(control character in the status line)"},
        {"NUL in a header", OK + std::string("X: a\0b\r\nContent-Length: 2\r\n\r\n{}", 30),
         MALFORMED + "(control character in a header)"},
        {"endless header line", OK + "X: " + std::string(70000, 'a'),
         MALFORMED + "(head or line longer than the client accepts)"},
    };
    for (const Row& oRow : arrRows) {
        SCOPED_TRACE(oRow.szCase);
        oPeer.Raw(Head(oRow.strAnswer));
        EXPECT_EQ(oRow.strOutcome, Outcome(oConn));
    }
}

// Over TLS the system's HTTP stack frames the answer, but its head is
// judged as the plain client judges it: what leaves the body's end or the
// protocol in doubt fails on every backend, and the body ends at its length.
TEST(HttpAnswers, AnswersAreJudgedAlikeOnEveryBackend) {
    Peer& oPeer = Peer::Get();
    TRHTTP::HttpConnectionSettings oAnyCertificate;
    oAnyCertificate.m_bVerifyTls = false;
    struct Row {
        const char* szCase;
        std::string strAnswer;
        std::string strOutcome;
        bool bOnWinHttp;  // WinHTTP ends a head the close cut short with a blank line of its own
    } arrRows[] = {
        {"cut after the status line", OK, "QXTR 2205 answer head truncated", false},
        {"two different lengths", OK + "Content-Length: 11\r\nContent-Length: 5\r\n\r\n{\"count\":3}",
         MALFORMED + "(conflicting Content-Length headers)", true},
        {"length and chunks", OK + "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
         MALFORMED + "(both Content-Length and Transfer-Encoding)", true},
        {"another transfer coding", OK + "Transfer-Encoding: gzip\r\n\r\n{}",
         MALFORMED + "(transfer coding other than chunked)", true},
        {"protocol switch", "HTTP/1.1 101 Switching\r\n\r\n", MALFORMED + "(unasked protocol switch)", true},
        {"status 600", "HTTP/1.1 600 Odd\r\nContent-Length: 2\r\n\r\n{}", MALFORMED + "(status code)", true},
        {"bytes beyond the length", OK + "Content-Length: 2\r\n\r\n{}xx", "200 {}", true},
        {"a sound answer", OK + "Content-Length: 2\r\n\r\n{}", "200 {}", true},
    };
#if defined(_WIN32)
    const bool bWinHttp = true;
#else
    const bool bWinHttp = false;
#endif
    for (const std::string& strUrl : RawUrls()) {
        RegisteredConnection oConn(strUrl, oAnyCertificate);
        for (const Row& oRow : arrRows) {
            if (bWinHttp && !oRow.bOnWinHttp && strUrl.rfind("https:", 0) == 0) continue;
            SCOPED_TRACE(strUrl + ": " + oRow.szCase);
            oPeer.Raw(Head(oRow.strAnswer));
            EXPECT_EQ(oRow.strOutcome, Outcome(oConn, "{}", strUrl));
        }
    }
    oPeer.Take();
}

// Counted as the body arrives, whatever frames it; a request may ask for
// less than its connection allows, never for more.
TEST(HttpAnswers, TheAnswerLimitHoldsForEveryFraming) {
    Peer& oPeer = Peer::Get();
    TRHTTP::HttpConnectionSettings oSixteen;
    oSixteen.m_nMaxAnswerBytes = 16;
    RegisteredConnection oConn(oPeer.RawBaseUrl(), oSixteen);
    const std::string TOO_LARGE = "QXTR 2208 answer body larger than the limit of 16 bytes";
    struct Row {
        const char* szCase;
        RawAnswer oAnswer;
        std::string strOutcome;
    } arrRows[] = {
        {"length at the limit", Head(OK + "Content-Length: 16\r\n\r\n0123456789abcdef"), "200 0123456789abcdef"},
        {"length beyond it", Head(OK + "Content-Length: 17\r\n\r\n0123456789abcdefg"), TOO_LARGE},
        {"chunks at the limit", Head(CHUNKED + "8\r\n01234567\r\n8\r\n89abcdef\r\n0\r\n\r\n"), "200 0123456789abcdef"},
        {"chunks beyond it", Head(CHUNKED + "8\r\n01234567\r\n9\r\n89abcdefg\r\n0\r\n\r\n"), TOO_LARGE},
        {"close at the limit", Head(OK + "\r\n0123456789abcdef"), "200 0123456789abcdef"},
        {"close beyond it", Head(OK + "\r\n0123456789abcdefg"), TOO_LARGE},
        {"endless body", Head(OK + "\r\n"), TOO_LARGE},
    };
    arrRows[6].oAnswer.m_bEndless = true;
    for (const Row& oRow : arrRows) {
        SCOPED_TRACE(oRow.szCase);
        oPeer.Raw(oRow.oAnswer);
        EXPECT_EQ(oRow.strOutcome, Outcome(oConn));
    }

    oPeer.Raw(Head(OK + "Content-Length: 11\r\n\r\n0123456789a"));
    struct LimitRow {
        uint64_t nRequestLimit;
        std::string strOutcome;
    } arrLimits[] = {
        {0, "200 0123456789a"},
        {11, "200 0123456789a"},
        {10, "QXTR 2208 answer body larger than the limit of 10 bytes"},
        {1000, "200 0123456789a"},  // the connection's 16 still holds
    };
    for (const LimitRow& oRow : arrLimits) {
        SCOPED_TRACE(oRow.nRequestLimit);
        QXSTD::CAutoPtr<TRHTTP::HttpRequest> pReq = NewRequest(oConn.Client(), oConn.Id(), "/t");
        pReq->SetAnswerLimit(oRow.nRequestLimit);
        QXSTD::CAutoPtr<TRHTTP::HttpResponse> pResp;
        RaisedError oErr = Raised([&] { oConn.Client()->Send(pReq, &pResp); });
        std::string strGot = oErr.m_bRaised ? Narrow(oErr.m_wstrMessage) : "200 " + ReadBody(pResp, 4096);
        std::string strWant = oRow.strOutcome;
        if (strWant.rfind("QXTR ", 0) == 0)
            strWant = "HTTP POST /t on connection " + std::to_string(oConn.Id()) + " (" + oPeer.RawBaseUrl() +
                      ") failed: " + strWant.substr(10);
        EXPECT_EQ(strWant, strGot);
    }
    // No limit at all.
    TRHTTP::HttpConnectionSettings oNone;
    oNone.m_nMaxAnswerBytes = 0;
    RegisteredConnection oUnbounded(oPeer.RawBaseUrl(), oNone);
    std::string strLarge;
    for (int i = 0; i < 100000; ++i) strLarge.push_back(static_cast<char>('a' + i % 23));  // no period of the blocks
    oPeer.Raw(Head(OK + "Content-Length: 100000\r\n\r\n" + strLarge));
    EXPECT_EQ("200 " + strLarge, Outcome(oUnbounded));
}

// A head that drips in byte by byte still ends at the total time-out, over
// TLS (the system's HTTP stack) as well.
TEST(HttpAnswers, TheTotalTimeOutHoldsWhileTheHeadDrips) {
    Peer& oPeer = Peer::Get();
    TRHTTP::HttpConnectionSettings oQuick;
    oQuick.m_nTotalTimeoutMs = 500;
    oQuick.m_bVerifyTls = false;
    RawAnswer oOpen = Head(OK + "Content-Length: 2\r\n\r\n{}");
    oOpen.m_bKeep = true;
    RawAnswer oDrip = Head(OK + "Content-Length: 2\r\n\r\n{}");
    oDrip.m_dDripSeconds = 0.05;  // two seconds for the whole head
    for (const std::string& strUrl : RawUrls()) {
        SCOPED_TRACE(strUrl);
        RegisteredConnection oConn(strUrl, oQuick);
        // The connection (and its TLS) is opened by a quick call first: the
        // time-out is the dripping answer's alone.
        oPeer.Raw(oOpen);
        EXPECT_EQ("200 {}", Outcome(oConn, "{}", strUrl));
        oPeer.Raw(oDrip);
        EXPECT_EQ("QXTR 2204 time-out (total time-out of 500 ms)", Outcome(oConn, "{}", strUrl));
    }
    oPeer.Take();
}

// A redirect is the server's answer, handed out as it came: following it
// would send the call's body and session to wherever the server names, over
// the system's HTTP stack as well.
TEST(HttpAnswers, RedirectsAreHandedOutNotFollowed) {
    Peer& oPeer = Peer::Get();
    TRHTTP::HttpConnectionSettings oAnyCertificate;
    oAnyCertificate.m_bVerifyTls = false;
    for (const std::string& strUrl : RawUrls()) {
        RegisteredConnection oConn(strUrl, oAnyCertificate);
        for (int nStatus : {301, 302, 303, 307, 308}) {
            SCOPED_TRACE(strUrl + " " + std::to_string(nStatus));
            oPeer.Raw(Head("HTTP/1.1 " + std::to_string(nStatus) + " Elsewhere\r\nLocation: " + strUrl +
                           "/elsewhere\r\nContent-Length: 4\r\n\r\ngone"));
            EXPECT_EQ(std::to_string(nStatus) + " gone", Outcome(oConn, "{}", strUrl));
            std::vector<PeerRequest> vecGot = oPeer.Take();
            ASSERT_EQ(1u, vecGot.size());
            EXPECT_EQ("/t", vecGot[0].m_strPath);
        }
    }
}

// A server may refuse a large request before reading its body: its answer
// reaches the caller at once, long before the total time-out.
TEST(HttpRequests, AnAnswerBeforeTheBodyWasReadReachesTheCaller) {
    Peer& oPeer = Peer::Get();
    RegisteredConnection oConn(oPeer.RawBaseUrl());
    RawAnswer oRefuse = Head("HTTP/1.1 401 Unauthorized\r\nContent-Length: 6\r\n\r\nno way");
    oRefuse.m_bReadBody = false;
    oPeer.Raw(oRefuse);
    EXPECT_EQ("401 no way", Outcome(oConn, std::string(8 << 20, ' ')));
    oPeer.Take();
}

// The head and a small body leave in one write, and their bytes are the
// same on both targets.
TEST(HttpRequests, ACallLeavesInOneWriteAsTheseBytes) {
    Peer& oPeer = Peer::Get();
    RegisteredConnection oConn(oPeer.RawBaseUrl());
    RawAnswer oKeep = Head(OK + "Content-Length: 11\r\n\r\n{\"count\":3}");
    oKeep.m_bKeep = true;
    oPeer.Raw(oKeep);
    oPeer.Take();
    QXOAPI::OapiTransportProxy oProxy(oConn.Id(), "s1");
    auto pWrapper = Wrap(&oProxy);
    for (int i = 0; i < 3; ++i) {
        long nCount = 0;
        RaisedError oErr = MakeCall(
            pWrapper, L"", L"Tasks", L"List", [](QXPXG2::VarWriteSet* pIn) { pIn->WriteVar(L"n", 1L, false); },
            [&](QXPXG2::VarReadSet* pOut) { pOut->ReadVar(L"count", &nCount, false); });
        EXPECT_FALSE(oErr.m_bRaised) << Narrow(oErr.m_wstrMessage);
        EXPECT_EQ(3, nCount);
    }
    std::vector<PeerRequest> vecGot = oPeer.Take();
    ASSERT_EQ(3u, vecGot.size());
    const std::string strBody = "{\"n\":1}";
    for (const PeerRequest& oGot : vecGot) {
        EXPECT_EQ("POST /api/v1.0/Tasks.List HTTP/1.1\r\nHost: " + oPeer.RawBaseUrl().substr(7) +
                      "\r\nContent-Type: application/json\r\nX-ZMC-Session: s1\r\nContent-Length: " +
                      std::to_string(strBody.size()) + "\r\n\r\n" + strBody,
                  oGot.m_strRaw);
        EXPECT_EQ(1, oGot.m_nReads);
    }
}

}  // namespace
