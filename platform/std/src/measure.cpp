// Time measurement of functions.
//
// Choices:
// - Measuring is on when QXDBG_MEASURE is set to anything but "" or "0"
//   (read once, at the first start), or when a test turned it on; a test's
//   call overrides the variable.
// - The start time lives in the caller's record (words 2 and 3, word 1 marks
//   it as started here); an end whose record was not started here is counted
//   without a time.
// - An end is always logged and counted, even if measuring was turned off
//   after the start: only started measurements are ended.
// - The log of starts and ends keeps at most 100000 entries until a test
//   reads it, so a long run with QXDBG_MEASURE set does not grow without end.
// - When QXDBG_MEASURE turned measuring on, the counts and times per function
//   are written to the trace at exit, one line per function at level 0 under
//   module "QXDBG": "<function>: calls=<n> total_us=<microseconds>".
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "internal.h"
#include "qxstd/testing.h"
#include "qxstd/trace.h"

namespace {

const uint32_t kRecordStarted = 0x51584442;  // "QXDB"
const size_t kMaxLog = 100000;

struct Stat {
    uint64_t m_nCalls = 0;
    uint64_t m_nTotalNs = 0;
};

struct MeasureState {
    std::atomic<bool> m_bOn{false};
    std::atomic<bool> m_bEnvRead{false};
    std::mutex m_mtx;
    std::vector<std::string> m_vecLog;
    std::map<std::string, Stat> m_mapStats;
};

MeasureState& State() {
    static MeasureState* s_p = new MeasureState;  // never destroyed: used at exit
    return *s_p;
}

uint64_t NowNs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

void WriteSummary() {
    MeasureState& s = State();
    std::map<std::string, Stat> mapStats;
    {
        std::lock_guard<std::mutex> oLock(s.m_mtx);
        mapStats = s.m_mapStats;
    }
    for (const auto& kv : mapStats) {
        std::wstring wstrLine = QXSTDIMPL::DecodeUtf8(kv.first.data(), kv.first.size()) + L": calls=" +
                                std::to_wstring(kv.second.m_nCalls) + L" total_us=" +
                                std::to_wstring(kv.second.m_nTotalNs / 1000);
        QXSTDIMPL::WriteTraceLine(0, L"QXDBG", wstrLine);
    }
    QXSTD::FlushTrace();
}

void EnsureEnvRead(MeasureState& s) {
    if (s.m_bEnvRead.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> oLock(s.m_mtx);
    if (s.m_bEnvRead.load(std::memory_order_relaxed)) return;
    const char* szEnv = std::getenv("QXDBG_MEASURE");
    if (szEnv && *szEnv && std::strcmp(szEnv, "0") != 0) {
        s.m_bOn.store(true);
        std::atexit(WriteSummary);
    }
    s.m_bEnvRead.store(true, std::memory_order_release);
}

void AddLogLocked(MeasureState& s, const char* szWhat, int32_t nLevel, const char* szFunction) {
    if (s.m_vecLog.size() >= kMaxLog) return;
    s.m_vecLog.push_back(std::string(szWhat) + " " + std::to_string(nLevel) + " " + szFunction);
}

}  // namespace

bool QXDBG_StartMeasureA(const wchar_t* /*szModule*/, const char* szFunction, int32_t nLevel, void* pRecord) {
    MeasureState& s = State();
    EnsureEnvRead(s);
    if (!s.m_bOn.load(std::memory_order_relaxed)) return false;
    if (!szFunction) szFunction = "(null)";
    if (pRecord) {
        uint32_t arrWords[4];
        std::memcpy(arrWords, pRecord, sizeof arrWords);
        uint64_t nNow = NowNs();
        arrWords[1] = kRecordStarted;
        arrWords[2] = static_cast<uint32_t>(nNow);
        arrWords[3] = static_cast<uint32_t>(nNow >> 32);
        std::memcpy(pRecord, arrWords, sizeof arrWords);
    }
    std::lock_guard<std::mutex> oLock(s.m_mtx);
    AddLogLocked(s, "start", nLevel, szFunction);
    return true;
}

void QXDBG_EndMeasureA(const wchar_t* /*szModule*/, const char* szFunction, int32_t nLevel, void* pRecord) {
    MeasureState& s = State();
    if (!szFunction) szFunction = "(null)";
    uint64_t nElapsed = 0;
    if (pRecord) {
        uint32_t arrWords[4];
        std::memcpy(arrWords, pRecord, sizeof arrWords);
        if (arrWords[1] == kRecordStarted) {
            uint64_t nStart = arrWords[2] | (static_cast<uint64_t>(arrWords[3]) << 32);
            uint64_t nNow = NowNs();
            nElapsed = nNow > nStart ? nNow - nStart : 0;
            arrWords[1] = 0;  // a second end of the same record adds no time
            std::memcpy(pRecord, arrWords, sizeof arrWords);
        }
    }
    std::lock_guard<std::mutex> oLock(s.m_mtx);
    Stat& oStat = s.m_mapStats[szFunction];
    ++oStat.m_nCalls;
    oStat.m_nTotalNs += nElapsed;
    AddLogLocked(s, "end", nLevel, szFunction);
}

void QXDBG_TestSetMeasuring(bool bOn) {
    MeasureState& s = State();
    EnsureEnvRead(s);
    s.m_bOn.store(bOn);
}

std::vector<std::string> QXDBG_TestGetLog() {
    MeasureState& s = State();
    std::lock_guard<std::mutex> oLock(s.m_mtx);
    std::vector<std::string> vec;
    vec.swap(s.m_vecLog);
    return vec;
}
