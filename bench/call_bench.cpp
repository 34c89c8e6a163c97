// Proxied calls of 10 in- and 10 out-parameters: in process, over HTTP on
// loopback against the python3 test peer, and a plain libcurl POST of the
// same body to the same peer, which is what the HTTP call costs at the least.
#include <benchmark/benchmark.h>

#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>
#include <cwchar>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench_support.h"
#include "qxoapi/pxgoapi.h"
#include "qxoapi/qxoapi.h"
#include "qxstd/qxstd.h"
#include "qxtr/oapiproxy.h"
#include "qxtr/qxtr.h"

// POSIX leaves this declaration to the program; Peer::Start hands it on so that the child inherits
// the environment.
extern char** environ;

using namespace QXBENCH;

namespace {

// The narrow pair registers the method and forms the plain POST's URL, the wide pair names it in
// CreateCall. Both spellings have to change together, or the calls no longer reach the same
// method.
const char* const CLASS = "Bench";
const char* const METHOD = "Call10";
const wchar_t* const WCLASS = L"Bench";
const wchar_t* const WMETHOD = L"Call10";
const char* const SESSION = "bench-session-0001";
// Holds characters outside ASCII, so the text conversions have multi-byte work to do. It travels
// in both directions, and AllThere checks its length.
const wchar_t* const COMMENT =
    L"Quarterly figures for Zürich and Genève, checked twice — ready to publish";

// --- the call's parameters ---------------------------------------------------

QXSTD::CAutoPtr<QXPAR::Params> SmallParams(const wchar_t* szText, int32_t n) {
    // Builds three members, the number AllThere expects in "result"; adding one here means
    // changing the count there.
    QXSTD::CAutoPtr<QXPAR::Params> p;
    QXPAR_CreateParams(&p);
    QXSTD::CAutoPtr<QXPAR::StringValue> pText;
    QXPAR::CreateValue(szText, &pText);
    p->AddValue(L"text", pText);
    QXSTD::CAutoPtr<QXPAR::IntValue> pInt;
    QXPAR::CreateValue(n, &pInt);
    p->AddValue(L"n", pInt);
    QXSTD::CAutoPtr<QXPAR::BoolValue> pBool;
    QXPAR::CreateValue(true, &pBool);
    p->AddValue(L"on", pBool);
    return p;
}

// Call10 compares several of these values with its own literals, so a change here needs the same
// change there.
void WriteIn(QXPXG2::VarWriteSet* pIn, QXPAR::Params* pFilter) {
    pIn->WriteVar(L"name", L"report-2024", false);
    pIn->WriteVar(L"comment", COMMENT, false);
    // The casts pick the WriteVar overload: a bare 42 is an int, not the long that Call10 reads
    // back.
    pIn->WriteVar(L"count", static_cast<long>(42), false);
    pIn->WriteVar(L"flags", static_cast<unsigned long>(0xF0F0), false);
    // Above 4294967295, so a path that cut it to 32 bits would be noticed by Call10's check.
    pIn->WriteVar(L"id", static_cast<QXSTD::int64>(5000000000LL), false);
    pIn->WriteVar(L"ratio", 0.375, false);
    pIn->WriteVar(L"scale", 1.5f, false);
    pIn->WriteVar(L"enabled", true, false);
    pIn->WriteVar(L"when", QXPXG2::DateTimeRecord{1709622489, 0}, false);
    pIn->WriteVar(L"filter", pFilter, false);
}

// What the client reads back. The texts point into the reader, which goes
// with the call, so they are looked at while it is there.
struct OutValues {
    // The defaults all differ from what AllThere expects, so a member that the first read did not
    // fill makes the check fail.
    bool m_bStatus = false;
    size_t m_nMessage = 0;
    long m_nCode = 0;
    unsigned long m_nMask = 0;
    QXSTD::int64 m_nHandle = 0;
    double m_dLoad = 0;
    float m_fWeight = 0;
    bool m_bOk = false;
    QXPXG2::DateTimeRecord m_oFinished{0, 0};
    QXSTD::CAutoPtr<QXPAR::Params> m_pResult;

    void Read(QXPXG2::VarReadSet* pOut) {
        // Null until read, so a missing text gives a false status or a length of 0 rather than a
        // stray pointer.
        const wchar_t* szStatus = nullptr;
        const wchar_t* szMessage = nullptr;
        pOut->ReadVar(L"status", &szStatus, false);
        pOut->ReadVar(L"message", &szMessage, false);
        m_bStatus = szStatus && std::wcscmp(szStatus, L"done") == 0;
        m_nMessage = szMessage ? std::wcslen(szMessage) : 0;
        pOut->ReadVar(L"code", &m_nCode, false);
        pOut->ReadVar(L"mask", &m_nMask, false);
        pOut->ReadVar(L"handle", &m_nHandle, false);
        pOut->ReadVar(L"load", &m_dLoad, false);
        pOut->ReadVar(L"weight", &m_fWeight, false);
        pOut->ReadVar(L"ok", &m_bOk, false);
        pOut->ReadVar(L"finished", &m_oFinished, false);
        // The timed loops reuse one OutValues, so the container from the previous call is released
        // before the slot is handed out again.
        m_pResult.Reset();
        pOut->ReadVar(L"result", &m_pResult, false);
    }
    // Repeats the values Call10 writes, and the two have to be changed together. The message is
    // checked by length only. Exact comparison of the reals works because 0.625 and 2.5 have exact
    // binary forms.
    bool AllThere() const {
        return m_bStatus && m_nMessage == std::wcslen(COMMENT) && m_nCode == 200 &&
               m_nMask == 0xBEEF && m_nHandle == 7000000000LL && m_dLoad == 0.625 && m_fWeight == 2.5f && m_bOk &&
               m_oFinished.m_nSeconds == 1709622500 && m_pResult && m_pResult->GetCount() == 3;
    }
};

// The server side: reads every in-parameter, writes every out-parameter.
void Call10(void*, const wchar_t*, QXPXG2::VarReadSet* pIn, QXPXG2::VarWriteSet* pOut) {
    // Runs for in-process calls and once in CallDocuments. The HTTP benchmarks do not reach it:
    // their peer repeats the answer recorded there.
    const wchar_t* szName = nullptr;
    const wchar_t* szComment = nullptr;
    long nCount = 0;
    unsigned long nFlags = 0;
    QXSTD::int64 nId = 0;
    double dRatio = 0;
    float fScale = 0;
    bool bEnabled = false;
    QXPXG2::DateTimeRecord oWhen{0, 0};
    QXSTD::CAutoPtr<QXPAR::Params> pFilter;
    pIn->ReadVar(L"name", &szName, false);
    pIn->ReadVar(L"comment", &szComment, false);
    pIn->ReadVar(L"count", &nCount, false);
    pIn->ReadVar(L"flags", &nFlags, false);
    pIn->ReadVar(L"id", &nId, false);
    pIn->ReadVar(L"ratio", &dRatio, false);
    pIn->ReadVar(L"scale", &fScale, false);
    pIn->ReadVar(L"enabled", &bEnabled, false);
    pIn->ReadVar(L"when", &oWhen, false);
    pIn->ReadVar(L"filter", &pFilter, false);
    // Stops the call with a platform error when a checked value did not arrive. The ratio, scale,
    // enabled and when values are read but not compared.
    if (!szName || !szComment || nCount != 42 || nFlags != 0xF0F0 || nId != 5000000000LL || !pFilter)
        QXERR_throwError(L"BENCH", 1, "bench/call_bench", __LINE__, L"in-parameters lost");

    // Built anew for each call, so its cost is part of the in-process time.
    QXSTD::CAutoPtr<QXPAR::Params> pResult = SmallParams(L"rows", 3);
    pOut->WriteVar(L"status", L"done", false);
    pOut->WriteVar(L"message", COMMENT, false);
    pOut->WriteVar(L"code", static_cast<long>(200), false);
    pOut->WriteVar(L"mask", static_cast<unsigned long>(0xBEEF), false);
    pOut->WriteVar(L"handle", static_cast<QXSTD::int64>(7000000000LL), false);
    pOut->WriteVar(L"load", 0.625, false);
    pOut->WriteVar(L"weight", 2.5f, false);
    pOut->WriteVar(L"ok", true, false);
    pOut->WriteVar(L"finished", QXPXG2::DateTimeRecord{1709622500, 0}, false);
    pOut->WriteVar(L"result", pResult.get(), false);
}

// One call the way generated proxy code makes it.
void MakeCall(QXPXG2::ConnectionWrapper* pWrapper, QXPAR::Params* pFilter, OutValues& oOut) {
    // Declared first, so the call outlives both parameter sets taken from it.
    QXSTD::CAutoPtr<QXPXG2::MethodCall> pCall;
    pWrapper->CreateCall(L"", WCLASS, WMETHOD, &pCall);
    {
        // The inner block releases the write set before the out-parameters are asked for.
        QXSTD::CAutoPtr<QXPXG2::VarWriteSet> pIn;
        pCall->GetInParameters(&pIn);
        WriteIn(pIn, pFilter);
    }
    QXSTD::CAutoPtr<QXPXG2::VarReadSet> pOut;
    // There is no separate send step in this sequence: the in-parameters are filled, then the
    // results are requested.
    pCall->GetOutParameters(&pOut);
    oOut.Read(pOut);
}

// The two documents of the call as the library writes them: the request
// body, and the answer the server side gives for it.
void CallDocuments(QXPAR::Params* pFilter, std::string& strIn, std::string& strOut) {
    // Chains stream, stream writer, value writer and write set over one string. The stream is
    // counted on the heap, unlike ScopeWriteStream, because the lambda returns before the writer
    // is used and a local stream would be gone by then. The string itself has to outlive the
    // writer.
    auto fnWriter = [](std::string* pText, QXSTD::CAutoPtr<QXOAPI::VarWriter>& pWriter,
                       QXSTD::CAutoPtr<QXPXG2::VarWriteSet>& pSet) {
        QXSTD::CAutoPtr<QXSTDSTM::SeqWriteStream> pStream;
        pStream.Attach(new QXSTD::RcClassImpl<MemWriteStream, 1>(pText));
        QXSTD::CAutoPtr<QXOAPI::ContentStreamWriter> pStreamWriter;
        QXOAPI_CreateContentStreamWriter(pStream, &pStreamWriter);
        QXOAPI_CreateVarWriter(pStreamWriter, &pWriter);
        QXPXGOAPI_CreateVarWriteSet(pWriter, &pSet);
    };
    {
        QXSTD::CAutoPtr<QXOAPI::VarWriter> pWriter;
        QXSTD::CAutoPtr<QXPXG2::VarWriteSet> pSet;
        fnWriter(&strIn, pWriter, pSet);
        WriteIn(pSet, pFilter);
        // The request has to be finished before strIn is read back below; the stream there takes
        // its address and size once, so strIn must not change afterwards.
        pWriter->Finish();
    }
    ScopeReadStream oInStream(strIn.data(), strIn.size());
    QXSTD::CAutoPtr<QXOAPI::ContentStreamReader> pStreamReader;
    QXOAPI_CreateContentStreamReader(&oInStream, &pStreamReader);
    QXSTD::CAutoPtr<QXOAPI::VarReader> pReader;
    QXOAPI_CreateVarReader(pStreamReader, &pReader);
    QXSTD::CAutoPtr<QXPXG2::VarReadSet> pInSet;
    QXPXGOAPI_CreateVarReadSet(pReader, &pInSet);
    QXSTD::CAutoPtr<QXOAPI::VarWriter> pWriter;
    QXSTD::CAutoPtr<QXPXG2::VarWriteSet> pOutSet;
    fnWriter(&strOut, pWriter, pOutSet);
    // Called directly, without a connection. It ignores its first two parameters, so null and an
    // empty text will do. Its check also shows that the recorded request decodes to the expected
    // values.
    Call10(nullptr, L"", pInSet, pOutSet);
    pWriter->Finish();
}

// --- the HTTP peer -------------------------------------------------------------

// tests/http/peer.py, started for this program on 127.0.0.1 (through
// bench/http_peer.py, which turns Nagle's algorithm off) and told to give
// every request the same answer. $QXOAPI_BENCH_PEER_CPUS pins it (taskset
// list), so that it does not share the benchmark's core.
class Peer {
public:
    Peer() = default;
    // Covers a Start that threw halfway; after an explicit Stop it finds nothing left to do.
    ~Peer() { Stop(); }

    // Spawns the peer, waits for its port file, connects to the control port, sends the answer and
    // waits for the reply. A failed step throws a std::runtime_error, which main turns into
    // skipped HTTP benchmarks.
    void Start(const std::string& strAnswer) {
        // The process id keeps simultaneous runs apart. The remove clears a file left under a
        // reused id, whose old ports would otherwise end the wait below at once.
        std::string strPortFile = "/tmp/qxoapi-bench-peer-" + std::to_string(getpid()) + ".json";
        std::remove(strPortFile.c_str());
        std::vector<std::string> vecArgs;
        const char* szCpus = std::getenv("QXOAPI_BENCH_PEER_CPUS");
        // With a CPU list, taskset becomes the program started and the rest its arguments; unset
        // or empty, the interpreter is started directly.
        if (szCpus && *szCpus) vecArgs = {"taskset", "-c", szCpus};
        vecArgs.insert(vecArgs.end(), {QXBENCH_PYTHON, QXBENCH_PEER_RUNNER, QXBENCH_PEER, "--port-file", strPortFile, "--lifetime", "3600"});
        std::vector<char*> vecArgv;
        // These pointers lead into the strings of vecArgs, which must not be changed until the
        // spawn is done.
        for (std::string& str : vecArgs) vecArgv.push_back(&str[0]);
        vecArgv.push_back(nullptr);
        // Looks the program up on PATH and returns an error number, not -1, so any non-zero result
        // is a failure.
        if (posix_spawnp(&m_nPid, vecArgv[0], nullptr, nullptr, vecArgv.data(), environ) != 0)
            throw std::runtime_error("cannot start the HTTP peer");

        std::string strPorts;
        // Waits at most 200 times 50 ms, 10 seconds in all, and stops as soon as the file has
        // text.
        for (int k = 0; k < 200 && strPorts.empty(); ++k) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            strPorts = LoadFile(strPortFile);
        }
        std::remove(strPortFile.c_str());
        if (strPorts.empty()) throw std::runtime_error("the HTTP peer wrote no ports");
        // The quotes belong to the search text, so only the whole key matches, not a longer name
        // containing it.
        m_nHttpPort = PortOf(strPorts, "\"http\"");
        int nControl = PortOf(strPorts, "\"control\"");

        m_nControl = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in oAddr{};
        oAddr.sin_family = AF_INET;
        oAddr.sin_port = htons(static_cast<uint16_t>(nControl));
        oAddr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(m_nControl, reinterpret_cast<sockaddr*>(&oAddr), sizeof oAddr) != 0)
            throw std::runtime_error("cannot reach the HTTP peer's control port");

        std::ostringstream oss;
        oss << "{\"cmd\": \"answer\", \"status\": 200, \"body_hex\": \"";
        static const char* const HEX = "0123456789abcdef";
        // Hex keeps quotes and non-ASCII bytes of the answer out of the JSON command. Byte 0xC3
        // becomes "c3"; the loop variable is unsigned because a negative char would index outside
        // HEX.
        for (unsigned char c : strAnswer) oss << HEX[c >> 4] << HEX[c & 15];
        oss << "\"}\n";
        std::string strCommand = oss.str();
        // A partial send counts as a failure, just like -1, since the peer would be left with half
        // a command.
        if (send(m_nControl, strCommand.data(), strCommand.size(), 0) != static_cast<ssize_t>(strCommand.size()))
            throw std::runtime_error("cannot steer the HTTP peer");
        char szReply[256];
        ssize_t n = recv(m_nControl, szReply, sizeof szReply - 1, 0);
        // Zero means the peer closed the connection, a negative value an error. recv adds no
        // terminator, so the bytes go through a std::string before strstr searches them.
        if (n <= 0 || !std::strstr(std::string(szReply, static_cast<size_t>(n)).c_str(), "true"))
            throw std::runtime_error("the HTTP peer refused the answer");
    }

    // The order matters: waiting before the close would block on a peer that is itself waiting for
    // the connection to end. Resetting both members to -1 makes a second call do nothing, as when
    // the destructor follows main's own Stop.
    void Stop() {
        if (m_nControl >= 0) {
            close(m_nControl);  // the peer ends when its control connection closes
            m_nControl = -1;
        }
        if (m_nPid > 0) {
            int nStatus = 0;
            waitpid(m_nPid, &nStatus, 0);
            m_nPid = -1;
        }
    }

    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(m_nHttpPort); }

private:
    // Finds the key, then the next colon; atoi skips blanks and stops at the first character that
    // is no digit. In {"http": 8081, "control": 8082} the key "control" with its quotes gives
    // 8082.
    static int PortOf(const std::string& strJson, const char* szKey) {
        size_t n = strJson.find(szKey);
        if (n == std::string::npos) throw std::runtime_error("the HTTP peer's port file lacks a port");
        n = strJson.find(':', n);
        return std::atoi(strJson.c_str() + n + 1);
    }

    // -1 marks "no process" here and "no socket" below, which is what Stop tests.
    pid_t m_nPid = -1;
    int m_nControl = -1;
    int m_nHttpPort = 0;
};

// --- the benchmarks ------------------------------------------------------------

struct Fixture {
    QXSTD::CAutoPtr<QXPAR::Params> m_pFilter;
    std::string m_strIn;
    std::string m_strOut;
    Peer m_oPeer;
    // Stays false unless Start returns. HttpCall and CurlPost then skip with m_strPeerFailure as
    // the reason, while the in-process benchmark still runs.
    bool m_bPeerUp = false;
    std::string m_strPeerFailure;
};

// Benchmark functions receive only their State, so they reach the shared data through this
// pointer. It owns nothing: main points it at a local Fixture and clears it after the run.
Fixture* g_pFixture = nullptr;

template <class F>
void Guarded(benchmark::State& state, F&& fn) {
    // Turns an exception into a skipped benchmark, so that the others still run. Platform errors
    // are thrown as pointers, which the std::exception handler would not catch.
    try {
        fn();
    } catch (QXERR::Error* pError) {
        // The text has to be taken before Release, after which the error may be gone.
        std::string str = Describe(pError);
        pError->Release();
        state.SkipWithError(str.c_str());
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}

void InProcessCall(benchmark::State& state) {
    Guarded(state, [&] {
        QXSTD::CAutoPtr<QXPXG2::ConnectionWrapper> pWrapper;
        QXOAPIPXG_WrapConnection(QXOAPIPXG_INPROCESS_PROXY, &pWrapper);
        OutValues oOut;
        // One call outside the timing checks that the values arrive; the timed calls are not
        // checked again.
        MakeCall(pWrapper, g_pFixture->m_pFilter, oOut);
        if (!oOut.AllThere()) throw std::runtime_error("out-parameters lost");
        for (auto _ : state) {
            MakeCall(pWrapper, g_pFixture->m_pFilter, oOut);
            // Marks the result as used, so that the optimiser cannot drop the work behind it.
            benchmark::DoNotOptimize(oOut.m_nCode);
        }
    });
}

void HttpCall(benchmark::State& state) {
    // Tested before any client is set up, since without a peer there is no port to connect to.
    if (!g_pFixture->m_bPeerUp) {
        state.SkipWithError(g_pFixture->m_strPeerFailure.c_str());
        return;
    }
    Guarded(state, [&] {
        QXSTD::CAutoPtr<TRHTTP::HttpClient> pClient;
        TRHTTP_GetHttpClient(&pClient);
        int32_t nConn = pClient->AddConnection(g_pFixture->m_oPeer.BaseUrl().c_str(), TRHTTP::HttpConnectionSettings());
        // Removes the connection on every way out, exceptions included. Its place matters: locals
        // go in reverse order, so the wrapper and proxy go first, then this, and last pClient,
        // which m_p needs to be alive.
        struct Remove {
            TRHTTP::HttpClient* m_p;
            int32_t m_n;
            ~Remove() { m_p->RemoveConnection(m_n); }
        } oRemove{pClient, nConn};
        // The wrapper gets this local's address, so the proxy has to be declared before it and
        // outlive it.
        QXOAPI::OapiTransportProxy oProxy(nConn, SESSION);
        QXSTD::CAutoPtr<QXPXG2::ConnectionWrapper> pWrapper;
        QXOAPIPXG_WrapConnection(&oProxy, &pWrapper);
        OutValues oOut;
        MakeCall(pWrapper, g_pFixture->m_pFilter, oOut);  // opens the connection
        if (!oOut.AllThere()) throw std::runtime_error("out-parameters lost");
        for (auto _ : state) {
            MakeCall(pWrapper, g_pFixture->m_pFilter, oOut);
            benchmark::DoNotOptimize(oOut.m_nCode);
        }
    });
}

// libcurl may deliver one answer in several pieces, hence the append. Returning anything but the
// number of bytes offered would make it abort the transfer.
size_t AppendBody(char* p, size_t nSize, size_t nCount, void* pUser) {
    static_cast<std::string*>(pUser)->append(p, nSize * nCount);
    return nSize * nCount;
}

// The same request as the HTTP call's, by hand, the way a plain libcurl
// client makes it: one handle kept for its connection (and so its socket),
// URL, body and header list set once, the answer collected. The request on
// the wire and its time-outs are the HTTP call's: the same header lines
// (curl's own "Accept" removed, as the client removes it) and the
// connection's default time-outs.
void CurlPost(benchmark::State& state) {
    if (!g_pFixture->m_bPeerUp) {
        state.SkipWithError(g_pFixture->m_strPeerFailure.c_str());
        return;
    }
    CURL* pCurl = curl_easy_init();
    std::string strUrl = g_pFixture->m_oPeer.BaseUrl() + "/api/v1.0/" + CLASS + "." + METHOD;
    std::string strSession = std::string("X-ZMC-Session: ") + SESSION;
    curl_slist* pHeaders = curl_slist_append(nullptr, "Content-Type: application/json");
    pHeaders = curl_slist_append(pHeaders, strSession.c_str());
    pHeaders = curl_slist_append(pHeaders, "Accept:");
    TRHTTP::HttpConnectionSettings oDefaults;
    std::string strAnswer;
    curl_easy_setopt(pCurl, CURLOPT_URL, strUrl.c_str());
    curl_easy_setopt(pCurl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(pCurl, CURLOPT_PROXY, "");
    // Turns Nagle's algorithm off on this side, so that a small segment is not held back until
    // earlier data is acknowledged.
    curl_easy_setopt(pCurl, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(pCurl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(oDefaults.m_nConnectTimeoutMs));
    curl_easy_setopt(pCurl, CURLOPT_TIMEOUT_MS, static_cast<long>(oDefaults.m_nTotalTimeoutMs));
    // libcurl keeps the pointer and does not copy the body, so m_strIn has to stay unchanged while
    // the handle is used. The size is given below, so the length is not found by searching for a
    // terminator.
    curl_easy_setopt(pCurl, CURLOPT_POSTFIELDS, g_pFixture->m_strIn.data());
    curl_easy_setopt(pCurl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(g_pFixture->m_strIn.size()));
    curl_easy_setopt(pCurl, CURLOPT_HTTPHEADER, pHeaders);
    curl_easy_setopt(pCurl, CURLOPT_WRITEFUNCTION, AppendBody);
    curl_easy_setopt(pCurl, CURLOPT_WRITEDATA, &strAnswer);
    auto fnPost = [&] {
        // AppendBody only appends, so without this the second answer would follow the first and
        // the comparison below would fail.
        strAnswer.clear();
        CURLcode e = curl_easy_perform(pCurl);
        long nStatus = 0;
        curl_easy_getinfo(pCurl, CURLINFO_RESPONSE_CODE, &nStatus);
        // Success asks for the very bytes CallDocuments recorded, not just status 200; this
        // comparison is part of the timed work.
        return e == CURLE_OK && nStatus == 200 && strAnswer == g_pFixture->m_strOut;
    };
    // The first POST opens the connection outside the timing, and the handle then keeps it for the
    // loop.
    if (!fnPost()) {
        state.SkipWithError("the plain POST failed");
    } else {
        for (auto _ : state) {
            if (!fnPost()) {
                state.SkipWithError("the plain POST failed");
                // SkipWithError does not leave the loop by itself.
                break;
            }
        }
    }
    // Freed only now because the handle refers to the list without copying it.
    curl_slist_free_all(pHeaders);
    curl_easy_cleanup(pCurl);
}

}  // namespace

// Sets up the library, curl and the method registration, runs the benchmarks inside an inner
// block, then takes the set-up down again. The fixture lives in that block so that its parameter
// container and peer are gone before the library is deinitialized.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize removes the flags it knows, so leftovers are errors; returning here comes before
    // there is anything to undo.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    QXOAPI_Initialize();
    curl_global_init(CURL_GLOBAL_DEFAULT);
    QXPXG2_RegisterMethod(CLASS, METHOD, Call10, nullptr);
    {
        Fixture oFixture;
        g_pFixture = &oFixture;
        oFixture.m_pFilter = SmallParams(L"open", 7);
        // Has to come before the peer starts, since m_strOut is the answer the peer is told to
        // give.
        CallDocuments(oFixture.m_pFilter, oFixture.m_strIn, oFixture.m_strOut);
        try {
            oFixture.m_oPeer.Start(oFixture.m_strOut);
            oFixture.m_bPeerUp = true;
        } catch (const std::exception& e) {
            oFixture.m_strPeerFailure = e.what();
        }
        // Goes to stderr, so it does not mix with a report written to stdout.
        std::fprintf(stderr, "call documents: %zu bytes in, %zu bytes out\n", oFixture.m_strIn.size(),
                     oFixture.m_strOut.size());
        // Wall-clock time is the measure for all three, because an HTTP call spends part of its
        // time waiting, which CPU time would not show.
        benchmark::RegisterBenchmark("call/inprocess_10x10", InProcessCall)->UseRealTime();
        benchmark::RegisterBenchmark("call/http_10x10", HttpCall)->UseRealTime();
        benchmark::RegisterBenchmark("call/curl_post", CurlPost)->UseRealTime();
        benchmark::RunSpecifiedBenchmarks();
        oFixture.m_oPeer.Stop();
        g_pFixture = nullptr;
    }
    // Puts a null handler in place of Call10 while the library is still initialized.
    QXPXG2_RegisterMethod(CLASS, METHOD, nullptr, nullptr);
    curl_global_cleanup();
    benchmark::Shutdown();
    QXOAPI_Deinitialize();
    return 0;
}
