// The process's HTTP client: the table of connections, requests and answers,
// and the checks that keep outside text from reshaping a request. The wire
// work is the backend's (backend.h).
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <exception>
#include <new>
#include <string>

#include "backend.h"
#include "qxstd/errors.h"
#include "qxtr/http.h"
#include "wirehead.h"

namespace {

const char* const SOURCE = "platform/transport/src/httpclient";
const wchar_t* const MODULE = L"QXTR";

// Used by Add when a setting is 0, so 0 means "take the default" and does not mean "wait for
// ever".
const uint32_t DEFAULT_CONNECT_TIMEOUT_MS = 10000;
const uint32_t DEFAULT_TOTAL_TIMEOUT_MS = 120000;

bool IsTokenChar(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    // strchr also matches the terminating zero of its list, so without the test for 0 a NUL would
    // count as a token character.
    return c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// Guards both header names and request methods. Null and empty are refused here, so a caller that
// has passed this check may build a string from sz without testing it again.
bool IsToken(const char* sz) {
    if (!sz || !*sz) return false;
    for (; *sz; ++sz)
        if (!IsTokenChar(static_cast<unsigned char>(*sz))) return false;
    return true;
}

// Visible ASCII and spaces only. A control character (CR and LF above all)
// would end the header and start another one that the value's author chose;
// bytes above 0x7F are sent as given by some HTTP stacks and re-encoded by
// others, so no such value could reach every server unchanged.
bool IsSafeHeaderValue(const char* sz) {
    // Null is refused but an empty value passes. Tab is below 0x20 and so is refused with the
    // other control characters.
    if (!sz) return false;
    for (; *sz; ++sz) {
        unsigned char c = static_cast<unsigned char>(*sz);
        if (c < 0x20 || c >= 0x7F) return false;
    }
    return true;
}

// Folds ASCII letters only, so the result does not depend on the process's locale. The lengths are
// compared first, which keeps both indexes in range in the loop.
bool EqualsNoCase(const std::string& a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The client computes these from the request itself.
bool IsFramingHeader(const std::string& strName) {
    return EqualsNoCase(strName, "host") || EqualsNoCase(strName, "content-length") ||
           EqualsNoCase(strName, "transfer-encoding") || EqualsNoCase(strName, "connection");
}

// "/" then visible ASCII; no "#", which would cut the rest off as a fragment.
bool IsSafePath(const char* sz) {
    // The loop starts at the leading slash again, which passes the test. A "?" is let through, so
    // a request path may carry its query: "/items?id=7" is accepted, "/items#7" and "/a b" are
    // not.
    if (!sz || sz[0] != '/') return false;
    for (; *sz; ++sz) {
        unsigned char c = static_cast<unsigned char>(*sz);
        if (c <= 0x20 || c >= 0x7F || c == '#') return false;
    }
    return true;
}

// Runs fn: a C++ standard exception (out of memory above all) leaves as this
// module's error, never as itself into callers that expect platform errors.
template <class F>
auto Shielded(const char* szWhat, F fn) -> decltype(fn()) {
    try {
        // Only types derived from std::exception are translated below. Anything else that fn
        // throws passes through unchanged.
        return fn();
    } catch (const std::bad_alloc&) {
        // bad_alloc is itself a std::exception, so its handler has to stand before the general one
        // to keep its own text.
        QXERR_throwError(MODULE, QXTR_ERR_BACKEND, SOURCE, __LINE__, L"%hs: out of memory", szWhat);
    } catch (const std::exception& e) {
        QXERR_throwError(MODULE, QXTR_ERR_BACKEND, SOURCE, __LINE__, L"%hs: internal failure (%hs)", szWhat, e.what());
    }
}

[[noreturn]] void RefuseUrl(const char* szReason) {
    // The URL itself stays out of the text: it may hold what it must not.
    QXERR_throwError(MODULE, QXTR_ERR_BAD_URL, SOURCE, __LINE__, L"Base URL refused: %hs", szReason);
}

// Parses "http[s]://host[:port][/prefix]" into the target.
void ParseBaseUrl(const char* szUrl, QXTRIMPL::Target& oTarget, std::string& strNormal) {
    if (!szUrl) RefuseUrl("no URL");
    std::string strUrl(szUrl);
    for (unsigned char c : strUrl)
        if (c <= 0x20 || c >= 0x7F) RefuseUrl("control, space or non-ASCII character");
    // Refused anywhere in the URL, also in the prefix. Request paths are appended to the prefix,
    // so a "?" or "#" there would turn each of them into part of a query or fragment.
    if (strUrl.find_first_of("@?#") != std::string::npos) RefuseUrl("user name, query or fragment");
    size_t nSchemeEnd = strUrl.find("://");
    if (nSchemeEnd == std::string::npos) RefuseUrl("no scheme");
    std::string strScheme = strUrl.substr(0, nSchemeEnd);
    if (EqualsNoCase(strScheme, "http")) {
        oTarget.m_bHttps = false;
    } else if (EqualsNoCase(strScheme, "https")) {
        oTarget.m_bHttps = true;
    } else {
        RefuseUrl("scheme is neither http nor https");
    }
    size_t nAuthStart = nSchemeEnd + 3;
    size_t nPathStart = strUrl.find('/', nAuthStart);
    std::string strAuth = strUrl.substr(nAuthStart, nPathStart == std::string::npos ? std::string::npos
                                                                                    : nPathStart - nAuthStart);
    std::string strPort;
    if (!strAuth.empty() && strAuth[0] == '[') {
        // An IPv6 address has colons of its own, so the brackets must be taken off before a port
        // is looked for. "[::1]:8080" has its bracket at 4, which gives host "::1" and the rest
        // ":8080". A position below 2 means "[]", an empty address.
        size_t nClose = strAuth.find(']');
        if (nClose == std::string::npos || nClose < 2) RefuseUrl("malformed IPv6 address");
        oTarget.m_strHost = strAuth.substr(1, nClose - 1);
        for (char c : oTarget.m_strHost)
            if (!(std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.'))
                RefuseUrl("malformed IPv6 address");
        std::string strRest = strAuth.substr(nClose + 1);
        if (!strRest.empty()) {
            if (strRest[0] != ':') RefuseUrl("malformed port");
            strPort = strRest.substr(1);
            if (strPort.empty()) RefuseUrl("malformed port");
        }
    } else {
        // Without a colon nColon is npos and substr takes the whole authority as the host. The
        // first colon splits, so any further colon lands in the port and fails the digit check
        // below.
        size_t nColon = strAuth.find(':');
        oTarget.m_strHost = strAuth.substr(0, nColon);
        if (nColon != std::string::npos) {
            strPort = strAuth.substr(nColon + 1);
            if (strPort.empty()) RefuseUrl("malformed port");
        }
        for (char c : oTarget.m_strHost)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-'))
                RefuseUrl("malformed host name");
    }
    if (oTarget.m_strHost.empty()) RefuseUrl("no host");
    uint32_t nPort = oTarget.m_bHttps ? 443 : 80;
    if (!strPort.empty()) {
        // Five digits at most keep the sum below at 99999 or less, so it cannot overflow before
        // the range is checked.
        if (strPort.size() > 5) RefuseUrl("malformed port");
        nPort = 0;
        for (char c : strPort) {
            if (c < '0' || c > '9') RefuseUrl("malformed port");
            nPort = nPort * 10 + static_cast<uint32_t>(c - '0');
        }
        // With 1 to 65535 ensured here, the cast to 16 bits below loses nothing.
        if (nPort == 0 || nPort > 65535) RefuseUrl("malformed port");
    }
    oTarget.m_nPort = static_cast<uint16_t>(nPort);
    // Trailing slashes are dropped because every request path brings its own leading one: "/api/"
    // becomes "/api", and with "/v1" Send builds "/api/v1". A lone "/" becomes an empty base path.
    oTarget.m_strBasePath = nPathStart == std::string::npos ? std::string() : strUrl.substr(nPathStart);
    while (!oTarget.m_strBasePath.empty() && oTarget.m_strBasePath.back() == '/') oTarget.m_strBasePath.pop_back();

    // A plain host name with a colon has been split or refused by now, so a colon can only come
    // from a bracketed address, whose brackets are put back for the text.
    bool bIpv6 = oTarget.m_strHost.find(':') != std::string::npos;
    strNormal = std::string(oTarget.m_bHttps ? "https://" : "http://") + (bIpv6 ? "[" : "") + oTarget.m_strHost +
                (bIpv6 ? "]" : "") + ":" + std::to_string(nPort) + oTarget.m_strBasePath;
}

class HttpRequestImpl;

// Appends to the body held by the request and keeps no position of its own, so several streams of
// one request all write at the same end.
class BodyWriteStream : public QXSTDSTM::SeqWriteStream {
public:
    explicit BodyWriteStream(HttpRequestImpl* pRequest);
    virtual ~BodyWriteStream() {}
    bool QueryInterface(const char* szName, void** ppObject) override;
    int32_t Write(uint32_t nCount, const void* pBytes) override;

private:
    QXSTD::CAutoPtr<HttpRequestImpl> m_pRequest;
};

// Collects what a caller wants to send until Send hands it to a backend. Headers and body are lent
// to the backend by pointer, not copied, and nothing here is locked, so a request must not be
// changed while it is being sent.
class HttpRequestImpl : public TRHTTP::HttpRequest {
public:
    HttpRequestImpl(int32_t nConnId, const char* szMethod, const char* szPath)
        : m_nConnId(nConnId), m_strMethod(szMethod), m_strPath(szPath) {
        m_vecHeaders.reserve(2);  // what a call sets: its content type and session
    }
    virtual ~HttpRequestImpl() {}

    void SetHeader(const char* szName, const char* szValue) override {
        // Both checks come before any string is built from the arguments, as a null pointer must
        // not reach std::string.
        QXSTD_Check(IsToken(szName), "szName", SOURCE, __LINE__);
        QXSTD_Check(IsSafeHeaderValue(szValue), "szValue", SOURCE, __LINE__);
        Shielded("SetHeader", [&] {
            std::string strName(szName);
            QXSTD_Check(!IsFramingHeader(strName), "szName", SOURCE, __LINE__);
            for (auto& oHeader : m_vecHeaders) {
                // A name is kept once, whatever its case. Setting "Content-Type" and then
                // "content-type" leaves one entry with the first spelling and the second value.
                if (EqualsNoCase(oHeader.first, szName)) {
                    oHeader.second = szValue;
                    return;
                }
            }
            m_vecHeaders.emplace_back(std::move(strName), szValue);
        });
    }

    void GetWriteStream(QXSTDSTM::SeqWriteStream** ppStream) override {
        QXSTD_ChkOutPtr(ppStream, "ppStream", SOURCE, __LINE__);
        *ppStream = Shielded("GetWriteStream", [&] { return new QXSTD::RcClassImpl<BodyWriteStream, 1>(this); });
    }

    int32_t GetConnId() override { return m_nConnId; }
    const char* GetMethod() override { return m_strMethod.c_str(); }
    const char* GetPath() override { return m_strPath.c_str(); }
    // The pointer reaches into the stored string. A later SetHeader may replace that string or
    // move it when the list grows, so it should be used or copied before then.
    const char* GetHeader(const char* szName) override {
        if (!szName) return nullptr;
        for (auto& oHeader : m_vecHeaders)
            if (EqualsNoCase(oHeader.first, szName)) return oHeader.second.c_str();
        return nullptr;
    }

    // 0 sets no limit of the request's own. Send combines this with the connection's limit, so a
    // request can tighten that limit but not lift it.
    void SetAnswerLimit(uint64_t nBytes) override { m_nAnswerLimit = nBytes; }

    // Appends by count and not up to a terminator, so a body may contain zero bytes.
    void AppendBody(const void* pBytes, uint32_t nCount) { m_strBody.append(static_cast<const char*>(pBytes), nCount); }
    const QXTRIMPL::HeaderList& GetHeaders() const { return m_vecHeaders; }
    const std::string& GetBody() const { return m_strBody; }
    uint64_t GetAnswerLimit() const { return m_nAnswerLimit; }

private:
    int32_t m_nConnId;
    std::string m_strMethod;
    std::string m_strPath;
    QXTRIMPL::HeaderList m_vecHeaders;
    std::string m_strBody;
    uint64_t m_nAnswerLimit = 0;
};

BodyWriteStream::BodyWriteStream(HttpRequestImpl* pRequest) : m_pRequest(pRequest) {}

// On a match the pointer is cast to the interface before it becomes a void pointer, because the
// caller will read it back as that interface. The match also takes a reference, which the caller
// has to release. An unknown or null name leaves null and no reference.
bool BodyWriteStream::QueryInterface(const char* szName, void** ppObject) {
    QXSTD_ChkOutPtr(ppObject, "ppObject", SOURCE, __LINE__);
    if (szName && (std::strcmp(szName, "QXSTD::QXBaseQI") == 0 || std::strcmp(szName, "QXSTDSTM::SeqWriteStream") == 0)) {
        *ppObject = static_cast<QXSTDSTM::SeqWriteStream*>(this);
        AddRef();
        return true;
    }
    *ppObject = nullptr;
    return false;
}

int32_t BodyWriteStream::Write(uint32_t nCount, const void* pBytes) {
    // Tested before the pointer, so an empty write with a null pointer is allowed.
    if (nCount == 0) return 0;
    QXSTD_Check(pBytes != nullptr, "pBytes", SOURCE, __LINE__);
    try {
        m_pRequest->AppendBody(pBytes, nCount);
    } catch (const std::exception&) {
        // A failed append leaves the string as it was, so the body still holds what earlier writes
        // put there and nothing of this one.
        QXERR_throwError(MODULE, QXTR_ERR_BACKEND, SOURCE, __LINE__, L"Request body of %hs could not grow",
                         m_pRequest->GetPath());
    }
    return static_cast<int32_t>(nCount);
}

class HttpResponseImpl;

// Each stream has its own read position over the body that the response holds, so two streams of
// one response both start at the first byte and do not disturb each other.
class BodyReadStream : public QXSTDSTM::SeqReadStream {
public:
    explicit BodyReadStream(HttpResponseImpl* pResponse);
    virtual ~BodyReadStream() {}
    bool QueryInterface(const char* szName, void** ppObject) override;
    int32_t Read(uint32_t nCount, void* pBuffer) override;

private:
    QXSTD::CAutoPtr<HttpResponseImpl> m_pResponse;
    size_t m_nReadPos;
};

class HttpResponseImpl : public TRHTTP::HttpResponse {
public:
    // The body is swapped in and not copied, so the caller's oBody no longer holds the answer
    // afterwards. Send passes its own local result, which it does not use again.
    HttpResponseImpl(int32_t nStatus, QXTRIMPL::AnswerBody& oBody) : m_nStatus(nStatus) { m_oBody.Swap(oBody); }
    virtual ~HttpResponseImpl() {}

    int32_t GetStatus() override { return m_nStatus; }
    void GetReadStream(QXSTDSTM::SeqReadStream** ppStream) override {
        QXSTD_ChkOutPtr(ppStream, "ppStream", SOURCE, __LINE__);
        *ppStream = Shielded("GetReadStream", [&] { return new QXSTD::RcClassImpl<BodyReadStream, 1>(this); });
    }
    const QXTRIMPL::AnswerBody& GetBody() const { return m_oBody; }

private:
    int32_t m_nStatus;
    QXTRIMPL::AnswerBody m_oBody;
};

BodyReadStream::BodyReadStream(HttpResponseImpl* pResponse) : m_pResponse(pResponse), m_nReadPos(0) {}

bool BodyReadStream::QueryInterface(const char* szName, void** ppObject) {
    QXSTD_ChkOutPtr(ppObject, "ppObject", SOURCE, __LINE__);
    if (szName && (std::strcmp(szName, "QXSTD::QXBaseQI") == 0 || std::strcmp(szName, "QXSTDSTM::SeqReadStream") == 0)) {
        *ppObject = static_cast<QXSTDSTM::SeqReadStream*>(this);
        AddRef();
        return true;
    }
    *ppObject = nullptr;
    return false;
}

// One call gives at most 0x40000000 bytes, however many are asked for, so that the count fits the
// signed result. A caller that wants more has to go on reading.
int32_t BodyReadStream::Read(uint32_t nCount, void* pBuffer) {
    if (nCount == 0) return 0;
    QXSTD_Check(pBuffer != nullptr, "pBuffer", SOURCE, __LINE__);
    // A count is a signed 32-bit answer.
    size_t nWant = nCount > 0x40000000u ? 0x40000000u : nCount;
    size_t nTake = m_pResponse->GetBody().CopyOut(m_nReadPos, static_cast<char*>(pBuffer), nWant);
    // Moves by what was really copied and not by what was asked for, so a short copy does not skip
    // any bytes.
    m_nReadPos += nTake;
    return static_cast<int32_t>(nTake);
}

// A head of an exchange as the hook is shown it.
class HttpHeadImpl : public TRHTTP::HttpHead {
public:
    // Keeps a reference to the head and copies only the reason, so this object must not outlive
    // oHead.
    explicit HttpHeadImpl(const QXTRIMPL::WireHead& oHead)
        : m_oHead(oHead), m_strReason(QXTRIMPL::ReasonOf(oHead.m_strStartLine)) {}
    const char* GetStartLine() override { return m_oHead.m_strStartLine.c_str(); }
    const char* GetReason() override { return m_strReason.c_str(); }
    uint32_t GetHeaderCount() override { return static_cast<uint32_t>(m_oHead.m_vecHeaders.size()); }
    const char* GetHeaderName(uint32_t nIndex) override { return Header(nIndex).first.c_str(); }
    const char* GetHeaderValue(uint32_t nIndex) override { return Header(nIndex).second.c_str(); }

private:
    const std::pair<std::string, std::string>& Header(uint32_t nIndex) {
        // Both index accessors go through here, so an index at or past GetHeaderCount is refused
        // before the vector is touched.
        QXSTD_Check(nIndex < m_oHead.m_vecHeaders.size(), "nIndex", SOURCE, __LINE__);
        return m_oHead.m_vecHeaders[nIndex];
    }

    const QXTRIMPL::WireHead& m_oHead;
    std::string m_strReason;
};

// The heads of an exchange that went as far as sending, to the hook.
void ShowHeads(TRHTTP::ExchangeHook* pHook, TRHTTP::HttpRequest* pRequest, const QXTRIMPL::ExchangeOut& oOut) {
    // An empty start line marks a head that was not recorded. If only the request's is filled, the
    // hook gets OnRequestHead and no OnAnswerHead. The head objects live on the stack, so a hook
    // must copy what it wants to keep after its call.
    if (!oOut.m_oRequestHead.m_strStartLine.empty()) {
        HttpHeadImpl oHead(oOut.m_oRequestHead);
        pHook->OnRequestHead(pRequest, &oHead);
    }
    if (!oOut.m_oAnswerHead.m_strStartLine.empty()) {
        HttpHeadImpl oHead(oOut.m_oAnswerHead);
        pHook->OnAnswerHead(pRequest, &oHead);
    }
}

// Once in the client's table an entry is not changed any more, only replaced or removed. That is
// why Send can read it without holding the lock.
struct Connection {
    QXTRIMPL::Target m_oTarget;
    std::string m_strBaseUrl;  // normalised, for error texts
    uint64_t m_nMaxAnswer = 0;  // 0: no limit
    QXSTD::CAutoPtr<TRHTTP::ExchangeHook> m_pExchangeHook;  // null: none
};

// The smaller of two limits where 0 means none.
uint64_t SmallerLimit(uint64_t a, uint64_t b) {
    // A plain minimum would let 0 win and lift the other limit. So 0 and 500 give 500, 1000 and 0
    // give 1000, 1000 and 500 give 500, and 0 and 0 stay 0.
    if (a == 0) return b;
    return b != 0 && b < a ? b : a;
}

// Send calls this only for a real failure. Failure::None has no case of its own and would come out
// as a backend error.
int32_t ErrorCode(QXTRIMPL::Failure eFailure) {
    switch (eFailure) {
        case QXTRIMPL::Failure::Connect: return QXTR_ERR_CONNECT;
        case QXTRIMPL::Failure::Timeout: return QXTR_ERR_TIMEOUT;
        case QXTRIMPL::Failure::Exchange: return QXTR_ERR_EXCHANGE;
        case QXTRIMPL::Failure::Tls: return QXTR_ERR_TLS;
        case QXTRIMPL::Failure::TooLarge: return QXTR_ERR_TOO_LARGE;
        default: return QXTR_ERR_BACKEND;
    }
}

// Connections are looked up under the lock and then used through a shared pointer without it, so a
// slow exchange on one connection does not hold up calls for others.
class HttpClientImpl : public TRHTTP::HttpClient {
public:
    // A backend that cannot be created does not stop the client. Its pointer stays null, the
    // reason is kept, and Send raises it only when a connection needs that backend, so http can
    // work where https cannot.
    HttpClientImpl() : m_nNextId(1) {
        m_pPlain = QXTRIMPL::CreatePlainBackend(m_strPlainFailure);
        m_pTls = QXTRIMPL::CreateTlsBackend(m_strTlsFailure);
    }
    virtual ~HttpClientImpl() {}

    int32_t AddConnection(const char* szBaseUrl, const TRHTTP::HttpConnectionSettings& oSettings) override {
        return Shielded("AddConnection", [&] { return Add(szBaseUrl, oSettings); });
    }

    // A changed copy takes the connection's place: a request being sent
    // keeps the one it took.
    void SetExchangeHook(int32_t nConnId, TRHTTP::ExchangeHook* pHook) {
        std::lock_guard<std::mutex> oLock(m_mtx);
        auto it = Registered(nConnId);
        // The lock is held over lookup, copy and replacement, so two hook changes cannot both
        // start from the same entry and lose one of them.
        auto pChanged = Shielded("SetExchangeHook", [&] { return std::make_shared<Connection>(*it->second); });
        // A null hook switches the showing of heads off again.
        pChanged->m_pExchangeHook = pHook;
        it->second = pChanged;
    }

    void RemoveConnection(int32_t nConnId) override {
        {
            std::lock_guard<std::mutex> oLock(m_mtx);
            // An unknown or already removed number is quietly ignored, so removing twice does no
            // harm.
            if (m_mapConnections.erase(nConnId) == 0) return;
        }
        // Called after the lock is released, so the table stays usable meanwhile. Both backends
        // are told because the entry that knew the scheme is gone by now.
        if (m_pPlain) m_pPlain->Forget(nConnId);
        if (m_pTls) m_pTls->Forget(nConnId);
    }

    void CreateRequest(int32_t nConnId, const char* szMethod, const char* szPath,
                       TRHTTP::HttpRequest** ppRequest) override {
        QXSTD_ChkOutPtr(ppRequest, "ppRequest", SOURCE, __LINE__);
        *ppRequest = nullptr;
        // Only the check matters here, the result is dropped: an unknown connection fails now and
        // not at Send. Send looks it up again, since it may be removed in between.
        FindConnection(nConnId);
        QXSTD_Check(IsToken(szMethod), "szMethod", SOURCE, __LINE__);
        QXSTD_Check(IsSafePath(szPath), "szPath", SOURCE, __LINE__);
        *ppRequest = Shielded("CreateRequest",
                              [&] { return new QXSTD::RcClassImpl<HttpRequestImpl, 1>(nConnId, szMethod, szPath); });
    }

    void Send(QXSTD::CAutoPtr<TRHTTP::HttpRequest> pRequest, TRHTTP::HttpResponse** ppResponse) override {
        QXSTD_ChkOutPtr(ppResponse, "ppResponse", SOURCE, __LINE__);
        *ppResponse = nullptr;
        QXSTD_Check(pRequest != nullptr, "pRequest", SOURCE, __LINE__);
        // Only requests of this client carry what the backend needs.
        HttpRequestImpl* pImpl = dynamic_cast<HttpRequestImpl*>(pRequest.get());
        QXSTD_Check(pImpl != nullptr, "pRequest", SOURCE, __LINE__);
        // This shared pointer keeps the target and the hook alive to the end of the exchange, even
        // if another thread removes or replaces the connection meanwhile.
        std::shared_ptr<const Connection> pConnection = FindConnection(pImpl->GetConnId());
        bool bTls = pConnection->m_oTarget.m_bHttps;
        QXTRIMPL::Backend* pBackend = bTls ? m_pTls.get() : m_pPlain.get();
        if (!pBackend)
            QXERR_throwError(MODULE, QXTR_ERR_BACKEND, SOURCE, __LINE__, L"HTTP backend failed: %hs",
                             (bTls ? m_strTlsFailure : m_strPlainFailure).c_str());

        QXTRIMPL::ExchangeIn oIn;
        QXTRIMPL::ExchangeOut oOut;
        // Building the strings can run out of memory. A failure that this step leaves in oOut
        // makes the test below skip the backend and takes the same error path as a failed
        // exchange.
        QXTRIMPL::Guarded(oOut, [&] {
            oIn.m_nConnId = pImpl->GetConnId();
            oIn.m_pTarget = &pConnection->m_oTarget;
            oIn.m_strMethod = pImpl->GetMethod();
            oIn.m_strPath = pConnection->m_oTarget.m_strBasePath + pImpl->GetPath();
            // Headers and body are lent as pointers into the request, which pRequest keeps in
            // place until Perform is done.
            oIn.m_pHeaders = &pImpl->GetHeaders();
            oIn.m_pBody = &pImpl->GetBody();
            oIn.m_nMaxAnswer = SmallerLimit(pConnection->m_nMaxAnswer, pImpl->GetAnswerLimit());
            oIn.m_bRecordHeads = pConnection->m_pExchangeHook != nullptr;
        });
        if (oOut.m_eFailure == QXTRIMPL::Failure::None) pBackend->Perform(oIn, oOut);
        // Comes before the failure is raised, so the hook also sees the heads of exchanges that
        // went wrong. A standard exception out of the hook ends the call as a platform error,
        // without a response.
        if (oIn.m_bRecordHeads) Shielded("Send", [&] { ShowHeads(pConnection->m_pExchangeHook, pImpl, oOut); });
        if (oOut.m_eFailure != QXTRIMPL::Failure::None) {
            QXERR_throwError(MODULE, ErrorCode(oOut.m_eFailure), SOURCE, __LINE__, QXTR_EXCHANGE_FAILED_FORMAT, pImpl->GetMethod(),
                             pImpl->GetPath(), pImpl->GetConnId(), pConnection->m_strBaseUrl.c_str(),
                             oOut.m_strReason.c_str());
        }
        *ppResponse = Shielded("Send", [&] { return new QXSTD::RcClassImpl<HttpResponseImpl, 1>(oOut.m_nStatus, oOut.m_oBody); });
    }

private:
    int32_t Add(const char* szBaseUrl, const TRHTTP::HttpConnectionSettings& oSettings) {
        auto pConnection = std::make_shared<Connection>();
        ParseBaseUrl(szBaseUrl, pConnection->m_oTarget, pConnection->m_strBaseUrl);
        pConnection->m_oTarget.m_nConnectTimeoutMs =
            oSettings.m_nConnectTimeoutMs ? oSettings.m_nConnectTimeoutMs : DEFAULT_CONNECT_TIMEOUT_MS;
        pConnection->m_oTarget.m_nTotalTimeoutMs =
            oSettings.m_nTotalTimeoutMs ? oSettings.m_nTotalTimeoutMs : DEFAULT_TOTAL_TIMEOUT_MS;
        pConnection->m_oTarget.m_bVerifyTls = oSettings.m_bVerifyTls;
        pConnection->m_nMaxAnswer = oSettings.m_nMaxAnswerBytes;
        // Taken only after the URL has been parsed, so a refused URL holds up nobody and uses up
        // no number.
        std::lock_guard<std::mutex> oLock(m_mtx);
        // Numbers count up from 1 and removal does not give them back, so an old number finds no
        // connection instead of somebody else's.
        int32_t nId = m_nNextId++;
        m_mapConnections[nId] = pConnection;
        return nId;
    }

    std::shared_ptr<const Connection> FindConnection(int32_t nConnId) {
        std::lock_guard<std::mutex> oLock(m_mtx);
        // The shared pointer is copied before the lock is released, so the caller's copy stays
        // valid whatever happens to the table.
        return Registered(nConnId)->second;
    }

    // The map's entry of the connection; m_mtx held.
    std::map<int32_t, std::shared_ptr<const Connection>>::iterator Registered(int32_t nConnId) {
        auto it = m_mapConnections.find(nConnId);
        if (it == m_mapConnections.end())
            QXERR_throwError(MODULE, QXTR_ERR_NO_CONNECTION, SOURCE, __LINE__, L"HTTP connection %d is not registered",
                             nConnId);
        return it;
    }

    // Guards the table and m_nNextId. The backend pointers and failure texts are set in the
    // constructor and only read afterwards, so they need no lock.
    std::mutex m_mtx;
    std::map<int32_t, std::shared_ptr<const Connection>> m_mapConnections;
    int32_t m_nNextId;
    std::unique_ptr<QXTRIMPL::Backend> m_pPlain;  // http
    std::unique_ptr<QXTRIMPL::Backend> m_pTls;    // https
    std::string m_strPlainFailure;
    std::string m_strTlsFailure;
};

}  // namespace

void TRHTTP_GetHttpClient(TRHTTP::HttpClient** ppClient) {
    QXSTD_ChkOutPtr(ppClient, "ppClient", SOURCE, __LINE__);
    // One client for the process, never destroyed: tearing the system's HTTP
    // stack down while the process unloads its modules is not safe.
    static TRHTTP::HttpClient* s_pClient = new QXSTD::RcClassImpl<HttpClientImpl, 1>();
    s_pClient->AddRef();
    *ppClient = s_pClient;
}

void TRHTTP_SetExchangeHook(int32_t nConnId, TRHTTP::ExchangeHook* pHook) {
    QXSTD::CAutoPtr<TRHTTP::HttpClient> pClient;
    TRHTTP_GetHttpClient(&pClient);
    // SetExchangeHook is not part of the public interface. The cast holds because
    // TRHTTP_GetHttpClient hands out nothing but an HttpClientImpl.
    static_cast<HttpClientImpl*>(pClient.get())->SetExchangeHook(nConnId, pHook);
}
