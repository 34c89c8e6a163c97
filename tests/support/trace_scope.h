// Trace levels set for a scope, every line written captured meanwhile.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

// Sets the levels, starts capturing; at the end stops and sets each module
// back to 0.
class TraceScope {
public:
    explicit TraceScope(std::vector<std::pair<std::wstring, int32_t>> vecLevels);
    TraceScope(const wchar_t* szModule, int32_t nLevel);
    TraceScope(const std::vector<std::wstring>& vecModules, int32_t nLevel);
    ~TraceScope();
    TraceScope(const TraceScope&) = delete;
    TraceScope& operator=(const TraceScope&) = delete;

    // The lines since the scope began or the last call.
    std::vector<std::wstring> Lines();

private:
    std::vector<std::pair<std::wstring, int32_t>> m_vecLevels;
};

}  // namespace test_support
