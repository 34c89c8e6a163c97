/*
 * Chains a value writer onto a content writer onto a recording stream, in that order, and finds
 * the serializer by interface query, giving null if none is found.
 */
#include "writer_test_support.h"

namespace writer_test {

WriterChain::WriterChain() : m_pStream(test_support::MakeRecordingStream()) {
    QXOAPI_CreateContentStreamWriter(m_pStream, &m_pContent);
    QXOAPI_CreateVarWriter(m_pContent, &m_pWriter);
}

QXOAPI::StreamSerializer* WriterChain::Serializer() {
    QXSTD::CAutoPtr<QXOAPI::ContentStreamWriterInternal> pInternal;
    m_pContent->QueryInterface("QXOAPI::ContentStreamWriterInternal", reinterpret_cast<void**>(&pInternal));
    return pInternal ? pInternal->GetSerializer() : nullptr;
}

}  // namespace writer_test
