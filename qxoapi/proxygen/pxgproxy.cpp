/*
 * Turns a method call into a fixed sequence on a ClientConnection: begin, fill in, finish, wait,
 * read. ConnectionWrapperImpl hands its connection on to each MethodCallImpl it creates, so calls
 * from one wrapper run over the same connection. Within a call, GetInParameters must come before
 * GetOutParameters, because the two share the writer in m_pInWriter. The two Make functions at the
 * end build the typed writer and reader that a connection can lay over its byte streams.
 */
#include "qxoapi/proxygen/pxgproxy.h"

#include "qxoapi/objmodel.h"
#include "qxoapi/pxgoapi.h"
#include "qxstd/errors.h"
#include "std/err/qxerrors.h"

namespace {
const char* const SRC = "qxoapi/proxygen/pxgproxy";

std::wstring TextOrEmpty(const wchar_t* szText) { return szText ? std::wstring(szText) : std::wstring(); }
}  // namespace

namespace QXOAPIPXG {

// The texts are copied, so the caller's pointers need not outlive the constructor, and a null one
// reaches the connection later as an empty text, not as null.
MethodCallImpl::MethodCallImpl(ClientConnection* pConnection, const wchar_t* szwObject, const wchar_t* szwClass,
                               const wchar_t* szwMethod)
    : m_pConnection(pConnection),
      m_wstrObject(TextOrEmpty(szwObject)),
      m_wstrClass(TextOrEmpty(szwClass)),
      m_wstrMethod(TextOrEmpty(szwMethod)) {}

MethodCallImpl::~MethodCallImpl() {}

bool MethodCallImpl::QueryInterface(const char* szName, void** ppObject) {
    return QXOAPI::AnswerInterface(static_cast<QXPXG2::MethodCall*>(this), "QXPXG2::MethodCall", szName, ppObject,
                                   SRC, __LINE__);
}

void MethodCallImpl::GetInParameters(QXPXG2::VarWriteSet** ppInParameters) {
    QXSTD_ChkOutPtr(ppInParameters, "ppInParameters", SRC, __LINE__);
    // The previous call's writer goes before the connection begins anew.
    m_pInWriter.Reset();
    // The writer stays in the member while the set handed out writes through it, so that
    // GetOutParameters can finish that same writer.
    m_pConnection->BeginCall(m_wstrObject.c_str(), m_wstrClass.c_str(), m_wstrMethod.c_str(), &m_pInWriter);
    QXSTD::CAutoPtr<QXPXG2::VarWriteSet> pSet;
    QXPXGOAPI_CreateVarWriteSet(m_pInWriter, &pSet);
    *ppInParameters = pSet;
    // pSet drops its own reference at the end of the scope; this one belongs to the caller.
    pSet->AddRef();
}

void MethodCallImpl::GetOutParameters(QXPXG2::VarReadSet** ppOutParameters) {
    QXSTD_ChkOutPtr(ppOutParameters, "ppOutParameters", SRC, __LINE__);
    // The null case is tested again right after, so the error below does not depend on what the
    // assertion does.
    QXSTD::assertion_check(m_pInWriter != nullptr, "m_pInWriter", SRC, __LINE__);
    if (!m_pInWriter) {
        // No writer to finish and no call begun: completing one now would
        // read another call's result or none at all.
        QXERR_throwError(QXOAPI::ERR_MODULE, QXOAPI::ERR_FORMAT, SRC, __LINE__,
                         L"Method call '%ls.%ls' has no input parameters; call GetInParameters first",
                         m_wstrClass.c_str(), m_wstrMethod.c_str());
    }
    // The in-parameter text must be complete before the connection takes it up in WaitForResult.
    m_pInWriter->Finish();
    QXSTD::CAutoPtr<QXOAPI::VarReader> pReader;
    m_pConnection->WaitForResult(m_wstrObject.c_str(), m_wstrClass.c_str(), m_wstrMethod.c_str(), &pReader);
    QXSTD::CAutoPtr<QXPXG2::VarReadSet> pSet;
    QXPXGOAPI_CreateVarReadSet(pReader, &pSet);
    *ppOutParameters = pSet;
    pSet->AddRef();
}

ConnectionWrapperImpl::ConnectionWrapperImpl(ClientConnection* pConnection) : m_pConnection(pConnection) {}

ConnectionWrapperImpl::~ConnectionWrapperImpl() {}

bool ConnectionWrapperImpl::QueryInterface(const char* szName, void** ppObject) {
    return QXOAPI::AnswerInterface(static_cast<QXPXG2::ConnectionWrapper*>(this), "QXPXG2::ConnectionWrapper", szName,
                                   ppObject, SRC, __LINE__);
}

void ConnectionWrapperImpl::CreateCall(const wchar_t* szwObject, const wchar_t* szwClass, const wchar_t* szwMethod,
                                       QXPXG2::MethodCall** ppCall) {
    QXSTD_ChkOutPtr(ppCall, "ppCall", SRC, __LINE__);
    QXSTD::CAutoPtr<QXPXG2::MethodCall> pCall;
    // Each call gets its own object with its own copy of the names; only the connection is shared.
    pCall.Attach(new QXSTD::RcClassImpl<MethodCallImpl, 1>(m_pConnection.get(), szwObject, szwClass, szwMethod));
    *ppCall = pCall;
    pCall->AddRef();
}

QXSTD::CAutoPtr<QXOAPI::VarWriter> MakeVarWriter(QXSTDSTM::SeqWriteStream* pStream) {
    QXSTD::CAutoPtr<QXOAPI::ContentStreamWriter> pStreamWriter;
    QXOAPI_CreateContentStreamWriter(pStream, &pStreamWriter);
    QXSTD::CAutoPtr<QXOAPI::VarWriter> pWriter;
    QXOAPI_CreateVarWriter(pStreamWriter, &pWriter);
    // The local stream writer is released on return, while the returned writer keeps the chain
    // below it.
    return pWriter;
}

QXSTD::CAutoPtr<QXOAPI::VarReader> MakeVarReader(QXSTDSTM::SeqReadStream* pStream) {
    QXSTD::CAutoPtr<QXOAPI::ContentStreamReader> pStreamReader;
    QXOAPI_CreateContentStreamReader(pStream, &pStreamReader);
    QXSTD::CAutoPtr<QXOAPI::VarReader> pReader;
    QXOAPI_CreateVarReader(pStreamReader, &pReader);
    return pReader;
}

}  // namespace QXOAPIPXG
