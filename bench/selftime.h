// A small timing harness of our own for the programs that cannot use Google
// Benchmark (the win32 build) or must not depend on anything (the limit
// built as a program of its own). Cases run in interleaved rounds; the
// median of each case goes out in Google Benchmark's JSON form, so that
// report.py reads it beside the other programs' output.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace QXBENCH {

typedef std::chrono::steady_clock Clock;

inline double SecondsSince(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

class SelfTimer {
public:
    // nTimes iterations of a case; answers the seconds of their timed part,
    // so that work made ready for them can stay outside the timer. Small
    // cases run in batches that take the clock twice, not twice per
    // iteration: reading it costs several times more under Wine than on
    // Linux, which would weigh on the win32 figures of the small workloads.
    typedef std::function<double(unsigned nTimes)> BatchFn;

    // nBytes: the size of the case's workload, for bytes per second.
    void Add(const std::string& strName, size_t nBytes, BatchFn fn);
    // Iterations timed whole.
    template <class F>
    void AddWhole(const std::string& strName, size_t nBytes, F fn) {
        Add(strName, nBytes, [fn](unsigned nTimes) {
            Clock::time_point t0 = Clock::now();
            for (unsigned k = 0; k < nTimes; ++k) fn();
            return SecondsSince(t0);
        });
    }

    // nRounds rounds, every case once per round in an order shuffled anew,
    // each for at least dMinTime seconds of timed work.
    void Run(unsigned nRounds, double dMinTime);
    // Leaves out the cases whose name does not hold strText.
    void Keep(const std::string& strText);
    // The medians as Google Benchmark's JSON; false when the file cannot be
    // written. Prints them as a table too.
    bool Report(const std::string& strPath) const;

private:
    struct Case {
        std::string m_strName;
        size_t m_nBytes;
        BatchFn m_fn;
        std::vector<double> m_vecSeconds;  // per iteration, one per round
        std::string m_strError;
    };
    static void RunOnce(Case& c, double dMinTime);
    std::vector<Case> m_vecCases;
};

// Settings of a self-timed program: --rounds N --min-time S --out FILE
// --prefix NAME --data DIR --filter TEXT (all optional; only the cases
// whose name holds TEXT run, so that a profiler sees one case alone).
struct SelfTimerArgs {
    unsigned m_nRounds = 5;
    double m_dMinTime = 0.5;
    std::string m_strOut = "selftime.json";
    std::string m_strPrefix;
    std::string m_strData;
    std::string m_strFilter;
    // false, with a message on stderr, on anything it does not know
    bool Parse(int argc, char** argv);
};

}  // namespace QXBENCH
