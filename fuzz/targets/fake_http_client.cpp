/*
 * Stands in for an HTTP transport in memory: one shared client object makes requests that collect
 * their headers and body, and answers each Send from a status and a text held in file-level
 * variables. Requests and responses add themselves to one counter when built and take themselves
 * off when destroyed, so a caller can compare the count before and after a call to find objects
 * that were not released. The newest request is also reachable through a raw pointer, which lets
 * its body be read from outside for as long as somebody holds that request.
 */
#include "fake_http_client.h"

#include <atomic>
#include <cstring>
#include <map>

#include "support.h"

namespace QXHARDEN {

namespace {

std::atomic<int32_t> g_nOpen{0};
// Until SetAnswer is called, a Send gives status 200 with an empty JSON object.
int32_t g_nStatus = 200;
std::string g_strBody = "{}";

class FakeRequestImpl;
FakeRequestImpl* g_pLastRequest = nullptr;  // not counted: cleared when it goes

class FakeRequestImpl : public TRHTTP::HttpRequest {
public:
    FakeRequestImpl(int32_t nConnId, const char* szMethod, const char* szPath)
        : m_nConnId(nConnId), m_strMethod(szMethod), m_strPath(szPath) {
        ++g_nOpen;
        m_pBody.Attach(new StringWriteStream());
    }
    virtual ~FakeRequestImpl() {
        --g_nOpen;
        // Only the newest request clears the pointer. If A is made and then B, releasing A leaves
        // it on B, while releasing B sets it to null even if A is still held.
        if (g_pLastRequest == this) g_pLastRequest = nullptr;
    }
    void SetHeader(const char* szName, const char* szValue) override { m_mapHeaders[szName] = szValue; }
    void GetWriteStream(QXSTDSTM::SeqWriteStream** ppStream) override {
        // The reference added here belongs to the caller, who has to release it.
        m_pBody->AddRef();
        *ppStream = m_pBody;
    }
    void SetAnswerLimit(uint64_t) override {}  // the fake answer is never larger than asked for
    int32_t GetConnId() override { return m_nConnId; }
    const char* GetMethod() override { return m_strMethod.c_str(); }
    const char* GetPath() override { return m_strPath.c_str(); }
    const char* GetHeader(const char* szName) override {
        auto it = m_mapHeaders.find(szName);
        // Names are compared byte for byte, so "Accept" and "accept" are two entries. The pointer
        // handed out holds until that header is set again or the request goes.
        return it == m_mapHeaders.end() ? nullptr : it->second.c_str();
    }
    std::string Body() const { return m_pBody->m_strText; }

private:
    int32_t m_nConnId;
    std::string m_strMethod, m_strPath;
    std::map<std::string, std::string> m_mapHeaders;
    QXSTD::CAutoPtr<StringWriteStream> m_pBody;
};
typedef QXSTD::RcClassImpl<FakeRequestImpl, 1> FakeRequest;

class FakeResponseImpl : public TRHTTP::HttpResponse {
public:
    FakeResponseImpl(int32_t nStatus, const std::string& strBody) : m_nStatus(nStatus), m_strBody(strBody) { ++g_nOpen; }
    virtual ~FakeResponseImpl() { --g_nOpen; }
    int32_t GetStatus() override { return m_nStatus; }
    void GetReadStream(QXSTDSTM::SeqReadStream** ppStream) override {
        // Small pieces, as a socket delivers them.
        QXSTD::CAutoPtr<MemoryReadStream> p = MakeReadStream(m_strBody, 1000);
        *ppStream = p.Detach();
    }

private:
    int32_t m_nStatus;
    std::string m_strBody;
};
typedef QXSTD::RcClassImpl<FakeResponseImpl, 1> FakeResponse;

class FakeClientImpl : public TRHTTP::HttpClient {
public:
    // The number is fixed; http_target.cpp builds its transport proxy with the same 3.
    int32_t AddConnection(const char*, const TRHTTP::HttpConnectionSettings&) override { return 3; }
    void RemoveConnection(int32_t) override {}
    void CreateRequest(int32_t nConnId, const char* szMethod, const char* szPath,
                       TRHTTP::HttpRequest** ppRequest) override {
        FakeRequest* p = new FakeRequest(nConnId, szMethod, szPath);
        g_pLastRequest = p;
        *ppRequest = p;
    }
    // The body is not looked at here. The request's reference is dropped with the parameter, so
    // LastBody gives an empty string afterwards unless the caller still holds the request.
    void Send(QXSTD::CAutoPtr<TRHTTP::HttpRequest> pRequest, TRHTTP::HttpResponse** ppResponse) override {
        QXSTD_Check(pRequest != nullptr, "pRequest", "fuzz/targets/fake_http_client", __LINE__);
        *ppResponse = new FakeResponse(g_nStatus, g_strBody);
    }
};

QXSTD::StackRcClassImpl<FakeClientImpl, 1>& Client() {
    // Created on the first call and not deleted, so it stays usable while other statics are
    // destroyed at exit.
    static QXSTD::StackRcClassImpl<FakeClientImpl, 1>* s_p = new QXSTD::StackRcClassImpl<FakeClientImpl, 1>();
    return *s_p;
}

void GetFakeClient(TRHTTP::HttpClient** ppClient) {
    Client().AddRef();
    *ppClient = &Client();
}

}  // namespace

// Read at Send, so a request that was made earlier but not yet sent gets the new answer too, while
// responses already handed out keep their own copies.
void FakeHttpClient::SetAnswer(int32_t nStatus, const std::string& strBody) {
    g_nStatus = nStatus;
    g_strBody = strBody;
}

std::string FakeHttpClient::LastBody() { return g_pLastRequest ? g_pLastRequest->Body() : std::string(); }

int32_t FakeHttpClient::OpenObjects() { return g_nOpen.load(); }

}  // namespace QXHARDEN

#if defined(_WIN32)
// The library calls TRHTTP_GetHttpClient through this slot of its import
// table; the linker takes the program's own definition and leaves the
// transport library's import of it out.
extern "C" {
// The string is the mangled form of the function's exact signature; a change to its name or
// parameters needs a new string here.
void (*g_pQxhardenGetHttpClient)(TRHTTP::HttpClient**) __asm__(
    "__imp___Z20TRHTTP_GetHttpClientPPN6TRHTTP10HttpClientE") = &QXHARDEN::GetFakeClient;
}
#else
void TRHTTP_GetHttpClient(TRHTTP::HttpClient** ppClient) { QXHARDEN::GetFakeClient(ppClient); }
#endif
