/*
 * Names the main workloads and finds and loads benchmark files.
 */
#include "workloads.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#ifndef QXOAPI_BENCH_DEFAULT_DATA
#define QXOAPI_BENCH_DEFAULT_DATA "workloads"
#endif

namespace QXBENCH {

const char* const MAIN_WORKLOADS[] = {"call",          "answer_1mb",         "answer_10mb",
                                      "twitter_typed", "citm_catalog_typed", "canada_typed"};
// Counted here because the header declares the array without its size.
const size_t MAIN_WORKLOAD_COUNT = sizeof(MAIN_WORKLOADS) / sizeof(MAIN_WORKLOADS[0]);

std::string DataDir() {
    const char* sz = std::getenv("QXOAPI_BENCH_DATA");
    // A variable that is set but empty counts as unset.
    return sz && *sz ? sz : QXOAPI_BENCH_DEFAULT_DATA;
}

// An empty file also gives the empty text; only *pbFound tells it from a missing one.
std::string LoadFile(const std::string& strPath, bool* pbFound) {
    std::ifstream f(strPath, std::ios::binary);
    if (pbFound) *pbFound = bool(f);
    if (!f) return std::string();
    std::ostringstream oss;
    oss << f.rdbuf();
    return oss.str();
}

}  // namespace QXBENCH
