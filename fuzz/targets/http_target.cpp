// A status and a body through the HTTP connection's answer handling, with
// an HTTP client of this file's own in place of the platform's (see
// fake_http_client.h). The first bytes choose the status, the rest is the
// body. Every outcome is compared with what the body gives when read on its
// own: a "PxgError" container raises the error it describes, a body that
// does not read raises its reading error, and only a clean 200 answer hands
// out a reader.
#include <cstring>

#include "fake_http_client.h"
#include "qxoapi/proxygen/pxgclientconn.h"
#include "qxoapi/pxgoapi.h"
#include "qxstd/testing.h"
#include "support.h"
#include "targets.h"

namespace QXHARDEN {

namespace {

int32_t Status(const uint8_t* pData, size_t nSize, size_t& nUsed) {
    nUsed = 1;
    uint8_t b = nSize ? pData[0] : 0;
    switch (b % 8) {
        case 5: return 401;
        case 6: return 403;
        case 7: {
            int32_t n = 0;
            for (size_t i = 1; i < 5; ++i) n = static_cast<int32_t>((static_cast<uint32_t>(n) << 8) | (i < nSize ? pData[i] : 0));
            nUsed = 5;
            return n;
        }
        default: return 200;
    }
}

// What the answer must give: the text of the error, or "reader".
std::string Expected(int32_t nStatus, const std::string& strBody) {
    if (nStatus == 401 || nStatus == 403) return "QXSTD 1184 ";
    if (nStatus != 200) return "QXSTD 1182 Server answers with error code:" + std::to_string(nStatus);
    QXSTD::CAutoPtr<MemoryReadStream> pStream = MakeReadStream(strBody);
    QXSTD::CAutoPtr<QXOAPI::ContentStreamReader> pContent;
    QXOAPI_CreateContentStreamReader(pStream, &pContent);
    QXSTD::CAutoPtr<QXOAPI::VarReader> pReader;
    QXOAPI_CreateVarReader(pContent, &pReader);
    QXSTD::CAutoPtr<QXPAR::Params> pContainer;
    Caught oRead = Catch([&] { pReader->ReadParams(L"PxgError", &pContainer); });
    if (oRead.m_bRaised) return oRead.Text();
    if (!pContainer) return "reader";
    QXSTD::CAutoPtr<QXERR::Error> pError;
    Caught oConvert = Catch([&] { pError = QXPXGOAPI::ParamsToError(pContainer); });
    if (oConvert.m_bRaised) return oConvert.Text();
    if (!pError) return "QXSTD 1182 ";
    return Narrow(pError->GetModule()) + " " + std::to_string(pError->GetCode()) + " " + Narrow(pError->GetMessage());
}

std::string Answer(int32_t nStatus, const std::string& strBody) {
    TRHTTP::HttpTransportProxy oProxy(3);
    QXSTD::CAutoPtr<QXOAPIPXG::ClientConnection> pConnection;
    pConnection.Attach(new QXSTD::RcClassImpl<QXOAPIPXGTR::ClientConnectionImpl, 1>(&oProxy));

    QXSTD::CAutoPtr<QXOAPI::VarWriter> pIn;
    Caught oBegin = Catch([&] {
        pConnection->BeginCall(L"", L"Fuzz", L"Answer", &pIn);
        pIn->WriteInt(L"n", 1);
        pIn->Finish();
    });
    if (oBegin.m_bRaised) return "BeginCall raised " + oBegin.Text();
    if (FakeHttpClient::LastBody() != "{\"n\":1}") return "the request body is " + FakeHttpClient::LastBody();

    FakeHttpClient::SetAnswer(nStatus, strBody);
    QXOAPI::VarReader* pOut = nullptr;
    Caught oWait = Catch([&] { pConnection->WaitForResult(L"", L"Fuzz", L"Answer", &pOut); });
    QXSTD::CAutoPtr<QXOAPI::VarReader> pHeld;
    pHeld.Attach(pOut);

    std::string strExpected = Expected(nStatus, strBody);
    std::string strGot = oWait.m_bRaised ? oWait.Text() : std::string("reader");
    if (strGot != strExpected) return "status " + std::to_string(nStatus) + ": got '" + strGot + "', expected '" + strExpected + "'";
    if (oWait.m_bRaised != (pOut == nullptr)) return "a reader was stored with an error, or none without one";
    if (pOut) {
        // The out-parameters read as the body says.
        for (const std::wstring& wstrName : RootNames(strBody)) {
            std::wstring wstr;
            Caught oRead = Catch([&] { pOut->ReadStdString(wstrName.c_str(), wstr); });
            if (oRead.m_bRaised && (!oRead.m_bPlatformError || oRead.m_nCode != 1192))
                return "reading the out-parameter '" + Narrow(wstrName) + "' raised " + oRead.Text();
        }
    }
    return {};
}

}  // namespace

std::string FuzzHttpAnswer(const uint8_t* pData, size_t nSize) {
    size_t nUsed = 0;
    int32_t nStatus = Status(pData, nSize, nUsed);
    std::string strBody = nSize > nUsed ? std::string(reinterpret_cast<const char*>(pData) + nUsed, nSize - nUsed) : "";
    int32_t nLive = QXSTD_TestLiveObjects();
    int32_t nOpen = FakeHttpClient::OpenObjects();
    std::string strFault = Answer(nStatus, strBody);
    int32_t nLiveAfter = QXSTD_TestLiveObjects();
    if (strFault.empty() && nLiveAfter != nLive)
        strFault = "objects left alive: " + std::to_string(nLiveAfter - nLive);
    if (strFault.empty() && FakeHttpClient::OpenObjects() != nOpen)
        strFault = "requests or answers left alive: " + std::to_string(FakeHttpClient::OpenObjects() - nOpen);
    return strFault;
}

}  // namespace QXHARDEN
