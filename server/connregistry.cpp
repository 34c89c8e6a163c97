/*
 * Limits connections in total and per client, with one mutex over both maps so that they change
 * together. The live map holds weak references, so being listed keeps no connection alive.
 */
#include "connregistry.h"

namespace QXOAPISRV {

ConnectionRegistry::ConnectionRegistry(uint32_t nMax, uint32_t nMaxPerClient)
    : m_nMax(nMax), m_nMaxPerClient(nMaxPerClient) {}

bool ConnectionRegistry::Admit(const std::shared_ptr<EngineConnection>& pConnection, const std::string& strClient) {
    std::lock_guard<std::mutex> oLock(m_mtx);
    if (m_mapLive.size() >= m_nMax) return false;
    uint32_t& nOfClient = m_mapPerClient[strClient];
    if (nOfClient >= m_nMaxPerClient) return false;
    ++nOfClient;
    m_mapLive.emplace(pConnection.get(), pConnection);
    return true;
}

void ConnectionRegistry::Leave(const EngineConnection* pConnection, const std::string& strClient) {
    std::lock_guard<std::mutex> oLock(m_mtx);
    // A connection that was refused or has already left is not counted down twice. The client text
    // must be the one given to Admit.
    if (m_mapLive.erase(pConnection) == 0) return;
    auto it = m_mapPerClient.find(strClient);
    if (it != m_mapPerClient.end() && --it->second == 0) m_mapPerClient.erase(it);
}

std::vector<std::shared_ptr<EngineConnection>> ConnectionRegistry::Live() const {
    std::vector<std::shared_ptr<EngineConnection>> vec;
    std::lock_guard<std::mutex> oLock(m_mtx);
    for (const auto& o : m_mapLive)
        if (auto p = o.second.lock()) vec.push_back(p);
    return vec;
}

}  // namespace QXOAPISRV
