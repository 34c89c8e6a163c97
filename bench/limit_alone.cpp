// The limit as a program of its own: limit.cpp with nothing of the library
// or of Google Benchmark beside it, built by scripts/bench.sh straight with
// the compiler, so that the codec benchmark's limit can be checked against it.
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "limit.h"
#include "selftime.h"
#include "workloads.h"

using namespace QXBENCH;

int main(int argc, char** argv) {
    SelfTimerArgs oArgs;
    if (!oArgs.Parse(argc, argv)) return 2;
    std::string strData = oArgs.m_strData.empty() ? DataDir() : oArgs.m_strData;
    std::vector<std::string> vecTexts(MAIN_WORKLOAD_COUNT);
    SelfTimer oTimer;
    for (size_t k = 0; k < MAIN_WORKLOAD_COUNT; ++k) {
        bool bFound = false;
        vecTexts[k] = LoadFile(strData + "/" + MAIN_WORKLOADS[k] + ".json", &bFound);
        if (!bFound) {
            std::fprintf(stderr, "workload %s not found in %s\n", MAIN_WORKLOADS[k], strData.c_str());
            continue;
        }
        const std::string& strText = vecTexts[k];
        oTimer.AddWhole(oArgs.m_strPrefix + "limit/" + MAIN_WORKLOADS[k], strText.size(), [&strText] {
            if (!ParseLimit(strText.c_str())) throw std::runtime_error("parse failed");
        });
    }
    oTimer.Keep(oArgs.m_strFilter);
    oTimer.Run(oArgs.m_nRounds, oArgs.m_dMinTime);
    return oTimer.Report(oArgs.m_strOut) ? 0 : 1;
}
