// The text conversions of the read on their own, over the texts of each
// workload as the reader meets them, so that a change to one of them shows
// apart from the rest of the read:
//
//   text/scan      checking each text as UTF-8 and counting its wide units
//                  (texts kept as UTF-8)
//   text/widen     decoding each text to wide text (names, root texts)
//   text/base64    decoding each binary value's base64 text
//
// MB/s are over the bytes of the texts concerned, not of the document.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "qxoapi/contentstream/rapidjson.h"
#include <rapidjson/reader.h>

#include "qxoapi/qxoapi.h"
#include "qxstd/conv.h"
#include "run_benchmarks.h"
#include "std/conv/qxconv_uf8.h"
#include "utf8scan.h"
#include "workloads.h"

namespace {

// Every name and text of a document, and the texts of its binary values.
struct Texts : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Texts> {
    std::vector<std::string> m_vecTexts;
    std::vector<std::string> m_vecBase64;
    bool m_bBinaryNext = false;  // the text follows "type": "binary", "value"
    bool m_bTypeBinary = false;

    bool String(const char* p, rapidjson::SizeType n, bool) {
        m_vecTexts.emplace_back(p, n);
        if (m_bBinaryNext) m_vecBase64.emplace_back(p, n);
        m_bTypeBinary = m_vecTexts.size() >= 2 && m_vecTexts[m_vecTexts.size() - 2] == "type" &&
                        m_vecTexts.back() == "binary";
        m_bBinaryNext = false;
        return true;
    }
    bool Key(const char* p, rapidjson::SizeType n, bool) {
        m_vecTexts.emplace_back(p, n);
        m_bBinaryNext = m_bTypeBinary && m_vecTexts.back() == "value";
        return true;
    }
    bool Default() {
        m_bBinaryNext = false;
        return true;
    }
};

size_t TotalBytes(const std::vector<std::string>& vec) {
    size_t n = 0;
    for (const std::string& str : vec) n += str.size();
    return n;
}

void Report(benchmark::State& state, const std::vector<std::string>& vec) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * TotalBytes(vec)));
}

void Scan(benchmark::State& state, const std::vector<std::string>& vecTexts) {
    for (auto _ : state) {
        size_t nSum = 0;
        for (const std::string& str : vecTexts) {
            size_t nBytes = 0, nUnits = 0;
            if (QXSTDIMPL::ScanUtf8(str.data(), str.size(), &nBytes, &nUnits)) nSum += nUnits;
        }
        benchmark::DoNotOptimize(nSum);
    }
    Report(state, vecTexts);
}

void Widen(benchmark::State& state, const std::vector<std::string>& vecTexts) {
    size_t nLongest = 0;
    for (const std::string& str : vecTexts) nLongest = str.size() > nLongest ? str.size() : nLongest;
    std::vector<wchar_t> vecOut(nLongest + 1);
    for (auto _ : state) {
        size_t nUnits = 0;
        for (const std::string& str : vecTexts) QXOAPI::detail::WidenUtf8(vecOut.data(), str.data(), str.size(), nUnits);
        benchmark::DoNotOptimize(nUnits);
        benchmark::DoNotOptimize(vecOut.data());
    }
    Report(state, vecTexts);
}

void Base64(benchmark::State& state, const std::vector<std::string>& vecTexts) {
    std::vector<uint8_t> vecBytes;
    for (auto _ : state) {
        for (const std::string& str : vecTexts) {
            QXSTDCONV::base64_decode(str.c_str(), vecBytes);
            benchmark::DoNotOptimize(vecBytes.data());
        }
    }
    Report(state, vecTexts);
}

}  // namespace

int main(int argc, char** argv) {
    QXOAPI_Initialize();
    std::vector<Texts> vecAll(QXBENCH::MAIN_WORKLOAD_COUNT);
    for (size_t i = 0; i < QXBENCH::MAIN_WORKLOAD_COUNT; ++i) {
        const std::string strName = QXBENCH::MAIN_WORKLOADS[i];
        bool bFound = false;
        const std::string strJson = QXBENCH::LoadFile(QXBENCH::DataDir() + "/" + strName + ".json", &bFound);
        if (!bFound) {
            std::fprintf(stderr, "workload %s.json not found in %s\n", strName.c_str(), QXBENCH::DataDir().c_str());
            continue;
        }
        Texts& o = vecAll[i];
        rapidjson::Reader oReader;
        rapidjson::StringStream oStream(strJson.c_str());
        oReader.Parse(oStream, o);
        benchmark::RegisterBenchmark(("text/scan/" + strName).c_str(),
                                     [&o](benchmark::State& s) { Scan(s, o.m_vecTexts); });
        benchmark::RegisterBenchmark(("text/widen/" + strName).c_str(),
                                     [&o](benchmark::State& s) { Widen(s, o.m_vecTexts); });
        if (!o.m_vecBase64.empty())
            benchmark::RegisterBenchmark(("text/base64/" + strName).c_str(),
                                         [&o](benchmark::State& s) { Base64(s, o.m_vecBase64); });
    }
    return QXBENCH::RunBenchmarksAndDeinitialize(argc, argv);
}
