// Where the benchmark programs find their workloads, and which they run.
#pragma once

#include <cstddef>
#include <string>

namespace QXBENCH {

// The workloads every codec benchmark runs, by file stem.
extern const char* const MAIN_WORKLOADS[];
extern const size_t MAIN_WORKLOAD_COUNT;

// The folder of the generated workloads: $QXOAPI_BENCH_DATA, else the
// build's own workloads folder.
std::string DataDir();
// The whole file; empty (and *pbFound false) when it is not there.
std::string LoadFile(const std::string& strPath, bool* pbFound = nullptr);

}  // namespace QXBENCH
