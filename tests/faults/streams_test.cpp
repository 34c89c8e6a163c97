// Byte streams that end early or fail: the input stream at every byte of a
// small document, the output stream at every write of a larger one. The
// failure comes out unchanged, a truncated document is a parse error that
// points into what was delivered, and nothing stays alive afterwards. And
// the ready-made streams used wrongly.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "qxoapi/streams.h"
#include "qxstd/testing.h"
#include "support.h"

namespace {

using QXHARDEN::Catch;
using QXHARDEN::Caught;

// Every kind of root member and every conversion below the root.
const std::string DOCUMENT =
    "{\"s\":\"x\\u00e9\",\"b\":true,\"i\":-1,\"u\":3000000000,\"l\":5000000000,\"d\":0.5,\"n\":null,"
    "\"p\":{\"id\":{\"type\":\"long\",\"value\":5},\"t\":{\"type\":\"datetime\",\"value\":\"2024-03-05T07:08:09Z\"},"
    "\"r\":{\"type\":\"binary\",\"value\":\"AAEC\"},\"f\":{\"type\":\"float\",\"value\":0.5},"
    "\"q\":{\"type\":\"params\",\"value\":{\"a\":[1,null,\"z\"]}}},\"a\":[1.5,{\"type\":\"date\",\"value\":\"d\"}]}";

struct Chain {
    Chain(const std::string& strText, uint32_t nChunk) : m_pStream(QXHARDEN::MakeReadStream(strText, nChunk)) {
        QXOAPI_CreateContentStreamReader(m_pStream, &m_pContent);
        QXOAPI_CreateVarReader(m_pContent, &m_pReader);
    }
    // The whole document, one line; the parse runs at the first read.
    std::string ReadAll() {
        std::string str;
        for (const wchar_t* sz : {L"s", L"p", L"a"}) {
            if (sz[0] == L's') {
                std::wstring wstr = L"absent";
                m_pReader->ReadStdString(sz, wstr);
                str += QXHARDEN::Narrow(wstr);
            } else if (sz[0] == L'p') {
                QXSTD::CAutoPtr<QXPAR::Params> p;
                m_pReader->ReadParams(sz, &p);
                str += " " + QXHARDEN::Describe(p.get());
            } else {
                QXSTD::CAutoPtr<QXPAR::ArrayValue> p;
                m_pReader->ReadArray(sz, &p);
                str += " " + QXHARDEN::Describe(p);
            }
        }
        return str;
    }
    QXSTD::CAutoPtr<QXHARDEN::MemoryReadStream> m_pStream;
    QXSTD::CAutoPtr<QXOAPI::ContentStreamReader> m_pContent;
    QXSTD::CAutoPtr<QXOAPI::VarReader> m_pReader;
};

const char* const FAILED = "HARDEN 7 input stream failed";

TEST(InputStreamFaults, EveryEndAndEveryFailureOfASmallDocument) {
    const std::string strWhole = Chain(DOCUMENT, UINT32_MAX).ReadAll();
    ASSERT_NE(std::string::npos, strWhole.find("params{id:long 5,t:datetime 1709622489")) << strWhole;
    int32_t nLive = QXSTD_TestLiveObjects();

    // The stream hands out everything at once, and byte by byte.
    for (uint32_t nChunk : {UINT32_MAX, 1u}) {
        for (size_t n = 0; n <= DOCUMENT.size(); ++n) {
            SCOPED_TRACE("byte " + std::to_string(n) + ", reads of " + std::to_string(nChunk));
            {
                Chain oEnds(DOCUMENT, nChunk);
                oEnds.m_pStream->m_nEndAt = n;
                std::string strRead;
                Caught o = Catch([&] { strRead = oEnds.ReadAll(); });
                if (n == DOCUMENT.size()) {
                    EXPECT_EQ(strWhole, strRead);
                } else if (n == 0) {
                    EXPECT_FALSE(o.m_bRaised) << o.Text();  // no input: a document without members
                    EXPECT_EQ("absent params null none", strRead);
                } else {
                    // Truncated: a parse error that points into the delivered bytes.
                    ASSERT_TRUE(o.m_bRaised);
                    EXPECT_EQ(1182, o.m_nCode) << o.Text();
                    size_t nAt = o.m_wstrMessage.rfind(L"position:");
                    ASSERT_NE(std::wstring::npos, nAt) << o.Text();
                    EXPECT_LE(std::stoul(o.m_wstrMessage.substr(nAt + 9)), n) << o.Text();
                    // Failure is final: the next read raises the same and reads nothing.
                    uint32_t nReads = oEnds.m_pStream->m_nReads;
                    EXPECT_EQ(o.Text(), Catch([&] { oEnds.ReadAll(); }).Text());
                    EXPECT_EQ(nReads, oEnds.m_pStream->m_nReads);
                }
            }
            {
                Chain oFails(DOCUMENT, nChunk);
                oFails.m_pStream->m_nFailAt = n;
                std::string strRead;
                Caught o = Catch([&] { strRead = oFails.ReadAll(); });
                if (n == DOCUMENT.size()) {
                    EXPECT_EQ(strWhole, strRead);
                } else {
                    EXPECT_EQ(FAILED, o.Text());
                    EXPECT_EQ(FAILED, Catch([&] { oFails.ReadAll(); }).Text());
                }
            }
            EXPECT_EQ(nLive, QXSTD_TestLiveObjects());
        }
    }
}

// A document of several 4096-byte blocks, written member by member.
struct WrittenDocument {
    explicit WrittenDocument(uint32_t nFailAtWrite) {
        m_pStream.Attach(new QXHARDEN::StringWriteStream());
        m_pStream->m_nFailAtWrite = nFailAtWrite;
        QXOAPI_CreateContentStreamWriter(m_pStream, &m_pContent);
        QXOAPI_CreateVarWriter(m_pContent, &m_pWriter);
    }
    void Write() {
        QXSTD::CAutoPtr<QXPAR::Params> pTree;
        QXPAR_CreateParams(&pTree);
        for (int i = 0; i < 200; ++i) {
            QXSTD::CAutoPtr<QXPAR::LongValue> pLong;
            QXPAR::CreateValue(QXSTD::int64(5000000000) + i, &pLong);
            pTree->AddValue((L"member" + std::to_wstring(i)).c_str(), pLong);
        }
        for (int i = 0; i < 100; ++i) m_pWriter->WriteString((L"s" + std::to_wstring(i)).c_str(), L"a text of some length");
        m_pWriter->WriteParams(L"tree", pTree);
        m_pWriter->WriteDouble(L"d", 0.25);
        m_pWriter->Finish();
    }
    QXSTD::CAutoPtr<QXHARDEN::StringWriteStream> m_pStream;
    QXSTD::CAutoPtr<QXOAPI::ContentStreamWriter> m_pContent;
    QXSTD::CAutoPtr<QXOAPI::VarWriter> m_pWriter;
};

TEST(OutputStreamFaults, EveryWriteOfADocumentFails) {
    std::string strWhole;
    uint32_t nWrites = 0;
    {
        WrittenDocument oClean(0);
        oClean.Write();
        strWhole = oClean.m_pStream->m_strText;
        nWrites = oClean.m_pStream->m_nWrites;
    }
    ASSERT_GE(nWrites, 3u) << "the document must span several blocks";
    ASSERT_EQ('}', strWhole.back());
    int32_t nLive = QXSTD_TestLiveObjects();

    for (uint32_t k = 1; k <= nWrites + 1; ++k) {
        SCOPED_TRACE("write " + std::to_string(k));
        {
            WrittenDocument oDoc(k);
            Caught o = Catch([&] { oDoc.Write(); });
            if (k <= nWrites) {
                EXPECT_EQ("HARDEN 7 output stream failed at write " + std::to_string(k), o.Text());
                // What reached the stream is the document's start, in whole blocks.
                EXPECT_EQ(strWhole.substr(0, oDoc.m_pStream->m_strText.size()), oDoc.m_pStream->m_strText);
                EXPECT_EQ((k - 1) * 4096u, oDoc.m_pStream->m_strText.size());
            } else {
                EXPECT_FALSE(o.m_bRaised) << o.Text();
                EXPECT_EQ(strWhole, oDoc.m_pStream->m_strText);
            }
        }
        EXPECT_EQ(nLive, QXSTD_TestLiveObjects());
    }
}

// The ready-made streams handed null where they would move bytes: the
// argument error, before anything is moved, where the copy would have crashed.
TEST(PublicStreamFaults, NullBytesAreAnArgumentErrorWhereBytesWouldMove) {
    const char* const szPath = "faults_null_bytes.tmp";
    std::FILE* pFile = std::fopen(szPath, "w+b");
    ASSERT_NE(nullptr, pFile);
    ASSERT_EQ(2u, std::fwrite("{}", 1, 2, pFile));
    std::rewind(pFile);
    {
        auto pMemIn = QXOAPI::MemoryReadStream::Create("{}");
        auto pMemOut = QXOAPI::MemoryWriteStream::Create();
        auto pFileIn = QXOAPI::FileReadStream::Wrap(pFile, "in");
        auto pFileOut = QXOAPI::FileWriteStream::Wrap(pFile, "out");
        const char* const szBuffer = "QXSTD 1101 Invalid argument 'pBuffer'";
        const char* const szBytes = "QXSTD 1101 Invalid argument 'pBytes'";
        struct Case {
            const char* m_szCall;
            std::function<void()> m_fnCall;
            const char* m_szRaised;
        } arrCases[] = {
            {"memory read", [&] { pMemIn->Read(2, nullptr); }, szBuffer},
            {"memory write", [&] { pMemOut->Write(2, nullptr); }, szBytes},
            {"file read", [&] { pFileIn->Read(2, nullptr); }, szBuffer},
            {"file write", [&] { pFileOut->Write(2, nullptr); }, szBytes},
            {"memory stream over null", [] { QXOAPI::MemoryReadStream::Create(nullptr, 2); }, szBytes},
            // Nothing to move: null is no error.
            {"memory read of none", [&] { pMemIn->Read(0, nullptr); }, "nothing raised"},
            {"memory write of none", [&] { pMemOut->Write(0, nullptr); }, "nothing raised"},
            {"file write of none", [&] { pFileOut->Write(0, nullptr); }, "nothing raised"},
            {"memory stream over none", [] { QXOAPI::MemoryReadStream::Create(nullptr, 0); }, "nothing raised"},
        };
        for (const Case& c : arrCases) {
            SCOPED_TRACE(c.m_szCall);
            EXPECT_EQ(c.m_szRaised, Catch(c.m_fnCall).Text());
        }
        // The refused calls moved nothing.
        char arrBuffer[4] = {};
        EXPECT_EQ(2, pMemIn->Read(4, arrBuffer));
        EXPECT_EQ(2, pFileIn->Read(4, arrBuffer));
        EXPECT_EQ("", pMemOut->GetBytes());
    }
    EXPECT_EQ(0, std::fclose(pFile));
    std::remove(szPath);
}

}  // namespace
