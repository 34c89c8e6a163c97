// A method call through the proxy-call framework, run in process: the
// caller's side writes the in-parameters and reads the out-parameters, the
// method reads and writes them on the other side, and the library carries
// both as JSON documents in between.
#include <cstdio>

#include "qxoapi/pxgoapi.h"
#include "qxoapi/qxoapi.h"

namespace {

// The server side: Disk.Grow adds "by" to "size".
void Grow(void*, const wchar_t*, QXPXG2::VarReadSet* pIn, QXPXG2::VarWriteSet* pOut) {
    QXSTD::int64 nSize = 0, nBy = 0;
    pIn->ReadVar(L"size", &nSize, false);
    pIn->ReadVar(L"by", &nBy, false);
    pOut->WriteVar(L"size", nSize + nBy, false);
}

}  // namespace

int main() {
    QXOAPI_Initialize();
    int nResult = 1;
    try {
        QXPXG2_RegisterMethod("Disk", "Grow", &Grow, nullptr);

        // The caller's side, as generated proxy code does it.
        QXSTD::CAutoPtr<QXPXG2::ConnectionWrapper> pConnection;
        QXOAPIPXG_WrapConnection(QXOAPIPXG_INPROCESS_PROXY, &pConnection);
        QXSTD::CAutoPtr<QXPXG2::MethodCall> pCall;
        pConnection->CreateCall(L"", L"Disk", L"Grow", &pCall);
        {
            QXSTD::CAutoPtr<QXPXG2::VarWriteSet> pIn;
            pCall->GetInParameters(&pIn);
            pIn->WriteVar(L"size", static_cast<QXSTD::int64>(5000000000LL), false);
            pIn->WriteVar(L"by", static_cast<QXSTD::int64>(42), false);
        }
        QXSTD::CAutoPtr<QXPXG2::VarReadSet> pOut;
        pCall->GetOutParameters(&pOut);  // runs the call
        QXSTD::int64 nSize = 0;
        pOut->ReadVar(L"size", &nSize, false);
        std::printf("Disk.Grow: size %lld\n", nSize);
        nResult = nSize == 5000000042LL ? 0 : 1;
    } catch (QXERR::Error* pError) {
        std::printf("error %ls %d: %ls\n", pError->GetModule(), pError->GetCode(), pError->GetMessage());
        pError->Release();
    }
    QXOAPI_Deinitialize();
    if (nResult != 0) std::printf("FAILED\n");
    return nResult;
}
