/*
 * Times registered cases in shuffled rounds and reports the median of each as a table and as JSON.
 * Add collects the cases, Keep may thin them, Run appends one figure per case and round, and
 * Report reads those figures, so the calls belong in that order. An error text kept from a case
 * that threw skips it in later rounds and has Report mark it as failed.
 */
#include "selftime.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace QXBENCH {

namespace {

// A batch grows until it takes this long, so the clock's cost stays far
// below a part in a thousand.
const double kBatchSeconds = 1e-3;

}  // namespace

void SelfTimer::Add(const std::string& strName, size_t nBytes, BatchFn fn) {
    m_vecCases.push_back(Case{strName, nBytes, std::move(fn), {}, {}});
}

void SelfTimer::RunOnce(Case& c, double dMinTime) {
    if (!c.m_strError.empty()) return;
    // A wall-clock bound as well, for cases whose untimed part is long.
    Clock::time_point tStart = Clock::now();
    double dTimed = 0;
    double dIterations = 0;
    unsigned nBatch = 1;
    try {
        // The first batch runs whatever dMinTime is, so the division below never meets zero
        // iterations. With 0.5 s the loop ends after the batch that reaches 0.5 s timed or 2 s by
        // the wall clock.
        do {
            const double d = c.m_fn(nBatch);
            dTimed += d;
            dIterations += nBatch;
            // At 0.1 ms per iteration the batches go 1, 2, 4, 8, 16 and stay at 16, which takes
            // 1.6 ms.
            if (d < kBatchSeconds && nBatch < (1u << 20)) nBatch *= 2;
        } while (dTimed < dMinTime && SecondsSince(tStart) < 4 * dMinTime);
    } catch (const std::exception& e) {
        c.m_strError = e.what();
        return;
    } catch (...) {
        c.m_strError = "failed";
        return;
    }
    c.m_vecSeconds.push_back(dTimed / dIterations);
}

void SelfTimer::Keep(const std::string& strText) {
    // An empty text is found in every name and so keeps every case.
    m_vecCases.erase(
        std::remove_if(m_vecCases.begin(), m_vecCases.end(),
                       [&strText](const Case& c) { return c.m_strName.find(strText) == std::string::npos; }),
        m_vecCases.end());
}

void SelfTimer::Run(unsigned nRounds, double dMinTime) {
    // Only pointers are shuffled, so Report still lists the cases in the order of Add. They point
    // into m_vecCases, which must not grow or shrink during a run.
    std::vector<Case*> vecOrder;
    for (Case& c : m_vecCases) vecOrder.push_back(&c);
    std::mt19937 oRandom(12345);
    for (unsigned k = 0; k < nRounds; ++k) {
        std::shuffle(vecOrder.begin(), vecOrder.end(), oRandom);
        for (Case* p : vecOrder) RunOnce(*p, dMinTime);
    }
}

namespace {

// Sorts its own copy. Needs at least one value, since n / 2 - 1 would wrap at zero; {4, 1, 3, 2}
// gives 2.5.
double Median(std::vector<double> vec) {
    std::sort(vec.begin(), vec.end());
    size_t n = vec.size();
    return n % 2 ? vec[n / 2] : (vec[n / 2 - 1] + vec[n / 2]) / 2;
}

}  // namespace

bool SelfTimer::Report(const std::string& strPath) const {
    std::FILE* f = std::fopen(strPath.c_str(), "w");
    if (!f) {
        std::fprintf(stderr, "cannot write %s\n", strPath.c_str());
        return false;
    }
    std::fprintf(f, "{\"context\": {}, \"benchmarks\": [\n");
    const char* szSep = "";
    for (const Case& c : m_vecCases) {
        // A case that never ran has no figures and lands here too, with a blank message. The
        // caught message goes to the table only.
        if (!c.m_strError.empty() || c.m_vecSeconds.empty()) {
            std::printf("%-44s error: %s\n", c.m_strName.c_str(), c.m_strError.c_str());
            std::fprintf(f, "%s{\"name\": \"%s\", \"run_type\": \"iteration\", \"error_occurred\": true, "
                         "\"error_message\": \"failed\"}",
                         szSep, c.m_strName.c_str());
        } else {
            double dSeconds = Median(c.m_vecSeconds);
            double dBps = static_cast<double>(c.m_nBytes) / dSeconds;
            // 1,000,000 bytes at a median of 0.002 s print as 2000.0 us and 500.0 MB/s.
            std::printf("%-44s %12.1f us %10.1f MB/s\n", c.m_strName.c_str(), dSeconds * 1e6, dBps / 1e6);
            std::fprintf(f, "%s{\"name\": \"%s\", \"run_type\": \"iteration\", \"real_time\": %.6f, "
                         "\"cpu_time\": %.6f, \"time_unit\": \"ns\", \"bytes_per_second\": %.3f, "
                         "\"rounds\": %u}",
                         szSep, c.m_strName.c_str(), dSeconds * 1e9, dSeconds * 1e9, dBps,
                         static_cast<unsigned>(c.m_vecSeconds.size()));
        }
        szSep = ",\n";
    }
    std::fprintf(f, "\n]}\n");
    // Closing writes out what is still buffered, so a failure there also answers false.
    return std::fclose(f) == 0;
}

bool SelfTimerArgs::Parse(int argc, char** argv) {
    // Every option takes a value: they come in pairs.
    for (int k = 1; k < argc; k += 2) {
        const char* szValue = k + 1 < argc ? argv[k + 1] : nullptr;
        if (!szValue) {
            std::fprintf(stderr, "%s: value missing\n", argv[k]);
            return false;
        }
        if (std::strcmp(argv[k], "--rounds") == 0) {
            m_nRounds = static_cast<unsigned>(std::strtoul(szValue, nullptr, 10));
        } else if (std::strcmp(argv[k], "--min-time") == 0) {
            m_dMinTime = std::strtod(szValue, nullptr);
        } else if (std::strcmp(argv[k], "--out") == 0) {
            m_strOut = szValue;
        } else if (std::strcmp(argv[k], "--prefix") == 0) {
            m_strPrefix = szValue;
        } else if (std::strcmp(argv[k], "--data") == 0) {
            m_strData = szValue;
        } else if (std::strcmp(argv[k], "--filter") == 0) {
            m_strFilter = szValue;
        } else {
            std::fprintf(
                stderr,
                "unknown option %s (--rounds N --min-time S --out FILE --prefix NAME --data DIR --filter TEXT)\n",
                argv[k]);
            return false;
        }
    }
    // Text without digits converts to 0 as well, so "--rounds x" runs one round.
    if (m_nRounds == 0) m_nRounds = 1;
    return true;
}

}  // namespace QXBENCH
