/// @file
/// Tracing and time measurement.
///
/// Trace levels are per module, 0 (off) by default. People set them with the
/// environment variable QXSTD_TRACE ("QXOAPI=5,QXOAPIPXG=4" or "*=5") and
/// choose the sink with QXSTD_TRACE_FILE (a path; stderr when unset). Each
/// line is "[level] module: text". Every function here may be called from any
/// thread; lines from several threads are not mixed within a line.
#pragma once

#include <cstdint>

#include "qxstd/base.h"
#include "qxstd/typedargs.h"

namespace QXSTD {
/// @param szModule module name, e.g. L"QXOAPI".
/// @return the module's trace level; a line of level n is written when it is
///         at least n.
QXSTD_API int32_t GetModuleTraceLevel(const wchar_t* szModule);
/// Writes out the lines still buffered.
QXSTD_API void FlushTrace();
}  // namespace QXSTD

/// Trace output.
namespace QXSTD_TRACING {
/// Writes one trace line when the module's level is at least nLevel.
/// @param nLevel the line's level. @param szModule module name.
/// @param szFormat printf-style format (QXSTD::FormatTyped).
/// @param pTypes type codes of the arguments. @param ppValues the arguments.
/// @param nCount number of arguments.
QXSTD_API void TraceCommonNew(int nLevel, const wchar_t* szModule, const wchar_t* szFormat, const int* pTypes,
                              const void* const* ppValues, int nCount);
}  // namespace QXSTD_TRACING

/// Time measurement. Start answers whether it started (measuring is on when
/// the environment variable QXDBG_MEASURE is set, or a test turned it on);
/// only a started measurement is ended. Counts and times are kept per
/// function.
/// @param szModule module name. @param szFunction function measured.
/// @param nLevel the measurement's level.
/// @param pRecord 32 bytes of the caller's that carry the measurement to its
///        end; the first word 3, the rest 0.
/// @return whether the measurement started.
QXSTD_API bool QXDBG_StartMeasureA(const wchar_t* szModule, const char* szFunction, int32_t nLevel, void* pRecord);
/// Ends a started measurement.
/// @param szModule as given to the start. @param szFunction as given.
/// @param nLevel as given. @param pRecord the record of the start.
QXSTD_API void QXDBG_EndMeasureA(const wchar_t* szModule, const char* szFunction, int32_t nLevel, void* pRecord);

/// Time measurement of scopes.
namespace QXDBG {

/// Measures a scope; only the narrow function-name form exists.
/// @tparam C character type of the function name.
template <class C>
class CDbgTimeMeasurer3;

/// Measures its scope; ends the measurement on exceptions too.
template <>
class CDbgTimeMeasurer3<char> {
public:
    /// Starts measuring.
    /// @param szModule module name. @param szFunction function measured; both
    ///        texts must outlive the object.
    /// @param nLevel the measurement's level.
    CDbgTimeMeasurer3(const wchar_t* szModule, const char* szFunction, int32_t nLevel)
        : m_szModule(szModule), m_szFunction(szFunction), m_nLevel(nLevel), m_bStarted(false) {
        for (uint32_t& n : m_arrRecord) n = 0;
        m_arrRecord[0] = 3;
        m_bStarted = QXDBG_StartMeasureA(m_szModule, m_szFunction, m_nLevel, m_arrRecord);
    }
    /// Ends the measurement if it started.
    virtual ~CDbgTimeMeasurer3() {
        if (m_bStarted) QXDBG_EndMeasureA(m_szModule, m_szFunction, m_nLevel, m_arrRecord);
    }
    CDbgTimeMeasurer3(const CDbgTimeMeasurer3&) = delete;
    CDbgTimeMeasurer3& operator=(const CDbgTimeMeasurer3&) = delete;

private:
    uint32_t m_arrRecord[8];  // 32 bytes handed to the platform
    const wchar_t* m_szModule;
    const char* m_szFunction;
    int32_t m_nLevel;
    bool m_bStarted;
};

}  // namespace QXDBG
