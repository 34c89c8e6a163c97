// Trace levels per module, the line sink and the capture tests read.
//
// Choices:
// - Module names match exactly (case-sensitive). "*" (by the environment
//   variable or by QXSTD_SetModuleTraceLevel) is the level of every module
//   without a level of its own.
// - QXSTD_TRACE is read once, at the first level query or level call;
//   entries that are not "name=number" are skipped. Separators are ',' or ';'.
// - A trace line is written when the module's level is at least the line's
//   level, so a line at level 0 is always written. TraceCommonNew writes
//   whatever it is handed: the caller has already asked for the level.
// - The sink is chosen at the first line: the file of QXSTD_TRACE_FILE
//   (appended to, UTF-8), else stderr. When the file cannot be opened the
//   lines go to stderr after one line saying so.
// - A null module is written as "".
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "internal.h"
#include "qxstd/testing.h"
#include "qxstd/trace.h"

namespace {

struct LevelState {
    std::mutex m_mtx;
    std::map<std::wstring, int32_t> m_mapLevels;
    bool m_bHasStar = false;
    int32_t m_nStar = 0;
    // False while no module has a level other than 0: the hot path then
    // answers without the lock.
    std::atomic<bool> m_bAny{false};
    std::atomic<bool> m_bEnvRead{false};
};

struct SinkState {
    std::mutex m_mtx;
    FILE* m_pFile = nullptr;  // null: stderr
    bool m_bChosen = false;
    bool m_bCapture = false;
    std::vector<std::wstring> m_vecCaptured;
};

// Never destroyed: traces may be written from other modules' static
// destructors at exit.
LevelState& Levels() {
    static LevelState* s_p = new LevelState;
    return *s_p;
}
SinkState& Sink() {
    static SinkState* s_p = new SinkState;
    return *s_p;
}

void UpdateAnyLocked(LevelState& s) {
    bool bAny = s.m_bHasStar && s.m_nStar != 0;
    for (const auto& kv : s.m_mapLevels) bAny = bAny || kv.second != 0;
    s.m_bAny.store(bAny, std::memory_order_release);
}

std::string Trim(const std::string& str) {
    size_t b = str.find_first_not_of(" \t");
    if (b == std::string::npos) return std::string();
    size_t e = str.find_last_not_of(" \t");
    return str.substr(b, e - b + 1);
}

void ParseEnvLocked(LevelState& s, const char* szEnv) {
    std::string strEnv(szEnv);
    size_t nPos = 0;
    while (nPos <= strEnv.size()) {
        size_t nEnd = strEnv.find_first_of(",;", nPos);
        if (nEnd == std::string::npos) nEnd = strEnv.size();
        std::string strItem = strEnv.substr(nPos, nEnd - nPos);
        nPos = nEnd + 1;
        size_t nEq = strItem.find('=');
        if (nEq == std::string::npos) continue;
        std::string strName = Trim(strItem.substr(0, nEq));
        std::string strLevel = Trim(strItem.substr(nEq + 1));
        if (strName.empty() || strLevel.empty()) continue;
        char* pEnd = nullptr;
        long nLevel = std::strtol(strLevel.c_str(), &pEnd, 10);
        if (!pEnd || *pEnd != 0 || nLevel < -1000000 || nLevel > 1000000) continue;
        if (strName == "*") {
            s.m_bHasStar = true;
            s.m_nStar = static_cast<int32_t>(nLevel);
        } else {
            s.m_mapLevels[QXSTDIMPL::DecodeUtf8(strName.data(), strName.size())] = static_cast<int32_t>(nLevel);
        }
    }
}

void EnsureEnvRead(LevelState& s) {
    if (s.m_bEnvRead.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> oLock(s.m_mtx);
    if (s.m_bEnvRead.load(std::memory_order_relaxed)) return;
    const char* szEnv = std::getenv("QXSTD_TRACE");
    if (szEnv) ParseEnvLocked(s, szEnv);
    UpdateAnyLocked(s);
    s.m_bEnvRead.store(true, std::memory_order_release);
}

FILE* ChooseSinkLocked(SinkState& s) {
    if (!s.m_bChosen) {
        s.m_bChosen = true;
        const char* szPath = std::getenv("QXSTD_TRACE_FILE");
        if (szPath && *szPath) {
            s.m_pFile = std::fopen(szPath, "ab");
            if (!s.m_pFile)
                std::fprintf(stderr, "[0] QXSTD: cannot open trace file '%s', tracing to stderr\n", szPath);
        }
    }
    return s.m_pFile ? s.m_pFile : stderr;
}

}  // namespace

namespace QXSTDIMPL {

void WriteTraceLine(int32_t nLevel, const wchar_t* szModule, const std::wstring& wstrText) {
    std::wstring wstrModule = szModule ? szModule : L"";
    std::string strLine = "[" + std::to_string(nLevel) + "] " + EncodeUtf8(wstrModule.data(), wstrModule.size()) +
                          ": " + EncodeUtf8(wstrText.data(), wstrText.size()) + "\n";
    SinkState& s = Sink();
    std::lock_guard<std::mutex> oLock(s.m_mtx);
    FILE* pOut = ChooseSinkLocked(s);
    std::fwrite(strLine.data(), 1, strLine.size(), pOut);
    if (s.m_bCapture) s.m_vecCaptured.push_back(wstrModule + L": " + wstrText);
}

void TraceIfOn(int32_t nLevel, const wchar_t* szModule, const std::wstring& wstrText) {
    if (QXSTD::GetModuleTraceLevel(szModule) >= nLevel) WriteTraceLine(nLevel, szModule, wstrText);
}

}  // namespace QXSTDIMPL

namespace QXSTD {

int32_t GetModuleTraceLevel(const wchar_t* szModule) {
    LevelState& s = Levels();
    EnsureEnvRead(s);
    if (!s.m_bAny.load(std::memory_order_acquire)) return 0;
    std::lock_guard<std::mutex> oLock(s.m_mtx);
    auto it = s.m_mapLevels.find(szModule ? szModule : L"");
    if (it != s.m_mapLevels.end()) return it->second;
    return s.m_bHasStar ? s.m_nStar : 0;
}

void FlushTrace() {
    SinkState& s = Sink();
    std::lock_guard<std::mutex> oLock(s.m_mtx);
    std::fflush(s.m_pFile ? s.m_pFile : stderr);
}

}  // namespace QXSTD

namespace QXSTD_TRACING {

void TraceCommonNew(int nLevel, const wchar_t* szModule, const wchar_t* szFormat, const int* pTypes,
                    const void* const* ppValues, int nCount) {
    ++QXSTDIMPL::GetCounters().m_nTraceCommon;
    QXSTDIMPL::WriteTraceLine(nLevel, szModule, QXSTD::FormatTyped(szFormat, pTypes, ppValues, nCount));
}

}  // namespace QXSTD_TRACING

void QXSTD_SetModuleTraceLevel(const wchar_t* szModule, int32_t nLevel) {
    LevelState& s = Levels();
    EnsureEnvRead(s);  // so that a later first query does not undo this call
    std::lock_guard<std::mutex> oLock(s.m_mtx);
    std::wstring wstrModule = szModule ? szModule : L"";
    if (wstrModule == L"*") {
        s.m_bHasStar = true;
        s.m_nStar = nLevel;
    } else {
        s.m_mapLevels[wstrModule] = nLevel;
    }
    UpdateAnyLocked(s);
}

void QXSTD_TraceCaptureStart() {
    SinkState& s = Sink();
    std::lock_guard<std::mutex> oLock(s.m_mtx);
    s.m_bCapture = true;
    s.m_vecCaptured.clear();
}

std::vector<std::wstring> QXSTD_TraceCaptureGet() {
    SinkState& s = Sink();
    std::lock_guard<std::mutex> oLock(s.m_mtx);
    std::vector<std::wstring> vec;
    vec.swap(s.m_vecCaptured);
    return vec;
}

void QXSTD_TraceCaptureStop() {
    SinkState& s = Sink();
    std::lock_guard<std::mutex> oLock(s.m_mtx);
    s.m_bCapture = false;
    s.m_vecCaptured.clear();
}
