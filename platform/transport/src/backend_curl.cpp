// The HTTPS backend over libcurl (Linux).
#include <curl/curl.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "answerparser.h"
#include "backend.h"
#include "wirehead.h"

namespace QXTRIMPL {
namespace {

// Where the answer goes: the body, and when asked for the heads; the handle
// tells the announced length.
struct AnswerSink {
    CURL* m_pCurl = nullptr;
    AnswerBody* m_pBody = nullptr;
    ExchangeOut* m_pHeads = nullptr;  // null: heads not kept
    bool m_bTooLarge = false;
    bool m_bNoMemory = false;
    std::string m_strMalformed;  // why the head was refused; empty: it was not
    // The heads judged line by line as the plain client judges them; curl
    // frames the body.
    AnswerBody m_oNoBody;
    AnswerParser m_oHeadJudge{true, m_oNoBody};
    size_t m_nHeadBytes = 0;    // of the head or trailers arriving
    bool m_bKeepLines = false;  // the lines arriving belong to the final head
};

// Returning less than given ends the transfer with CURLE_WRITE_ERROR; the
// sink tells why.
size_t AppendBody(char* pData, size_t nSize, size_t nCount, void* pUser) {
    AnswerSink& oSink = *static_cast<AnswerSink*>(pUser);
    try {
        if (oSink.m_pBody->Size() == 0) {
            curl_off_t nLength = -1;
            curl_easy_getinfo(oSink.m_pCurl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &nLength);
            if (nLength > 0) oSink.m_pBody->Announce(static_cast<uint64_t>(nLength));
        }
        if (!oSink.m_pBody->Append(pData, nSize * nCount)) {
            oSink.m_bTooLarge = true;
            return 0;
        }
    } catch (const std::exception&) {
        oSink.m_bNoMemory = true;
        return 0;
    }
    return nSize * nCount;
}

// The status of a status line, 0 for any other line.
int StatusOf(const char* pLine, size_t nLength) {
    if (nLength < 12 || std::strncmp(pLine, "HTTP/", 5) != 0) return 0;
    const char* pCode = static_cast<const char*>(std::memchr(pLine, ' ', nLength));
    return pCode && pCode + 4 <= pLine + nLength ? std::atoi(pCode + 1) : 0;
}

// Returns 0, which ends the transfer, with the reason in the sink.
size_t RefuseHead(AnswerSink& oSink, const std::string& strReason) {
    oSink.m_strMalformed = strReason;
    return 0;
}

// Each line of each head (interim answers and trailers too): counted
// against the head limit as the plain client counts them, the heads up to
// the final one refused where the plain client refuses them, and the final
// head's lines kept when asked for.
size_t TakeHeaderLine(char* pData, size_t nSize, size_t nCount, void* pUser) {
    AnswerSink& oSink = *static_cast<AnswerSink*>(pUser);
    const size_t nLength = nSize * nCount;
    int nStatus = StatusOf(pData, nLength);
    if (nStatus != 0) oSink.m_nHeadBytes = 0;
    oSink.m_nHeadBytes += nLength;
    if (oSink.m_nHeadBytes > MAX_ANSWER_HEAD)
        return RefuseHead(oSink, "malformed answer (head or line longer than the client accepts)");
    try {
        AnswerParser::State eJudged = oSink.m_oHeadJudge.Feed(pData, nLength);
        if (eJudged != AnswerParser::State::More && eJudged != AnswerParser::State::Done)
            return RefuseHead(oSink, oSink.m_oHeadJudge.Reason());
    } catch (const std::exception&) {
        oSink.m_bNoMemory = true;
        return 0;
    }
    bool bEnd = nLength <= 2 && (nLength == 0 || pData[0] == '\r' || pData[0] == '\n');
    if (bEnd) oSink.m_nHeadBytes = 0;  // what follows is the next head or the trailers
    if (!oSink.m_pHeads) return nLength;
    try {
        if (nStatus >= 200) {
            oSink.m_pHeads->m_oAnswerHead = WireHead();
            oSink.m_bKeepLines = true;
        } else if (nStatus != 0 || bEnd) {
            oSink.m_bKeepLines = false;
        }
        if (oSink.m_bKeepLines) AddHeadLine(oSink.m_pHeads->m_oAnswerHead, pData, nLength);
    } catch (const std::exception&) {
        oSink.m_bNoMemory = true;
        return 0;
    }
    return nLength;
}

// The request's head as curl sent it; the last sending wins.
int TakeSentHead(CURL*, curl_infotype eType, char* pData, size_t nLength, void* pUser) {
    AnswerSink& oSink = *static_cast<AnswerSink*>(pUser);
    if (eType != CURLINFO_HEADER_OUT || !oSink.m_pHeads) return 0;
    try {
        oSink.m_pHeads->m_oRequestHead = ParseHead(pData, nLength);
    } catch (const std::exception&) {
        oSink.m_bNoMemory = true;
    }
    return 0;
}

Failure Classify(CURLcode eCode, std::string& strKind) {
    switch (eCode) {
        case CURLE_COULDNT_RESOLVE_HOST:
            strKind = "host name not resolved";
            return Failure::Connect;
        case CURLE_COULDNT_CONNECT:
            strKind = "could not connect";
            return Failure::Connect;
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

// A handle with what it was last set up for, so that a request like the
// previous one on its connection changes only what differs: the options
// that stay, the header list and the URL are kept.
struct CurlHandle {
    CURL* m_pCurl = nullptr;
    // Runs the handle's transfers and keeps its connection between them.
    CURLM* m_pMulti = nullptr;
    // The URL parsed once per change rather than by every transfer.
    CURLU* m_pUrl = nullptr;
    std::string m_strMethod;  // empty: options not set yet
    std::string m_strUrl;  // the connection's origin, then the last request's path
    size_t m_nOriginSize = 0;
    HeaderList m_vecHeaders;  // what m_pHeaders was built from
    struct curl_slist* m_pHeaders = nullptr;
    char m_szError[CURL_ERROR_SIZE] = {0};

    CurlHandle() = default;
    CurlHandle(const CurlHandle&) = delete;
    CurlHandle& operator=(const CurlHandle&) = delete;
    // The easy handle goes first; it is never left in the multi handle.
    ~CurlHandle() {
        if (m_pCurl) curl_easy_cleanup(m_pCurl);
        if (m_pMulti) curl_multi_cleanup(m_pMulti);
        curl_url_cleanup(m_pUrl);
        curl_slist_free_all(m_pHeaders);
    }
};

typedef std::unique_ptr<CurlHandle> CurlHandlePtr;

// The header lines for curl, with what curl would add by itself removed.
struct curl_slist* BuildHeaders(const HeaderList& vecHeaders) {
    struct curl_slist* pHeaders = nullptr;
    bool bContentType = false;
    auto fnAppend = [&](const std::string& strLine) {
        struct curl_slist* pNew = curl_slist_append(pHeaders, strLine.c_str());
        if (!pNew) throw std::bad_alloc();
        pHeaders = pNew;
    };
    try {
        for (const auto& oHeader : vecHeaders) {
            // "Name:" alone would remove the header instead of sending it empty.
            fnAppend(oHeader.second.empty() ? oHeader.first + ";" : oHeader.first + ": " + oHeader.second);
            if (oHeader.first.size() == 12 && curl_strnequal(oHeader.first.c_str(), "content-type", 12))
                bContentType = true;
        }
        // curl would add a form content type to a POST, and "Expect:
        // 100-continue" to a larger body, which costs a round trip.
        fnAppend("Expect:");
        if (!bContentType) fnAppend("Content-Type:");
        fnAppend("Accept:");
    } catch (const std::bad_alloc&) {
        curl_slist_free_all(pHeaders);
        throw;
    }
    return pHeaders;
}

class CurlBackend : public Backend {
public:
    void Perform(const ExchangeIn& oIn, ExchangeOut& oOut) override {
        Guarded(oOut, [&] { PerformWith(oIn, oOut); });
    }

    void Forget(int32_t nConnId) override {
        std::vector<CurlHandlePtr> vecHandles;  // closed once the lock is released
        {
            std::lock_guard<std::mutex> oLock(m_mtx);
            auto it = m_mapIdle.find(nConnId);
            if (it == m_mapIdle.end()) return;
            vecHandles.swap(it->second);
            m_mapIdle.erase(it);
        }
    }

private:
    // Handles are kept per connection so that the next request reuses the
    // open socket and the handle's setup. A handle serves one request at a
    // time: concurrent requests on one connection take a handle each.
    CurlHandlePtr TakeHandle(int32_t nConnId) {
        {
            std::lock_guard<std::mutex> oLock(m_mtx);
            auto it = m_mapIdle.find(nConnId);
            if (it != m_mapIdle.end() && !it->second.empty()) {
                CurlHandlePtr pHandle = std::move(it->second.back());
                it->second.pop_back();
                return pHandle;
            }
        }
        CurlHandlePtr pHandle(new CurlHandle());
        pHandle->m_pCurl = curl_easy_init();
        pHandle->m_pMulti = curl_multi_init();
        pHandle->m_pUrl = curl_url();
        return pHandle;
    }

    // A handle that cannot be kept is dropped: the answer is good anyway.
    void GiveBack(int32_t nConnId, CurlHandlePtr pHandle) {
        try {
            std::lock_guard<std::mutex> oLock(m_mtx);
            m_mapIdle[nConnId].push_back(std::move(pHandle));
        } catch (const std::bad_alloc&) {
        }
    }

    // Everything that depends only on the connection and the method.
    static void SetUp(CurlHandle& oHandle, const ExchangeIn& oIn) {
        const Target& oTarget = *oIn.m_pTarget;
        CURL* pCurl = oHandle.m_pCurl;
        curl_easy_reset(pCurl);
        bool bIpv6 = oTarget.m_strHost.find(':') != std::string::npos;
        oHandle.m_strUrl = std::string(oTarget.m_bHttps ? "https://" : "http://") + (bIpv6 ? "[" : "") +
                           oTarget.m_strHost + (bIpv6 ? "]" : "") + ":" + std::to_string(oTarget.m_nPort);
        oHandle.m_nOriginSize = oHandle.m_strUrl.size();
        curl_easy_setopt(pCurl, CURLOPT_ERRORBUFFER, oHandle.m_szError);
        curl_easy_setopt(pCurl, CURLOPT_CURLU, oHandle.m_pUrl);
        curl_easy_setopt(pCurl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(pCurl, CURLOPT_NOSIGNAL, 1L);
        // Straight to the server: proxies named by the environment are not
        // this client's to use.
        curl_easy_setopt(pCurl, CURLOPT_PROXY, "");
        curl_easy_setopt(pCurl, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(pCurl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        curl_easy_setopt(pCurl, CURLOPT_TCP_NODELAY, 1L);
        curl_easy_setopt(pCurl, CURLOPT_CUSTOMREQUEST, oIn.m_strMethod.c_str());
        if (oIn.m_strMethod == "HEAD") curl_easy_setopt(pCurl, CURLOPT_NOBODY, 1L);
        else if (oIn.m_strMethod != "GET") curl_easy_setopt(pCurl, CURLOPT_POST, 1L);
        curl_easy_setopt(pCurl, CURLOPT_HTTPHEADER, oHandle.m_pHeaders);
        curl_easy_setopt(pCurl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(oTarget.m_nConnectTimeoutMs));
        curl_easy_setopt(pCurl, CURLOPT_TIMEOUT_MS, static_cast<long>(oTarget.m_nTotalTimeoutMs));
        curl_easy_setopt(pCurl, CURLOPT_SSL_VERIFYPEER, oTarget.m_bVerifyTls ? 1L : 0L);
        curl_easy_setopt(pCurl, CURLOPT_SSL_VERIFYHOST, oTarget.m_bVerifyTls ? 2L : 0L);
        curl_easy_setopt(pCurl, CURLOPT_WRITEFUNCTION, AppendBody);
        curl_easy_setopt(pCurl, CURLOPT_HEADERFUNCTION, TakeHeaderLine);
        curl_easy_setopt(pCurl, CURLOPT_DEBUGFUNCTION, TakeSentHead);
        oHandle.m_strMethod = oIn.m_strMethod;
    }

    // What changes from request to request. False when the URL is refused.
    static bool Prepare(CurlHandle& oHandle, const ExchangeIn& oIn, ExchangeOut& oOut) {
        if (oHandle.m_strMethod != oIn.m_strMethod) SetUp(oHandle, oIn);
        if (*oIn.m_pHeaders != oHandle.m_vecHeaders || !oHandle.m_pHeaders) {
            struct curl_slist* pHeaders = BuildHeaders(*oIn.m_pHeaders);
            oHandle.m_vecHeaders = *oIn.m_pHeaders;
            curl_slist_free_all(oHandle.m_pHeaders);
            oHandle.m_pHeaders = pHeaders;
            curl_easy_setopt(oHandle.m_pCurl, CURLOPT_HTTPHEADER, pHeaders);
        }
        std::string& strUrl = oHandle.m_strUrl;
        const std::string& strPath = oIn.m_strPath;
        if (strUrl.size() != oHandle.m_nOriginSize + strPath.size() ||
            strUrl.compare(oHandle.m_nOriginSize, std::string::npos, strPath) != 0) {
            strUrl.replace(oHandle.m_nOriginSize, std::string::npos, strPath);
            CURLUcode eUrl = curl_url_set(oHandle.m_pUrl, CURLUPART_URL, strUrl.c_str(), 0);
            if (eUrl != CURLUE_OK) {
                strUrl.resize(oHandle.m_nOriginSize);  // set again by the next request
                if (eUrl == CURLUE_OUT_OF_MEMORY) throw std::bad_alloc();
                oOut.m_eFailure = Failure::Exchange;
                oOut.m_strReason = std::string("exchange failed (") + curl_url_strerror(eUrl) + ")";
                return false;
            }
        }
        if (oIn.m_strMethod != "GET" && oIn.m_strMethod != "HEAD") {
            curl_easy_setopt(oHandle.m_pCurl, CURLOPT_POSTFIELDS, oIn.m_pBody->data());
            curl_easy_setopt(oHandle.m_pCurl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(oIn.m_pBody->size()));
        }
        // An announced length beyond the limit fails before any body byte;
        // the sink counts the rest.
        curl_off_t nMax = oIn.m_nMaxAnswer > static_cast<uint64_t>(INT64_MAX) ? 0 : static_cast<curl_off_t>(oIn.m_nMaxAnswer);
        curl_easy_setopt(oHandle.m_pCurl, CURLOPT_MAXFILESIZE_LARGE, nMax);
        // Only what curl reports while verbose shows the request's head.
        curl_easy_setopt(oHandle.m_pCurl, CURLOPT_VERBOSE, oIn.m_bRecordHeads ? 1L : 0L);
        oHandle.m_szError[0] = 0;
        return true;
    }

    // What curl_easy_perform does, except that the transfer starts at once:
    // curl_easy_perform polls before it, which costs a system call for
    // every request.
    static CURLcode Transfer(CurlHandle& oHandle) {
        CURLMcode eMulti = curl_multi_add_handle(oHandle.m_pMulti, oHandle.m_pCurl);
        int nRunning = 1;
        while (eMulti == CURLM_OK) {
            eMulti = curl_multi_perform(oHandle.m_pMulti, &nRunning);
            if (eMulti != CURLM_OK || nRunning == 0) break;
            eMulti = curl_multi_poll(oHandle.m_pMulti, nullptr, 0, 1000, nullptr);
        }
        CURLcode eCode = eMulti == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT;
        int nQueued = 0;
        while (CURLMsg* pMessage = curl_multi_info_read(oHandle.m_pMulti, &nQueued))
            if (pMessage->msg == CURLMSG_DONE) eCode = pMessage->data.result;
        curl_multi_remove_handle(oHandle.m_pMulti, oHandle.m_pCurl);
        return eCode;
    }

    void PerformWith(const ExchangeIn& oIn, ExchangeOut& oOut) {
        CurlHandlePtr pHandle = TakeHandle(oIn.m_nConnId);
        if (!pHandle->m_pCurl || !pHandle->m_pMulti || !pHandle->m_pUrl) {
            oOut.m_eFailure = Failure::Backend;
            oOut.m_strReason = "curl_easy_init failed";
            return;
        }
        if (!Prepare(*pHandle, oIn, oOut)) return GiveBack(oIn.m_nConnId, std::move(pHandle));
        CURL* pCurl = pHandle->m_pCurl;
        oOut.m_oBody.SetLimit(oIn.m_nMaxAnswer);
        AnswerSink oSink;
        oSink.m_pCurl = pCurl;
        oSink.m_pBody = &oOut.m_oBody;
        if (oIn.m_bRecordHeads) oSink.m_pHeads = &oOut;
        curl_easy_setopt(pCurl, CURLOPT_WRITEDATA, &oSink);
        curl_easy_setopt(pCurl, CURLOPT_HEADERDATA, &oSink);
        curl_easy_setopt(pCurl, CURLOPT_DEBUGDATA, &oSink);

        CURLcode eCode = Transfer(*pHandle);
        if (eCode == CURLE_FILESIZE_EXCEEDED || oSink.m_bTooLarge) {
            oOut.m_eFailure = Failure::TooLarge;
            oOut.m_strReason = "answer body larger than the limit of " + std::to_string(oIn.m_nMaxAnswer) + " bytes";
        } else if (!oSink.m_strMalformed.empty()) {
            oOut.m_eFailure = Failure::Exchange;
            oOut.m_strReason = oSink.m_strMalformed;
        } else if (oSink.m_bNoMemory) {
            oOut.m_eFailure = Failure::Backend;
            oOut.m_strReason = "out of memory";
        } else if (eCode == CURLE_OK && oSink.m_oHeadJudge.Close() != AnswerParser::State::Done) {
            // curl takes a head that the close cut short as a whole answer.
            oOut.m_eFailure = Failure::Exchange;
            oOut.m_strReason = oSink.m_oHeadJudge.Reason();
        } else if (eCode == CURLE_OK) {
            long nStatus = 0;
            curl_easy_getinfo(pCurl, CURLINFO_RESPONSE_CODE, &nStatus);
            oOut.m_nStatus = static_cast<int32_t>(nStatus);
        } else if (eCode == CURLE_OPERATION_TIMEDOUT) {
            curl_off_t nMicroseconds = 0;
            curl_easy_getinfo(pCurl, CURLINFO_TOTAL_TIME_T, &nMicroseconds);
            oOut.m_eFailure = Failure::Timeout;
            oOut.m_strReason = TimeoutReason(
                *oIn.m_pTarget, nMicroseconds / 1000 + 20 >= static_cast<curl_off_t>(oIn.m_pTarget->m_nTotalTimeoutMs));
        } else {
            std::string strKind;
            oOut.m_eFailure = Classify(eCode, strKind);
            const char* szError = pHandle->m_szError;
            oOut.m_strReason = strKind + " (" + (szError[0] ? szError : curl_easy_strerror(eCode)) + ")";
        }
        GiveBack(oIn.m_nConnId, std::move(pHandle));
    }

    std::mutex m_mtx;
    std::map<int32_t, std::vector<CurlHandlePtr>> m_mapIdle;
};

}  // namespace

std::unique_ptr<Backend> CreateTlsBackend(std::string& strReason) {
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
