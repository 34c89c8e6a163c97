/*
 * Sets the trace levels of the modules it is given and captures trace output for as long as the
 * object lives. The shorter constructors only build the list of pairs and delegate, so the levels
 * are set and the capture started in one place.
 */
#include "support/trace_scope.h"

#include "qxstd/testing.h"

namespace test_support {

namespace {
std::vector<std::pair<std::wstring, int32_t>> AllAt(const std::vector<std::wstring>& vecModules, int32_t nLevel) {
    std::vector<std::pair<std::wstring, int32_t>> vec;
    for (const std::wstring& wstr : vecModules) vec.emplace_back(wstr, nLevel);
    return vec;
}
}  // namespace

TraceScope::TraceScope(std::vector<std::pair<std::wstring, int32_t>> vecLevels) : m_vecLevels(std::move(vecLevels)) {
    for (auto& o : m_vecLevels) QXSTD_SetModuleTraceLevel(o.first.c_str(), o.second);
    QXSTD_TraceCaptureStart();
}

TraceScope::TraceScope(const wchar_t* szModule, int32_t nLevel) : TraceScope({{szModule, nLevel}}) {}

TraceScope::TraceScope(const std::vector<std::wstring>& vecModules, int32_t nLevel)
    : TraceScope(AllAt(vecModules, nLevel)) {}

TraceScope::~TraceScope() {
    QXSTD_TraceCaptureStop();
    // A level that one of these modules had before the scope is not restored.
    for (auto& o : m_vecLevels) QXSTD_SetModuleTraceLevel(o.first.c_str(), 0);
}

std::vector<std::wstring> TraceScope::Lines() { return QXSTD_TraceCaptureGet(); }

}  // namespace test_support
