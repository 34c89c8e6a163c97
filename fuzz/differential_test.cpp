// The reader's fast and plain paths held to the same values, errors and
// positions (the differential target) over every corpus file of every
// target, every file of the JSON conformance suite, as it is and as a
// member's value, and a generated set: documents the writer makes from random
// trees, each also cut short and with single bytes changed, since the fast
// paths match exactly the writer's form and its near misses.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files.h"
#include "support.h"
#include "support/values.h"
#include "targets.h"

namespace {

using QXSTD::CAutoPtr;
using test_support::Make;

std::string Differential(const std::string& strInput) {
    return QXHARDEN::FuzzDifferential(reinterpret_cast<const uint8_t*>(strInput.data()), strInput.size());
}

// A fixed sequence, the same on every target.
class Random {
public:
    uint32_t Next() {
        m_n = m_n * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(m_n >> 33);
    }
    uint32_t Below(uint32_t n) { return Next() % n; }

private:
    uint64_t m_n = 17;
};

const wchar_t* const NAMES[] = {L"a", L"type", L"value", L"\u00e9t\u00e9", L"", L"long name with \"quotes\"", L"b"};
const wchar_t* const TEXTS[] = {L"", L"x", L"2024-03-05T07:08:09Z", L"line\nbreak\t\"q\" \\ /\b\f\r\x01\x1f",
                                L"\u00e9\U0001F600", L"long", L"params",
                                L"0123456789012345678901234567890123456789012345678901234567890"};
const double REALS[] = {0.5, -0.0, 1e-300, 1.7976931348623157e308, 4.9406564584124654e-324, 123456.789, -2.5e22};
// Each kind of number the reader tells apart, and their edges.
const QXSTD::int64 INTEGERS[] = {0, -1, 1, 2147483647LL, 2147483648LL, -2147483648LL, -2147483649LL, 4294967295LL,
                                 4294967296LL, INT64_MAX, INT64_MIN, 9007199254740993LL};

// One of the edges, or any 64 bits.
QXSTD::int64 RandomInteger(Random& r) {
    if (r.Below(2) == 0) return INTEGERS[r.Below(12)];
    return static_cast<QXSTD::int64>(uint64_t(r.Next()) << 32 | r.Next());
}

CAutoPtr<QXPAR::Value> RandomValue(Random& r, unsigned nDepth);

CAutoPtr<QXPAR::Params> RandomParams(Random& r, unsigned nDepth) {
    CAutoPtr<QXPAR::Params> p = test_support::MakeParams();
    for (uint32_t n = r.Below(5); n > 0; --n) {
        CAutoPtr<QXPAR::Value> pMember = RandomValue(r, nDepth + 1);
        if (pMember) p->AddValue(NAMES[r.Below(7)], pMember);
    }
    return p;
}

CAutoPtr<QXPAR::Value> RandomValue(Random& r, unsigned nDepth) {
    const uint32_t nKind = r.Below(nDepth > 3 ? 9 : 12);
    switch (nKind) {
        case 0: return Make<QXPAR::StringValue>(TEXTS[r.Below(8)]).get();
        case 1: return Make<QXPAR::BoolValue>(r.Below(2) == 1).get();
        case 2: return Make<QXPAR::IntValue>(static_cast<int32_t>(RandomInteger(r))).get();
        case 3: return Make<QXPAR::LongValue>(RandomInteger(r)).get();
        case 4: return Make<QXPAR::DateTimeValue>(RandomInteger(r) & 0x7FFFFFFF).get();
        case 5: return Make<QXPAR::DateValue>("2024-03-05").get();
        case 6: return Make<QXPAR::FloatValue>(static_cast<float>(REALS[r.Below(7)])).get();
        case 7: return Make<QXPAR::DoubleValue>(REALS[r.Below(7)] * (1 + r.Below(9))).get();
        case 8: return test_support::MakeBinary(std::string(r.Below(7), static_cast<char>(r.Next()))).get();
        case 9: return test_support::Wrap(r.Below(6) == 0 ? nullptr : RandomParams(r, nDepth).get()).get();
        default: {
            std::vector<CAutoPtr<QXPAR::Value>> vecHeld;
            std::vector<QXPAR::Value*> vecElements;
            for (uint32_t n = r.Below(4); n > 0; --n) {
                vecHeld.push_back(r.Below(5) == 0 ? nullptr : RandomValue(r, nDepth + 1));
                vecElements.push_back(vecHeld.back());
            }
            return test_support::MakeArray(vecElements).get();
        }
    }
}

// A document of a few root members, or empty when the writer refuses one.
std::string RandomDocument(Random& r) {
    CAutoPtr<QXHARDEN::StringWriteStream> pOut;
    pOut.Attach(new QXHARDEN::StringWriteStream());
    CAutoPtr<QXOAPI::ContentStreamWriter> pContent;
    QXOAPI_CreateContentStreamWriter(pOut, &pContent);
    CAutoPtr<QXOAPI::VarWriter> w;
    QXOAPI_CreateVarWriter(pContent, &w);
    QXHARDEN::Caught o = QXHARDEN::Catch([&] {
        for (uint32_t n = 1 + r.Below(4); n > 0; --n) {
            const wchar_t* szName = NAMES[r.Below(7)];
            if (r.Below(2) == 0)
                w->WriteParams(szName, RandomParams(r, 1));
            else
                w->WriteValue(szName, RandomValue(r, 1));
        }
        w->Finish();
    });
    return o.m_bRaised ? std::string() : pOut->m_strText;
}

}  // namespace

TEST(ReaderPaths, AgreeOnEveryCorpusFile) {
    const std::vector<std::filesystem::path> vecFiles = QXHARDEN::FilesIn(QXFUZZ_CORPUS_DIR, true);
    ASSERT_GT(vecFiles.size(), 40u);
    for (const std::filesystem::path& oPath : vecFiles) {
        SCOPED_TRACE(oPath.string());
        EXPECT_EQ("", Differential(QXHARDEN::ReadFileBytes(oPath)));
    }
}

TEST(ReaderPaths, AgreeOnEveryConformanceFileAsItIsAndAsAMember) {
    const std::vector<std::filesystem::path> vecFiles = QXHARDEN::FilesIn(QXFUZZ_CONFORMANCE_DIR, true);
    ASSERT_GT(vecFiles.size(), 300u);
    for (const std::filesystem::path& oPath : vecFiles) {
        SCOPED_TRACE(oPath.filename().string());
        const std::string strText = QXHARDEN::ReadFileBytes(oPath);
        EXPECT_EQ("", Differential(strText));
        EXPECT_EQ("", Differential("{\"v\":" + strText + "}"));
    }
}

TEST(ReaderPaths, AgreeOnWrittenDocumentsAndTheirNearMisses) {
    static const char NEAR_MISSES[] = " \"{}[],:0\\e.-xZ\x01";
    Random r;
    size_t nDocuments = 0;
    for (int i = 0; i < 300; ++i) {
        const std::string strText = RandomDocument(r);
        if (strText.empty()) continue;
        ++nDocuments;
        SCOPED_TRACE(strText);
        ASSERT_EQ("", Differential(strText));
        for (int k = 0; k < 6; ++k) {
            const size_t nAt = r.Below(static_cast<uint32_t>(strText.size()));
            std::string strChanged = strText;
            strChanged[nAt] = NEAR_MISSES[r.Below(sizeof NEAR_MISSES - 1)];
            SCOPED_TRACE(strChanged);
            ASSERT_EQ("", Differential(strText.substr(0, nAt)));
            ASSERT_EQ("", Differential(strChanged));
        }
    }
    // The writer refuses only the few trees that hold a typed lookalike.
    EXPECT_GT(nDocuments, 200u);
}
