// Runs every fuzz target over its corpus (fuzz/corpus/<target>/): the seeds
// and every input a fuzzing run found worth keeping, findings included.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files.h"
#include "targets.h"

namespace QXHARDEN {
// GoogleTest finds this by argument-dependent lookup, so it must stay in Target's namespace.
// Messages then show the name instead of raw bytes.
void PrintTo(const Target& oTarget, std::ostream* pOs) { *pOs << oTarget.m_szName; }
}  // namespace QXHARDEN

namespace {

std::vector<std::filesystem::path> CorpusFiles(const char* szTarget) {
    return QXHARDEN::FilesIn(std::filesystem::path(QXFUZZ_CORPUS_DIR) / szTarget, false);
}

class FuzzReplay : public ::testing::TestWithParam<QXHARDEN::Target> {};

TEST_P(FuzzReplay, EveryCorpusInputKeepsTheRules) {
    std::vector<std::filesystem::path> vecFiles = CorpusFiles(GetParam().m_szName);
    // Without this, a missing or empty corpus would pass with nothing run.
    ASSERT_FALSE(vecFiles.empty()) << "no corpus for " << GetParam().m_szName;
    for (const std::filesystem::path& oPath : vecFiles) {
        SCOPED_TRACE(oPath.filename().string());
        std::string strInput = QXHARDEN::ReadFileBytes(oPath);
        // A target returns an empty string when its rules hold. EXPECT lets the remaining files
        // run after a failure, and the trace above names the file.
        EXPECT_EQ("", GetParam().m_pRun(reinterpret_cast<const uint8_t*>(strInput.data()), strInput.size()));
    }
}

// The target's name becomes part of the test's name, so names must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(QXHARDEN::QXFUZZ_TABLE),
                         [](const ::testing::TestParamInfo<QXHARDEN::Target>& o) { return std::string(o.param.m_szName); });

}  // namespace
