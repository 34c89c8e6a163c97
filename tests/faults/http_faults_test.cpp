// HTTP faults beyond those of the connection's own tests: an answer body
// larger than the input limit, and a long run of calls that must leave no
// handle, socket or object behind. Against the loopback peer of tests/http.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "http_peer.h"
#include "qxoapi/pxgoapi.h"
#include "qxoapi/qxoapi.h"
#include "qxstd/testing.h"
#include "qxtr/qxtr.h"
#include "support.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dirent.h>
#endif

namespace {

using QXHARDEN::Catch;
using QXHARDEN::Caught;

// Handles (Windows) or file descriptors (elsewhere) the process holds.
long OpenHandles() {
#if defined(_WIN32)
    DWORD n = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &n) && n) return static_cast<long>(n);
    // Wine counts nothing: the slot a new handle takes climbs when handles leak.
    HANDLE h = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    long nSlot = static_cast<long>(reinterpret_cast<uintptr_t>(h) / 4);
    CloseHandle(h);
    return nSlot;
#else
    long n = 0;
    if (DIR* pDir = opendir("/proc/self/fd")) {
        while (readdir(pDir)) ++n;
        closedir(pDir);
    }
    return n;
#endif
}

class HttpFaults : public ::testing::Test {
protected:
    void SetUp() override {
        m_pPeer = &QXHTTPTEST::Peer::Get();
        TRHTTP_GetHttpClient(&m_pClient);
        m_nConnId = m_pClient->AddConnection(m_pPeer->BaseUrl().c_str(), TRHTTP::HttpConnectionSettings());
        m_pProxy.reset(new TRHTTP::HttpTransportProxy(m_nConnId));
        QXOAPIPXG_WrapConnection(m_pProxy.get(), &m_pWrapper);
    }
    void TearDown() override {
        QXOAPI_SetContentStreamReaderLimit(0);
        m_pWrapper.Reset();
        m_pClient->RemoveConnection(m_nConnId);
        m_pPeer->Answer(QXHTTPTEST::PeerAnswer());
        m_pPeer->Take();
    }
    void Answer(const std::string& strBody) {
        QXHTTPTEST::PeerAnswer oAnswer;
        oAnswer.m_strBody = strBody;
        m_pPeer->Answer(oAnswer);
    }
    // One call; answers what it raised, or the out-parameter count it read.
    std::string Call() {
        long nCount = -1;
        Caught o = Catch([&] {
            QXSTD::CAutoPtr<QXPXG2::MethodCall> pCall;
            m_pWrapper->CreateCall(L"", L"Faults", L"Count", &pCall);
            {
                QXSTD::CAutoPtr<QXPXG2::VarWriteSet> pIn;
                pCall->GetInParameters(&pIn);
                pIn->WriteVar(L"n", static_cast<long>(1), false);
            }
            QXSTD::CAutoPtr<QXPXG2::VarReadSet> pOut;
            pCall->GetOutParameters(&pOut);
            pOut->ReadVar(L"count", &nCount, false);
        });
        return o.m_bRaised ? o.Text() : "count=" + std::to_string(nCount);
    }

    QXHTTPTEST::Peer* m_pPeer = nullptr;
    QXSTD::CAutoPtr<TRHTTP::HttpClient> m_pClient;
    int32_t m_nConnId = -1;
    std::unique_ptr<TRHTTP::HttpTransportProxy> m_pProxy;
    QXSTD::CAutoPtr<QXPXG2::ConnectionWrapper> m_pWrapper;
};

// The input limit holds while the answer arrives: a larger body fails in the
// transport, naming the limit, before it is held whole.
TEST_F(HttpFaults, AnAnswerBodyBeyondTheInputLimitIsRefused) {
    const std::string strAnswer = "{\"count\":3}";  // 11 bytes
    const std::string strLarge = "{\"count\":3,\"pad\":\"" + std::string(1 << 20, 'x') + "\"}";
    const std::string strRefused = "QXTR 2208 HTTP POST /api/v1.0/Faults.Count on connection " + std::to_string(m_nConnId) +
                                   " (" + m_pPeer->BaseUrl() + ") failed: answer body larger than the limit of ";
    struct Case {
        uint32_t m_nLimit;
        std::string m_strBody;
        std::string m_strResult;
    } arrCases[] = {
        {11, strAnswer, "count=3"},
        {10, strAnswer, strRefused + "10 bytes"},
        // White space counts as well; a large body fails at the same place.
        {11, strAnswer + " ", strRefused + "11 bytes"},
        {4096, strLarge, strRefused + "4096 bytes"},
        {0, strLarge, "count=3"},
    };
    for (const Case& c : arrCases) {
        SCOPED_TRACE("limit " + std::to_string(c.m_nLimit) + ", body of " + std::to_string(c.m_strBody.size()));
        QXOAPI_SetContentStreamReaderLimit(c.m_nLimit);
        Answer(c.m_strBody);
        EXPECT_EQ(c.m_strResult, Call());
    }
}

TEST_F(HttpFaults, AThousandCallsInARowLeaveNothingOpen) {
    Answer("{\"count\":3}");
    // The first calls open what the client keeps for the connection.
    for (int i = 0; i < 20; ++i) ASSERT_EQ("count=3", Call());
    long nHandles = OpenHandles();
    ASSERT_GT(nHandles, 0);
    int32_t nLive = QXSTD_TestLiveObjects();
    for (int i = 0; i < 1000; ++i) {
        std::string str = Call();
        if (str != "count=3") {
            ADD_FAILURE() << "call " << i << ": " << str;
            break;
        }
    }
    EXPECT_EQ(nLive, QXSTD_TestLiveObjects());
    // A handle per call would show as a thousand; a few may come and go.
    EXPECT_LE(OpenHandles(), nHandles + 4);
    EXPECT_EQ(1020u, m_pPeer->Take().size());
}

}  // namespace
