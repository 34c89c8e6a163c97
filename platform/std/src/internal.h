// Shared state of the stand-in's sources: counters that tests read and the
// failure injection of value creation.
#pragma once

#include <atomic>
#include <cstdint>

namespace QXSTDIMPL {

struct Counters {
    std::atomic<uint32_t> m_nTime2Str{0};
    std::atomic<uint32_t> m_nLogParams{0};
    std::atomic<uint32_t> m_nTraceCommon{0};
    std::atomic<uint32_t> m_nCreateParams{0};
    std::atomic<int32_t> m_nLiveObjects{0};
    // Creations left before the injected failure; 0 when off.
    std::atomic<uint32_t> m_nFailCreationAt{0};
};

Counters& GetCounters();

// Called by every creation of a value, params, array or memory chunk before
// it allocates: raises "QXSTD" 1183 when a test injected a failure here.
void CheckCreation();

// Every counted object of the stand-in holds one of these, so that tests can
// see objects that were never released.
struct LiveObject {
    LiveObject() { ++GetCounters().m_nLiveObjects; }
    LiveObject(const LiveObject&) : LiveObject() {}
    ~LiveObject() { --GetCounters().m_nLiveObjects; }
};

}  // namespace QXSTDIMPL
