// The HTTPS backend over WinHTTP (Windows).
#include <winsock2.h>
#include <windows.h>
#include <winhttp.h>

#include <chrono>
#include <map>
#include <mutex>
#include <new>

#include "backend.h"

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

class Handle {
public:
    explicit Handle(HINTERNET h = nullptr) : m_h(h) {}
    ~Handle() {
        if (m_h) WinHttpCloseHandle(m_h);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HINTERNET get() const { return m_h; }

private:
    HINTERNET m_h;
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
    static void Fail(ExchangeOut& oOut, DWORD nError, const char* szStep, bool bTotalPassed, const Target& oTarget) {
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
                szKind = "time-out";
                oOut.m_eFailure = Failure::Timeout;
                break;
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
        oOut.m_strReason = std::string(szKind) + " (" + szStep + ", WinHTTP error " + std::to_string(nError);
        if (oOut.m_eFailure == Failure::Timeout)
            oOut.m_strReason += bTotalPassed ? ", total time-out of " + std::to_string(oTarget.m_nTotalTimeoutMs) + " ms"
                                             : ", connect time-out of " + std::to_string(oTarget.m_nConnectTimeoutMs) + " ms";
        oOut.m_strReason += ")";
    }

    static void TooLarge(ExchangeOut& oOut, const ExchangeIn& oIn) {
        oOut.m_eFailure = Failure::TooLarge;
        oOut.m_strReason = "answer body larger than the limit of " + std::to_string(oIn.m_nMaxAnswer) + " bytes";
    }

    void PerformWith(const ExchangeIn& oIn, ExchangeOut& oOut) {
        const Target& oTarget = *oIn.m_pTarget;
        Clock::time_point tDeadline = Clock::now() + std::chrono::milliseconds(oTarget.m_nTotalTimeoutMs);
        // What is left of the total time, at least 1 ms (0 would mean none).
        auto Remaining = [&]() -> int {
            auto nLeft = std::chrono::duration_cast<std::chrono::milliseconds>(tDeadline - Clock::now()).count();
            return nLeft < 1 ? 1 : static_cast<int>(nLeft);
        };
        auto TotalPassed = [&]() { return Clock::now() + std::chrono::milliseconds(20) >= tDeadline; };

        HINTERNET hConnect = GetConnect(oIn.m_nConnId, oTarget);
        if (!hConnect) return Fail(oOut, GetLastError(), "connect handle", false, oTarget);

        Handle hRequest(WinHttpOpenRequest(hConnect, Widen(oIn.m_strMethod).c_str(), Widen(oIn.m_strPath).c_str(),
                                           nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                           oTarget.m_bHttps ? WINHTTP_FLAG_SECURE : 0));
        if (!hRequest.get()) return Fail(oOut, GetLastError(), "open request", false, oTarget);

        // Nothing done behind the caller's back: no redirects, no cookies,
        // no automatic logon.
        DWORD nFeatures = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES;
        WinHttpSetOption(hRequest.get(), WINHTTP_OPTION_DISABLE_FEATURE, &nFeatures, sizeof(nFeatures));
        DWORD nLogon = WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH;
        WinHttpSetOption(hRequest.get(), WINHTTP_OPTION_AUTOLOGON_POLICY, &nLogon, sizeof(nLogon));
        if (oTarget.m_bHttps && !oTarget.m_bVerifyTls) {
            DWORD nFlags = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_DATE_INVALID |
                           SECURITY_FLAG_IGNORE_CERT_CN_INVALID | SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE;
            WinHttpSetOption(hRequest.get(), WINHTTP_OPTION_SECURITY_FLAGS, &nFlags, sizeof(nFlags));
        }

        std::wstring wstrHeaders;
        for (const auto& oHeader : *oIn.m_pHeaders) wstrHeaders += Widen(oHeader.first + ": " + oHeader.second) + L"\r\n";
        if (!wstrHeaders.empty() &&
            !WinHttpAddRequestHeaders(hRequest.get(), wstrHeaders.c_str(), static_cast<DWORD>(-1),
                                      WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE))
            return Fail(oOut, GetLastError(), "add headers", false, oTarget);

        // WinHTTP has no total time-out: every wait gets what is left of it.
        int nConnect = static_cast<int>(oTarget.m_nConnectTimeoutMs);
        int nLeft = Remaining();
        if (!WinHttpSetTimeouts(hRequest.get(), nConnect < nLeft ? nConnect : nLeft, nConnect < nLeft ? nConnect : nLeft,
                                nLeft, nLeft))
            return Fail(oOut, GetLastError(), "set time-outs", false, oTarget);

        // Wine waits for the answer's headers inside WinHttpSendRequest
        // already, so this is set before sending.
        DWORD nResponse = static_cast<DWORD>(nLeft);
        WinHttpSetOption(hRequest.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &nResponse, sizeof(nResponse));

        DWORD nBody = static_cast<DWORD>(oIn.m_pBody->size());
        LPVOID pBody = nBody ? const_cast<char*>(oIn.m_pBody->data()) : WINHTTP_NO_REQUEST_DATA;
        if (!WinHttpSendRequest(hRequest.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, pBody, nBody, nBody, 0))
            return Fail(oOut, GetLastError(), "send request", TotalPassed(), oTarget);

        DWORD nReceive = static_cast<DWORD>(Remaining());
        WinHttpSetOption(hRequest.get(), WINHTTP_OPTION_RECEIVE_TIMEOUT, &nReceive, sizeof(nReceive));
        WinHttpSetOption(hRequest.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &nReceive, sizeof(nReceive));
        if (!WinHttpReceiveResponse(hRequest.get(), nullptr))
            return Fail(oOut, GetLastError(), "receive answer", TotalPassed(), oTarget);

        DWORD nStatus = 0;
        DWORD nSize = sizeof(nStatus);
        if (!WinHttpQueryHeaders(hRequest.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                 WINHTTP_HEADER_NAME_BY_INDEX, &nStatus, &nSize, WINHTTP_NO_HEADER_INDEX))
            return Fail(oOut, GetLastError(), "read status", false, oTarget);

        // WinHTTP may end a body early without an error when the server
        // closes the connection: the length it announced is checked here.
        DWORD nAnnounced = 0;
        nSize = sizeof(nAnnounced);
        bool bAnnounced = WinHttpQueryHeaders(hRequest.get(), WINHTTP_QUERY_CONTENT_LENGTH | WINHTTP_QUERY_FLAG_NUMBER,
                                              WINHTTP_HEADER_NAME_BY_INDEX, &nAnnounced, &nSize,
                                              WINHTTP_NO_HEADER_INDEX) != FALSE;
        AnswerBody& oBody = oOut.m_oBody;
        oBody.SetLimit(oIn.m_nMaxAnswer);
        if (bAnnounced && !oBody.Fits(nAnnounced)) return TooLarge(oOut, oIn);
        if (bAnnounced) oBody.Announce(nAnnounced);

        char arrBuffer[16384];
        for (;;) {
            if (Clock::now() >= tDeadline) return Fail(oOut, ERROR_WINHTTP_TIMEOUT, "read body", true, oTarget);
            nReceive = static_cast<DWORD>(Remaining());
            WinHttpSetOption(hRequest.get(), WINHTTP_OPTION_RECEIVE_TIMEOUT, &nReceive, sizeof(nReceive));
            DWORD nRead = 0;
            if (!WinHttpReadData(hRequest.get(), arrBuffer, sizeof(arrBuffer), &nRead))
                return Fail(oOut, GetLastError(), "read body", TotalPassed(), oTarget);
            if (nRead == 0) break;
            if (!oBody.Append(arrBuffer, nRead)) return TooLarge(oOut, oIn);
        }
        if (bAnnounced && oBody.Size() != nAnnounced) {
            oOut.m_eFailure = Failure::Exchange;
            oOut.m_strReason = "answer body truncated (received " + std::to_string(oBody.Size()) + " of " +
                               std::to_string(nAnnounced) + " bytes)";
            return;
        }
        oOut.m_nStatus = static_cast<int32_t>(nStatus);
    }

    HINTERNET m_hSession;
    std::mutex m_mtx;
    std::map<int32_t, HINTERNET> m_mapConnect;
};

}  // namespace

std::unique_ptr<Backend> CreateTlsBackend(std::string& strReason) {
    // Straight to the server: the system's proxy settings are not this
    // client's to use.
    HINTERNET hSession =
        WinHttpOpen(L"qxtr/1.0", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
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
