// Reading and writing the typed format beside RapidJSON and nlohmann::json,
// all on the same bytes in one run, and the cost of the full read and write
// as the document grows.
//
// Every benchmark reports bytes_per_second over the size of its workload
// file, so that the ratio of two figures on one workload is the inverse ratio
// of their times, whatever text each side produces.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qxoapi/contentstream/rapidjson.h"
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <nlohmann/json.hpp>

#include "bench_support.h"
#include "diag_bench.h"
#include "limit.h"
#ifdef QXBENCH_HAVE_SIMDJSON
#include "peer_simdjson.h"
#endif
#include "qxoapi/qxoapi.h"
#include "run_benchmarks.h"
#include "wrapper_parse.h"

using namespace QXBENCH;

namespace {

struct Workload {
    std::string m_strName;
    std::string m_strText;
    std::vector<RootMember> m_vecMembers;
    // Built on first use by the benchmarks that need them.
    std::unique_ptr<rapidjson::Document> m_pDom;
    std::unique_ptr<nlohmann::json> m_pJson;
    std::unique_ptr<ValueDocument> m_pValues;
#ifdef QXBENCH_HAVE_SIMDJSON
    std::unique_ptr<SimdjsonPeer> m_pSimdjson;
#endif
    std::string m_strCheckFailure;  // why the codec cannot run on it; empty when it can
    bool m_bChecked = false;
};

// The workloads of the run by file stem; the big ones of the size series are
// loaded per benchmark and dropped after it, so that they are never all
// held at once.
std::map<std::string, std::shared_ptr<Workload>> g_mapCache;

std::shared_ptr<Workload> Load(const std::string& strName) {
    auto it = g_mapCache.find(strName);
    if (it != g_mapCache.end()) return it->second;
    auto p = std::make_shared<Workload>();
    p->m_strName = strName;
    p->m_strText = LoadFile(DataDir() + "/" + strName + ".json");
    p->m_vecMembers = CatalogueRoot(p->m_strText);
    g_mapCache[strName] = p;
    return p;
}

void Drop(const std::string& strName) { g_mapCache.erase(strName); }

// The typed codec must find every member, and what it writes must be the
// document it read; a benchmark of a codec that does neither measures
// nothing.
bool CheckCodec(Workload& w, benchmark::State& state) {
    if (!w.m_bChecked) {
        w.m_bChecked = true;
        try {
            size_t nFound = 0;
            FullRead(w.m_strText, w.m_vecMembers, &nFound);
            if (nFound != w.m_vecMembers.size()) {
                w.m_strCheckFailure = "full read found " + std::to_string(nFound) + " of " +
                                      std::to_string(w.m_vecMembers.size()) + " members";
            } else {
                ValueDocument oDoc(w.m_strText, w.m_vecMembers);
                std::string strOut, strWhy;
                FullWrite(oDoc, strOut);
                if (!SameDocument(w.m_strText, strOut, &strWhy))
                    w.m_strCheckFailure = "written text is not the document read: " + strWhy;
            }
        } catch (QXERR::Error* pError) {
            w.m_strCheckFailure = Describe(pError);
            pError->Release();
        } catch (const std::exception& e) {
            w.m_strCheckFailure = e.what();
        }
    }
    if (!w.m_strCheckFailure.empty()) {
        state.SkipWithError(w.m_strCheckFailure.c_str());
        return false;
    }
    return true;
}

// Runs the benchmark's loop; an error the library raises skips the
// benchmark with its text (false).
template <class F>
bool RunLoop(benchmark::State& state, F&& fnLoop) {
    try {
        fnLoop();
        return true;
    } catch (QXERR::Error* pError) {
        std::string str = Describe(pError);
        pError->Release();
        state.SkipWithError(str.c_str());
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
    return false;
}

// Bytes per second of the document, and its size.
void CountDocument(benchmark::State& state, const std::string& strText) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(strText.size()));
    state.counters["doc_bytes"] = static_cast<double>(strText.size());
}

template <class F>
void Timed(benchmark::State& state, const Workload& w, F&& fnOnce) {
    if (RunLoop(state, [&] {
            for (auto _ : state) fnOnce();
        }))
        CountDocument(state, w.m_strText);
}

// --- reading ---------------------------------------------------------------

void ReadQxoapi(benchmark::State& state, Workload& w) {
    if (!CheckCodec(w, state)) return;
    Timed(state, w, [&] { benchmark::DoNotOptimize(FullRead(w.m_strText, w.m_vecMembers)); });
}

void ParseWrapper(benchmark::State& state, Workload& w) {
    Timed(state, w, [&] {
        if (!ParseThroughWrapper(w.m_strText.data(), w.m_strText.size())) state.SkipWithError("parse failed");
    });
}

void BenchLimit(benchmark::State& state, Workload& w) {
    Timed(state, w, [&] {
        if (!ParseLimit(w.m_strText.c_str())) state.SkipWithError("parse failed");
    });
}

void ParseRapidJsonDom(benchmark::State& state, Workload& w) {
    Timed(state, w, [&] {
        rapidjson::Document oDoc;
        oDoc.Parse(w.m_strText.c_str());
        benchmark::DoNotOptimize(oDoc.MemberCount());
        if (oDoc.HasParseError()) state.SkipWithError("parse failed");
    });
}

#ifdef QXBENCH_HAVE_SIMDJSON
void ParseSimdjson(benchmark::State& state, Workload& w) {
    if (!w.m_pSimdjson) w.m_pSimdjson.reset(new SimdjsonPeer(w.m_strText));
    Timed(state, w, [&] {
        if (!w.m_pSimdjson->Parse()) state.SkipWithError("parse failed");
    });
}
#endif

void ParseNlohmann(benchmark::State& state, Workload& w) {
    Timed(state, w, [&] {
        nlohmann::json j = nlohmann::json::parse(w.m_strText);
        benchmark::DoNotOptimize(j.size());
    });
}

// --- writing ---------------------------------------------------------------

// A tree written once, as a server writes what it has just built: each
// iteration builds a fresh tree outside the timer. (A tree written again
// keeps what its first write left in it, which flatters the write.)
void WriteQxoapi(benchmark::State& state, Workload& w) {
    if (!CheckCodec(w, state)) return;
    std::string strOut;
    const bool bRan = RunLoop(state, [&] {
        for (auto _ : state) {
            std::unique_ptr<ValueDocument> pDoc(new ValueDocument(w.m_strText, w.m_vecMembers));
            auto t0 = std::chrono::steady_clock::now();
            FullWrite(*pDoc, strOut);
            benchmark::DoNotOptimize(strOut.data());
            state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        }
    });
    if (!bRan) return;
    CountDocument(state, w.m_strText);
    state.counters["out_bytes"] = static_cast<double>(strOut.size());
}

// One tree written again and again.
void RewriteQxoapi(benchmark::State& state, Workload& w) {
    if (!CheckCodec(w, state)) return;
    if (!w.m_pValues) w.m_pValues.reset(new ValueDocument(w.m_strText, w.m_vecMembers));
    std::string strOut;
    FullWrite(*w.m_pValues, strOut);  // the buffer's capacity, as a server keeps its buffers
    Timed(state, w, [&] {
        FullWrite(*w.m_pValues, strOut);
        benchmark::DoNotOptimize(strOut.data());
    });
    state.counters["out_bytes"] = static_cast<double>(strOut.size());
}

void WriteRapidJson(benchmark::State& state, Workload& w) {
    if (!w.m_pDom) {
        w.m_pDom.reset(new rapidjson::Document);
        w.m_pDom->Parse(w.m_strText.c_str());
    }
    rapidjson::StringBuffer oBuffer;
    Timed(state, w, [&] {
        oBuffer.Clear();
        rapidjson::Writer<rapidjson::StringBuffer> oWriter(oBuffer);
        w.m_pDom->Accept(oWriter);
        benchmark::DoNotOptimize(oBuffer.GetString());
    });
    state.counters["out_bytes"] = static_cast<double>(oBuffer.GetSize());
}

void WriteNlohmann(benchmark::State& state, Workload& w) {
    if (!w.m_pJson) w.m_pJson.reset(new nlohmann::json(nlohmann::json::parse(w.m_strText)));
    size_t nOut = 0;
    Timed(state, w, [&] {
        std::string str = w.m_pJson->dump();
        nOut = str.size();
        benchmark::DoNotOptimize(str.data());
    });
    state.counters["out_bytes"] = static_cast<double>(nOut);
}

typedef void (*BenchFn)(benchmark::State&, Workload&);

void Register(const std::string& strBench, const std::string& strWorkload, BenchFn fn, bool bKeep) {
    // The fresh-tree write times only its write.
    bool bManual = fn == WriteQxoapi;
    benchmark::internal::Benchmark* pBench =
    benchmark::RegisterBenchmark(
        (strBench + "/" + strWorkload).c_str(),
        [strWorkload, fn, bKeep](benchmark::State& state) {
            std::shared_ptr<Workload> p;
            try {
                p = Load(strWorkload);
            } catch (const std::exception& e) {
                state.SkipWithError(e.what());
                return;
            }
            fn(state, *p);
            if (!bKeep) Drop(strWorkload);
        });
    if (bManual)
        pBench->UseManualTime();
    else
        pBench->UseRealTime();
}

void RegisterDiag(const std::string& strBench, const std::string& strWorkload, DiagFn fn) {
    benchmark::RegisterBenchmark(
        (strBench + "/" + strWorkload).c_str(),
        [strWorkload, fn](benchmark::State& state) {
            std::shared_ptr<Workload> p;
            if (RunLoop(state, [&] {
                    p = Load(strWorkload);
                    fn(state, p->m_strText, p->m_vecMembers);
                }))
                CountDocument(state, p->m_strText);
        })
        ->UseRealTime();
}

bool Exists(const std::string& strName) {
    std::FILE* f = std::fopen((DataDir() + "/" + strName + ".json").c_str(), "rb");
    if (f) std::fclose(f);
    return f != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    QXOAPI_Initialize();
    const std::vector<const char*> arrMain(MAIN_WORKLOADS, MAIN_WORKLOADS + MAIN_WORKLOAD_COUNT);
    const struct {
        const char* m_szName;
        BenchFn m_fn;
    } arrSuite[] = {
        {"read/qxoapi", ReadQxoapi},          {"parse/wrapper", ParseWrapper},
        {"parse/rapidjson_sax", BenchLimit},  {"parse/rapidjson_dom", ParseRapidJsonDom},
#ifdef QXBENCH_HAVE_SIMDJSON
        {"parse/simdjson", ParseSimdjson},
#endif
        {"parse/nlohmann", ParseNlohmann},    {"write/qxoapi", WriteQxoapi},
        {"write/qxoapi_rewrite", RewriteQxoapi}, {"write/rapidjson", WriteRapidJson},
        {"write/nlohmann", WriteNlohmann},
    };
    int nMissing = 0;
    for (const char* szWorkload : arrMain) {
        if (!Exists(szWorkload)) {
            std::fprintf(stderr, "workload %s.json not found in %s\n", szWorkload, DataDir().c_str());
            ++nMissing;
            continue;
        }
        for (const auto& b : arrSuite) Register(b.m_szName, szWorkload, b.m_fn, true);
    }
    // The same workloads taken apart layer by layer.
    DiagHooks oHooks;
    oHooks.m_fnRegister = RegisterDiag;
    for (const char* szWorkload : arrMain)
        if (Exists(szWorkload)) RegisterDiagnostics(szWorkload, oHooks);
    // What a document costs before its first byte: the reader or writer
    // chain made, an empty root object read or written, all released.
    benchmark::RegisterBenchmark("diag/fixed/read_empty", [](benchmark::State& state) {
        static const std::string strEmpty = "{}";
        std::vector<RootMember> vecNone;
        for (auto _ : state) benchmark::DoNotOptimize(FullRead(strEmpty, vecNone));
    })->UseRealTime();
    benchmark::RegisterBenchmark("diag/fixed/write_empty", [](benchmark::State& state) {
        std::vector<RootMember> vecNone;
        ValueDocument oEmpty("{}", vecNone);
        std::string strOut;
        for (auto _ : state) {
            FullWrite(oEmpty, strOut);
            benchmark::DoNotOptimize(strOut.data());
        }
        if (strOut != "{}") state.SkipWithError("an empty document is not {}");
    })->UseRealTime();
    // Cost against size: the full read and write beside the parser's limit.
    const char* arrSizes[] = {"size_1k", "size_64k", "size_1m", "size_16m", "size_64m"};
    for (const char* szWorkload : arrSizes) {
        if (!Exists(szWorkload)) {
            std::fprintf(stderr, "workload %s.json not found in %s\n", szWorkload, DataDir().c_str());
            ++nMissing;
            continue;
        }
        bool bKeep = std::string(szWorkload) != "size_16m" && std::string(szWorkload) != "size_64m";
        Register("size/read", szWorkload, ReadQxoapi, bKeep);
        Register("size/write", szWorkload, WriteQxoapi, bKeep);
        Register("size/limit", szWorkload, BenchLimit, bKeep);
    }
    if (nMissing) std::fprintf(stderr, "generate them with bench/gen_workloads.py (scripts/bench.sh does)\n");

    return RunBenchmarksAndDeinitialize(argc, argv);
}
