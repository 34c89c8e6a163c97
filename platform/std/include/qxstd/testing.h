// Controls and observations for tests. The library never calls these.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qxstd/base.h"

// Trace levels by call (the environment variable is read once, at the first
// level query; a call overrides it).
QXSTD_API void QXSTD_SetModuleTraceLevel(const wchar_t* szModule, int32_t nLevel);
// Capture: while on, every trace line (without the "[level] " prefix, as
// "module: text") is also kept; Get answers and clears them.
QXSTD_API void QXSTD_TraceCaptureStart();
QXSTD_API std::vector<std::wstring> QXSTD_TraceCaptureGet();
QXSTD_API void QXSTD_TraceCaptureStop();

// Failed assertions so far, and the expression text of the last one.
QXSTD_API uint32_t QXSTD_GetAssertionCount();
QXSTD_API std::string QXSTD_GetLastAssertion();

// Measurement: on/off and the log of starts and ends ("start 4 func",
// "end 4 func").
QXSTD_API void QXDBG_TestSetMeasuring(bool bOn);
QXSTD_API std::vector<std::string> QXDBG_TestGetLog();  // answers and clears

// Counters of calls whose work callers must avoid when a trace is off.
struct QXSTD_TestCounters {
    uint32_t m_nTime2Str;
    uint32_t m_nLogParams;
    uint32_t m_nTraceCommon;
    uint32_t m_nCreateParams;
};
QXSTD_API QXSTD_TestCounters QXSTD_TestGetCounters();

// Framework start/stop: the next call fails (raises) when set; counts of
// real starts and stops.
QXSTD_API void QXPXG2_TestFailNext(bool bInitialize, bool bDeinitialize);
QXSTD_API int32_t QXPXG2_TestStartCount();
QXSTD_API int32_t QXPXG2_TestStopCount();

// Value creation: the nth creation from now (1 = the next one) of a value,
// params, array or memory chunk raises "QXSTD" 1183; 0 switches it off.
QXSTD_API void QXPAR_TestFailCreationAt(uint32_t nNth);
// Live counted objects made by the stand-in (values, params, chunks, errors).
QXSTD_API int32_t QXSTD_TestLiveObjects();
