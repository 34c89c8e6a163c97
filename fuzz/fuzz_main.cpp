// One libFuzzer program per target (QXFUZZ_TARGET indexes TARGETS). A rule
// that broke ends the run, so that libFuzzer keeps the input.
#include <cstdio>
#include <cstdlib>

#include "targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    const QXHARDEN::Target& oTarget = QXHARDEN::QXFUZZ_TABLE[QXFUZZ_TARGET];
    std::string strFault = oTarget.m_pRun(pData, nSize);
    if (!strFault.empty()) {
        std::fprintf(stderr, "fuzz_%s: %s\n", oTarget.m_szName, strFault.c_str());
        std::abort();
    }
    return 0;
}
