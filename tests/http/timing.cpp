// The time of one proxied call over HTTP on loopback (and of one in-process
// call, for comparison). For people, not a test: run it from the build's bin
// folder, under Wine for the Windows build.
#include <chrono>
#include <cstdio>
#include <cstdlib>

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

double MicrosecondsPerCall(QXPXG2::ConnectionWrapper* pWrapper, int nCalls) {
    auto tStart = std::chrono::steady_clock::now();
    for (int i = 0; i < nCalls; ++i) {
        long nCount = 0;
        RaisedError oErr = MakeCall(
            pWrapper, L"", L"Tasks", L"List",
            [i](QXPXG2::VarWriteSet* pIn) { pIn->WriteVar(L"n", static_cast<long>(i), false); },
            [&](QXPXG2::VarReadSet* pOut) { pOut->ReadVar(L"count", &nCount, false); });
        if (oErr.m_bRaised) {
            std::printf("call %d failed: %s\n", i, Narrow(oErr.m_wstrMessage).c_str());
            std::exit(1);
        }
    }
    auto tEnd = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::micro>(tEnd - tStart).count() / nCalls;
}

}  // namespace

int main(int argc, char** argv) {
    int nCalls = argc > 1 ? std::atoi(argv[1]) : 1000;
    if (nCalls < 1) nCalls = 1;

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
        double dHttp = MicrosecondsPerCall(pWrapper, nCalls);
        oPeer.Take();
        std::printf("HTTP call on loopback: %.1f us per call (%d calls)\n", dHttp, nCalls);
    }
    QXPXG2_RegisterMethod("Tasks", "List", Echo, nullptr);
    double dLocal = MicrosecondsPerCall(Wrap(QXOAPIPXG_INPROCESS_PROXY), nCalls);
    std::printf("in-process call: %.1f us per call (%d calls)\n", dLocal, nCalls);
    Peer::Stop();
    return 0;
}
