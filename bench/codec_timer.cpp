// The full read and the full write of every workload, and the limit beside
// them, timed by our own harness: the same program built for both targets,
// so that scripts/bench.sh can set the shipped win32 build (run under Wine)
// against the native one, workload by workload.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.h"
#include "limit.h"
#include "qxoapi/qxoapi.h"
#include "selftime.h"

using namespace QXBENCH;

namespace {

struct Workload {
    std::string m_strName;
    std::string m_strText;
    std::vector<RootMember> m_vecMembers;
};

// The codec must find every member and write back the document it read,
// else its timing means nothing.
bool Check(const Workload& w) {
    size_t nFound = 0;
    FullRead(w.m_strText, w.m_vecMembers, &nFound);
    if (nFound != w.m_vecMembers.size()) {
        std::fprintf(stderr, "%s: full read found %u of %u members\n", w.m_strName.c_str(),
                     static_cast<unsigned>(nFound), static_cast<unsigned>(w.m_vecMembers.size()));
        return false;
    }
    ValueDocument oDoc(w.m_strText, w.m_vecMembers);
    std::string strOut, strWhy;
    FullWrite(oDoc, strOut);
    if (!SameDocument(w.m_strText, strOut, &strWhy)) {
        std::fprintf(stderr, "%s: written text is not the document read: %s\n", w.m_strName.c_str(), strWhy.c_str());
        return false;
    }
    return true;
}

// Trees written in a row stay within this many bytes of input.
const size_t kGroupBytes = 64 * 1024;

// Builds nTrees trees of the workload, then times writing each once.
double WriteFreshTrees(const Workload& w, unsigned nTrees, std::string& strOut) {
    std::vector<std::unique_ptr<ValueDocument>> vecDocs;
    for (unsigned k = 0; k < nTrees; ++k) vecDocs.emplace_back(new ValueDocument(w.m_strText, w.m_vecMembers));
    Clock::time_point t0 = Clock::now();
    for (const std::unique_ptr<ValueDocument>& pDoc : vecDocs) FullWrite(*pDoc, strOut);
    return SecondsSince(t0);
}

void AddCases(SelfTimer& oTimer, const std::string& strPrefix, const Workload& w, std::string& strOut) {
    size_t nBytes = w.m_strText.size();
    oTimer.AddWhole(strPrefix + "limit/" + w.m_strName, nBytes, [&w] {
        if (!ParseLimit(w.m_strText.c_str())) throw std::runtime_error("parse failed");
    });
    oTimer.AddWhole(strPrefix + "read/" + w.m_strName, nBytes, [&w] { FullRead(w.m_strText, w.m_vecMembers); });
    // A tree written once, as a server writes what it has just built; built
    // and released outside the timer, a few at a time so that they are
    // still in the cache when written, as one tree alone would be.
    const unsigned nPerGroup = static_cast<unsigned>(std::max<size_t>(1, kGroupBytes / nBytes));
    oTimer.Add(strPrefix + "write/" + w.m_strName, nBytes, [&w, &strOut, nPerGroup](unsigned nTimes) {
        double d = 0;
        for (unsigned nDone = 0; nDone < nTimes; nDone += nPerGroup)
            d += WriteFreshTrees(w, std::min(nPerGroup, nTimes - nDone), strOut);
        return d;
    });
}

int Run(const SelfTimerArgs& oArgs) {
    std::string strData = oArgs.m_strData.empty() ? DataDir() : oArgs.m_strData;
    std::vector<std::unique_ptr<Workload>> vecWorkloads;
    std::string strOut;  // the output buffer, kept between writes as a server keeps it
    SelfTimer oTimer;
    for (size_t k = 0; k < MAIN_WORKLOAD_COUNT; ++k) {
        std::unique_ptr<Workload> p(new Workload);
        p->m_strName = MAIN_WORKLOADS[k];
        bool bFound = false;
        p->m_strText = LoadFile(strData + "/" + p->m_strName + ".json", &bFound);
        if (!bFound) {
            std::fprintf(stderr, "workload %s not found in %s\n", p->m_strName.c_str(), strData.c_str());
            continue;
        }
        p->m_vecMembers = CatalogueRoot(p->m_strText);
        if (!Check(*p)) continue;
        AddCases(oTimer, oArgs.m_strPrefix, *p, strOut);
        vecWorkloads.push_back(std::move(p));
    }
    oTimer.Keep(oArgs.m_strFilter);
    oTimer.Run(oArgs.m_nRounds, oArgs.m_dMinTime);
    return oTimer.Report(oArgs.m_strOut) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    SelfTimerArgs oArgs;
    if (!oArgs.Parse(argc, argv)) return 2;
    QXOAPI_Initialize();
    int nResult = 1;
    try {
        nResult = Run(oArgs);
    } catch (QXERR::Error* pError) {
        std::fprintf(stderr, "%s\n", Describe(pError).c_str());
        pError->Release();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    QXOAPI_Deinitialize();
    return nResult;
}
