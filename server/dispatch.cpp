/*
 * Answers one request in a fixed order: Handle judges the path, then the verb, then the session,
 * and only then runs or lists methods. CallPath has the body parsed whole before the method
 * starts, so a refused body gives 400, while an error raised by the call comes back as a document
 * with status 200. Raised errors travel as plain pointers that CallPath takes into a CAutoPtr.
 * Calls share one mutex; listings and refusals do not take it.
 */
#include "dispatch.h"

#include <exception>

#include "apipath.h"
#include "qxoapi/pxgoapi.h"
#include "qxoapi/qxoapi.h"
#include "qxoapi/streams.h"
#include "qxstd/conv.h"
#include "qxstd/pxg.h"
#include "qxstd/typedargs.h"
#include "qxtr/transport.h"
#include "viewstream.h"

namespace QXOAPISRV {

namespace {

// No member name can be this (a lone surrogate never comes out of UTF-8):
// reading it only parses.
const wchar_t PROBE_NAME[] = {static_cast<wchar_t>(0xD800), 0};

// A document written into memory.
class Document {
public:
    Document() : m_pStream(QXOAPI::MemoryWriteStream::Create()) {
        QXSTD::CAutoPtr<QXOAPI::ContentStreamWriter> pStreamWriter;
        QXOAPI_CreateContentStreamWriter(m_pStream, &pStreamWriter);
        QXOAPI_CreateVarWriter(pStreamWriter, &m_pWriter);
    }
    QXOAPI::VarWriter* Writer() const { return m_pWriter; }
    // Call it last: the writer has to end the document before the bytes are taken, or the end of
    // the JSON could be missing.
    std::string Finish() {
        m_pWriter->Finish();
        return m_pStream->TakeBytes();
    }

private:
    // Declared before the writer, so it is destroyed after it.
    QXSTD::CAutoPtr<QXOAPI::MemoryWriteStream> m_pStream;
    QXSTD::CAutoPtr<QXOAPI::VarWriter> m_pWriter;
};

// The refusal of a body, for the client: module, code and text.
std::string RefusalText(QXERR::Error* pError) {
    return "  module: " + QXSTD::WideToUtf8(pError->GetModule()) + "\n  code: " + std::to_string(pError->GetCode()) +
           "\n  text: " + QXSTD::WideToUtf8(pError->GetMessage()) + "\n";
}

// Compares without stopping at the first difference, so that the time taken
// tells nothing about the secret.
bool SameSecret(std::string_view strA, std::string_view strB) {
    // Unequal lengths must count by themselves, since the loop pads the shorter value with zeros:
    // "abc" against "abc" plus a NUL byte differs in no round, but nDiff already starts at 1.
    unsigned char nDiff = strA.size() == strB.size() ? 0 : 1;
    size_t n = strA.size() > strB.size() ? strA.size() : strB.size();
    for (size_t i = 0; i < n; ++i) {
        unsigned char a = i < strA.size() ? static_cast<unsigned char>(strA[i]) : 0;
        unsigned char b = i < strB.size() ? static_cast<unsigned char>(strB[i]) : 0;
        // OR keeps every difference: 'a' ^ 'b' is 3, and later equal bytes cannot bring it back to
        // 0.
        nDiff |= static_cast<unsigned char>(a ^ b);
    }
    return nDiff == 0;
}

// Empty when there is no transport or it has no name; a std::string must not be built from a null
// pointer. The name is copied before pTransport lets go of its owner.
std::string TransportName() {
    QXSTD::CAutoPtr<QXTRAP::Transport> pTransport;
    QXTR_GetTransport(&pTransport);
    const char* sz = pTransport ? pTransport->GetTransportName() : nullptr;
    return sz ? sz : "";
}

// Leaves the status at 200 and the type at JSON, so a client recognises a failed call by the
// "PxgError" member and not by the status. pError stays with the caller.
ApiAnswer ErrorAnswer(QXERR::Error* pError) {
    Document oDocument;
    QXSTD::CAutoPtr<QXPAR::Params> pParams = QXPXGOAPI::ErrorToParams(pError);
    oDocument.Writer()->WriteParams(L"PxgError", pParams);
    ApiAnswer o;
    o.m_strBody = oDocument.Finish();
    return o;
}

// The whole body is judged before the method runs: a body the reader
// refuses is the client's fault, not the method's. Throws the reader's error.
QXSTD::CAutoPtr<QXOAPI::VarReader> ReadBody(std::string_view strBody) {
    QXSTD::CAutoPtr<QXSTDSTM::SeqReadStream> pStream;
    pStream.Attach(new ViewReadStream(strBody));
    QXSTD::CAutoPtr<QXOAPI::ContentStreamReader> pStreamReader;
    QXOAPI_CreateContentStreamReader(pStream, &pStreamReader);
    QXSTD::CAutoPtr<QXOAPI::VarReader> pReader;
    QXOAPI_CreateVarReader(pStreamReader, &pReader);
    bool bIgnored = false;
    // Read for its side effect: a malformed body throws here, inside CallPath's first try, and not
    // halfway through the arguments of a method that already runs.
    pReader->ReadBool(PROBE_NAME, &bIgnored);
    return pReader;
}

// Runs the method; answers the error it raised, or null and the
// out-parameters in strOut.
QXERR::Error* RunMethod(const ApiPath& oPath, QXOAPI::VarReader* pReader, std::string& strOut) {
    // The caller owns what is returned. strOut is assigned only after the document is finished, so
    // a failed call leaves no half-written output in it.
    QXERR::Error* pRaised = nullptr;
    try {
        QXSTD::CAutoPtr<QXPXG2::VarReadSet> pIn;
        QXPXGOAPI_CreateVarReadSet(pReader, &pIn);
        Document oDocument;
        QXSTD::CAutoPtr<QXPXG2::VarWriteSet> pOut;
        QXPXGOAPI_CreateVarWriteSet(oDocument.Writer(), &pOut);
        std::wstring wstrObject = QXSTD::Utf8ToWide(oPath.m_strObject.c_str());
        std::string strTransport = TransportName();
        QXPXG2::Call(L"", wstrObject.c_str(), oPath.m_strClass.c_str(), oPath.m_strMethod.c_str(), pIn, pOut,
                     strTransport.c_str());
        // The write set works on the document's writer, so it is released before the document is
        // ended.
        pOut.Reset();
        strOut = oDocument.Finish();
    } catch (QXERR::Error* pError) {
        pRaised = pError;
    } catch (const std::exception& e) {
        // Foreign exceptions become library errors as well, so that CallPath has one kind of
        // failure to handle.
        QXERR_ConvertExceptionFromStringA(e.what(), &pRaised);
    } catch (...) {
        QXERR_CreateUnknownException(&pRaised);
    }
    return pRaised;
}

// The code alone is not enough, because a running method may itself call one that is missing. If
// A.B runs and its call of C.D fails, the text names 'C.D', differs from the one built for 'A.B',
// and the error is answered as PxgError instead of 404.
bool IsNotRegistered(QXERR::Error* pError, const ApiPath& oPath) {
    return pError->GetCode() == QXSTD_ERR_NO_METHOD && std::wstring(pError->GetModule()) == L"QXSTD" &&
           pError->GetMessage() == QXSTD::Format(L"Method '%hs.%hs' is not registered", oPath.m_strClass.c_str(),
                                                 oPath.m_strMethod.c_str());
}

ApiAnswer CallPath(const ApiPath& oPath, std::string_view strBody) {
    QXSTD::CAutoPtr<QXOAPI::VarReader> pReader;
    try {
        pReader = ReadBody(strBody);
    } catch (QXERR::Error* pError) {
        // Held before the text is built, so the error is released even if building it throws, and
        // only after RefusalText has read it.
        QXSTD::CAutoPtr<QXERR::Error> pHeld;
        pHeld.Attach(pError);
        return TextAnswer(400, "the library refuses the body\n" + RefusalText(pError));
    }
    ApiAnswer o;
    QXSTD::CAutoPtr<QXERR::Error> pError;
    pError.Attach(RunMethod(oPath, pReader, o.m_strBody));
    if (!pError) return o;
    if (IsNotRegistered(pError, oPath))
        return TextAnswer(404, "the method " + oPath.m_strClass + "." + oPath.m_strMethod + " is not registered\n");
    return ErrorAnswer(pError);
}

// Callback for QXPXG2_ListMethods; pContext must be the vector that MethodListing passes.
void AddMethodName(void* pContext, const char* szClass, const char* szMethod) {
    static_cast<std::vector<std::string>*>(pContext)->push_back(std::string(szClass) + "." + szMethod);
}

// {"methods":["CLASS.METHOD",...]}: every method this process has registered.
ApiAnswer MethodListing() {
    std::vector<std::string> vecNames;
    QXPXG2_ListMethods(AddMethodName, &vecNames);
    QXSTD::CAutoPtr<QXPAR::ValuesFactory> pFactory;
    QXPAR_CreateValuesFactory(&pFactory);
    QXSTD::CAutoPtr<QXPAR::ArrayValue> pArray;
    pFactory->CreateArrayValue(&pArray);
    pArray->Resize(static_cast<uint32_t>(vecNames.size()));
    for (uint32_t i = 0; i < vecNames.size(); ++i) {
        QXSTD::CAutoPtr<QXPAR::StringValue> pName;
        QXPAR::CreateValue(QXSTD::Utf8ToWide(vecNames[i].c_str()).c_str(), &pName);
        pArray->SetAt(i, pName);
    }
    Document oDocument;
    oDocument.Writer()->WriteValue(L"methods", pArray);
    ApiAnswer o;
    o.m_strBody = oDocument.Finish();
    return o;
}

}  // namespace

// Replaces the JSON type that ApiAnswer starts with, since the body is plain text.
ApiAnswer TextAnswer(int nStatus, const std::string& strText) {
    ApiAnswer o;
    o.m_nStatus = nStatus;
    o.m_strBody = strText;
    o.m_strContentType = "text/plain; charset=utf-8";
    return o;
}

ApiDispatch::ApiDispatch(std::string strSession) : m_strSession(std::move(strSession)) {}

// One header exactly, free of control characters, equal to the secret: a
// value cut at a NUL or a second header never takes part in a comparison.
bool ApiDispatch::SessionAccepted(const std::vector<std::string_view>& vecSessions) const {
    if (m_strSession.empty()) return true;
    // The count is tested first, as element 0 of an empty list must not be read. No header fails,
    // and so do two headers that both hold the right value.
    return vecSessions.size() == 1 && !HasControlCharacter(vecSessions[0]) && SameSecret(vecSessions[0], m_strSession);
}

ApiAnswer ApiDispatch::Handle(const ApiRequest& oRequest) {
    try {
        ApiPath oPath = ParseApiPath(oRequest.m_strTarget);
        if (oPath.m_eVerdict == PathVerdict::Malformed)
            return TextAnswer(400, "the path holds a control character or a broken escape\n");
        if (oPath.m_eVerdict == PathVerdict::NotApi) return TextAnswer(404, "not found\n");
        const bool bListing = oPath.m_eVerdict == PathVerdict::Listing;
        // Tested before the session: a GET on a method path gets 405 even without a session,
        // whereas a path that names no method gets its 404 only after the session was accepted.
        if (oRequest.m_strMethod != (bListing ? "GET" : "POST"))
            return TextAnswer(405, bListing ? "only GET lists the methods\n" : "only POST is served\n");
        if (!SessionAccepted(oRequest.m_vecSessions))
            return TextAnswer(401, "a valid X-ZMC-Session header is required\n");
        if (bListing) return MethodListing();
        if (oPath.m_eVerdict == PathVerdict::NoMethod) return TextAnswer(404, "no method is named\n");
        // Held until the answer is built, so the output of one call is written out before the next
        // method starts.
        std::lock_guard<std::mutex> oLock(m_mtxCalls);
        return CallPath(oPath, oRequest.m_strBody);
    } catch (...) {
        return TextAnswer(500, "the server failed\n");
    }
}

}  // namespace QXOAPISRV
