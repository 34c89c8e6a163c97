/*
 * Gathers method names as CLASS.METHOD text, either from the registry of this process through a
 * callback or from a server over HTTP. For a server it sends one GET and looks at the status
 * first; the body is read through the library's document reader only after a 200, and the texts of
 * its "methods" array become the list. No state is kept between calls.
 */
#include "methodlist.h"

#include "cli.h"
#include "document.h"
#include "qxstd/pxg.h"
#include "qxtr/http.h"

namespace QXTOOL {

namespace {

// The registry hands the context pointer back untyped, so it must be the address of a vector of
// strings, as RegisteredMethods passes it.
void AddName(void* pContext, const char* szClass, const char* szMethod) {
    static_cast<std::vector<std::string>*>(pContext)->push_back(std::string(szClass) + "." + szMethod);
}

// {"methods":["CLASS.METHOD",...]}; an element that is no text is skipped.
std::vector<std::string> NamesOf(QXSTDSTM::SeqReadStream* pBody) {
    LibraryDocument oDocument(pBody);
    QXSTD::CAutoPtr<QXPAR::ArrayValue> pArray;
    oDocument.Reader()->ReadArray(L"methods", &pArray);
    std::vector<std::string> vec;
    // A body without the array leaves pArray null, which gives an empty list and no error.
    for (uint32_t i = 0; pArray && i < pArray->GetSize(); ++i) {
        QXSTD::CAutoPtr<QXPAR::Value> pValue;
        pArray->GetAt(i, &pValue);
        if (pValue && pValue->GetType() == QXPAR::Value::STRING_T)
            vec.push_back(Visible(static_cast<QXPAR::StringValue*>(pValue.get())->GetValue()));
    }
    return vec;
}

}  // namespace

std::vector<std::string> RegisteredMethods() {
    std::vector<std::string> vec;
    QXPXG2_ListMethods(AddName, &vec);
    return vec;
}

ServerListing ListServerMethods(int32_t nConnId, const std::string& strSession) {
    QXSTD::CAutoPtr<TRHTTP::HttpClient> pClient;
    TRHTTP_GetHttpClient(&pClient);
    QXSTD::CAutoPtr<TRHTTP::HttpRequest> pRequest;
    pClient->CreateRequest(nConnId, "GET", "/api/v1.0/", &pRequest);
    if (!strSession.empty()) pRequest->SetHeader("X-ZMC-Session", strSession.c_str());
    QXSTD::CAutoPtr<TRHTTP::HttpResponse> pResponse;
    pClient->Send(pRequest, &pResponse);
    ServerListing o;
    o.m_nStatus = pResponse->GetStatus();
    // For any other status the body stays unread and the caller judges the number, for example a
    // 401 for a refused session.
    if (o.m_nStatus != 200) return o;
    QXSTD::CAutoPtr<QXSTDSTM::SeqReadStream> pBody;
    pResponse->GetReadStream(&pBody);
    o.m_vecNames = NamesOf(pBody);
    return o;
}

}  // namespace QXTOOL
