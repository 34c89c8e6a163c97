// Peak heap of a full read per input byte, beside RapidJSON's DOM and
// nlohmann::json on the same bytes.
//
// This program replaces malloc and its kin for the whole process (the
// library, the platform stand-ins and the C++ runtime all allocate through
// them) and counts the usable size of every block that is live, so that the
// peak is what the heap really held, allocator rounding included.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "qxoapi/contentstream/rapidjson.h"
#include <rapidjson/document.h>

#include <nlohmann/json.hpp>

#include "bench_support.h"
#include "qxoapi/qxoapi.h"
#include "run_benchmarks.h"

extern "C" {
// Forwards the C allocation entry points to glibc's __libc_ functions and keeps process-wide
// atomic totals of live bytes, their peak and the number of blocks. main registers a set of heap
// benchmarks for each workload it finds on disk. A benchmark loads its text first, starts a
// Measure, builds its tree, reads Held while the tree still stands and Peak and Blocks after it is
// gone, and hands the figures to Report. The totals belong to the process, so what other threads
// allocate during a Measure counts as well.
void* __libc_malloc(size_t);
void __libc_free(void*);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
}

namespace {

// Constant-initialised atomics, so they are ready for allocations made before the dynamic
// initialisers of the program run.
std::atomic<size_t> g_nLive{0};
std::atomic<size_t> g_nPeak{0};
std::atomic<size_t> g_nBlocks{0};  // allocations made, ever

// Counts a new block and lifts the peak if the live total passes it. A failed exchange reloads
// nPeak, so the loop also ends when another thread has stored a higher peak meanwhile. With 900
// bytes live, a peak of 1000 and a block of 136, the total becomes 1036 and so does the peak.
void Gained(void* p) {
    if (!p) return;
    // fetch_add returns the total before the addition, hence the size added once more.
    size_t nLive = g_nLive.fetch_add(malloc_usable_size(p), std::memory_order_relaxed) + malloc_usable_size(p);
    size_t nPeak = g_nPeak.load(std::memory_order_relaxed);
    while (nLive > nPeak && !g_nPeak.compare_exchange_weak(nPeak, nLive, std::memory_order_relaxed)) {
    }
    g_nBlocks.fetch_add(1, std::memory_order_relaxed);
}

// Must run while the block is still allocated, since malloc_usable_size reads the allocator's own
// record of it.
void Lost(void* p) {
    if (p) g_nLive.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
}

}  // namespace

extern "C" {

void* malloc(size_t n) {
    void* p = __libc_malloc(n);
    Gained(p);
    return p;
}
void free(void* p) {
    Lost(p);
    __libc_free(p);
}
void* calloc(size_t n, size_t m) {
    void* p = __libc_calloc(n, m);
    Gained(p);
    return p;
}
void* realloc(void* pOld, size_t n) {
    // Taken before the call, because realloc may free the old block.
    size_t nOld = pOld ? malloc_usable_size(pOld) : 0;
    void* p = __libc_realloc(pOld, n);
    // A failed realloc leaves the old block alive, so its size stays counted; with n == 0 glibc
    // frees the block and returns null, so it is taken off. Subtracting before Gained adds the new
    // size keeps a resize from lifting the peak by both: 1000 bytes grown to 1500 move the total
    // by 500.
    if (p || n == 0) g_nLive.fetch_sub(nOld, std::memory_order_relaxed);
    Gained(p);
    return p;
}
void* memalign(size_t nAlign, size_t n) {
    void* p = __libc_memalign(nAlign, n);
    Gained(p);
    return p;
}
void* aligned_alloc(size_t nAlign, size_t n) { return memalign(nAlign, n); }
int posix_memalign(void** pp, size_t nAlign, size_t n) {
    void* p = memalign(nAlign, n);
    // This function reports failure by its return value and leaves *pp as it was.
    if (!p) return ENOMEM;
    *pp = p;
    return 0;
}
void* valloc(size_t n) { return memalign(4096, n); }
// Rounds n up to whole pages of 4096: 1 gives 4096, 4096 stays, 4097 gives 8192.
void* pvalloc(size_t n) { return memalign(4096, (n + 4095) & ~size_t(4095)); }

}  // extern "C"

using namespace QXBENCH;

namespace {

// A window on the totals: figures are relative to the moment of construction, so the text and
// member list loaded earlier drop out. Construction also resets the shared peak to the current
// live total, so two Measures must not overlap.
struct Measure {
    size_t m_nBase;
    size_t m_nBlocks;
    Measure() : m_nBase(g_nLive.load()), m_nBlocks(g_nBlocks.load()) { g_nPeak.store(m_nBase); }
    size_t Peak() const { return g_nPeak.load() - m_nBase; }
    size_t Held() const { return g_nLive.load() - m_nBase; }
    size_t Blocks() const { return g_nBlocks.load() - m_nBlocks; }
};

// Scales the figures by text size so that workloads compare: 100 blocks for a text of 2048 bytes
// give 50 allocations per kB.
void Report(benchmark::State& state, const std::string& strText, size_t nPeak, size_t nHeld, size_t nBlocks) {
    double dBytes = static_cast<double>(strText.size());
    state.counters["doc_bytes"] = dBytes;
    state.counters["peak_per_byte"] = static_cast<double>(nPeak) / dBytes;
    state.counters["held_per_byte"] = static_cast<double>(nHeld) / dBytes;  // the tree, once built
    state.counters["allocs_per_kb"] = static_cast<double>(nBlocks) * 1024.0 / dBytes;
}

// Minor page faults of the calling thread so far.
long ThreadFaults() {
    rusage oUsage;
    getrusage(RUSAGE_THREAD, &oUsage);
    return oUsage.ru_minflt;
}

// The peak of the whole read (parse, every member read, release); held is
// what the reader keeps while its caller still holds it; faults, the pages
// the system had to map for it (none when the heap kept what earlier reads
// gave back).
void HeapRead(benchmark::State& state, const std::string& strName) {
    std::string strText = LoadFile(DataDir() + "/" + strName + ".json");
    std::vector<RootMember> vecMembers;
    try {
        vecMembers = CatalogueRoot(strText);
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    size_t nPeak = 0, nHeld = 0, nBlocks = 0;
    long nFaults = 0;
    for (auto _ : state) {
        try {
            Measure m;
            // Holds the starting count here and becomes the difference once the read is over.
            nFaults = ThreadFaults();
            {
                // The inner scope ends the life of the stream and the readers before Peak is read,
                // so the peak covers the release too.
                ScopeReadStream oStream(strText.data(), strText.size());
                QXSTD::CAutoPtr<QXOAPI::ContentStreamReader> pStreamReader;
                QXOAPI_CreateContentStreamReader(&oStream, &pStreamReader);
                QXSTD::CAutoPtr<QXOAPI::VarReader> pReader;
                QXOAPI_CreateVarReader(pStreamReader, &pReader);
                // Gives up this function's own pointer to the stream reader; from here on it works
                // through pReader alone.
                pStreamReader.Reset();
                size_t nFound = 0;
                benchmark::DoNotOptimize(ReadEveryMember(pReader, vecMembers, &nFound));
                if (nFound != vecMembers.size()) state.SkipWithError("full read lost members");
                // Read inside the scope, while pReader is still held.
                nHeld = m.Held();
            }
            nFaults = ThreadFaults() - nFaults;
            nPeak = m.Peak();
            nBlocks = m.Blocks();
        } catch (QXERR::Error* pError) {
            // The text is copied out before Release, after which the error may no longer exist.
            std::string str = Describe(pError);
            pError->Release();
            state.SkipWithError(str.c_str());
            return;
        }
    }
    Report(state, strText, nPeak, nHeld, nBlocks);
    state.counters["faults_per_mb"] = static_cast<double>(nFaults) * 1e6 / static_cast<double>(strText.size());
}

void HeapRapidJsonDom(benchmark::State& state, const std::string& strName) {
    std::string strText = LoadFile(DataDir() + "/" + strName + ".json");
    size_t nPeak = 0, nHeld = 0, nBlocks = 0;
    for (auto _ : state) {
        Measure m;
        {
            // Scoped like the read above, so that Held sees the whole DOM and Peak comes after its
            // destruction.
            rapidjson::Document oDoc;
            oDoc.Parse(strText.c_str());
            if (oDoc.HasParseError()) state.SkipWithError("parse failed");
            benchmark::DoNotOptimize(oDoc.MemberCount());
            nHeld = m.Held();
        }
        nPeak = m.Peak();
        nBlocks = m.Blocks();
    }
    Report(state, strText, nPeak, nHeld, nBlocks);
}

void HeapNlohmann(benchmark::State& state, const std::string& strName) {
    std::string strText = LoadFile(DataDir() + "/" + strName + ".json");
    size_t nPeak = 0, nHeld = 0, nBlocks = 0;
    for (auto _ : state) {
        Measure m;
        {
            nlohmann::json j = nlohmann::json::parse(strText);
            benchmark::DoNotOptimize(j.size());
            nHeld = m.Held();
        }
        nPeak = m.Peak();
        nBlocks = m.Blocks();
    }
    Report(state, strText, nPeak, nHeld, nBlocks);
}

}  // namespace

int main(int argc, char** argv) {
    QXOAPI_Initialize();
    const char* arrWorkloads[] = {"call", "answer_1mb", "answer_10mb", "twitter_typed", "citm_catalog_typed",
                                  "canada_typed"};
    for (const char* sz : arrWorkloads) {
        std::string strName = sz;
        bool bFound = false;
        // Only bFound matters here; each benchmark loads the text again when it runs.
        LoadFile(DataDir() + "/" + strName + ".json", &bFound);
        if (!bFound) {
            std::fprintf(stderr, "workload %s.json not found in %s\n", sz, DataDir().c_str());
            continue;
        }
        // strName is captured by value because the benchmark runs after this loop's string is
        // gone. One iteration suffices, as the counters describe a single pass.
        benchmark::RegisterBenchmark(("heap/qxoapi/" + strName).c_str(),
                                     [strName](benchmark::State& s) { HeapRead(s, strName); })
            ->Iterations(1);
        benchmark::RegisterBenchmark(("heap/rapidjson_dom/" + strName).c_str(),
                                     [strName](benchmark::State& s) { HeapRapidJsonDom(s, strName); })
            ->Iterations(1);
        benchmark::RegisterBenchmark(("heap/nlohmann/" + strName).c_str(),
                                     [strName](benchmark::State& s) { HeapNlohmann(s, strName); })
            ->Iterations(1);
    }
    return RunBenchmarksAndDeinitialize(argc, argv);
}
