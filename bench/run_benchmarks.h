// The end of the main of a Google Benchmark program here: the registered
// benchmarks run as the command line asks, then the library is closed.
#pragma once

#include <benchmark/benchmark.h>

#include "qxoapi/qxoapi.h"

namespace QXBENCH {

inline int RunBenchmarksAndDeinitialize(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    QXOAPI_Deinitialize();
    return 0;
}

}  // namespace QXBENCH
