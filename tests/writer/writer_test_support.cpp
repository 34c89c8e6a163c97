#include "writer_test_support.h"

#include <cstring>

namespace writer_test {

bool RecordingStreamImpl::QueryInterface(const char* szName, void** ppObject) {
    if (std::strcmp(szName, "QXSTD::QXBaseQI") == 0 || std::strcmp(szName, "QXSTDSTM::SeqWriteStream") == 0) {
        *ppObject = static_cast<QXSTDSTM::SeqWriteStream*>(this);
        AddRef();
        return true;
    }
    *ppObject = nullptr;
    return false;
}

int32_t RecordingStreamImpl::Write(uint32_t nCount, const void* pBytes) {
    m_vecBlocks.emplace_back(static_cast<const char*>(pBytes), nCount);
    return static_cast<int32_t>(nCount);
}

std::string RecordingStreamImpl::Text() const {
    std::string str;
    for (const std::string& s : m_vecBlocks) str += s;
    return str;
}

std::vector<size_t> RecordingStreamImpl::BlockSizes() const {
    std::vector<size_t> vec;
    for (const std::string& s : m_vecBlocks) vec.push_back(s.size());
    return vec;
}

QXSTD::CAutoPtr<RecordingStream> MakeStream() {
    QXSTD::CAutoPtr<RecordingStream> p;
    p.Attach(new RecordingStream());
    return p;
}

int32_t RefCount(QXSTD::QXBase* p) {
    int32_t n = p->AddRef();
    p->Release();
    return n - 1;
}

CaughtError Catch(const std::function<void()>& fn) {
    CaughtError oErr;
    try {
        fn();
    } catch (QXERR::Error* pError) {
        oErr.m_bRaised = true;
        oErr.m_wstrModule = pError->GetModule();
        oErr.m_nCode = pError->GetCode();
        oErr.m_wstrMessage = pError->GetMessage();
        oErr.m_strFile = pError->GetFile();
        pError->Release();
    }
    return oErr;
}

WriterChain::WriterChain() : m_pStream(MakeStream()) {
    QXOAPI_CreateContentStreamWriter(m_pStream, &m_pContent);
    QXOAPI_CreateVarWriter(m_pContent, &m_pWriter);
}

QXOAPI::StreamSerializer* WriterChain::Serializer() {
    QXSTD::CAutoPtr<QXOAPI::ContentStreamWriterInternal> pInternal;
    m_pContent->QueryInterface("QXOAPI::ContentStreamWriterInternal", reinterpret_cast<void**>(&pInternal));
    return pInternal ? pInternal->GetSerializer() : nullptr;
}

}  // namespace writer_test
