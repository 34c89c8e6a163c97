// A method call over HTTP: the same proxy-call code as in process, through a
// connection of the platform's HTTP client and a proxy that carries the
// session. Calls Sample.Sum of `qxoapi serve`.
//
//   http_call_example URL SESSION-FILE     (e.g. http://127.0.0.1:8470 session)
#include <cstdio>
#include <fstream>
#include <string>

#include "qxoapi/pxgoapi.h"
#include "qxoapi/qxoapi.h"
#include "qxtr/qxtr.h"

namespace {

// The session is a secret: read from a file, never from the command line,
// and never printed.
std::string ReadSession(const char* szPath) {
    std::ifstream oFile(szPath);
    std::string strSession;
    std::getline(oFile, strSession);
    return strSession;
}

QXSTD::int64 Sum(const char* szUrl, const std::string& strSession) {
    // One connection per server, registered once by its base URL.
    QXSTD::CAutoPtr<TRHTTP::HttpClient> pClient;
    TRHTTP_GetHttpClient(&pClient);
    TRHTTP::HttpConnectionSettings oSettings;
    oSettings.m_nTotalTimeoutMs = 10000;
    const int32_t nConnId = pClient->AddConnection(szUrl, oSettings);

    // The proxy names the connection and carries the session; the wrapper
    // turns it into calls.
    QXOAPI::OapiTransportProxy oProxy(nConnId, strSession);
    QXSTD::CAutoPtr<QXPXG2::ConnectionWrapper> pConnection;
    QXOAPIPXG_WrapConnection(&oProxy, &pConnection);
    QXSTD::CAutoPtr<QXPXG2::MethodCall> pCall;
    pConnection->CreateCall(L"", L"Sample", L"Sum", &pCall);
    {
        QXSTD::CAutoPtr<QXPXG2::VarWriteSet> pIn;
        pCall->GetInParameters(&pIn);
        pIn->WriteVar(L"a", static_cast<QXSTD::int64>(5000000000LL), false);
        pIn->WriteVar(L"b", static_cast<QXSTD::int64>(42), false);
    }
    QXSTD::CAutoPtr<QXPXG2::VarReadSet> pOut;
    pCall->GetOutParameters(&pOut);  // POST /api/v1.0/Sample.Sum, then the answer
    QXSTD::int64 nSum = 0;
    pOut->ReadVar(L"sum", &nSum, false);
    pClient->RemoveConnection(nConnId);
    return nSum;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::printf("usage: http_call_example URL SESSION-FILE\n");
        return 2;
    }
    QXOAPI_Initialize();
    int nResult = 1;
    try {
        const QXSTD::int64 nSum = Sum(argv[1], ReadSession(argv[2]));
        std::printf("Sample.Sum over HTTP: %lld\n", nSum);
        nResult = nSum == 5000000042LL ? 0 : 1;
    } catch (QXERR::Error* pError) {
        // A refused session, a server that is not there, a time-out: each
        // arrives here as an error ("QXSTD" 1184, "QXTR" 2203, 2204, ...).
        std::printf("error %ls %d: %ls\n", pError->GetModule(), pError->GetCode(), pError->GetMessage());
        pError->Release();
    }
    QXOAPI_Deinitialize();
    if (nResult != 0) std::printf("FAILED\n");
    return nResult;
}
