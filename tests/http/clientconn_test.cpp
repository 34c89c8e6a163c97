// The HTTP client connection against the peer: what goes on the wire for a
// call, how each kind of answer comes back, and the refusals that keep names
// and sessions from reshaping the request or leaking.
#include <gtest/gtest.h>

#include <string>

#include "http_peer.h"
#include "http_test_support.h"
#include "qxoapi/proxygen/pxgclientconn.h"
#include "qxoapi/uri.h"
#include "qxstd/testing.h"
#include "support/trace_scope.h"

using namespace QXHTTPTEST;
using test_support::Raised;
using test_support::RaisedError;
using test_support::TraceScope;

namespace {

// Every test talks to the peer through a connection of its own.
class HttpCall : public ::testing::Test {
protected:
    // The peer is shared between tests, so it is brought to a known state here. The answer is set
    // back to the default, and the discarded Take() drains requests that earlier tests left
    // behind. Without that, the tests that count requests or expect an empty list would depend on
    // the order in which tests run.
    void SetUp() override {
        m_pPeer = &Peer::Get();
        m_pConn.reset(new RegisteredConnection(m_pPeer->BaseUrl()));
        m_pPeer->Answer(PeerAnswer());
        m_pPeer->Take();
    }

    Peer& peer() { return *m_pPeer; }
    int32_t ConnId() const { return m_pConn->Id(); }

    // Replaces the peer's answer for the calls that follow. An answer is not used up by one
    // request: it is served again until another one is set, which is why tests that make several
    // calls can set it once or rely on the one from SetUp.
    void Answer(int nStatus, const std::string& strBody) {
        PeerAnswer oAnswer;
        oAnswer.m_nStatus = nStatus;
        oAnswer.m_strBody = strBody;
        m_pPeer->Answer(oAnswer);
    }

    // Points at the shared peer and does not own it. The connection below belongs to the fixture,
    // so each test gets a new connection id.
    Peer* m_pPeer = nullptr;
    std::unique_ptr<RegisteredConnection> m_pConn;
};

// Handed to TraceScope by the test that searches the trace for the session value. The search there
// covers the lines the scope captured, so a module that traces during a call belongs in this list.
const wchar_t* const ALL_MODULES[] = {L"QXOAPI", L"QXOAPIPXG", L"QXOAPIPXGTR", L"QXSTD", L"QXTR"};

}  // namespace

TEST_F(HttpCall, PathAndHeadersFollowTheNamesAndTheProxyKind) {
    enum Kind { PLAIN, OAPI };
    struct Row {
        const wchar_t* szwObject;
        Kind eKind;
        const char* szSession;
        const char* szPath;
        // An empty session has to leave the header out altogether, not send it with an empty
        // value. The fourth row checks this: session "" on the OAPI proxy expects null here.
        const char* szSessionSent;  // null: no session header
    } arrRows[] = {
        {L"", OAPI, "s1", "/api/v1.0/Tasks.List", "s1"},
        {nullptr, OAPI, "s1", "/api/v1.0/Tasks.List", "s1"},
        {L"srv1", OAPI, "s1", "/api/v1.0/srv1.Tasks.List", "s1"},
        {L"srv1", OAPI, "", "/api/v1.0/srv1.Tasks.List", nullptr},
        {L"", PLAIN, nullptr, "/api/v1.0/Tasks.List", nullptr},
    };
    for (const Row& oRow : arrRows) {
        SCOPED_TRACE(std::string(oRow.szPath) + (oRow.eKind == OAPI ? " oapi " : " plain ") +
                     (oRow.szSession ? oRow.szSession : ""));
        // Both proxies are built for each row although one is used. A std::string cannot be made
        // from a null pointer, so the plain row's null session is turned into "" first.
        QXOAPI::OapiTransportProxy oOapi(ConnId(), oRow.szSession ? oRow.szSession : "");
        TRHTTP::HttpTransportProxy oPlain(ConnId());
        // The cast gives both branches the base pointer type, so that either kind of proxy reaches
        // Wrap in the same way.
        QXTRAP::TransportProxy* pProxy = oRow.eKind == OAPI ? static_cast<QXTRAP::TransportProxy*>(&oOapi) : &oPlain;
        auto pWrapper = Wrap(pProxy);
        RaisedError oErr = MakeCall(pWrapper, oRow.szwObject, L"Tasks", L"List", nullptr, nullptr);
        EXPECT_FALSE(oErr.m_bRaised) << Narrow(oErr.m_wstrMessage);

        std::vector<PeerRequest> vecGot = peer().Take();
        // An assertion that ends the test, because the lines below index vecGot[0]. The null
        // checks on headers use ASSERT_NE for the same reason, as the pointer is dereferenced
        // right after.
        ASSERT_EQ(1u, vecGot.size());
        EXPECT_EQ("POST", vecGot[0].m_strMethod);
        EXPECT_EQ(oRow.szPath, vecGot[0].m_strPath);
        ASSERT_NE(nullptr, vecGot[0].Header("Content-Type"));
        EXPECT_EQ("application/json", *vecGot[0].Header("Content-Type"));
        const std::string* pSession = vecGot[0].Header("X-ZMC-Session");
        if (oRow.szSessionSent) {
            ASSERT_NE(nullptr, pSession);
            EXPECT_EQ(oRow.szSessionSent, *pSession);
        } else {
            EXPECT_EQ(nullptr, pSession);
        }
        // A call without in-parameters sends the empty document.
        EXPECT_EQ("{}", vecGot[0].m_strBody);
    }
}

TEST_F(HttpCall, NamesArePercentEncodedSoThatNoneLeavesItsPlaceInThePath) {
    struct Row {
        const wchar_t* szwObject;
        const wchar_t* szwClass;
        const wchar_t* szwMethod;
        const char* szPath;
    } arrRows[] = {
        {L"", L"Tasks", L"List", "/api/v1.0/Tasks.List"},
        // One connection, one name changed at a time, or none.
        {L"srv1", L"Tasks", L"List", "/api/v1.0/srv1.Tasks.List"},
        {L"srv1", L"Tasks", L"List", "/api/v1.0/srv1.Tasks.List"},
        {nullptr, L"Tasks", L"List", "/api/v1.0/Tasks.List"},
        {nullptr, L"Task", L"List", "/api/v1.0/Task.List"},
        {nullptr, L"Task", L"Lis", "/api/v1.0/Task.Lis"},
        {L"a-b_c~d.e", L"T1", L"m2", "/api/v1.0/a-b_c~d.e.T1.m2"},
        {L"../admin", L"Tasks", L"List", "/api/v1.0/..%2Fadmin.Tasks.List"},
        {L"", L"Tasks/../../x", L"List", "/api/v1.0/Tasks%2F..%2F..%2Fx.List"},
        {L"", L"Tasks", L"List?admin=1#frag", "/api/v1.0/Tasks.List%3Fadmin%3D1%23frag"},
        {L"", L"Tasks", L"List%2F", "/api/v1.0/Tasks.List%252F"},
        {L"my srv", L"Tasks", L"List", "/api/v1.0/my%20srv.Tasks.List"},
        {L"\u00e9", L"Tasks", L"List\r\nX-Evil: 1", "/api/v1.0/%C3%A9.Tasks.List%0D%0AX-Evil%3A%201"},
    };
    // Proxy and wrapper are made once, outside the loop, so a path kept from one call would show
    // up in the next row. "Task" after "Tasks" and "Lis" after "List" are prefixes of the name
    // before, which would expose a comparison that stops at the shorter length.
    TRHTTP::HttpTransportProxy oProxy(ConnId());
    auto pWrapper = Wrap(&oProxy);
    for (const Row& oRow : arrRows) {
        SCOPED_TRACE(oRow.szPath);
        RaisedError oErr = MakeCall(pWrapper, oRow.szwObject, oRow.szwClass, oRow.szwMethod, nullptr, nullptr);
        EXPECT_FALSE(oErr.m_bRaised) << Narrow(oErr.m_wstrMessage);
        std::vector<PeerRequest> vecGot = peer().Take();
        ASSERT_EQ(1u, vecGot.size());
        EXPECT_EQ(oRow.szPath, vecGot[0].m_strPath);
    }
}

// The object name is optional: null or empty drops it together with its dot, giving "C.m" instead
// of "o.C.m". Class and method are required, and the error names the parameter at fault. The first
// refusal also passes an empty object, yet the complaint is about szClass.
TEST(MakeUri, RefusesMissingClassOrMethod) {
    EXPECT_EQ("/api/v1.0/o.C.m", QXOAPI::MakeUri("o", "C", "m"));
    EXPECT_EQ("/api/v1.0/C.m", QXOAPI::MakeUri(nullptr, "C", "m"));
    EXPECT_RAISED(Raised([] { QXOAPI::MakeUri("", "", "m"); }), L"QXSTD", QXSTD_ERR_INVALID_ARG,
                  L"Invalid argument 'szClass'");
    EXPECT_RAISED(Raised([] { QXOAPI::MakeUri("", "C", nullptr); }), L"QXSTD", QXSTD_ERR_INVALID_ARG,
                  L"Invalid argument 'szMethod'");
}

// Both calls go through one wrapper, and each has its own answer and its own parameters. Had
// anything of the first call survived, the second body would still hold "a" or "s", or nSecond
// would read 3 instead of 4.
TEST_F(HttpCall, InParametersBecomeTheBodyAndTwoCallsInARowEachSendTheirOwn) {
    TRHTTP::HttpTransportProxy oProxy(ConnId());
    auto pWrapper = Wrap(&oProxy);
    Answer(200, "{\"count\":3}");
    // Start at 0, a value neither answer contains, so 3 and 4 can come only from the answers.
    long nFirst = 0, nSecond = 0;
    RaisedError oErr1 = MakeCall(
        pWrapper, L"", L"Tasks", L"Add",
        [](QXPXG2::VarWriteSet* pIn) {
            pIn->WriteVar(L"a", static_cast<long>(1), false);
            pIn->WriteVar(L"s", L"x", false);
        },
        [&](QXPXG2::VarReadSet* pOut) { pOut->ReadVar(L"count", &nFirst, false); });
    Answer(200, "{\"count\":4}");
    RaisedError oErr2 = MakeCall(
        pWrapper, L"", L"Tasks", L"Add", [](QXPXG2::VarWriteSet* pIn) { pIn->WriteVar(L"b", true, false); },
        [&](QXPXG2::VarReadSet* pOut) { pOut->ReadVar(L"count", &nSecond, false); });
    EXPECT_FALSE(oErr1.m_bRaised) << Narrow(oErr1.m_wstrMessage);
    EXPECT_FALSE(oErr2.m_bRaised) << Narrow(oErr2.m_wstrMessage);
    EXPECT_EQ(3, nFirst);
    EXPECT_EQ(4, nSecond);
    // Taken once after both calls; the peer hands the requests back in the order they arrived, so
    // index 0 is the first call.
    std::vector<PeerRequest> vecGot = peer().Take();
    ASSERT_EQ(2u, vecGot.size());
    EXPECT_EQ("{\"a\":1,\"s\":\"x\"}", vecGot[0].m_strBody);
    EXPECT_EQ("{\"b\":true}", vecGot[1].m_strBody);
}

TEST_F(HttpCall, AnswersBecomeOutParametersOrTheErrorTheyStandFor) {
    struct Row {
        const char* szCase;
        int nStatus;
        std::string strBody;
        // A variable whose member is missing from the answer keeps its start value. For
        // {"count":3} the result is nCount 3 and nX still -7, without an error.
        long nCount;  // read as "count", starting at -7
        long nX;      // read as "x", starting at -7
        const wchar_t* szwModule;  // null: no error
        // Compared only when szwModule is set; the 0 in the rows without an error is a filler.
        int32_t nCode;
        const wchar_t* szwMessage;  // null: only the start is compared (szwPrefix)
        const wchar_t* szwPrefix;
    } arrRows[] = {
        {"count", 200, "{\"count\":3}", 3, -7, nullptr, 0, nullptr, nullptr},
        {"PxgError null", 200, "{\"PxgError\":null,\"x\":1}", -7, 1, nullptr, 0, nullptr, nullptr},
        {"empty body", 200, "", -7, -7, nullptr, 0, nullptr, nullptr},
        {"not JSON", 200, "abc", -7, -7, L"QXSTD", 1182, nullptr, L"JSON parse error: "},
        {"PxgError", 200,
         "{\"PxgError\":{\"code\":1192,\"subcode\":0,\"module\":\"QXSTD\",\"file\":\"f\",\"line\":10,\"message\":\"m\"}}",
         -7, -7, L"QXSTD", 1192, L"m", nullptr},
        {"PxgError of another module", 200,
         "{\"PxgError\":{\"code\":77,\"module\":\"SRV\",\"file\":\"srv/x\",\"line\":3,\"message\":\"Denied\"},\"count\":1}",
         -7, -7, L"SRV", 77, L"Denied", nullptr},
        // The platform's getter refuses the missing member; that error passes.
        {"PxgError without its members", 200, "{\"PxgError\":{}}", -7, -7, L"QXPAR", 1040, L"Value 'code' is not found",
         nullptr},
        {"PxgError not an object", 200, "{\"PxgError\":\"x\"}", -7, -7, L"QXSTD", 1192,
         L"Impossible convert value 'PxgError' with type 'string' to 'params'", nullptr},
        {"500", 500, "{\"count\":3}", -7, -7, L"QXSTD", 1182, L"Server answers with error code:500", nullptr},
        {"404", 404, "", -7, -7, L"QXSTD", 1182, L"Server answers with error code:404", nullptr},
        {"201", 201, "{\"count\":3}", -7, -7, L"QXSTD", 1182, L"Server answers with error code:201", nullptr},
    };
    QXOAPI::OapiTransportProxy oProxy(ConnId(), "s1");
    auto pWrapper = Wrap(&oProxy);
    for (const Row& oRow : arrRows) {
        SCOPED_TRACE(oRow.szCase);
        Answer(oRow.nStatus, oRow.strBody);
        // No answer in the table contains -7, so finding it afterwards means that the read did not
        // store anything.
        long nCount = -7, nX = -7;
        bool bGotOut = false;
        RaisedError oErr = MakeCall(
            pWrapper, L"", L"Tasks", L"List", nullptr,
            [&](QXPXG2::VarReadSet* pOut) {
                pOut->ReadVar(L"count", &nCount, false);
                pOut->ReadVar(L"x", &nX, false);
            },
            &bGotOut);
        // An answer that stands for an error must not hand out parameters, even when it carries
        // some. The row from module SRV has "count":1 beside its PxgError, and the 500 and 201
        // rows have "count":3, yet nCount stays -7 in all three. Status 201 fails just as 404 and
        // 500 do. An empty body with status 200 is a success whose reads find nothing.
        if (!oRow.szwModule) {
            EXPECT_FALSE(oErr.m_bRaised) << Narrow(oErr.m_wstrMessage);
            EXPECT_TRUE(bGotOut);
        } else {
            EXPECT_TRUE(oErr.m_bRaised);
            EXPECT_FALSE(bGotOut);
            EXPECT_EQ(oRow.szwModule, oErr.m_wstrModule);
            EXPECT_EQ(oRow.nCode, oErr.m_nCode);
            if (oRow.szwMessage) {
                EXPECT_EQ(oRow.szwMessage, oErr.m_wstrMessage);
            }
            // The JSON parser's own wording follows the prefix, so that row pins the start alone:
            // find() returning 0 means the message begins with it.
            if (oRow.szwPrefix) {
                EXPECT_EQ(0u, oErr.m_wstrMessage.find(oRow.szwPrefix)) << Narrow(oErr.m_wstrMessage);
            }
        }
        EXPECT_EQ(oRow.nCount, nCount);
        EXPECT_EQ(oRow.nX, nX);
        // One request for each call, failed ones included: an error answer does not lead to a
        // second attempt.
        EXPECT_EQ(1u, peer().Take().size());
    }
}

// File and line come from the server's answer, not from the place in the client where the error is
// raised again. The plain proxy is used here, so PxgError is understood without the OAPI proxy as
// well.
TEST_F(HttpCall, ServerErrorCarriesItsFileAndLine) {
    Answer(200,
           "{\"PxgError\":{\"code\":1192,\"subcode\":0,\"module\":\"QXSTD\",\"file\":\"f\",\"line\":10,\"message\":\"m\"}}");
    TRHTTP::HttpTransportProxy oProxy(ConnId());
    RaisedError oErr = MakeCall(Wrap(&oProxy), L"", L"Tasks", L"List", nullptr, nullptr);
    EXPECT_RAISED(oErr, L"QXSTD", 1192, L"m");
    EXPECT_EQ("f", oErr.m_strFile);
    EXPECT_EQ(10, oErr.m_nLine);
}

TEST_F(HttpCall, RefusedAccessIsTracedThenRaisedWithoutText) {
    TRHTTP::HttpTransportProxy oProxy(ConnId());
    auto pWrapper = Wrap(&oProxy);
    // 401 and 403 share one treatment: a single trace line with the status, then error 1184 with
    // an empty message. 500 is the contrast, with no trace line and the general code 1182.
    for (int nStatus : {401, 403, 500}) {
        SCOPED_TRACE(nStatus);
        Answer(nStatus, "{}");
        // Opened anew for each status, so the lines counted below belong to this call alone.
        TraceScope oTrace(L"QXOAPIPXGTR", 4);
        RaisedError oErr = MakeCall(pWrapper, L"", L"Tasks", L"List", nullptr, nullptr);
        std::vector<std::wstring> vecLines = oTrace.Lines();
        if (nStatus == 500) {
            EXPECT_TRUE(vecLines.empty());
            EXPECT_EQ(1182, oErr.m_nCode);
            continue;
        }
        ASSERT_EQ(1u, vecLines.size());
        EXPECT_EQ(L"QXOAPIPXGTR: QXOAPIPXGTR::ClientConnectionImpl::WaitForResult: code " + std::to_wstring(nStatus),
                  vecLines[0]);
        EXPECT_RAISED(oErr, L"QXSTD", 1184, L"");
    }
}

TEST_F(HttpCall, TransportFailuresPassUnchangedAndNothingIsHandedOut) {
    TRHTTP::HttpConnectionSettings oQuick;
    // Must stay well below the 3 second delay of oSlow, so that the time-out ends the call before
    // the answer arrives.
    oQuick.m_nTotalTimeoutMs = 400;
    RegisteredConnection oQuickConn(peer().BaseUrl(), oQuick);
    RegisteredConnection oClosed("http://127.0.0.1:" + std::to_string(peer().ClosedPort()), oQuick);
    PeerAnswer oHalf, oSlow;
    oHalf.m_eDrop = Drop::Half;
    // Complete, this body would set nCount to 123456789. With the connection dropped half-way,
    // nothing of it may reach the caller.
    oHalf.m_strBody = "{\"count\":123456789}";
    oSlow.m_dDelaySeconds = 3.0;
    struct Row {
        const char* szCase;
        int32_t nConnId;
        PeerAnswer oAnswer;
        int32_t nCode;
    } arrRows[] = {
        {"refused", oClosed.Id(), PeerAnswer(), QXTR_ERR_CONNECT},
        {"dropped half-way through the body", oQuickConn.Id(), oHalf, QXTR_ERR_EXCHANGE},
        {"slower than the time-out", oQuickConn.Id(), oSlow, QXTR_ERR_TIMEOUT},
    };
    for (const Row& oRow : arrRows) {
        SCOPED_TRACE(oRow.szCase);
        peer().Answer(oRow.oAnswer);
        TRHTTP::HttpTransportProxy oProxy(oRow.nConnId);
        long nCount = -7;
        // Starts as true, unlike in the answers test, so the false expected below must have been
        // written by MakeCall and is not just the initial value.
        bool bGotOut = true;
        RaisedError oErr = MakeCall(
            Wrap(&oProxy), L"", L"Tasks", L"List", nullptr,
            [&](QXPXG2::VarReadSet* pOut) { pOut->ReadVar(L"count", &nCount, false); }, &bGotOut);
        EXPECT_TRUE(oErr.m_bRaised);
        EXPECT_EQ(L"QXTR", oErr.m_wstrModule);
        EXPECT_EQ(oRow.nCode, oErr.m_nCode) << Narrow(oErr.m_wstrMessage);
        // The transport's error keeps its own module and code and also names the request path,
        // which tells a maintainer which call failed.
        EXPECT_NE(std::wstring::npos, oErr.m_wstrMessage.find(L"/api/v1.0/Tasks.List")) << Narrow(oErr.m_wstrMessage);
        EXPECT_FALSE(bGotOut);
        EXPECT_EQ(-7, nCount);
    }
}

// Bytes beyond ASCII as well: some HTTP stacks would send them re-encoded,
// as a session other than the one given.
TEST_F(HttpCall, SessionHoldingControlCharactersOrNonAsciiBytesIsRefusedBeforeAnythingIsSent) {
    // The explicit length 12 keeps the NUL inside the string. Built from the literal alone, the
    // string would end at the NUL and become "s1", a session that is accepted. Tab, DEL and bytes
    // of 0x80 and above are refused along with CR and LF.
    const std::string arrSessions[] = {"s1\r\nX-Evil: 1", "s1\n", "s1\r", std::string("s1\0X-Evil: 1", 12), "s\t1",
                                       "s1\x7f", "\x1b[2J", "caf\xc3\xa9", "s1\xff"};
    for (const std::string& strSession : arrSessions) {
        // PrintToString escapes the control characters, so a failure message does not send them
        // raw to the terminal.
        SCOPED_TRACE(testing::PrintToString(strSession));
        QXOAPI::OapiTransportProxy oProxy(ConnId(), strSession);
        QXSTD::CAutoPtr<QXOAPIPXG::ClientConnection> pConnection;
        // The implementation is created directly, without the wrapper, so that BeginCall and
        // WaitForResult can be called and checked one at a time.
        pConnection.Attach(new QXSTD::RcClassImpl<QXOAPIPXGTR::ClientConnectionImpl, 1>(&oProxy));
        QXSTD::CAutoPtr<QXOAPI::VarWriter> pWriter;
        RaisedError oErr = Raised([&] { pConnection->BeginCall(L"", L"Tasks", L"List", &pWriter); });
        EXPECT_RAISED(oErr, L"QXSTD", QXSTD_ERR_INVALID_ARG, L"Invalid argument 'X-ZMC-Session'");
        EXPECT_EQ(nullptr, pWriter.get());
        // The refused call left no request behind that could still be sent.
        QXSTD::CAutoPtr<QXOAPI::VarReader> pReader;
        RaisedError oWait = Raised([&] { pConnection->WaitForResult(L"", L"Tasks", L"List", &pReader); });
        EXPECT_RAISED(oWait, L"QXSTD", 1192, L"No request to send; BeginCall was not called");
        EXPECT_EQ(nullptr, pReader.get());
        // And through the wrapper, as the platform's code calls it.
        EXPECT_TRUE(MakeCall(Wrap(&oProxy), L"", L"Tasks", L"List", nullptr, nullptr).m_bRaised);
        EXPECT_TRUE(peer().Take().empty());
    }
}

TEST_F(HttpCall, SessionIsNeverTracedNorShownInAnError) {
    const std::string strSession = "S3cr3t-Session-Value";
    QXOAPI::OapiTransportProxy oProxy(ConnId(), strSession);
    auto pWrapper = Wrap(&oProxy);
    // Stays open across all five answers, so the search below covers the trace of the whole
    // series.
    TraceScope oTrace(std::vector<std::wstring>(std::begin(ALL_MODULES), std::end(ALL_MODULES)), 9);
    // Each answer takes a different way out of the call: success, an error from the server, a body
    // that is not JSON, refused access and a failing status. The session must stay out of the
    // texts on each of them.
    const std::pair<int, std::string> arrAnswers[] = {
        {200, "{\"count\":1}"},
        {200, "{\"PxgError\":{\"code\":5,\"module\":\"SRV\",\"file\":\"f\",\"line\":1,\"message\":\"bad session\"}}"},
        {200, "abc"},
        {401, ""},
        {500, ""},
    };
    std::vector<std::wstring> vecTexts;
    for (const auto& oAnswer : arrAnswers) {
        Answer(oAnswer.first, oAnswer.second);
        RaisedError oErr = MakeCall(
            pWrapper, L"", L"Tasks", L"List", [](QXPXG2::VarWriteSet* pIn) { pIn->WriteVar(L"a", true, false); },
            [](QXPXG2::VarReadSet* pOut) {
                long n = 0;
                pOut->ReadVar(L"count", &n, false);
            });
        vecTexts.push_back(oErr.m_wstrMessage);
    }
    std::vector<std::wstring> vecLines = oTrace.Lines();
    EXPECT_FALSE(vecLines.empty());  // the capture saw the calls
    vecTexts.insert(vecTexts.end(), vecLines.begin(), vecLines.end());
    for (const std::wstring& wstrText : vecTexts) EXPECT_EQ(std::wstring::npos, wstrText.find(Widen(strSession))) << Narrow(wstrText);
    std::vector<PeerRequest> vecGot = peer().Take();
    // One request per answer. The header check that follows proves that the session really was in
    // use; without it, the search could pass simply because the value was never sent.
    ASSERT_EQ(5u, vecGot.size());
    ASSERT_NE(nullptr, vecGot[0].Header("X-ZMC-Session"));
    EXPECT_EQ(strSession, *vecGot[0].Header("X-ZMC-Session"));
}

TEST_F(HttpCall, WaitForResultWithoutARequestIsAssertedAndRaisesWithoutStoringAReader) {
    TRHTTP::HttpTransportProxy oProxy(ConnId());
    QXSTD::CAutoPtr<QXOAPIPXG::ClientConnection> pConnection;
    pConnection.Attach(new QXSTD::RcClassImpl<QXOAPIPXGTR::ClientConnectionImpl, 1>(&oProxy));
    // The assertion count is kept for the whole process, so the test compares against the value
    // read just before the call and expects exactly one more.
    uint32_t nAssertions = QXSTD_GetAssertionCount();
    QXSTD::CAutoPtr<QXOAPI::VarReader> pReader;
    RaisedError oErr = Raised([&] { pConnection->WaitForResult(L"", L"Tasks", L"List", &pReader); });
    EXPECT_RAISED(oErr, L"QXSTD", 1192, L"No request to send; BeginCall was not called");
    EXPECT_EQ(nAssertions + 1, QXSTD_GetAssertionCount());
    EXPECT_EQ("m_pReq", QXSTD_GetLastAssertion());
    EXPECT_EQ(nullptr, pReader.get());
    EXPECT_TRUE(peer().Take().empty());
}

// The assertion does not stop the call. It is counted, the call goes on to the transport, and the
// error that reaches the caller is the transport's own, from module QXTR.
TEST_F(HttpCall, ConnectionIdMinusOneIsAssertedAndTheTransportRefusesIt) {
    TRHTTP::HttpTransportProxy oProxy;  // m_nConnId -1
    uint32_t nAssertions = QXSTD_GetAssertionCount();
    RaisedError oErr = MakeCall(Wrap(&oProxy), L"", L"Tasks", L"List", nullptr, nullptr);
    EXPECT_RAISED(oErr, L"QXTR", QXTR_ERR_NO_CONNECTION, L"HTTP connection -1 is not registered");
    EXPECT_EQ(nAssertions + 1, QXSTD_GetAssertionCount());
    EXPECT_EQ("m_nConnId != -1", QXSTD_GetLastAssertion());
    EXPECT_TRUE(peer().Take().empty());
}

TEST_F(HttpCall, EmptyOrMissingNamesAndOutPointersAreRefusedBeforeAnyRequest) {
    TRHTTP::HttpTransportProxy oProxy(ConnId());
    QXSTD::CAutoPtr<QXOAPIPXG::ClientConnection> pConnection;
    pConnection.Attach(new QXSTD::RcClassImpl<QXOAPIPXGTR::ClientConnectionImpl, 1>(&oProxy));
    struct Row {
        const wchar_t* szwClass;
        const wchar_t* szwMethod;
        // False passes null in place of &pWriter. The names in that row are valid, so the refusal
        // can only concern the pointer.
        bool bOutPointer;
        // The text between the quotes in the error message. For names it is the whole condition
        // that was checked, so null and "" give the same message.
        const wchar_t* szwNamed;
    } arrRows[] = {
        {L"Tasks", L"", true, L"szwMethod && szwMethod[0]"},
        {L"Tasks", nullptr, true, L"szwMethod && szwMethod[0]"},
        {L"", L"List", true, L"szwClass && szwClass[0]"},
        {nullptr, L"List", true, L"szwClass && szwClass[0]"},
        {L"Tasks", L"List", false, L"ppInWriter"},
    };
    for (const Row& oRow : arrRows) {
        SCOPED_TRACE(Narrow(oRow.szwNamed));
        QXSTD::CAutoPtr<QXOAPI::VarWriter> pWriter;
        RaisedError oErr = Raised(
            [&] { pConnection->BeginCall(L"", oRow.szwClass, oRow.szwMethod, oRow.bOutPointer ? &pWriter : nullptr); });
        EXPECT_RAISED(oErr, L"QXSTD", QXSTD_ERR_INVALID_ARG, std::wstring(L"Invalid argument '") + oRow.szwNamed + L"'");
        EXPECT_EQ(nullptr, pWriter.get());
    }
    QXSTD::CAutoPtr<QXOAPI::VarReader> pReader;
    // Five refused BeginCalls on this connection leave nothing to send, so waiting fails just as
    // if BeginCall had not been called.
    EXPECT_EQ(1192, Raised([&] { pConnection->WaitForResult(L"", L"Tasks", L"List", &pReader); }).m_nCode);
    // There is no request here either, but the error names ppOutReader: the out pointer is checked
    // before the request is.
    EXPECT_RAISED(Raised([&] { pConnection->WaitForResult(L"", L"Tasks", L"List", nullptr); }), L"QXSTD",
                  QXSTD_ERR_INVALID_ARG, L"Invalid argument 'ppOutReader'");
    EXPECT_TRUE(peer().Take().empty());
}

namespace {
// Counts the requests it is shown, keeps the path of the latest one and adds a header. The header
// is set on the request object itself before it is sent, which is how it reaches the peer.
class HeaderHook : public TRHTTP::RequestHook {
public:
    virtual ~HeaderHook() {}
    void OnRequest(QXSTD::CAutoPtr<TRHTTP::HttpRequest> pRequest) override {
        ++m_nCalls;
        m_strPathSeen = pRequest->GetPath();
        pRequest->SetHeader("X-Hook", "added");
    }
    int m_nCalls = 0;
    std::string m_strPathSeen;
};
}  // namespace

TEST_F(HttpCall, RequestHookSeesEachRequestAndMayAddHeaders) {
    // Declared before the proxy and therefore destroyed after it, so the hook outlives the proxy
    // that points to it. The test also reads the counters through this pointer once the calls are
    // done.
    QXSTD::CAutoPtr<QXSTD::RcClassImpl<HeaderHook, 1>> pHook;
    pHook.Attach(new QXSTD::RcClassImpl<HeaderHook, 1>());
    TRHTTP::HttpTransportProxy oProxy(ConnId());
    oProxy.m_pRequestHook = pHook.get();
    auto pWrapper = Wrap(&oProxy);
    EXPECT_FALSE(MakeCall(pWrapper, L"o", L"Tasks", L"List", nullptr, nullptr).m_bRaised);
    EXPECT_FALSE(MakeCall(pWrapper, L"o", L"Tasks", L"List", nullptr, nullptr).m_bRaised);
    EXPECT_EQ(2, pHook->m_nCalls);
    EXPECT_EQ("/api/v1.0/o.Tasks.List", pHook->m_strPathSeen);
    std::vector<PeerRequest> vecGot = peer().Take();
    ASSERT_EQ(2u, vecGot.size());
    for (const PeerRequest& oGot : vecGot) {
        ASSERT_NE(nullptr, oGot.Header("X-Hook"));
        EXPECT_EQ("added", *oGot.Header("X-Hook"));
    }
}

namespace {
// A transport proxy that is neither of the HTTP kinds; it exists to be refused by
// QXOAPIPXG_WrapConnection.
class OtherProxy : public QXTRAP::TransportProxy {};
}  // namespace

// Needs no peer, since each call is refused while its arguments are checked. A proxy of the wrong
// kind is reported exactly like a null one, as an invalid pProxy, and pWrapper is still null after
// the three refusals.
TEST(WrapConnection, RefusesNullArgumentsAndProxiesOfAnotherKind) {
    OtherProxy oOther;
    TRHTTP::HttpTransportProxy oHttp(1);
    QXSTD::CAutoPtr<QXPXG2::ConnectionWrapper> pWrapper;
    EXPECT_RAISED(Raised([&] { QXOAPIPXG_WrapConnection(nullptr, &pWrapper); }), L"QXSTD", QXSTD_ERR_INVALID_ARG,
                  L"Invalid argument 'pProxy'");
    EXPECT_RAISED(Raised([&] { QXOAPIPXG_WrapConnection(&oOther, &pWrapper); }), L"QXSTD", QXSTD_ERR_INVALID_ARG,
                  L"Invalid argument 'pProxy'");
    EXPECT_RAISED(Raised([&] { QXOAPIPXG_WrapConnection(&oHttp, nullptr); }), L"QXSTD", QXSTD_ERR_INVALID_ARG,
                  L"Invalid argument 'ppWrapper'");
    EXPECT_EQ(nullptr, pWrapper.get());
}
