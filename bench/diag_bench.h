// The benchmarks that take the full read and write apart (diag_bench.cpp).
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <vector>

#include "bench_support.h"

namespace QXBENCH {

// One diagnostic benchmark on the text of a workload and its root members.
typedef std::function<void(benchmark::State&, const std::string&, const std::vector<RootMember>&)> DiagFn;

struct DiagHooks {
    // Registers fn as the benchmark NAME/WORKLOAD, run the way the main
    // benchmarks of the workload are.
    std::function<void(const std::string& strName, const std::string& strWorkload, DiagFn fn)> m_fnRegister;
};

void RegisterDiagnostics(const std::string& strWorkload, const DiagHooks& oHooks);

}  // namespace QXBENCH
