// The transport stand-in on its own: connections by base URL, requests that
// outside text cannot reshape, and exchanges with the peer that succeed or
// fail by name.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "http_peer.h"
#include "http_test_support.h"

using namespace QXHTTPTEST;
using test_support::Raised;
using test_support::RaisedError;

TEST(TransportUrls, HttpAndHttpsRegisterAndEverythingElseIsRefusedWithoutEchoingTheUrl) {
    struct Row {
        const char* szUrl;
        const char* szReason;  // null: registers
    } arrRows[] = {
        {"http://127.0.0.1:8080", nullptr},
        {"HTTPS://example.com", nullptr},
        {"http://[::1]:80/base/", nullptr},
        {"ftp://127.0.0.1", "scheme is neither http nor https"},
        {"127.0.0.1:80", "no scheme"},
        {"http://user:secret@127.0.0.1", "user name, query or fragment"},
        {"http://127.0.0.1/a?b=secret", "user name, query or fragment"},
        {"http://127.0.0.1/#secret", "user name, query or fragment"},
        {"http://127.0.0.1/a b", "control, space or non-ASCII character"},
        {"http://127.0.0.1\r\nX-Evil: 1", "control, space or non-ASCII character"},
        {"http://", "no host"},
        {"http://:80", "no host"},
        {"http://ho_st", "malformed host name"},
        {"http://127.0.0.1:0", "malformed port"},
        {"http://127.0.0.1:65536", "malformed port"},
        {"http://127.0.0.1:8o", "malformed port"},
        {"http://[::1", "malformed IPv6 address"},
    };
    QXSTD::CAutoPtr<TRHTTP::HttpClient> pClient;
    TRHTTP_GetHttpClient(&pClient);
    for (const Row& oRow : arrRows) {
        SCOPED_TRACE(oRow.szUrl);
        int32_t nId = -1;
        RaisedError oErr = Raised([&] { nId = pClient->AddConnection(oRow.szUrl, TRHTTP::HttpConnectionSettings()); });
        if (!oRow.szReason) {
            EXPECT_FALSE(oErr.m_bRaised) << Narrow(oErr.m_wstrMessage);
            EXPECT_GT(nId, 0);
            pClient->RemoveConnection(nId);
        } else {
            EXPECT_RAISED(oErr, L"QXTR", QXTR_ERR_BAD_URL, L"Base URL refused: " + Widen(oRow.szReason));
            EXPECT_EQ(std::wstring::npos, oErr.m_wstrMessage.find(L"secret"));
        }
    }
}

TEST(TransportRequests, UnknownConnectionIdsAreRefusedByName) {
    QXSTD::CAutoPtr<TRHTTP::HttpClient> pClient;
    TRHTTP_GetHttpClient(&pClient);
    int32_t nRemoved = pClient->AddConnection("http://127.0.0.1:9", TRHTTP::HttpConnectionSettings());
    QXSTD::CAutoPtr<TRHTTP::HttpRequest> pMadeBefore = NewRequest(pClient, nRemoved, "/x");
    pClient->RemoveConnection(nRemoved);

    for (int32_t nId : {-1, 0, 2000000000, nRemoved}) {
        SCOPED_TRACE(nId);
        QXSTD::CAutoPtr<TRHTTP::HttpRequest> pReq;
        RaisedError oErr = Raised([&] { pClient->CreateRequest(nId, "POST", "/x", &pReq); });
        EXPECT_RAISED(oErr, L"QXTR", QXTR_ERR_NO_CONNECTION,
                      L"HTTP connection " + std::to_wstring(nId) + L" is not registered");
        EXPECT_EQ(nullptr, pReq.get());
    }
    // A request made while the connection existed goes nowhere afterwards.
    QXSTD::CAutoPtr<TRHTTP::HttpResponse> pResp;
    RaisedError oErr = Raised([&] { pClient->Send(pMadeBefore, &pResp); });
    EXPECT_RAISED(oErr, L"QXTR", QXTR_ERR_NO_CONNECTION,
                  L"HTTP connection " + std::to_wstring(nRemoved) + L" is not registered");
    EXPECT_EQ(nullptr, pResp.get());
}

TEST(TransportRequests, HeadersMethodsAndPathsThatCouldReshapeTheRequestAreRefused) {
    RegisteredConnection oConn("http://127.0.0.1:9");
    QXSTD::CAutoPtr<TRHTTP::HttpRequest> pReq = NewRequest(oConn.Client(), oConn.Id(), "/x");

    struct HeaderRow {
        const char* szName;
        const char* szValue;
        const char* szRefused;  // the argument named
    } arrHeaders[] = {
        {"X-A", "v\r\nX-Evil: 1", "szValue"}, {"X-A", "v\n", "szValue"},      {"X-A", "v\r", "szValue"},
        {"X-A", "a\tb", "szValue"},           {"X-A", "a\x7f", "szValue"},    {"X-A", "\x01", "szValue"},
        {"X-A", "caf\xc3\xa9", "szValue"},    {"X-A", "\x80", "szValue"},
        {"X-A", nullptr, "szValue"},          {"X A", "v", "szName"},         {"X-A:", "v", "szName"},
        {"", "v", "szName"},                  {nullptr, "v", "szName"},       {"X\r\nY", "v", "szName"},
        {"Content-Length", "0", "szName"},    {"transfer-encoding", "chunked", "szName"},
        {"Host", "elsewhere", "szName"},      {"Connection", "close", "szName"},
    };
    for (const HeaderRow& oRow : arrHeaders) {
        SCOPED_TRACE(std::string(oRow.szName ? oRow.szName : "(null)") + " / " + (oRow.szValue ? oRow.szValue : "(null)"));
        RaisedError oErr = Raised([&] { pReq->SetHeader(oRow.szName, oRow.szValue); });
        EXPECT_RAISED(oErr, L"QXSTD", QXSTD_ERR_INVALID_ARG, L"Invalid argument '" + Widen(oRow.szRefused) + L"'");
        if (oRow.szName) {
            EXPECT_EQ(nullptr, pReq->GetHeader(oRow.szName));
        }
    }
    // A plain header is kept, and set again under another case it is replaced.
    pReq->SetHeader("X-Plain", "one two");
    pReq->SetHeader("x-plain", "three");
    ASSERT_NE(nullptr, pReq->GetHeader("X-PLAIN"));
    EXPECT_STREQ("three", pReq->GetHeader("X-PLAIN"));

    struct RequestRow {
        const char* szMethod;
        const char* szPath;
        const char* szRefused;
    } arrRequests[] = {
        {"PO ST", "/x", "szMethod"}, {"", "/x", "szMethod"},      {"GET\r\n", "/x", "szMethod"},
        {"POST", "x", "szPath"},     {"POST", "", "szPath"},      {"POST", "/a b", "szPath"},
        {"POST", "/a#b", "szPath"},  {"POST", "/a\r\nb", "szPath"}, {"POST", "/\xc3\xa9", "szPath"},
    };
    for (const RequestRow& oRow : arrRequests) {
        SCOPED_TRACE(std::string(oRow.szMethod) + " " + oRow.szPath);
        QXSTD::CAutoPtr<TRHTTP::HttpRequest> pBad;
        RaisedError oErr = Raised([&] { oConn.Client()->CreateRequest(oConn.Id(), oRow.szMethod, oRow.szPath, &pBad); });
        EXPECT_RAISED(oErr, L"QXSTD", QXSTD_ERR_INVALID_ARG, L"Invalid argument '" + Widen(oRow.szRefused) + L"'");
        EXPECT_EQ(nullptr, pBad.get());
    }
}

TEST(TransportExchange, RequestArrivesWholeAndTheWholeAnswerIsHandedOut) {
    Peer& oPeer = Peer::Get();
    RegisteredConnection oConn(oPeer.BaseUrl() + "/base/");
    oPeer.Take();

    const std::string strBody("{\"bytes\":\"\x00\x01\xff\"}", 15);
    const std::string strAnswer("answer\0with\xfe bytes", 18);
    PeerAnswer oAnswer;
    oAnswer.m_nStatus = 201;
    oAnswer.m_strBody = strAnswer;
    oPeer.Answer(oAnswer);

    QXSTD::CAutoPtr<TRHTTP::HttpRequest> pReq = NewRequest(oConn.Client(), oConn.Id(), "/x.y?z=1");
    pReq->SetHeader("X-Test", "value with spaces");
    WriteBody(pReq, strBody.substr(0, 5));
    WriteBody(pReq, strBody.substr(5));
    // The same request goes out twice, each time whole.
    for (int nSend = 0; nSend < 2; ++nSend) {
        SCOPED_TRACE(nSend);
        QXSTD::CAutoPtr<TRHTTP::HttpResponse> pResp;
        oConn.Client()->Send(pReq, &pResp);
        ASSERT_NE(nullptr, pResp.get());
        EXPECT_EQ(201, pResp->GetStatus());
        EXPECT_EQ(strAnswer, ReadBody(pResp, 4096));
        EXPECT_EQ(strAnswer, ReadBody(pResp, 3));  // each stream reads from the start
    }

    std::vector<PeerRequest> vecGot = oPeer.Take();
    ASSERT_EQ(2u, vecGot.size());
    for (const PeerRequest& oGot : vecGot) {
        EXPECT_EQ("POST", oGot.m_strMethod);
        EXPECT_EQ("/base/x.y?z=1", oGot.m_strPath);
        EXPECT_EQ(strBody, oGot.m_strBody);
        ASSERT_NE(nullptr, oGot.Header("X-Test"));
        EXPECT_EQ("value with spaces", *oGot.Header("X-Test"));
        // No content type that nobody asked for.
        EXPECT_EQ(nullptr, oGot.Header("Content-Type"));
    }
}

// Requests of one connection share what the client keeps for it; none may
// carry a method, path, header or body of the one before.
TEST(TransportExchange, RequestsInARowOnOneConnectionEachArriveAsTheirOwn) {
    Peer& oPeer = Peer::Get();
    RegisteredConnection oConn(oPeer.BaseUrl());
    oPeer.Answer(PeerAnswer());
    oPeer.Take();

    typedef std::vector<std::pair<std::string, std::string>> Headers;
    struct Row {
        const char* szMethod;
        const char* szPath;
        Headers vecHeaders;
        std::string strBody;
    } arrRows[] = {
        {"POST", "/a", {{"X-One", "1"}, {"Content-Type", "application/json"}}, "{\"a\":1}"},
        {"POST", "/a", {{"X-One", "1"}, {"Content-Type", "application/json"}}, "{\"a\":2}"},
        {"POST", "/b", {{"X-Two", "2"}}, "{}"},
        {"GET", "/c", {}, ""},
        {"POST", "/c", {{"X-Two", ""}}, "[1]"},
        {"GET", "/c", {{"X-One", "3"}}, ""},
    };
    const char* const arrWatched[] = {"X-One", "X-Two", "Content-Type"};
    for (const Row& oRow : arrRows) {
        QXSTD::CAutoPtr<TRHTTP::HttpRequest> pReq;
        oConn.Client()->CreateRequest(oConn.Id(), oRow.szMethod, oRow.szPath, &pReq);
        for (const auto& oHeader : oRow.vecHeaders) pReq->SetHeader(oHeader.first.c_str(), oHeader.second.c_str());
        if (!oRow.strBody.empty()) WriteBody(pReq, oRow.strBody);
        QXSTD::CAutoPtr<TRHTTP::HttpResponse> pResp;
        oConn.Client()->Send(pReq, &pResp);
        ASSERT_NE(nullptr, pResp.get());
        EXPECT_EQ(200, pResp->GetStatus());
    }

    std::vector<PeerRequest> vecGot = oPeer.Take();
    ASSERT_EQ(sizeof arrRows / sizeof arrRows[0], vecGot.size());
    for (size_t i = 0; i < vecGot.size(); ++i) {
        const Row& oRow = arrRows[i];
        const PeerRequest& oGot = vecGot[i];
        SCOPED_TRACE(std::to_string(i) + ": " + oRow.szMethod + " " + oRow.szPath);
        EXPECT_EQ(oRow.szMethod, oGot.m_strMethod);
        EXPECT_EQ(oRow.szPath, oGot.m_strPath);
        EXPECT_EQ(oRow.strBody, oGot.m_strBody);
        for (const char* szName : arrWatched) {
            SCOPED_TRACE(szName);
            const std::string* pWant = nullptr;
            for (const auto& oHeader : oRow.vecHeaders)
                if (oHeader.first == szName) pWant = &oHeader.second;
            const std::string* pSent = oGot.Header(szName);
            ASSERT_EQ(pWant == nullptr, pSent == nullptr);
            if (pWant) {
                EXPECT_EQ(*pWant, *pSent);
            }
        }
    }
}

// Threads sending on one connection at once each go out whole: what the
// client keeps for the connection serves one request at a time.
TEST(TransportExchange, ConcurrentRequestsOnOneConnectionStayApart) {
    Peer& oPeer = Peer::Get();
    RegisteredConnection oConn(oPeer.BaseUrl());
    oPeer.Answer(PeerAnswer());
    oPeer.Take();

    const int THREADS = 4, REQUESTS = 10;
    std::vector<std::string> vecFailures(THREADS);
    std::vector<std::thread> vecThreads;
    for (int t = 0; t < THREADS; ++t) {
        vecThreads.emplace_back([&, t] {
            RaisedError oErr = Raised([&] {
                for (int i = 0; i < REQUESTS; ++i) {
                    std::string strTag = std::to_string(t) + "-" + std::to_string(i);
                    QXSTD::CAutoPtr<TRHTTP::HttpRequest> pReq = NewRequest(oConn.Client(), oConn.Id(), ("/" + strTag).c_str());
                    pReq->SetHeader("X-Tag", strTag.c_str());
                    WriteBody(pReq, strTag);
                    QXSTD::CAutoPtr<TRHTTP::HttpResponse> pResp;
                    oConn.Client()->Send(pReq, &pResp);
                    if (pResp->GetStatus() != 200) vecFailures[t] = strTag + " answered " + std::to_string(pResp->GetStatus());
                }
            });
            if (oErr.m_bRaised) vecFailures[t] = Narrow(oErr.m_wstrMessage);
        });
    }
    for (std::thread& oThread : vecThreads) oThread.join();
    for (const std::string& strFailure : vecFailures) EXPECT_EQ("", strFailure);

    std::vector<PeerRequest> vecGot = oPeer.Take();
    EXPECT_EQ(static_cast<size_t>(THREADS * REQUESTS), vecGot.size());
    for (const PeerRequest& oGot : vecGot) {
        SCOPED_TRACE(oGot.m_strPath);
        ASSERT_NE(nullptr, oGot.Header("X-Tag"));
        EXPECT_EQ("/" + *oGot.Header("X-Tag"), oGot.m_strPath);
        EXPECT_EQ(*oGot.Header("X-Tag"), oGot.m_strBody);
    }
}

TEST(TransportExchange, FailedExchangesRaiseNamingWhatFailedAndHandOutNothing) {
    Peer& oPeer = Peer::Get();
    TRHTTP::HttpConnectionSettings oQuick;
    oQuick.m_nTotalTimeoutMs = 400;
    RegisteredConnection oConn(oPeer.BaseUrl(), oQuick);
    RegisteredConnection oClosed("http://127.0.0.1:" + std::to_string(oPeer.ClosedPort()), oQuick);

    struct Row {
        const char* szCase;
        bool bClosedPort;
        PeerAnswer oAnswer;
        int32_t nCode;
        std::vector<std::string> vecKinds;  // what the text may say failed
    };
    PeerAnswer oReset, oHalf, oSlow;
    oReset.m_eDrop = Drop::Reset;
    oHalf.m_eDrop = Drop::Half;
    oHalf.m_strBody = "{\"data\":\"" + std::string(2000, 'x') + "\"}";
    oSlow.m_dDelaySeconds = 3.0;
    Row arrRows[] = {
        {"refused", true, PeerAnswer(), QXTR_ERR_CONNECT, {"could not connect"}},
        {"reset", false, oReset, QXTR_ERR_EXCHANGE, {"connection reset", "connection closed without an answer", "no valid answer"}},
        {"truncated", false, oHalf, QXTR_ERR_EXCHANGE, {"answer body truncated"}},
        {"slower than the total time-out", false, oSlow, QXTR_ERR_TIMEOUT, {"time-out"}},
    };
    for (const Row& oRow : arrRows) {
        SCOPED_TRACE(oRow.szCase);
        const RegisteredConnection& oUse = oRow.bClosedPort ? oClosed : oConn;
        uint16_t nPort = oRow.bClosedPort ? oPeer.ClosedPort() : oPeer.HttpPort();
        oPeer.Answer(oRow.oAnswer);
        QXSTD::CAutoPtr<TRHTTP::HttpRequest> pReq = NewRequest(oUse.Client(), oUse.Id(), "/t");
        WriteBody(pReq, "{}");
        QXSTD::CAutoPtr<TRHTTP::HttpResponse> pResp;
        RaisedError oErr = Raised([&] { oUse.Client()->Send(pReq, &pResp); });
        EXPECT_TRUE(oErr.m_bRaised);
        EXPECT_EQ(L"QXTR", oErr.m_wstrModule);
        EXPECT_EQ(oRow.nCode, oErr.m_nCode);
        std::string strMessage = Narrow(oErr.m_wstrMessage);
        std::string strPrefix = "HTTP POST /t on connection " + std::to_string(oUse.Id()) + " (http://127.0.0.1:" +
                                std::to_string(nPort) + ") failed: ";
        EXPECT_EQ(strPrefix, strMessage.substr(0, strPrefix.size()));
        bool bKindNamed = false;
        for (const std::string& strKind : oRow.vecKinds)
            bKindNamed = bKindNamed || strMessage.compare(strPrefix.size(), strKind.size(), strKind) == 0;
        EXPECT_TRUE(bKindNamed) << strMessage;
        EXPECT_EQ(nullptr, pResp.get());
    }

    // The connection still works after all of that.
    oPeer.Answer(PeerAnswer());
    QXSTD::CAutoPtr<TRHTTP::HttpRequest> pReq = NewRequest(oConn.Client(), oConn.Id(), "/t");
    QXSTD::CAutoPtr<TRHTTP::HttpResponse> pResp;
    oConn.Client()->Send(pReq, &pResp);
    ASSERT_NE(nullptr, pResp.get());
    EXPECT_EQ(200, pResp->GetStatus());
    EXPECT_EQ("{}", ReadBody(pResp, 4096));
}

TEST(TransportProxies, KindsAreToldApartAcrossModules) {
    QXOAPI::OapiTransportProxy oOapi(7, "s");
    TRHTTP::HttpTransportProxy oHttp(8);
    QXTRAP::TransportProxy* pAsOapi = &oOapi;
    QXTRAP::TransportProxy* pAsHttp = &oHttp;
    EXPECT_EQ(&oOapi, dynamic_cast<QXOAPI::OapiTransportProxy*>(pAsOapi));
    EXPECT_EQ(static_cast<TRHTTP::HttpTransportProxy*>(&oOapi), dynamic_cast<TRHTTP::HttpTransportProxy*>(pAsOapi));
    EXPECT_EQ(nullptr, dynamic_cast<QXOAPI::OapiTransportProxy*>(pAsHttp));
    EXPECT_EQ(-1, TRHTTP::HttpTransportProxy().m_nConnId);
}

TEST(TransportTls, CertificatesAreVerifiedUnlessASettingTurnsItOff) {
    Peer& oPeer = Peer::Get();
    if (oPeer.TlsPort() == 0) GTEST_SKIP() << "the peer has no TLS: openssl is not installed";
    oPeer.Answer(PeerAnswer());
    oPeer.Take();
    const std::string strUrl = "https://127.0.0.1:" + std::to_string(oPeer.TlsPort());
    TRHTTP::HttpConnectionSettings oUnverified;
    oUnverified.m_bVerifyTls = false;
    struct Row {
        const char* szCase;
        TRHTTP::HttpConnectionSettings oSettings;
        bool bAnswered;
    } arrRows[] = {
        {"verified by default: the self-signed certificate is refused", TRHTTP::HttpConnectionSettings(), false},
        {"verification turned off", oUnverified, true},
    };
    for (const Row& oRow : arrRows) {
        SCOPED_TRACE(oRow.szCase);
        RegisteredConnection oConn(strUrl, oRow.oSettings);
        QXSTD::CAutoPtr<TRHTTP::HttpRequest> pReq = NewRequest(oConn.Client(), oConn.Id(), "/tls");
        QXSTD::CAutoPtr<TRHTTP::HttpResponse> pResp;
        RaisedError oErr = Raised([&] { oConn.Client()->Send(pReq, &pResp); });
        if (oRow.bAnswered) {
            EXPECT_FALSE(oErr.m_bRaised) << Narrow(oErr.m_wstrMessage);
            ASSERT_NE(nullptr, pResp.get());
            EXPECT_EQ(200, pResp->GetStatus());
            EXPECT_EQ("{}", ReadBody(pResp, 4096));
        } else {
            EXPECT_TRUE(oErr.m_bRaised);
            EXPECT_EQ(L"QXTR", oErr.m_wstrModule);
            EXPECT_EQ(QXTR_ERR_TLS, oErr.m_nCode) << Narrow(oErr.m_wstrMessage);
            EXPECT_EQ(nullptr, pResp.get());
        }
    }
    // Only the unverified exchange reached the handler.
    std::vector<PeerRequest> vecGot = oPeer.Take();
    ASSERT_EQ(1u, vecGot.size());
    EXPECT_EQ("/tls", vecGot[0].m_strPath);
}

// The answer limit holds over TLS as well, where the system's HTTP stack
// receives the body.
TEST(TransportTls, TheAnswerLimitHolds) {
    Peer& oPeer = Peer::Get();
    if (oPeer.TlsPort() == 0) GTEST_SKIP() << "the peer has no TLS: openssl is not installed";
    const std::string strUrl = "https://127.0.0.1:" + std::to_string(oPeer.TlsPort());
    TRHTTP::HttpConnectionSettings oSettings;
    oSettings.m_bVerifyTls = false;
    oSettings.m_nMaxAnswerBytes = 10;
    RegisteredConnection oConn(strUrl, oSettings);
    struct Row {
        std::string strBody;
        bool bTaken;
    } arrRows[] = {{"0123456789", true}, {"0123456789a", false}, {std::string(1 << 20, 'x'), false}};
    for (const Row& oRow : arrRows) {
        SCOPED_TRACE(oRow.strBody.size());
        PeerAnswer oAnswer;
        oAnswer.m_strBody = oRow.strBody;
        oPeer.Answer(oAnswer);
        QXSTD::CAutoPtr<TRHTTP::HttpRequest> pReq = NewRequest(oConn.Client(), oConn.Id(), "/tls");
        QXSTD::CAutoPtr<TRHTTP::HttpResponse> pResp;
        RaisedError oErr = Raised([&] { oConn.Client()->Send(pReq, &pResp); });
        if (oRow.bTaken) {
            ASSERT_NE(nullptr, pResp.get()) << Narrow(oErr.m_wstrMessage);
            EXPECT_EQ(oRow.strBody, ReadBody(pResp, 4096));
        } else {
            EXPECT_RAISED(oErr, L"QXTR", QXTR_ERR_TOO_LARGE,
                          L"HTTP POST /tls on connection " + std::to_wstring(oConn.Id()) + L" (" + Widen(strUrl) +
                              L") failed: answer body larger than the limit of 10 bytes");
            EXPECT_EQ(nullptr, pResp.get());
        }
    }
    oPeer.Answer(PeerAnswer());
    oPeer.Take();
}
