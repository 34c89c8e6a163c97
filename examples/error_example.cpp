// An error as it travels between server and client: caught, turned into
// its "PxgError" container, written into a document, read back and turned
// into an error again.
#include <cstdio>
#include <string>

#include "qxoapi/contentstream.h"
#include "qxoapi/pxgoapi.h"
#include "qxoapi/qxoapi.h"
#include "qxoapi/streams.h"

namespace {

void FailToOpen(const char* szDisk) {
    QXERR_throwError(L"DISK", 17, "examples/error_example", __LINE__, L"Disk '%hs' is not mounted", szDisk);
}

// The document {"PxgError":{...}} that a server answers for the error.
std::string Answer(QXERR::Error* pError) {
    auto pOut = QXOAPI::MemoryWriteStream::Create();
    QXSTD::CAutoPtr<QXOAPI::ContentStreamWriter> pStreamWriter;
    QXOAPI_CreateContentStreamWriter(pOut, &pStreamWriter);
    QXSTD::CAutoPtr<QXOAPI::VarWriter> pWriter;
    QXOAPI_CreateVarWriter(pStreamWriter, &pWriter);
    pWriter->WriteParams(L"PxgError", QXPXGOAPI::ErrorToParams(pError));
    pWriter->Finish();
    return pOut->GetBytes();
}

// The error that a client finds in such an answer, or null.
QXSTD::CAutoPtr<QXERR::Error> ErrorOf(const std::string& strAnswer) {
    QXSTD::CAutoPtr<QXOAPI::ContentStreamReader> pStreamReader;
    QXOAPI_CreateContentStreamReader(QXOAPI::MemoryReadStream::Create(strAnswer), &pStreamReader);
    QXSTD::CAutoPtr<QXOAPI::VarReader> pReader;
    QXOAPI_CreateVarReader(pStreamReader, &pReader);
    QXSTD::CAutoPtr<QXPAR::Params> pContainer;
    pReader->ReadParams(L"PxgError", &pContainer);
    return QXPXGOAPI::ParamsToError(pContainer);
}

}  // namespace

int main() {
    QXOAPI_Initialize();
    int nResult = 1;
    try {
        QXSTD::CAutoPtr<QXERR::Error> pCaught;
        try {
            FailToOpen("backup");
        } catch (QXERR::Error* pError) {
            pCaught.Attach(pError);  // a caught error holds one reference
        }
        const std::string strAnswer = Answer(pCaught);
        std::printf("%s\n", strAnswer.c_str());

        QXSTD::CAutoPtr<QXERR::Error> pBack = ErrorOf(strAnswer);
        std::printf("back: %ls %d: %ls\n", pBack->GetModule(), pBack->GetCode(), pBack->GetMessage());
        nResult = std::wstring(pBack->GetModule()) == L"DISK" && pBack->GetCode() == 17 &&
                          std::wstring(pBack->GetMessage()) == pCaught->GetMessage()
                      ? 0
                      : 1;
    } catch (QXERR::Error* pError) {
        std::printf("error %ls %d: %ls\n", pError->GetModule(), pError->GetCode(), pError->GetMessage());
        pError->Release();
    }
    QXOAPI_Deinitialize();
    if (nResult != 0) std::printf("FAILED\n");
    return nResult;
}
