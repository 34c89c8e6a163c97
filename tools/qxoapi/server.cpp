#include "server.h"

#include <httplib.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <mutex>
#include <thread>

#include <unistd.h>

#include "cli.h"
#include "document.h"
#include "memstream.h"
#include "qxoapi/pxgoapi.h"
#include "qxoapi/qxoapi.h"
#include "qxstd/pxg.h"
#include "qxstd/typedargs.h"
#include "qxtr/transport.h"

namespace QXTOOL {

namespace {

const char API_PREFIX[] = "/api/v1.0/";
// No member name can be this (see LibraryDocument): reading it only parses.
const wchar_t PROBE_NAME[] = {static_cast<wchar_t>(0xD800), 0};

ApiAnswer Text(int nStatus, const std::string& strText) {
    ApiAnswer o;
    o.m_nStatus = nStatus;
    o.m_strBody = strText;
    o.m_strContentType = "text/plain; charset=utf-8";
    return o;
}

// Compares without stopping at the first difference, so that the time taken
// tells nothing about the secret.
bool SameSecret(const std::string& strA, const std::string& strB) {
    unsigned char nDiff = strA.size() == strB.size() ? 0 : 1;
    size_t n = strA.size() > strB.size() ? strA.size() : strB.size();
    for (size_t i = 0; i < n; ++i) {
        unsigned char a = i < strA.size() ? static_cast<unsigned char>(strA[i]) : 0;
        unsigned char b = i < strB.size() ? static_cast<unsigned char>(strB[i]) : 0;
        nDiff |= static_cast<unsigned char>(a ^ b);
    }
    return nDiff == 0;
}

std::string TransportName() {
    QXSTD::CAutoPtr<QXTRAP::Transport> pTransport;
    QXTR_GetTransport(&pTransport);
    const char* sz = pTransport ? pTransport->GetTransportName() : nullptr;
    return sz ? sz : "";
}

ApiAnswer ErrorAnswer(QXERR::Error* pError) {
    DocumentWriter oWriter;
    QXSTD::CAutoPtr<QXPAR::Params> pParams = QXPXGOAPI::ErrorToParams(pError);
    oWriter->WriteParams(L"PxgError", pParams);
    ApiAnswer o;
    o.m_strBody = oWriter.Finish();
    return o;
}

// Shown in the log: the path as text, control characters replaced.
std::string Printable(const std::string& str) {
    std::string strOut = str;
    for (char& c : strOut)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return strOut;
}

int g_arrSignalPipe[2] = {-1, -1};

extern "C" void OnStopSignal(int) {
    char c = 1;
    ssize_t nIgnored = write(g_arrSignalPipe[1], &c, 1);
    (void)nIgnored;
}

}  // namespace

ApiAnswer HandleApiRequest(const ServerOptions& oOptions, const std::string& strPath, const std::string* pSession,
                           const std::string& strBody) {
    if (strPath.compare(0, sizeof(API_PREFIX) - 1, API_PREFIX) != 0) return Text(404, "not found\n");
    if (!oOptions.m_strSession.empty() && (!pSession || !SameSecret(*pSession, oOptions.m_strSession)))
        return Text(401, "a valid X-ZMC-Session header is required\n");

    // [OBJECT.]CLASS.METHOD: the method after the last dot, the class before
    // it, and whatever stands before that is the object.
    std::string strNames = strPath.substr(sizeof(API_PREFIX) - 1);
    size_t nMethodDot = strNames.rfind('.');
    if (nMethodDot == std::string::npos || nMethodDot == 0) return Text(404, "no method is named\n");
    size_t nClassDot = strNames.rfind('.', nMethodDot - 1);
    std::string strMethod = strNames.substr(nMethodDot + 1);
    std::string strClass, strObject;
    if (nClassDot == std::string::npos) {
        strClass = strNames.substr(0, nMethodDot);
    } else {
        strClass = strNames.substr(nClassDot + 1, nMethodDot - nClassDot - 1);
        strObject = strNames.substr(0, nClassDot);
    }
    if (strClass.empty() || strMethod.empty()) return Text(404, "no method is named\n");

    QXSTD::CAutoPtr<QXOAPI::VarReader> pReader;
    try {
        QXSTD::CAutoPtr<QXSTDSTM::SeqReadStream> pStream;
        pStream.Attach(new StringReadStream(strBody));
        QXSTD::CAutoPtr<QXOAPI::ContentStreamReader> pStreamReader;
        QXOAPI_CreateContentStreamReader(pStream, &pStreamReader);
        QXOAPI_CreateVarReader(pStreamReader, &pReader);
        // The whole body is judged before the method runs: a body the reader
        // refuses is the client's fault, not the method's.
        bool bIgnored = false;
        pReader->ReadBool(PROBE_NAME, &bIgnored);
    } catch (QXERR::Error* pError) {
        QXSTD::CAutoPtr<QXERR::Error> pHeld;
        pHeld.Attach(pError);
        return Text(400, "the library refuses the body\n" + DescribeError(pError, false));
    }

    QXERR::Error* pRaised = nullptr;
    try {
        QXSTD::CAutoPtr<QXPXG2::VarReadSet> pIn;
        QXPXGOAPI_CreateVarReadSet(pReader, &pIn);
        DocumentWriter oWriter;
        QXSTD::CAutoPtr<QXPXG2::VarWriteSet> pOut;
        QXPXGOAPI_CreateVarWriteSet(oWriter.Get(), &pOut);
        std::wstring wstrObject = Widen(strObject);
        std::string strTransport = TransportName();
        QXPXG2::Call(L"", wstrObject.c_str(), strClass.c_str(), strMethod.c_str(), pIn, pOut, strTransport.c_str());
        pOut.Reset();
        ApiAnswer o;
        o.m_strBody = oWriter.Finish();
        return o;
    } catch (QXERR::Error* pError) {
        pRaised = pError;
    } catch (const std::exception& e) {
        QXERR_ConvertExceptionFromStringA(e.what(), &pRaised);
    } catch (...) {
        QXERR_CreateUnknownException(&pRaised);
    }
    QXSTD::CAutoPtr<QXERR::Error> pError;
    pError.Attach(pRaised);
    if (pError->GetCode() == QXSTD_ERR_NO_METHOD && std::wstring(pError->GetModule()) == L"QXSTD" &&
        pError->GetMessage() ==
            QXSTD::Format(L"Method '%hs.%hs' is not registered", strClass.c_str(), strMethod.c_str()))
        return Text(404, "the method " + strClass + "." + strMethod + " is not registered\n");
    return ErrorAnswer(pError);
}

int RunServer(const ServerOptions& oOptions) {
    QXOAPI_Initialize();
    struct Deinit {
        ~Deinit() { QXOAPI_Deinitialize(); }
    } oDeinit;
    QXOAPI_SetContentStreamReaderLimit(oOptions.m_nLimit);

    httplib::Server oServer;
    oServer.set_payload_max_length(oOptions.m_nMaxBodyBytes);
    // The library's objects are used by one thread at a time, and methods
    // registered by a program need not expect more: calls run one by one.
    std::mutex mtxCalls;
    oServer.Post(R"(/api/v1\.0/.*)", [&](const httplib::Request& oReq, httplib::Response& oRes) {
        std::string strSession;
        bool bSession = oReq.has_header("X-ZMC-Session");
        if (bSession) strSession = oReq.get_header_value("X-ZMC-Session");
        ApiAnswer oAnswer;
        try {
            std::lock_guard<std::mutex> oLock(mtxCalls);
            oAnswer = HandleApiRequest(oOptions, oReq.path, bSession ? &strSession : nullptr, oReq.body);
        } catch (...) {
            oAnswer = Text(500, "the server failed\n");
        }
        oRes.status = oAnswer.m_nStatus;
        oRes.set_content(oAnswer.m_strBody, oAnswer.m_strContentType.c_str());
    });
    if (!oOptions.m_bQuiet) {
        oServer.set_logger([](const httplib::Request& oReq, const httplib::Response& oRes) {
            WriteStderr("qxoapi serve: " + oReq.method + " " + Printable(oReq.path) + " -> " +
                        std::to_string(oRes.status) + " (" + std::to_string(oReq.body.size()) + " bytes in, " +
                        std::to_string(oRes.body.size()) + " out)\n");
        });
    }

    int nPort = oOptions.m_nPort;
    if (nPort == 0) {
        nPort = oServer.bind_to_any_port(oOptions.m_strBind);
    } else if (!oServer.bind_to_port(oOptions.m_strBind, nPort)) {
        nPort = -1;
    }
    if (nPort <= 0)
        throw ToolError(EXIT_IO, "cannot listen on " + oOptions.m_strBind + ":" + std::to_string(oOptions.m_nPort));

    if (pipe(g_arrSignalPipe) != 0) throw ToolError(EXIT_IO, "cannot set up the stop signal");
    // The signal handler only writes a byte; the stop itself runs here. A
    // stop that comes before the server runs is repeated until it takes.
    std::atomic<bool> bFinished(false);
    std::thread oWatcher([&oServer, &bFinished] {
        char c = 0;
        while (read(g_arrSignalPipe[0], &c, 1) < 0 && errno == EINTR) {
        }
        while (!bFinished) {
            oServer.stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    struct sigaction oAction = {};
    oAction.sa_handler = &OnStopSignal;
    sigemptyset(&oAction.sa_mask);
    sigaction(SIGINT, &oAction, nullptr);
    sigaction(SIGTERM, &oAction, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    std::string strUrl = "http://" + oOptions.m_strBind + ":" + std::to_string(nPort);
    WriteStdout("qxoapi serve: listening on " + strUrl + "\n");
    if (oOptions.m_strBind != "127.0.0.1" && oOptions.m_strBind != "localhost" && oOptions.m_strBind != "::1")
        WriteStderr("qxoapi serve: warning: " + oOptions.m_strBind +
                    " is not a loopback address; whoever reaches it can call the methods\n");
    int nResult = EXIT_OK;
    try {
        if (!oOptions.m_strPortFile.empty()) WriteFileAtomically(oOptions.m_strPortFile, std::to_string(nPort) + "\n");
        if (!oServer.listen_after_bind()) nResult = EXIT_IO;
    } catch (...) {
        bFinished = true;
        OnStopSignal(0);
        oWatcher.join();
        throw;
    }
    bFinished = true;
    OnStopSignal(0);
    oWatcher.join();
    close(g_arrSignalPipe[0]);
    close(g_arrSignalPipe[1]);
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    WriteStderr("qxoapi serve: stopped\n");
    return nResult;
}

}  // namespace QXTOOL
