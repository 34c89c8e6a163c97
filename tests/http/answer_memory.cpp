// Peak memory of one proxied call whose answer is large, against the
// loopback peer, and of the transport's exchange alone (the body read
// through its stream and dropped). For people, not a test: run it from the
// build's bin folder (under Wine for the Windows build) as
// http_answer_memory [MiB [call|transport|endless]], by default 100 MiB, a
// call; "endless" sends a body without end to a connection of the default
// settings, which must stop it at the answer limit.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "http_peer.h"
#include "http_test_support.h"

#if defined(_WIN32)
#include <windows.h>
#include <psapi.h>
#else
#include <sys/resource.h>
#endif

using namespace QXHTTPTEST;
using test_support::RaisedError;

namespace {

// Resident bytes now and at their peak, as the system counts them.
void Resident(double& dNowMiB, double& dPeakMiB) {
#if defined(_WIN32)
    PROCESS_MEMORY_COUNTERS oCounters;
    GetProcessMemoryInfo(GetCurrentProcess(), &oCounters, sizeof(oCounters));
    dNowMiB = oCounters.WorkingSetSize / 1048576.0;
    dPeakMiB = oCounters.PeakWorkingSetSize / 1048576.0;
#else
    rusage oUsage;
    getrusage(RUSAGE_SELF, &oUsage);
    dPeakMiB = oUsage.ru_maxrss / 1024.0;
    dNowMiB = 0;
    if (FILE* pFile = std::fopen("/proc/self/statm", "r")) {
        long nPages = 0, nResident = 0;
        if (std::fscanf(pFile, "%ld %ld", &nPages, &nResident) == 2) dNowMiB = nResident * 4096.0 / 1048576.0;
        std::fclose(pFile);
    }
#endif
}

// The answer read through the response's stream and dropped piece by piece.
size_t TransportOnly(const RegisteredConnection& oConn) {
    QXSTD::CAutoPtr<TRHTTP::HttpRequest> pReq = NewRequest(oConn.Client(), oConn.Id(), "/big");
    QXSTD::CAutoPtr<TRHTTP::HttpResponse> pResp;
    oConn.Client()->Send(pReq, &pResp);
    QXSTD::CAutoPtr<QXSTDSTM::SeqReadStream> pStream;
    pResp->GetReadStream(&pStream);
    static char s_arrPiece[65536];
    size_t nRead = 0;
    int32_t n;
    while ((n = pStream->Read(sizeof(s_arrPiece), s_arrPiece)) > 0) nRead += static_cast<size_t>(n);
    return nRead;
}

size_t WholeCall(const RegisteredConnection& oConn) {
    TRHTTP::HttpTransportProxy oProxy(oConn.Id());
    auto pWrapper = Wrap(&oProxy);
    size_t nRead = 0;
    RaisedError oErr = MakeCall(pWrapper, L"", L"Big", L"Answer", nullptr, [&](QXPXG2::VarReadSet* pOut) {
        const wchar_t* szw = nullptr;
        pOut->ReadVar(L"s", &szw, false);
        while (szw && szw[nRead]) ++nRead;
    });
    if (oErr.m_bRaised) {
        std::printf("call failed: %s\n", Narrow(oErr.m_wstrMessage).c_str());
        std::exit(1);
    }
    return nRead;
}

}  // namespace

int main(int argc, char** argv) {
    long nMiB = argc > 1 ? std::atol(argv[1]) : 100;
    if (nMiB < 1) nMiB = 1;
    std::string strMode = argc > 2 ? argv[2] : "call";
    bool bTransport = strMode == "transport", bEndless = strMode == "endless";
    const uint64_t nAnswer = static_cast<uint64_t>(nMiB) << 20;
    const std::string strStart = "{\"s\":\"", strEnd = "\"}";

    Peer& oPeer = Peer::Get();
    RawAnswer oRaw;
    oRaw.m_strHead = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(nAnswer) + "\r\n\r\n" + strStart;
    oRaw.m_nFill = nAnswer - strStart.size() - strEnd.size();
    oRaw.m_strTail = strEnd;
    if (bEndless) oRaw = RawAnswer{"HTTP/1.1 200 OK\r\n\r\n", 0, "", true, 0.0, true, false};
    oPeer.Raw(oRaw);

    TRHTTP::HttpConnectionSettings oSettings;
    if (!bEndless) oSettings.m_nMaxAnswerBytes = 0;
    RegisteredConnection oConn(oPeer.RawBaseUrl(), oSettings);
    double dBefore = 0, dPeakBefore = 0, dAfter = 0, dPeak = 0;
    Resident(dBefore, dPeakBefore);
    if (bEndless) {
        RaisedError oErr = test_support::Raised([&] { TransportOnly(oConn); });
        Resident(dAfter, dPeak);
        std::printf("endless body, default limit: %s; resident %.1f MiB before, %.1f after, peak %.1f MiB (%.1f MiB above the start)\n",
                    oErr.m_bRaised ? Narrow(oErr.m_wstrMessage).c_str() : "no failure", dBefore, dAfter, dPeak, dPeak - dBefore);
        Peer::Stop();
        return oErr.m_bRaised ? 0 : 1;
    }
    size_t nRead = bTransport ? TransportOnly(oConn) : WholeCall(oConn);
    Resident(dAfter, dPeak);
    double dAnswerMiB = nAnswer / 1048576.0;
    std::printf("%s, answer of %.0f MiB (%zu %s read): resident %.1f MiB before, peak %.1f MiB; "
                "peak above the start %.1f MiB, %.2f times the answer\n",
                bTransport ? "transport alone" : "whole call", dAnswerMiB, nRead,
                bTransport ? "body bytes" : "string characters", dBefore, dPeak, dPeak - dBefore,
                (dPeak - dBefore) / dAnswerMiB);
    Peer::Stop();
    return 0;
}
