// Value creation failing at every step of a read: the parse (containers,
// values, typed conversions) and the read operations that make values and
// memory chunks. The stand-in's failure ("QXSTD" 1183) must come out as it
// is, everything made before it must be released, and once the creation that
// failed lies beyond the read, the read gives what a clean one gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qxstd/testing.h"
#include "support.h"

namespace {

using QXHARDEN::Catch;
using QXHARDEN::Caught;

const std::string DOCUMENT =
    "{\"s\":\"text\",\"i\":7,\"t\":\"2024-03-05T07:08:09Z\",\"b\":\"AAEC\",\"d\":0.5,"
    "\"p\":{\"id\":{\"type\":\"long\",\"value\":5},\"t\":{\"type\":\"datetime\",\"value\":\"2024-03-05T07:08:09Z\"},"
    "\"r\":{\"type\":\"binary\",\"value\":\"AAEC\"},\"f\":{\"type\":\"float\",\"value\":0.5},\"day\":{\"type\":\"date\","
    "\"value\":\"2024-03-05\"},\"q\":{\"type\":\"params\",\"value\":{\"a\":[1,null,\"z\",[true]]}},\"e\":{\"type\":\"params\"}},"
    "\"a\":[1.5,5000000000,{\"type\":\"double\",\"value\":2.5}]}";

// Runs every read that makes something; answers what each read gave or
// raised, one line each.
std::vector<std::string> ReadEverything() {
    std::vector<std::string> vec;
    QXSTD::CAutoPtr<QXHARDEN::MemoryReadStream> pStream = QXHARDEN::MakeReadStream(DOCUMENT);
    QXSTD::CAutoPtr<QXOAPI::ContentStreamReader> pContent;
    QXOAPI_CreateContentStreamReader(pStream, &pContent);
    QXSTD::CAutoPtr<QXOAPI::VarReader> r;
    QXOAPI_CreateVarReader(pContent, &r);
    auto Note = [&](const char* szOp, const Caught& o, const std::string& strValue) {
        vec.push_back(std::string(szOp) + ": " + (o.m_bRaised ? o.Text() : strValue));
    };
    {
        QXSTD::CAutoPtr<QXPAR::Params> p;
        Caught o = Catch([&] { r->ReadParams(L"p", &p); });
        Note("ReadParams", o, QXHARDEN::Describe(p.get()));
    }
    {
        QXSTD::CAutoPtr<QXPAR::ArrayValue> p;
        Caught o = Catch([&] { r->ReadArray(L"a", &p); });
        Note("ReadArray", o, QXHARDEN::Describe(p));
    }
    {
        QXSTD::CAutoPtr<QXPAR::StringValue> p;
        Caught o = Catch([&] { r->ReadStringValue(L"s", &p); });
        Note("ReadStringValue", o, QXHARDEN::Describe(p));
    }
    {
        QXSTD::CAutoPtr<QXPAR::IntValue> p;
        Caught o = Catch([&] { r->ReadIntValue(L"i", &p); });
        Note("ReadIntValue", o, QXHARDEN::Describe(p));
    }
    {
        QXSTD::CAutoPtr<QXPAR::DateTimeValue> p;
        Caught o = Catch([&] { r->ReadDateTimeValue(L"t", &p); });
        Note("ReadDateTimeValue", o, QXHARDEN::Describe(p));
    }
    {
        QXSTD::CAutoPtr<QXPAR::DoubleValue> p;
        Caught o = Catch([&] { r->ReadDoubleValue(L"d", &p); });
        Note("ReadDoubleValue", o, QXHARDEN::Describe(p));
    }
    {
        QXSTD::CAutoPtr<QXSTD::MemoryChunk> p;
        Caught o = Catch([&] { r->ReadMemoryChunk(L"b", &p); });
        Note("ReadMemoryChunk", o, p ? std::to_string(p->GetSize()) + " bytes" : std::string("none"));
    }
    {
        QXSTD::CAutoPtr<QXPAR::BinaryValue> p;
        Caught o = Catch([&] { r->ReadBinaryValue(L"b", &p); });
        Note("ReadBinaryValue", o, QXHARDEN::Describe(p));
    }
    {
        QXPAR::binary_wrapper_t oBytes{nullptr, 0};
        Caught o = Catch([&] { r->ReadBinary(L"b", oBytes); });
        Note("ReadBinary", o, std::to_string(oBytes.m_nSize) + " bytes");
    }
    return vec;
}

TEST(AllocationFaults, EveryCreationDuringAReadFailsInTurn) {
    const std::vector<std::string> vecClean = ReadEverything();
    for (const std::string& str : vecClean) ASSERT_EQ(std::string::npos, str.find("QXSTD ")) << str;
    int32_t nLive = QXSTD_TestLiveObjects();

    uint32_t n = 1;
    int nParseFailures = 0, nReadFailures = 0;
    for (; n < 10000; ++n) {
        SCOPED_TRACE("creation " + std::to_string(n));
        QXPAR_TestFailCreationAt(n);
        std::vector<std::string> vec = ReadEverything();
        QXPAR_TestFailCreationAt(0);
        EXPECT_EQ(nLive, QXSTD_TestLiveObjects());
        ASSERT_EQ(vecClean.size(), vec.size());
        int nFailed = 0;
        bool bParseFailed = vec[0].find("QXSTD 1183") != std::string::npos;
        for (size_t i = 0; i < vec.size(); ++i) {
            if (vec[i] == vecClean[i]) continue;
            // The one failure, as the stand-in raises it; after a failed
            // parse every read raises it again.
            std::string strOp = vec[i].substr(0, vec[i].find(':'));
            EXPECT_EQ(strOp + ": QXSTD 1183 ", vec[i]);
            ++nFailed;
        }
        if (bParseFailed) {
            EXPECT_EQ(static_cast<int>(vec.size()), nFailed) << "a read after the failed parse did not fail";
            ++nParseFailures;
        } else if (nFailed == 0) {
            break;  // the nth creation lies beyond the reads: every one was reached
        } else {
            EXPECT_EQ(1, nFailed);
            ++nReadFailures;
        }
    }
    // Both the parse and the reads that make values were reached.
    EXPECT_GT(nParseFailures, 0);
    EXPECT_GT(nReadFailures, 0);
    EXPECT_LT(n, 10000u);
}

}  // namespace
