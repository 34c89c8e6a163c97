// The HTTP backend over libcurl (Linux).
#include <curl/curl.h>

#include <map>
#include <mutex>
#include <new>
#include <vector>

#include "backend.h"

namespace QXTRIMPL {
namespace {

size_t AppendBody(char* pData, size_t nSize, size_t nCount, void* pUser) {
    try {
        static_cast<std::string*>(pUser)->append(pData, nSize * nCount);
    } catch (const std::bad_alloc&) {
        return 0;  // curl ends the transfer with CURLE_WRITE_ERROR
    }
    return nSize * nCount;
}

// Swallows the answer's headers: only status and body are handed out.
size_t IgnoreHeader(char*, size_t nSize, size_t nCount, void*) { return nSize * nCount; }

Failure Classify(CURLcode eCode, std::string& strKind) {
    switch (eCode) {
        case CURLE_COULDNT_RESOLVE_HOST:
            strKind = "host name not resolved";
            return Failure::Connect;
        case CURLE_COULDNT_CONNECT:
            strKind = "could not connect";
            return Failure::Connect;
        case CURLE_OPERATION_TIMEDOUT:
            strKind = "time-out";
            return Failure::Timeout;
        case CURLE_PARTIAL_FILE:
            strKind = "answer body truncated";
            return Failure::Exchange;
        case CURLE_GOT_NOTHING:
            strKind = "connection closed without an answer";
            return Failure::Exchange;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
            strKind = "connection reset";
            return Failure::Exchange;
        case CURLE_WEIRD_SERVER_REPLY:
            strKind = "malformed answer";
            return Failure::Exchange;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
            strKind = "TLS failed";
            return Failure::Tls;
        case CURLE_OUT_OF_MEMORY:
        case CURLE_WRITE_ERROR:
            strKind = "out of memory";
            return Failure::Backend;
        default:
            strKind = "exchange failed";
            return Failure::Exchange;
    }
}

class CurlBackend : public Backend {
public:
    ~CurlBackend() override {
        for (auto& oEntry : m_mapIdle)
            for (CURL* pCurl : oEntry.second) curl_easy_cleanup(pCurl);
    }

    void Perform(const ExchangeIn& oIn, ExchangeOut& oOut) override {
        try {
            PerformWith(oIn, oOut);
        } catch (const std::bad_alloc&) {
            oOut.m_eFailure = Failure::Backend;
            oOut.m_strReason = "out of memory";
        }
        if (oOut.m_eFailure != Failure::None) oOut.m_strBody.clear();
    }

    void Forget(int32_t nConnId) override {
        std::vector<CURL*> vecHandles;
        {
            std::lock_guard<std::mutex> oLock(m_mtx);
            auto it = m_mapIdle.find(nConnId);
            if (it == m_mapIdle.end()) return;
            vecHandles.swap(it->second);
            m_mapIdle.erase(it);
        }
        for (CURL* pCurl : vecHandles) curl_easy_cleanup(pCurl);
    }

private:
    // Handles are kept per connection so that the next request reuses the
    // open socket.
    CURL* TakeHandle(int32_t nConnId) {
        {
            std::lock_guard<std::mutex> oLock(m_mtx);
            auto it = m_mapIdle.find(nConnId);
            if (it != m_mapIdle.end() && !it->second.empty()) {
                CURL* pCurl = it->second.back();
                it->second.pop_back();
                curl_easy_reset(pCurl);
                return pCurl;
            }
        }
        return curl_easy_init();
    }

    void GiveBack(int32_t nConnId, CURL* pCurl) {
        try {
            std::lock_guard<std::mutex> oLock(m_mtx);
            m_mapIdle[nConnId].push_back(pCurl);
            return;
        } catch (const std::bad_alloc&) {
        }
        curl_easy_cleanup(pCurl);
    }

    void PerformWith(const ExchangeIn& oIn, ExchangeOut& oOut) {
        const Target& oTarget = *oIn.m_pTarget;
        bool bIpv6 = oTarget.m_strHost.find(':') != std::string::npos;
        std::string strUrl = std::string(oTarget.m_bHttps ? "https://" : "http://") + (bIpv6 ? "[" : "") +
                             oTarget.m_strHost + (bIpv6 ? "]" : "") + ":" + std::to_string(oTarget.m_nPort) +
                             oIn.m_strPath;

        struct curl_slist* pHeaders = nullptr;
        bool bContentType = false;
        bool bHeadersOk = true;
        for (const auto& oHeader : *oIn.m_pHeaders) {
            std::string strLine = oHeader.first + ": " + oHeader.second;
            // "Name:" alone would remove the header instead of sending it empty.
            if (oHeader.second.empty()) strLine = oHeader.first + ";";
            struct curl_slist* pNew = curl_slist_append(pHeaders, strLine.c_str());
            if (!pNew) {
                bHeadersOk = false;
                break;
            }
            pHeaders = pNew;
            if (oHeader.first.size() == 12 && curl_strnequal(oHeader.first.c_str(), "content-type", 12))
                bContentType = true;
        }
        // curl would add a form content type to a POST, and "Expect:
        // 100-continue" to a larger body, which costs a round trip.
        const char* arrRemove[] = {"Expect:", bContentType ? nullptr : "Content-Type:", "Accept:"};
        for (const char* szRemove : arrRemove) {
            if (!szRemove || !bHeadersOk) continue;
            struct curl_slist* pNew = curl_slist_append(pHeaders, szRemove);
            if (!pNew) bHeadersOk = false;
            else pHeaders = pNew;
        }
        if (!bHeadersOk) {
            curl_slist_free_all(pHeaders);
            oOut.m_eFailure = Failure::Backend;
            oOut.m_strReason = "out of memory";
            return;
        }

        CURL* pCurl = TakeHandle(oIn.m_nConnId);
        if (!pCurl) {
            curl_slist_free_all(pHeaders);
            oOut.m_eFailure = Failure::Backend;
            oOut.m_strReason = "curl_easy_init failed";
            return;
        }
        char szError[CURL_ERROR_SIZE] = {0};
        curl_easy_setopt(pCurl, CURLOPT_ERRORBUFFER, szError);
        curl_easy_setopt(pCurl, CURLOPT_URL, strUrl.c_str());
        curl_easy_setopt(pCurl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(pCurl, CURLOPT_NOSIGNAL, 1L);
        // Straight to the server: proxies named by the environment are not
        // this client's to use.
        curl_easy_setopt(pCurl, CURLOPT_PROXY, "");
        curl_easy_setopt(pCurl, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(pCurl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        curl_easy_setopt(pCurl, CURLOPT_TCP_NODELAY, 1L);
        curl_easy_setopt(pCurl, CURLOPT_CUSTOMREQUEST, oIn.m_strMethod.c_str());
        if (oIn.m_strMethod == "GET" || oIn.m_strMethod == "HEAD") {
            if (oIn.m_strMethod == "HEAD") curl_easy_setopt(pCurl, CURLOPT_NOBODY, 1L);
        } else {
            curl_easy_setopt(pCurl, CURLOPT_POST, 1L);
            curl_easy_setopt(pCurl, CURLOPT_POSTFIELDS, oIn.m_pBody->data());
            curl_easy_setopt(pCurl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(oIn.m_pBody->size()));
        }
        curl_easy_setopt(pCurl, CURLOPT_HTTPHEADER, pHeaders);
        curl_easy_setopt(pCurl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(oTarget.m_nConnectTimeoutMs));
        curl_easy_setopt(pCurl, CURLOPT_TIMEOUT_MS, static_cast<long>(oTarget.m_nTotalTimeoutMs));
        curl_easy_setopt(pCurl, CURLOPT_SSL_VERIFYPEER, oTarget.m_bVerifyTls ? 1L : 0L);
        curl_easy_setopt(pCurl, CURLOPT_SSL_VERIFYHOST, oTarget.m_bVerifyTls ? 2L : 0L);
        curl_easy_setopt(pCurl, CURLOPT_WRITEFUNCTION, AppendBody);
        curl_easy_setopt(pCurl, CURLOPT_WRITEDATA, &oOut.m_strBody);
        curl_easy_setopt(pCurl, CURLOPT_HEADERFUNCTION, IgnoreHeader);

        CURLcode eCode = curl_easy_perform(pCurl);
        if (eCode == CURLE_OK) {
            long nStatus = 0;
            curl_easy_getinfo(pCurl, CURLINFO_RESPONSE_CODE, &nStatus);
            oOut.m_nStatus = static_cast<int32_t>(nStatus);
        } else {
            std::string strKind;
            oOut.m_eFailure = Classify(eCode, strKind);
            oOut.m_strReason = strKind + " (" + (szError[0] ? szError : curl_easy_strerror(eCode)) + ")";
        }
        // The handle must not point at these buffers once they are gone.
        curl_easy_setopt(pCurl, CURLOPT_HTTPHEADER, nullptr);
        curl_easy_setopt(pCurl, CURLOPT_ERRORBUFFER, nullptr);
        curl_slist_free_all(pHeaders);
        GiveBack(oIn.m_nConnId, pCurl);
    }

    std::mutex m_mtx;
    std::map<int32_t, std::vector<CURL*>> m_mapIdle;
};

}  // namespace

std::unique_ptr<Backend> CreateBackend(std::string& strReason) {
    static CURLcode s_eInit = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (s_eInit != CURLE_OK) {
        strReason = std::string("curl_global_init failed: ") + curl_easy_strerror(s_eInit);
        return nullptr;
    }
    try {
        return std::unique_ptr<Backend>(new CurlBackend());
    } catch (const std::bad_alloc&) {
        strReason = "out of memory";
        return nullptr;
    }
}

}  // namespace QXTRIMPL
