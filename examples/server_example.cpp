// A server with a method of its own, and a client that calls it over HTTP:
// both sides of a proxied call in one program. Linux only, where the
// server component is built.
#include <cstdio>
#include <string>

#include "qxoapi/pxgoapi.h"
#include "qxoapi/qxoapi.h"
#include "qxoapi/server.h"
#include "qxtr/qxtr.h"

namespace {

// Disk.Free: the free bytes of a disk, by its name; an unknown disk raises.
void Free(QXPXG2::VarReadSet* pIn, QXPXG2::VarWriteSet* pOut) {
    const wchar_t* szDisk = L"";
    pIn->ReadVar(L"disk", &szDisk, false);  // the text lives as long as the set
    if (std::wstring(szDisk) != L"backup")
        QXERR_throwError(L"DISK", 17, "examples/server_example", __LINE__, L"Disk '%ls' is not mounted", szDisk);
    pOut->WriteVar(L"free", static_cast<QXSTD::int64>(5000000000LL), false);
}

// The client's side: Disk.Free of a disk, over HTTP with the session.
QXSTD::int64 AskFree(const std::string& strUrl, const std::string& strSession, const wchar_t* szDisk) {
    QXSTD::CAutoPtr<TRHTTP::HttpClient> pClient;
    TRHTTP_GetHttpClient(&pClient);
    QXOAPI::OapiTransportProxy oProxy(pClient->AddConnection(strUrl.c_str(), TRHTTP::HttpConnectionSettings()),
                                      strSession);
    QXSTD::CAutoPtr<QXPXG2::ConnectionWrapper> pConnection;
    QXOAPIPXG_WrapConnection(&oProxy, &pConnection);
    QXSTD::CAutoPtr<QXPXG2::MethodCall> pCall;
    pConnection->CreateCall(L"", L"Disk", L"Free", &pCall);
    {
        QXSTD::CAutoPtr<QXPXG2::VarWriteSet> pIn;
        pCall->GetInParameters(&pIn);
        pIn->WriteVar(L"disk", szDisk, false);
    }
    QXSTD::CAutoPtr<QXPXG2::VarReadSet> pOut;
    pCall->GetOutParameters(&pOut);
    QXSTD::int64 nFree = 0;
    pOut->ReadVar(L"free", &nFree, false);
    pClient->RemoveConnection(oProxy.m_nConnId);
    return nFree;
}

}  // namespace

int main() {
    QXOAPI_Initialize();
    int nResult = 1;
    try {
        QXOAPI::RegisterMethod("Disk", "Free", &Free);

        // The server: a free loopback port, a session it requires, every
        // limit at its default; it serves on threads of its own.
        QXOAPI::ServerSettings oSettings;
        oSettings.m_nPort = 0;
        oSettings.m_strSession = "example-session";
        QXOAPI::Server oServer(oSettings);
        oServer.Start();
        const std::string strUrl = "http://127.0.0.1:" + std::to_string(oServer.GetPort());

        const QXSTD::int64 nFree = AskFree(strUrl, oSettings.m_strSession, L"backup");
        std::printf("Disk.Free of backup: %lld\n", nFree);
        try {
            AskFree(strUrl, oSettings.m_strSession, L"tape");
        } catch (QXERR::Error* pError) {
            // The method's error, raised again on the client's side.
            std::printf("Disk.Free of tape: %ls %d: %ls\n", pError->GetModule(), pError->GetCode(),
                        pError->GetMessage());
            pError->Release();
        }
        oServer.Stop();  // calls in flight may finish; the destructor waits
        nResult = nFree == 5000000000LL ? 0 : 1;
    } catch (QXERR::Error* pError) {
        std::printf("error %ls %d: %ls\n", pError->GetModule(), pError->GetCode(), pError->GetMessage());
        pError->Release();
    }
    QXOAPI_Deinitialize();
    if (nResult != 0) std::printf("FAILED\n");
    return nResult;
}
