// Writes a document into memory and reads it back: the shortest complete
// use of the library.
#include <cstdio>
#include <string>

#include "qxoapi/contentstream.h"
#include "qxoapi/qxoapi.h"
#include "qxoapi/streams.h"

int main() {
    QXOAPI_Initialize();
    int nResult = 1;
    try {
        // Write: a stream, a content stream writer over it, a typed writer
        // over that; Finish hands the whole document to the stream.
        auto pOut = QXOAPI::MemoryWriteStream::Create();
        QXSTD::CAutoPtr<QXOAPI::ContentStreamWriter> pStreamWriter;
        QXOAPI_CreateContentStreamWriter(pOut, &pStreamWriter);
        QXSTD::CAutoPtr<QXOAPI::VarWriter> pWriter;
        QXOAPI_CreateVarWriter(pStreamWriter, &pWriter);
        pWriter->WriteString(L"name", L"disk");
        pWriter->WriteInt64(L"size", 5000000000LL);
        pWriter->Finish();
        std::printf("%s\n", pOut->GetBytes().c_str());

        // Read: the first read parses the document; each read finds its
        // member by name, and an absent one leaves the variable as it was.
        QXSTD::CAutoPtr<QXOAPI::ContentStreamReader> pStreamReader;
        QXOAPI_CreateContentStreamReader(QXOAPI::MemoryReadStream::Create(pOut->GetBytes()), &pStreamReader);
        QXSTD::CAutoPtr<QXOAPI::VarReader> pReader;
        QXOAPI_CreateVarReader(pStreamReader, &pReader);
        std::wstring wstrName;
        QXSTD::int64 nSize = 0;
        int nMissing = 7;
        pReader->ReadStdString(L"name", wstrName);
        pReader->ReadInt64(L"size", &nSize);
        pReader->ReadInt(L"missing", &nMissing);
        std::printf("name %ls, size %lld, missing %d\n", wstrName.c_str(), nSize, nMissing);
        nResult = wstrName == L"disk" && nSize == 5000000000LL && nMissing == 7 ? 0 : 1;
    } catch (QXERR::Error* pError) {
        std::printf("error %ls %d: %ls\n", pError->GetModule(), pError->GetCode(), pError->GetMessage());
        pError->Release();
    }
    QXOAPI_Deinitialize();
    if (nResult != 0) std::printf("FAILED\n");
    return nResult;
}
