// The time of one proxied call over HTTP on loopback (and of one in-process
// call, for comparison). For people, not a test: run it from the build's bin
// folder, under Wine for the Windows build, as
// http_loopback_timing [CALLS [URL]]: against the python peer, or with URL
// (of `qxoapi serve --quiet`, say) calls of Sample.Sum against that server.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "http_peer.h"
#include "http_test_support.h"

using namespace QXHTTPTEST;
using test_support::RaisedError;

namespace {

void Echo(void*, const wchar_t*, QXPXG2::VarReadSet* pIn, QXPXG2::VarWriteSet* pOut) {
    long n = 0;
    pIn->ReadVar(L"n", &n, false);
    pOut->WriteVar(L"count", n, false);
}

struct Times {
    double m_dMean, m_dP99, m_dMax;  // microseconds per call
};

// Tasks.List (n in, count out), or Sample.Sum (a and b in, sum out).
Times MicrosecondsPerCall(QXPXG2::ConnectionWrapper* pWrapper, int nCalls, bool bSum = false) {
    std::vector<double> vecTimes;
    vecTimes.reserve(static_cast<size_t>(nCalls));
    for (int i = 0; i < nCalls; ++i) {
        auto tStart = std::chrono::steady_clock::now();
        long nCount = 0;
        RaisedError oErr = MakeCall(
            pWrapper, L"", bSum ? L"Sample" : L"Tasks", bSum ? L"Sum" : L"List",
            [&](QXPXG2::VarWriteSet* pIn) {
                pIn->WriteVar(bSum ? L"a" : L"n", static_cast<long>(i), false);
                if (bSum) pIn->WriteVar(L"b", 1L, false);
            },
            [&](QXPXG2::VarReadSet* pOut) { pOut->ReadVar(bSum ? L"sum" : L"count", &nCount, false); });
        if (oErr.m_bRaised) {
            std::printf("call %d failed: %s\n", i, Narrow(oErr.m_wstrMessage).c_str());
            std::exit(1);
        }
        vecTimes.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - tStart).count());
    }
    double dSum = 0;
    for (double d : vecTimes) dSum += d;
    std::sort(vecTimes.begin(), vecTimes.end());
    return Times{dSum / nCalls, vecTimes[static_cast<size_t>(nCalls - 1) * 99 / 100], vecTimes.back()};
}

}  // namespace

int main(int argc, char** argv) {
    int nCalls = argc > 1 ? std::atoi(argv[1]) : 1000;
    if (nCalls < 1) nCalls = 1;
    if (argc > 2) {
        RegisteredConnection oConn(argv[2]);
        const char* szSession = std::getenv("QXOAPI_SESSION");
        QXOAPI::OapiTransportProxy oProxy(oConn.Id(), szSession ? szSession : "");
        auto pWrapper = Wrap(&oProxy);
        MicrosecondsPerCall(pWrapper, 20, true);
        Times oHttp = MicrosecondsPerCall(pWrapper, nCalls, true);
        std::printf("HTTP call to %s, one kept connection: %.1f us per call, p99 %.1f us, slowest %.1f us (%d calls)\n",
                    argv[2], oHttp.m_dMean, oHttp.m_dP99, oHttp.m_dMax, nCalls);
        return 0;
    }

    Peer& oPeer = Peer::Get();
    PeerAnswer oAnswer;
    oAnswer.m_strBody = "{\"count\":3}";
    oPeer.Answer(oAnswer);
    {
        RegisteredConnection oConn(oPeer.BaseUrl());
        QXOAPI::OapiTransportProxy oProxy(oConn.Id(), "s1");
        auto pWrapper = Wrap(&oProxy);
        MicrosecondsPerCall(pWrapper, 20);  // warm: the connection is opened once
        oPeer.Take();
        Times oHttp = MicrosecondsPerCall(pWrapper, nCalls);
        oPeer.Take();
        std::printf("HTTP call on loopback, one kept connection: %.1f us per call, p99 %.1f us, slowest %.1f us (%d calls)\n",
                    oHttp.m_dMean, oHttp.m_dP99, oHttp.m_dMax, nCalls);
    }
    QXPXG2_RegisterMethod("Tasks", "List", Echo, nullptr);
    Times oLocal = MicrosecondsPerCall(Wrap(QXOAPIPXG_INPROCESS_PROXY), nCalls);
    std::printf("in-process call: %.1f us per call (%d calls)\n", oLocal.m_dMean, nCalls);
    Peer::Stop();
    return 0;
}
