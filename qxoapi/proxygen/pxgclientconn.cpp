#include "qxoapi/proxygen/pxgclientconn.h"

#include <string>

#include "qxoapi/inputlimit.h"
#include "qxoapi/objmodel.h"
#include "qxoapi/pxgoapi.h"
#include "qxoapi/uri.h"
#include "qxstd/errors.h"
#include "qxtr/oapiproxy.h"
#include "std/conv/qxconv_uf8.h"
#include "std/err/qxerrors.h"

namespace {

const char* const SRC = "qxoapi/proxygen/pxgclientconn";
const wchar_t* const TR_MODULE = L"QXOAPIPXGTR";

// A header value holding CR, LF, NUL or another control character could end
// its header and add others of its own choosing; bytes above 0x7F would
// leave re-encoded on some HTTP stacks, as another session than the one given.
bool IsSafeHeaderValue(const std::string& strValue) {
    for (unsigned char c : strValue)
        if (c < 0x20 || c >= 0x7F) return false;
    return true;
}

}  // namespace

namespace QXOAPIPXGTR {

ClientConnectionImpl::ClientConnectionImpl(TRHTTP::HttpTransportProxy* pProxy)
    : m_pProxy(pProxy), m_pOapiProxy(dynamic_cast<QXOAPI::OapiTransportProxy*>(pProxy)) {
    QXSTD_Check(pProxy != nullptr, "pProxy", SRC, __LINE__);
}

ClientConnectionImpl::~ClientConnectionImpl() {}

void ClientConnectionImpl::BeginCall(const wchar_t* szwObject, const wchar_t* szwClass, const wchar_t* szwMethod,
                                     QXOAPI::VarWriter** ppInWriter) {
    QXSTD_Check(szwClass && szwClass[0], "szwClass && szwClass[0]", SRC, __LINE__);
    QXSTD_Check(szwMethod && szwMethod[0], "szwMethod && szwMethod[0]", SRC, __LINE__);
    QXSTD_ChkOutPtr(ppInWriter, "ppInWriter", SRC, __LINE__);

    // The new request takes the old one's place only once it is complete: a
    // failed BeginCall leaves no request that a later WaitForResult could
    // send half set up.
    m_pReq.Reset();

    const std::string& strPath = PathOf(szwObject, szwClass, szwMethod);

    QXSTD::CAutoPtr<TRHTTP::HttpClient> pClient;
    TRHTTP_GetHttpClient(&pClient);
    QXSTD::assertion_check(m_pProxy->m_nConnId != -1, "m_nConnId != -1", "include/transport/http/trproxywrapper",
                           __LINE__);
    QXSTD::CAutoPtr<TRHTTP::HttpRequest> pReq;
    pClient->CreateRequest(m_pProxy->m_nConnId, "POST", strPath.c_str(), &pReq);
    pClient.Reset();
    QXSTD::assertion_check(pReq != nullptr, "m_pReq", SRC, __LINE__);
    if (!pReq) QXERR_throwError(QXOAPI::ERR_MODULE, QXOAPI::ERR_MALFORMED, SRC, __LINE__, nullptr);

    pReq->SetHeader("Content-Type", "application/json");

    if (m_pOapiProxy) {
        const std::string& strSession = m_pOapiProxy->m_strSession;
        if (!strSession.empty()) {
            // Refused before the request can go anywhere. The argument error
            // names the header, never the value: the session is a secret.
            QXSTD_Check(IsSafeHeaderValue(strSession), "X-ZMC-Session", SRC, __LINE__);
            pReq->SetHeader("X-ZMC-Session", strSession.c_str());
        }
    }

    if (m_pProxy->m_pRequestHook) m_pProxy->m_pRequestHook->OnRequest(pReq);

    QXSTD::CAutoPtr<QXSTDSTM::SeqWriteStream> pBody;
    pReq->GetWriteStream(&pBody);
    QXSTD::CAutoPtr<QXOAPI::ContentStreamWriter> pStreamWriter;
    QXOAPI_CreateContentStreamWriter(pBody, &pStreamWriter);
    pBody.Reset();
    QXOAPI_CreateVarWriter(pStreamWriter, ppInWriter);
    pStreamWriter.Reset();

    m_pReq = pReq;
}

const std::string& ClientConnectionImpl::PathOf(const wchar_t* szwObject, const wchar_t* szwClass,
                                             const wchar_t* szwMethod) {
    // A null object name and an empty one give the same path.
    const wchar_t* szwObjectText = szwObject ? szwObject : L"";
    if (!m_strPath.empty() && m_wstrObject == szwObjectText && m_wstrClass == szwClass && m_wstrMethod == szwMethod)
        return m_strPath;
    QXSTD_CW2UTF8 szMethod(szwMethod);
    QXSTD_CW2UTF8 szClass(szwClass);
    QXSTD_CW2UTF8 szObject(szwObjectText);
    std::string strPath = QXOAPI::MakeUri(szObject, szClass, szMethod);
    // Emptied first, so that names stored half way match nothing.
    m_strPath.clear();
    m_wstrObject = szwObjectText;
    m_wstrClass = szwClass;
    m_wstrMethod = szwMethod;
    m_strPath.swap(strPath);
    return m_strPath;
}

void ClientConnectionImpl::WaitForResult(const wchar_t*, const wchar_t*, const wchar_t*,
                                         QXOAPI::VarReader** ppOutReader) {
    QXSTD_ChkOutPtr(ppOutReader, "ppOutReader", SRC, __LINE__);
    QXSTD::assertion_check(m_pReq != nullptr, "m_pReq", SRC, __LINE__);
    // Nothing to send, and no answer to hand out.
    if (!m_pReq)
        QXERR_throwError(QXOAPI::ERR_MODULE, QXOAPI::ERR_FORMAT, SRC, __LINE__,
                         L"No request to send; BeginCall was not called");

    // An answer larger than the reader would take fails while it arrives,
    // before it is held whole.
    m_pReq->SetAnswerLimit(QXOAPI::GetContentStreamReaderLimit());
    QXSTD::CAutoPtr<TRHTTP::HttpClient> pClient;
    TRHTTP_GetHttpClient(&pClient);
    QXSTD::CAutoPtr<TRHTTP::HttpResponse> pResp;
    pClient->Send(m_pReq, &pResp);
    pClient.Reset();
    QXSTD::assertion_check(pResp != nullptr, "pResp", SRC, __LINE__);
    if (!pResp) QXERR_throwError(QXOAPI::ERR_MODULE, QXOAPI::ERR_MALFORMED, SRC, __LINE__, nullptr);

    int32_t nStatus = pResp->GetStatus();
    if (nStatus == 200) {
        QXSTD::CAutoPtr<QXSTDSTM::SeqReadStream> pStream;
        pResp->GetReadStream(&pStream);
        QXSTD::CAutoPtr<QXOAPI::ContentStreamReader> pStreamReader;
        QXOAPI_CreateContentStreamReader(pStream, &pStreamReader);
        pStream.Reset();
        QXSTD::CAutoPtr<QXOAPI::VarReader> pReader;
        QXOAPI_CreateVarReader(pStreamReader, &pReader);
        pStreamReader.Reset();

        QXSTD::CAutoPtr<QXPAR::Params> pErrorParams;
        pReader->ReadParams(L"PxgError", &pErrorParams);
        if (pErrorParams) {
            QXSTD::CAutoPtr<QXERR::Error> pError = QXPXGOAPI::ParamsToError(pErrorParams);
            if (pError) throw pError.Detach();
            QXERR_throwError(QXOAPI::ERR_MODULE, QXOAPI::ERR_MALFORMED, SRC, __LINE__, nullptr);
        }
        *ppOutReader = pReader.Detach();
        return;
    }
    if (nStatus == 401 || nStatus == 403) {
        QXOAPI::Trace(4, TR_MODULE, L"%hs: code %d", "QXOAPIPXGTR::ClientConnectionImpl::WaitForResult", nStatus);
        QXERR_throwError(QXOAPI::ERR_MODULE, QXOAPI::ERR_REFUSED, SRC, __LINE__, nullptr);
    }
    QXERR_throwError(QXOAPI::ERR_MODULE, QXOAPI::ERR_MALFORMED, SRC, __LINE__, L"Server answers with error code:%d",
                     nStatus);
}

}  // namespace QXOAPIPXGTR
