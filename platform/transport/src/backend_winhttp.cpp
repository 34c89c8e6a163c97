// The HTTPS backend over WinHTTP (Windows), in WinHTTP's asynchronous mode:
// each step is waited for with what is left of the total time-out, and one
// that outlasts it is ended by closing its request. The synchronous mode
// bounds each receive alone, so a server dripping its answer would hold a
// call long past its time-out.
#include <winsock2.h>
#include <windows.h>
#include <winhttp.h>

#include <map>
#include <mutex>
#include <new>

#include "answerparser.h"
#include "backend.h"
#include "wirehead.h"

namespace QXTRIMPL {
namespace {

typedef std::chrono::steady_clock Clock;

// Header texts are checked bytes; each byte becomes the character of the
// same number, which WinHTTP sends back as that byte.
std::wstring Widen(const std::string& str) {
    std::wstring wstr;
    wstr.reserve(str.size());
    for (unsigned char c : str) wstr.push_back(static_cast<wchar_t>(c));
    return wstr;
}

// Back from WinHTTP's texts, each character to the byte of its number.
std::string Narrow(const std::wstring& wstr) {
    std::string str;
    str.reserve(wstr.size());
    for (wchar_t c : wstr) str.push_back(c <= 0xFF ? static_cast<char>(c) : '?');
    return str;
}

// The text of a head WinHTTP holds (nInfo: WINHTTP_QUERY_RAW_HEADERS_CRLF,
// with WINHTTP_QUERY_FLAG_REQUEST_HEADERS for the request's). False when it
// is longer than any backend takes; a head WinHTTP cannot tell is empty.
bool QueryHead(HINTERNET hRequest, DWORD nInfo, std::string& strHead) {
    strHead.clear();
    DWORD nBytes = 0;
    if (WinHttpQueryHeaders(hRequest, nInfo, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &nBytes,
                            WINHTTP_NO_HEADER_INDEX) ||
        GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return true;
    if (nBytes / sizeof(wchar_t) > MAX_ANSWER_HEAD) return false;
    std::wstring wstrHead(nBytes / sizeof(wchar_t) + 1, L'\0');
    if (!WinHttpQueryHeaders(hRequest, nInfo, WINHTTP_HEADER_NAME_BY_INDEX, &wstrHead[0], &nBytes,
                             WINHTTP_NO_HEADER_INDEX))
        return true;
    wstrHead.resize(nBytes / sizeof(wchar_t));
    strHead = Narrow(wstrHead);
    return true;
}

// Why the answer's head is refused, as the plain client refuses it; empty
// when it is not. WinHTTP frames the body.
std::string JudgeHead(const std::string& strHead) {
    AnswerBody oNoBody;
    AnswerParser oJudge(true, oNoBody);
    AnswerParser::State eJudged = oJudge.Feed(strHead.data(), strHead.size());
    return eJudged == AnswerParser::State::More || eJudged == AnswerParser::State::Done ? std::string()
                                                                                         : oJudge.Reason();
}

// What WinHTTP's callback hands to the waiting call, with the buffer it
// reads into. Both must live until WinHTTP lets go of the request, which
// may be after the call has given up on it: the callback frees them then.
struct AsyncState {
    HANDLE m_hDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);  // the step begun has ended
    DWORD m_nError = 0;  // of a failed step
    DWORD m_nBytes = 0;  // of a completed read
    char m_arrBuffer[16384];

    AsyncState() = default;
    AsyncState(const AsyncState&) = delete;
    AsyncState& operator=(const AsyncState&) = delete;
    ~AsyncState() {
        if (m_hDone) CloseHandle(m_hDone);
    }
};

void CALLBACK OnStatus(HINTERNET, DWORD_PTR nContext, DWORD nStatus, LPVOID pInfo, DWORD nLength) {
    AsyncState* pState = reinterpret_cast<AsyncState*>(nContext);
    if (!pState) return;
    switch (nStatus) {
        case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
        case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
            SetEvent(pState->m_hDone);
            break;
        case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
            pState->m_nBytes = nLength;
            SetEvent(pState->m_hDone);
            break;
        case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
            pState->m_nError = static_cast<WINHTTP_ASYNC_RESULT*>(pInfo)->dwError;
            SetEvent(pState->m_hDone);
            break;
        case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:  // the last call for the request
            delete pState;
            break;
        default:
            break;
    }
}

// One request handle and the state its callbacks use. A step that outlasts
// the total time-out closes the request and returns at once; WinHTTP ends
// the step in its own time and the callback frees the state.
class AsyncRequest {
public:
    AsyncRequest(HINTERNET hRequest, AsyncState* pState) : m_hRequest(hRequest), m_pState(pState) {
        DWORD_PTR nContext = reinterpret_cast<DWORD_PTR>(pState);
        m_bCallback =
            WinHttpSetOption(hRequest, WINHTTP_OPTION_CONTEXT_VALUE, &nContext, sizeof(nContext)) &&
            WinHttpSetStatusCallback(hRequest, OnStatus, WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES,
                                     0) != WINHTTP_INVALID_STATUS_CALLBACK;
    }
    ~AsyncRequest() { Close(); }
    AsyncRequest(const AsyncRequest&) = delete;
    AsyncRequest& operator=(const AsyncRequest&) = delete;

    bool Ready() const { return m_bCallback; }
    HINTERNET Get() const { return m_hRequest; }
    AsyncState& State() { return *m_pState; }

    void Begin() {
        ResetEvent(m_pState->m_hDone);
        m_pState->m_nError = 0;
    }
    // Waits for the step begun. False on time-out, the request then closed.
    bool Wait(Clock::time_point tDeadline) {
        auto nLeft = std::chrono::duration_cast<std::chrono::milliseconds>(tDeadline - Clock::now()).count();
        DWORD nWait = nLeft <= 0 ? 0 : nLeft > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<DWORD>(nLeft);
        if (WaitForSingleObject(m_pState->m_hDone, nWait) == WAIT_OBJECT_0) return true;
        Close();
        return false;
    }
    void Close() {
        if (!m_hRequest) return;
        WinHttpCloseHandle(m_hRequest);
        if (!m_bCallback) delete m_pState;  // nothing else would free it
        m_hRequest = nullptr;
        m_pState = nullptr;
    }

private:
    HINTERNET m_hRequest;
    AsyncState* m_pState;
    bool m_bCallback;
};

class WinHttpBackend : public Backend {
public:
    explicit WinHttpBackend(HINTERNET hSession) : m_hSession(hSession) {}
    ~WinHttpBackend() override {
        for (auto& oEntry : m_mapConnect) WinHttpCloseHandle(oEntry.second);
        WinHttpCloseHandle(m_hSession);
    }

    void Perform(const ExchangeIn& oIn, ExchangeOut& oOut) override {
        Guarded(oOut, [&] { PerformWith(oIn, oOut); });
    }

    void Forget(int32_t nConnId) override {
        HINTERNET hConnect = nullptr;
        {
            std::lock_guard<std::mutex> oLock(m_mtx);
            auto it = m_mapConnect.find(nConnId);
            if (it == m_mapConnect.end()) return;
            hConnect = it->second;
            m_mapConnect.erase(it);
        }
        WinHttpCloseHandle(hConnect);
    }

private:
    // One connect handle per connection, kept: WinHTTP pools the sockets of
    // the session, so later requests reuse them.
    HINTERNET GetConnect(int32_t nConnId, const Target& oTarget) {
        std::lock_guard<std::mutex> oLock(m_mtx);
        auto it = m_mapConnect.find(nConnId);
        if (it != m_mapConnect.end()) return it->second;
        HINTERNET hConnect = WinHttpConnect(m_hSession, Widen(oTarget.m_strHost).c_str(), oTarget.m_nPort, 0);
        if (hConnect) m_mapConnect[nConnId] = hConnect;
        return hConnect;
    }

    // Wine's WinHTTP hands on some socket errors (WSAE…) as they are.
    static void Fail(ExchangeOut& oOut, DWORD nError, const char* szStep, const Target& oTarget) {
        const char* szKind = "exchange failed";
        oOut.m_eFailure = Failure::Exchange;
        switch (nError) {
            case ERROR_WINHTTP_CANNOT_CONNECT:
            case WSAECONNREFUSED:
                szKind = "could not connect";
                oOut.m_eFailure = Failure::Connect;
                break;
            case ERROR_WINHTTP_NAME_NOT_RESOLVED:
                szKind = "host name not resolved";
                oOut.m_eFailure = Failure::Connect;
                break;
            case ERROR_WINHTTP_TIMEOUT:
            case WSAETIMEDOUT:
                // Only the connect has a time-out of WinHTTP's own that is shorter.
                oOut.m_eFailure = Failure::Timeout;
                oOut.m_strReason = TimeoutReason(oTarget, false);
                return;
            case ERROR_WINHTTP_CONNECTION_ERROR:
            case WSAECONNRESET:
            case WSAECONNABORTED:
                szKind = "connection reset";
                break;
            case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
                // Also what a connection closed before any answer gives.
                szKind = "no valid answer (connection closed or answer malformed)";
                break;
            case ERROR_WINHTTP_SECURE_FAILURE:
            case ERROR_WINHTTP_SECURE_INVALID_CA:
            case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
            case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
            case ERROR_WINHTTP_SECURE_INVALID_CERT:
            case ERROR_WINHTTP_SECURE_CERT_REVOKED:
            case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
                szKind = "TLS failed";
                oOut.m_eFailure = Failure::Tls;
                break;
            case ERROR_NOT_ENOUGH_MEMORY:
            case ERROR_OUTOFMEMORY:
                szKind = "out of memory";
                oOut.m_eFailure = Failure::Backend;
                break;
            default:
                break;
        }
        oOut.m_strReason = std::string(szKind) + " (" + szStep + ", WinHTTP error " + std::to_string(nError) + ")";
    }

    static void TotalPassed(ExchangeOut& oOut, const Target& oTarget) {
        oOut.m_eFailure = Failure::Timeout;
        oOut.m_strReason = TimeoutReason(oTarget, true);
    }

    static void TooLarge(ExchangeOut& oOut, const ExchangeIn& oIn) {
        oOut.m_eFailure = Failure::TooLarge;
        oOut.m_strReason = "answer body larger than the limit of " + std::to_string(oIn.m_nMaxAnswer) + " bytes";
    }

    // Options and headers of a new request; false with the failure set.
    static bool SetUp(HINTERNET hRequest, const ExchangeIn& oIn, ExchangeOut& oOut) {
        const Target& oTarget = *oIn.m_pTarget;
        // Nothing done behind the caller's back: no redirects, no cookies,
        // no automatic logon.
        DWORD nFeatures = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES;
        WinHttpSetOption(hRequest, WINHTTP_OPTION_DISABLE_FEATURE, &nFeatures, sizeof(nFeatures));
        DWORD nLogon = WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH;
        WinHttpSetOption(hRequest, WINHTTP_OPTION_AUTOLOGON_POLICY, &nLogon, sizeof(nLogon));
        if (!oTarget.m_bVerifyTls) {
            DWORD nFlags = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_DATE_INVALID |
                           SECURITY_FLAG_IGNORE_CERT_CN_INVALID | SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE;
            WinHttpSetOption(hRequest, WINHTTP_OPTION_SECURITY_FLAGS, &nFlags, sizeof(nFlags));
        }
        // The connect keeps its own, shorter bound; every other wait is the
        // total time-out's, which the steps enforce.
        int nConnect = static_cast<int>(oTarget.m_nConnectTimeoutMs), nTotal = static_cast<int>(oTarget.m_nTotalTimeoutMs);
        WinHttpSetTimeouts(hRequest, nConnect, nConnect, nTotal, nTotal);
        std::wstring wstrHeaders;
        for (const auto& oHeader : *oIn.m_pHeaders) wstrHeaders += Widen(oHeader.first + ": " + oHeader.second) + L"\r\n";
        if (!wstrHeaders.empty() &&
            !WinHttpAddRequestHeaders(hRequest, wstrHeaders.c_str(), static_cast<DWORD>(-1),
                                      WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
            Fail(oOut, GetLastError(), "add headers", oTarget);
            return false;
        }
        return true;
    }

    // Sends the request and waits for the answer's head; false with the
    // failure set.
    static bool SendAndReceive(AsyncRequest& oRequest, const ExchangeIn& oIn, Clock::time_point tDeadline,
                               ExchangeOut& oOut) {
        const Target& oTarget = *oIn.m_pTarget;
        DWORD nBody = static_cast<DWORD>(oIn.m_pBody->size());
        LPVOID pBody = nBody ? const_cast<char*>(oIn.m_pBody->data()) : WINHTTP_NO_REQUEST_DATA;
        DWORD_PTR nContext = reinterpret_cast<DWORD_PTR>(&oRequest.State());
        oRequest.Begin();
        if (!WinHttpSendRequest(oRequest.Get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, pBody, nBody, nBody, nContext)) {
            Fail(oOut, GetLastError(), "send request", oTarget);
            return false;
        }
        if (!Ended(oRequest, "send request", oIn, tDeadline, oOut)) return false;
        std::string strHead;
        if (oIn.m_bRecordHeads &&
            QueryHead(oRequest.Get(), WINHTTP_QUERY_RAW_HEADERS_CRLF | WINHTTP_QUERY_FLAG_REQUEST_HEADERS, strHead))
            oOut.m_oRequestHead = ParseHead(strHead.data(), strHead.size());
        oRequest.Begin();
        if (!WinHttpReceiveResponse(oRequest.Get(), nullptr)) {
            Fail(oOut, GetLastError(), "receive answer", oTarget);
            return false;
        }
        return Ended(oRequest, "receive answer", oIn, tDeadline, oOut);
    }

    // Waits for the step begun; false with the failure set when it failed
    // or the total time-out passed first.
    static bool Ended(AsyncRequest& oRequest, const char* szStep, const ExchangeIn& oIn, Clock::time_point tDeadline,
                      ExchangeOut& oOut) {
        if (!oRequest.Wait(tDeadline)) {
            TotalPassed(oOut, *oIn.m_pTarget);
            return false;
        }
        if (oRequest.State().m_nError == 0) return true;
        Fail(oOut, oRequest.State().m_nError, szStep, *oIn.m_pTarget);
        return false;
    }

    static void ReadBody(AsyncRequest& oRequest, const ExchangeIn& oIn, Clock::time_point tDeadline, ExchangeOut& oOut) {
        const Target& oTarget = *oIn.m_pTarget;
        HINTERNET hRequest = oRequest.Get();
        DWORD nStatus = 0;
        DWORD nSize = sizeof(nStatus);
        if (!WinHttpQueryHeaders(hRequest, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                 WINHTTP_HEADER_NAME_BY_INDEX, &nStatus, &nSize, WINHTTP_NO_HEADER_INDEX))
            return Fail(oOut, GetLastError(), "read status", oTarget);
        std::string strHead;
        if (!QueryHead(hRequest, WINHTTP_QUERY_RAW_HEADERS_CRLF, strHead)) {
            oOut.m_eFailure = Failure::Exchange;
            oOut.m_strReason = "malformed answer (head or line longer than the client accepts)";
            return;
        }
        std::string strRefused = JudgeHead(strHead);
        if (!strRefused.empty()) {
            oOut.m_eFailure = Failure::Exchange;
            oOut.m_strReason = strRefused;
            return;
        }
        if (oIn.m_bRecordHeads) oOut.m_oAnswerHead = ParseHead(strHead.data(), strHead.size());

        // WinHTTP may end a body early without an error when the server
        // closes the connection: the length it announced is checked here.
        DWORD nAnnounced = 0;
        nSize = sizeof(nAnnounced);
        bool bAnnounced = WinHttpQueryHeaders(hRequest, WINHTTP_QUERY_CONTENT_LENGTH | WINHTTP_QUERY_FLAG_NUMBER,
                                              WINHTTP_HEADER_NAME_BY_INDEX, &nAnnounced, &nSize,
                                              WINHTTP_NO_HEADER_INDEX) != FALSE;
        AnswerBody& oBody = oOut.m_oBody;
        oBody.SetLimit(oIn.m_nMaxAnswer);
        if (bAnnounced && !oBody.Fits(nAnnounced)) return TooLarge(oOut, oIn);
        if (bAnnounced) oBody.Announce(nAnnounced);

        AsyncState& oState = oRequest.State();
        for (;;) {
            oRequest.Begin();
            if (!WinHttpReadData(hRequest, oState.m_arrBuffer, sizeof(oState.m_arrBuffer), nullptr))
                return Fail(oOut, GetLastError(), "read body", oTarget);
            if (!Ended(oRequest, "read body", oIn, tDeadline, oOut)) return;
            if (oState.m_nBytes == 0) break;
            // Wine hands on what the server sent past the announced length
            // before it closed: the answer ends at the length, as on the
            // plain client.
            size_t nTake = oState.m_nBytes;
            if (bAnnounced && oBody.Size() + nTake > nAnnounced) nTake = nAnnounced - oBody.Size();
            if (!oBody.Append(oState.m_arrBuffer, nTake)) return TooLarge(oOut, oIn);
        }
        if (bAnnounced && oBody.Size() != nAnnounced) {
            oOut.m_eFailure = Failure::Exchange;
            oOut.m_strReason = "answer body truncated (received " + std::to_string(oBody.Size()) + " of " +
                               std::to_string(nAnnounced) + " bytes)";
            return;
        }
        oOut.m_nStatus = static_cast<int32_t>(nStatus);
    }

    void PerformWith(const ExchangeIn& oIn, ExchangeOut& oOut) {
        const Target& oTarget = *oIn.m_pTarget;
        Clock::time_point tDeadline = Clock::now() + std::chrono::milliseconds(oTarget.m_nTotalTimeoutMs);
        HINTERNET hConnect = GetConnect(oIn.m_nConnId, oTarget);
        if (!hConnect) return Fail(oOut, GetLastError(), "connect handle", oTarget);
        std::unique_ptr<AsyncState> pState(new AsyncState());
        if (!pState->m_hDone) return Fail(oOut, GetLastError(), "create event", oTarget);
        HINTERNET hRequest = WinHttpOpenRequest(hConnect, Widen(oIn.m_strMethod).c_str(), Widen(oIn.m_strPath).c_str(),
                                                nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                WINHTTP_FLAG_SECURE);
        if (!hRequest) return Fail(oOut, GetLastError(), "open request", oTarget);
        AsyncRequest oRequest(hRequest, pState.release());
        if (!oRequest.Ready()) return Fail(oOut, GetLastError(), "set callback", oTarget);
        if (!SetUp(hRequest, oIn, oOut)) return;
        if (!SendAndReceive(oRequest, oIn, tDeadline, oOut)) return;
        ReadBody(oRequest, oIn, tDeadline, oOut);
    }

    HINTERNET m_hSession;
    std::mutex m_mtx;
    std::map<int32_t, HINTERNET> m_mapConnect;
};

}  // namespace

std::unique_ptr<Backend> CreateTlsBackend(std::string& strReason) {
    // Straight to the server: the system's proxy settings are not this
    // client's to use.
    HINTERNET hSession = WinHttpOpen(L"qxtr/1.0", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                     WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
    if (!hSession) {
        strReason = "WinHttpOpen failed with error " + std::to_string(GetLastError());
        return nullptr;
    }
    try {
        return std::unique_ptr<Backend>(new WinHttpBackend(hSession));
    } catch (const std::bad_alloc&) {
        WinHttpCloseHandle(hSession);
        strReason = "out of memory";
        return nullptr;
    }
}

}  // namespace QXTRIMPL
