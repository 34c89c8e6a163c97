// The engine's open connections: caps on their number, in all and per client
// address, and the list that a stop walks.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace QXOAPISRV {

class EngineConnection {
public:
    // Closes the connection if it waits for a request; one in a request
    // goes on and closes after its answer.
    virtual void StopIfIdle() = 0;

protected:
    ~EngineConnection() = default;
};

class ConnectionRegistry {
public:
    ConnectionRegistry(uint32_t nMax, uint32_t nMaxPerClient);

    // False, and nothing kept, when either cap is reached.
    bool Admit(const std::shared_ptr<EngineConnection>& pConnection, const std::string& strClient);
    void Leave(const EngineConnection* pConnection, const std::string& strClient);
    std::vector<std::shared_ptr<EngineConnection>> Live() const;

private:
    mutable std::mutex m_mtx;
    uint32_t m_nMax;
    uint32_t m_nMaxPerClient;
    std::unordered_map<std::string, uint32_t> m_mapPerClient;
    std::unordered_map<const EngineConnection*, std::weak_ptr<EngineConnection>> m_mapLive;
};

}  // namespace QXOAPISRV
