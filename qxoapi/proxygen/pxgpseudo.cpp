/*
 * Runs a call inside the process while still passing its parameters through serialized text.
 * BeginCall hands out a writer over m_ossIn; WaitForResult copies that text, lets QXPXG2::Call
 * read it and write its answer into a second buffer, then hands out a reader over a copy of the
 * answer. The buffers belong to the connection, so a new call overwrites those of the one before.
 * QXOAPIPXG_WrapConnection chooses between this connection and the HTTP one and puts a
 * ConnectionWrapperImpl around it.
 */
#include "qxoapi/proxygen/pxgpseudo.h"

#include <string>

#include "qxoapi/objmodel.h"
#include "qxoapi/proxygen/pxgclientconn.h"
#include "qxoapi/proxygen/pxgproxy.h"
#include "qxoapi/pxgoapi.h"
#include "qxoapi/trace_bodies.h"
#include "qxstd/errors.h"
#include "qxstd/pxg.h"
#include "qxtr/http.h"
#include "qxtr/transport.h"
#include "std/conv/qxconv_uf8.h"

namespace {

// The in-process connection and the wrapper factory belong to the
// method-call source.
const char* const SRC = "qxoapi/proxygen/pxgproxy";
// Used for the level check as well as for the trace lines, so both go by the same module's
// setting.
const wchar_t* const PXG_MODULE = L"QXOAPIPXG";
const char* const WAIT_FUNCTION = "QXOAPIPXG::PseudoClientConnectionImpl::WaitForResult";

const wchar_t* TextOrEmpty(const wchar_t* szText) { return szText ? szText : L""; }

// A document of a call. The connection cannot tell which of its members the
// caller or the method marks sensitive, so the body is shown only when
// whole bodies are asked for.
void TraceBody(const wchar_t* szWhich, const wchar_t* szwObject, const wchar_t* szwClass, const wchar_t* szwMethod,
               const std::string& strBody) {
    // Checked first, so that the environment is not searched when nothing would be written.
    if (QXSTD::GetModuleTraceLevel(PXG_MODULE) < 5) return;
    if (QXOAPI::TracesWholeBodies()) {
        QXOAPI::Trace(5, PXG_MODULE, L"%hs: serialized %ls call %ls.%ls:'%ls' -- %hs", WAIT_FUNCTION, szWhich,
                      szwClass, szwMethod, szwObject, strBody.c_str());
        return;
    }
    // Only the length is shown: for the 7 bytes of {"a":1} the line says "body of 7 bytes".
    QXOAPI::Trace(5, PXG_MODULE,
                  L"%hs: serialized %ls call %ls.%ls:'%ls' -- body of %u bytes left out, as it may hold sensitive "
                  L"values (%hs=1 traces whole bodies)",
                  WAIT_FUNCTION, szWhich, szwClass, szwMethod, szwObject, static_cast<uint32_t>(strBody.size()),
                  QXOAPI::TRACE_BODIES_VARIABLE);
}

}  // namespace

namespace QXOAPIPXG {

PseudoClientConnectionImpl::PseudoClientConnectionImpl() {}

PseudoClientConnectionImpl::~PseudoClientConnectionImpl() {}

void PseudoClientConnectionImpl::BeginCall(const wchar_t*, const wchar_t*, const wchar_t*,
                                           QXOAPI::VarWriter** ppInWriter) {
    QXSTD_ChkOutPtr(ppInWriter, "ppInWriter", SRC, __LINE__);
    // Emptied before the new writer exists, so nothing of an earlier call's parameters precedes
    // the new text.
    m_ossIn.clear();
    QXSTD::CAutoPtr<QXSTDSTM::SeqWriteStream> pStream;
    pStream.Attach(new HeapSeqWriteStream2Mem(&m_ossIn));
    QXSTD::CAutoPtr<QXOAPI::VarWriter> pWriter = MakeVarWriter(pStream);
    *ppInWriter = pWriter.Detach();
}

void PseudoClientConnectionImpl::WaitForResult(const wchar_t* szwObject, const wchar_t* szwClass,
                                               const wchar_t* szwMethod, QXOAPI::VarReader** ppOutReader) {
    // Null names become empty ones here, because they go into %ls trace arguments and the UTF-8
    // conversions below.
    szwObject = TextOrEmpty(szwObject);
    szwClass = TextOrEmpty(szwClass);
    szwMethod = TextOrEmpty(szwMethod);

    // The call reads this copy, not m_ossIn, which the writer from BeginCall still points at. The
    // caller must have finished that writer by now, or the copy lacks the end of the text.
    m_oInCopy.Assign(m_ossIn);
    TraceBody(L"input parameters before", szwObject, szwClass, szwMethod, m_oInCopy.m_strText);

    // Locals are declared so that every writer and reader goes before the
    // scope-owned stream over its buffer.
    ScopeSeqReadStream2Mem oInStream(&m_oInCopy);
    std::string& strOut = m_strOutNext;
    // The member keeps its text between calls, so the previous answer has to be removed first.
    strOut.clear();
    ScopeSeqWriteStream2Mem oOutStream(&strOut);
    QXSTD::CAutoPtr<QXOAPI::VarWriter> pOutWriter = MakeVarWriter(&oOutStream);

    // The name is copied because the transport's reference is released at the end of the block,
    // before the call uses the name. A null name is passed on as an empty text.
    std::string strTransport;
    {
        QXSTD::CAutoPtr<QXTRAP::Transport> pTransport;
        QXTR_GetTransport(&pTransport);
        const char* szTransport = pTransport->GetTransportName();
        if (szTransport) strTransport = szTransport;
    }

    {
        // This block releases both parameter sets and the input reader before the output writer is
        // finished.
        QXSTD::CAutoPtr<QXPXG2::VarWriteSet> pOutSet;
        QXPXGOAPI_CreateVarWriteSet(pOutWriter, &pOutSet);
        QXSTD::CAutoPtr<QXOAPI::VarReader> pInReader = MakeVarReader(&oInStream);
        QXSTD::CAutoPtr<QXPXG2::VarReadSet> pInSet;
        QXPXGOAPI_CreateVarReadSet(pInReader, &pInSet);

        QXSTD_CW2UTF8 szMethod(szwMethod);
        QXSTD_CW2UTF8 szClass(szwClass);
        QXPXG2::Call(L"", szwObject, szClass, szMethod, pInSet, pOutSet, strTransport.c_str());
    }

    // Finishing comes before the trace and the copy, so that both see the whole document. If the
    // call throws, this point is not reached and m_issOut keeps its earlier content.
    pOutWriter->Finish();
    TraceBody(L"output parameters after", szwObject, szwClass, szwMethod, strOut);
    m_issOut.Assign(strOut);

    QXSTD::CAutoPtr<QXSTDSTM::SeqReadStream> pStream;
    pStream.Attach(new HeapSeqReadStream2Mem(&m_issOut));
    QXSTD::CAutoPtr<QXOAPI::VarReader> pReader = MakeVarReader(pStream);
    // Without a taker, pReader keeps the reader and releases it on return.
    if (ppOutReader) *ppOutReader = pReader.Detach();
}

}  // namespace QXOAPIPXG

void QXOAPIPXG_WrapConnection(QXTRAP::TransportProxy* pProxy, QXPXG2::ConnectionWrapper** ppWrapper) {
    QXSTD_Check(pProxy != nullptr, "pProxy", SRC, __LINE__);
    QXSTD_ChkOutPtr(ppWrapper, "ppWrapper", SRC, __LINE__);

    QXSTD::CAutoPtr<QXOAPIPXG::ClientConnection> pConnection;
    // The in-process value is recognised by comparing pointers alone, before the dynamic_cast in
    // the other branch would look into the object.
    if (pProxy == QXOAPIPXG_INPROCESS_PROXY) {
        pConnection.Attach(new QXSTD::RcClassImpl<QXOAPIPXG::PseudoClientConnectionImpl, 1>());
    } else {
        // A proxy of another kind has no connection id to read: refused
        // rather than read as what it is not.
        TRHTTP::HttpTransportProxy* pHttpProxy = dynamic_cast<TRHTTP::HttpTransportProxy*>(pProxy);
        QXSTD_Check(pHttpProxy != nullptr, "pProxy", SRC, __LINE__);
        pConnection.Attach(new QXSTD::RcClassImpl<QXOAPIPXGTR::ClientConnectionImpl, 1>(pHttpProxy));
    }
    QXSTD::CAutoPtr<QXPXG2::ConnectionWrapper> pWrapper;
    // The wrapper takes its own reference, so the connection lives on when pConnection goes out of
    // scope.
    pWrapper.Attach(new QXSTD::RcClassImpl<QXOAPIPXG::ConnectionWrapperImpl, 1>(pConnection.get()));
    *ppWrapper = pWrapper;
    pWrapper->AddRef();
}
