// Writes a document with a long below the root, reads it back, and makes one
// call in process: the library's interfaces as a consumer links them. Where
// the server is built (QXOAPI_CONSUMER_SERVES), it also serves that method
// over HTTP and calls it there. On Windows it shows the version resource of
// the qxoapi.dll it loaded.
#include <cstdio>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "qxoapi/contentstream.h"
#include "qxoapi/pxgoapi.h"
#include "qxoapi/qxoapi.h"
#include "qxoapi/streams.h"
#include "qxstd/qxstd.h"
#include "qxtr/qxtr.h"
#if defined(QXOAPI_CONSUMER_SERVES)
#include "qxoapi/server.h"
#endif

namespace {

// Registered in main as Consumer.Double with a null context; neither the context nor the name is
// used.
void Double(void*, const wchar_t*, QXPXG2::VarReadSet* pIn, QXPXG2::VarWriteSet* pOut) {
    QXSTD::int64 n = 0;
    pIn->ReadVar(L"n", &n, false);
    pOut->WriteVar(L"twice", n * 2, false);
}

// Consumer.Double of n through a connection wrapper, in process or not.
QXSTD::int64 CallDouble(QXTRAP::TransportProxy* pProxy, QXSTD::int64 n) {
    QXSTD::CAutoPtr<QXPXG2::ConnectionWrapper> pWrapper;
    // The proxy alone decides where the call runs; the steps after this are the same in process
    // and over HTTP.
    QXOAPIPXG_WrapConnection(pProxy, &pWrapper);
    QXSTD::CAutoPtr<QXPXG2::MethodCall> pCall;
    pWrapper->CreateCall(L"", L"Consumer", L"Double", &pCall);
    {
        // The block lets go of the input set before the results are asked for.
        QXSTD::CAutoPtr<QXPXG2::VarWriteSet> pIn;
        pCall->GetInParameters(&pIn);
        pIn->WriteVar(L"n", n, false);
    }
    QXSTD::CAutoPtr<QXPXG2::VarReadSet> pOut;
    pCall->GetOutParameters(&pOut);
    QXSTD::int64 nTwice = 0;
    pOut->ReadVar(L"twice", &nTwice, false);
    return nTwice;
}

#if defined(QXOAPI_CONSUMER_SERVES)
// Serves Consumer.Double on a free loopback port and calls it over HTTP.
QXSTD::int64 ServeAndCallDouble(QXSTD::int64 n) {
    QXOAPI::ServerSettings oSettings;
    // Port 0 lets the system choose a free port. The number is known only once the server has
    // started, so the URL is built after Start, from GetPort.
    oSettings.m_nPort = 0;
    oSettings.m_strSession = "consumer-session";
    QXOAPI::Server oServer(oSettings);
    oServer.Start();
    QXSTD::CAutoPtr<TRHTTP::HttpClient> pClient;
    TRHTTP_GetHttpClient(&pClient);
    const std::string strUrl = "http://127.0.0.1:" + std::to_string(oServer.GetPort());
    // The proxy gets the same session string as the server's settings, and keeps the connection's
    // id, which is used below to remove the connection.
    QXOAPI::OapiTransportProxy oProxy(pClient->AddConnection(strUrl.c_str(), TRHTTP::HttpConnectionSettings()),
                                      oSettings.m_strSession);
    QXSTD::int64 nTwice = CallDouble(&oProxy, n);
    // The client's connection goes first, while the server it points to is still running.
    pClient->RemoveConnection(oProxy.m_nConnId);
    oServer.Stop();
    return nTwice;
}
#endif

}  // namespace

int main() {
    QXOAPI_Initialize();
    try {
        // Declared outside the block below, because the bytes are printed and read back after the
        // writers are gone.
        auto pDocument = QXOAPI::MemoryWriteStream::Create();
        {
            QXSTD::CAutoPtr<QXOAPI::ContentStreamWriter> pStreamWriter;
            QXOAPI_CreateContentStreamWriter(pDocument, &pStreamWriter);
            QXSTD::CAutoPtr<QXOAPI::VarWriter> pWriter;
            QXOAPI_CreateVarWriter(pStreamWriter, &pWriter);
            QXSTD::CAutoPtr<QXPAR::Params> pParams;
            QXPAR_CreateParams(&pParams);
            QXSTD::CAutoPtr<QXPAR::LongValue> pLong;
            // Too large for 32 bits: cut to that width it would come back as 705032704, so the
            // printed id shows whether the whole value survived.
            QXPAR::CreateValue(static_cast<QXSTD::int64>(5000000000LL), &pLong);
            pParams->AddValue(L"id", pLong);
            pWriter->WriteParams(L"p", pParams);
            pWriter->Finish();
        }
        std::printf("written %s\n", pDocument->GetBytes().c_str());

        QXSTD::CAutoPtr<QXOAPI::ContentStreamReader> pStreamReader;
        QXOAPI_CreateContentStreamReader(QXOAPI::MemoryReadStream::Create(pDocument->GetBytes()), &pStreamReader);
        QXSTD::CAutoPtr<QXOAPI::VarReader> pReader;
        QXOAPI_CreateVarReader(pStreamReader, &pReader);
        QXSTD::CAutoPtr<QXPAR::Params> pRead;
        pReader->ReadParams(L"p", &pRead);
        QXSTD::CAutoPtr<QXPAR::Value> pId;
        // Without a container pId stays null, and the check below reports both failures alike.
        if (pRead) pRead->GetValue(L"id", &pId);
        // The type is checked before the static_cast further down, which checks nothing itself.
        if (!pId || pId->GetType() != QXPAR::Value::LONG_T) {
            std::printf("the long did not come back\n");
            return 1;
        }
        std::printf("read id %lld\n", static_cast<long long>(static_cast<QXPAR::LongValue*>(pId.get())->GetValue()));

        // Must come before both calls: the one in process and the one over HTTP use this same
        // registration.
        QXPXG2_RegisterMethod("Consumer", "Double", &Double, nullptr);
        std::printf("call twice %lld\n", static_cast<long long>(CallDouble(QXOAPIPXG_INPROCESS_PROXY, 21)));
#if defined(QXOAPI_CONSUMER_SERVES)
        std::printf("served twice %lld\n", static_cast<long long>(ServeAndCallDouble(21)));
#endif
    } catch (QXERR::Error* pError) {
        std::printf("error %d\n", pError->GetCode());
        // Errors are thrown as pointers to counted objects, so the handler gives up the reference
        // once the code is printed.
        pError->Release();
        return 1;
    }
    // The smart pointers above are declared inside the try block, so they have released their
    // objects by now.
    QXOAPI_Deinitialize();
    std::printf("package version %s\n", QXOAPI_PACKAGE_VERSION);

#if defined(_WIN32)
    wchar_t szPath[MAX_PATH] = {0};
    // Finds a module already loaded and loads nothing, so the path is that of the library this
    // process really uses.
    HMODULE hModule = GetModuleHandleW(L"qxoapi.dll");
    if (!hModule || !GetModuleFileNameW(hModule, szPath, MAX_PATH)) return 1;
    DWORD dwIgnored = 0;
    DWORD dwSize = GetFileVersionInfoSizeW(szPath, &dwIgnored);
    std::string strInfo(dwSize, '\0');
    VS_FIXEDFILEINFO* pFixed = nullptr;
    UINT nLen = 0;
    // The size is tested first, so an empty buffer is never passed on. VerQueryValueW returns a
    // pointer into strInfo, which must therefore outlive the use of pFixed.
    if (!dwSize || !GetFileVersionInfoW(szPath, 0, dwSize, &strInfo[0]) ||
        !VerQueryValueW(&strInfo[0], L"\\", reinterpret_cast<void**>(&pFixed), &nLen) || !pFixed) {
        std::printf("qxoapi.dll has no version resource\n");
        return 1;
    }
    std::printf("dll version %lu.%lu.%lu\n", static_cast<unsigned long>(HIWORD(pFixed->dwFileVersionMS)),
                static_cast<unsigned long>(LOWORD(pFixed->dwFileVersionMS)),
                static_cast<unsigned long>(HIWORD(pFixed->dwFileVersionLS)));
#endif
    return 0;
}
