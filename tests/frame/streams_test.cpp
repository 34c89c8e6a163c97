// The ready-made byte streams of the public interface, alone and under the
// library's writer and reader.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qxoapi/contentstream.h"
#include "qxoapi/streams.h"
#include "support/raised.h"
#include "support/refcount.h"

namespace {

using test_support::Raised;

// The document {"n":5,"s":"é"} written through a VarWriter into pStream.
void WriteSample(QXSTDSTM::SeqWriteStream* pStream) {
    // The holders release in reverse order on return, so the writer goes before the stream writer
    // under it. The caller's count on pStream can therefore be checked right after the call.
    QXSTD::CAutoPtr<QXOAPI::ContentStreamWriter> pStreamWriter;
    QXOAPI_CreateContentStreamWriter(pStream, &pStreamWriter);
    QXSTD::CAutoPtr<QXOAPI::VarWriter> pWriter;
    QXOAPI_CreateVarWriter(pStreamWriter, &pWriter);
    pWriter->WriteInt(L"n", 5);
    pWriter->WriteString(L"s", L"\u00e9");
    pWriter->Finish();
}

// Members n and s read back through a VarReader over pStream.
std::wstring ReadSample(QXSTDSTM::SeqReadStream* pStream) {
    QXSTD::CAutoPtr<QXOAPI::ContentStreamReader> pStreamReader;
    QXOAPI_CreateContentStreamReader(pStream, &pStreamReader);
    QXSTD::CAutoPtr<QXOAPI::VarReader> pReader;
    QXOAPI_CreateVarReader(pStreamReader, &pReader);
    int n = 0;
    std::wstring wstrText;
    pReader->ReadInt(L"n", &n);
    pReader->ReadStdString(L"s", wstrText);
    // Both members are joined into one string, so a single comparison covers them: n = 5 and s =
    // "é" give "5 é".
    return std::to_wstring(n) + L" " + wstrText;
}

// The system's reason for errno n, as the streams quote it.
std::wstring Reason(int n) {
    // Copied at once, because a later strerror call may overwrite the buffer it returns.
    const std::string strReason = std::strerror(n);
    // Each byte becomes one wide character without decoding, which is exact for ASCII text.
    return std::wstring(strReason.begin(), strReason.end());
}

// The "é" stands here as its two UTF-8 bytes, C3 A9, so a comparison with it checks the encoding
// too.
const char SAMPLE[] = "{\"n\":5,\"s\":\"\xC3\xA9\"}";

// A file name in the working folder, removed when the test ends.
class TempFile {
public:
    // A file left behind by an interrupted run is removed first, so a test can't read stale
    // content. A missing file only makes remove fail, which is ignored.
    explicit TempFile(const char* szName) : m_strPath(std::string("streams_test_") + szName) {
        std::remove(m_strPath.c_str());
    }
    ~TempFile() { std::remove(m_strPath.c_str()); }
    const std::string& Path() const { return m_strPath; }

private:
    std::string m_strPath;
};

TEST(Streams, MemoryStreamsCarryADocumentThroughTheWriterAndTheReader) {
    auto pOut = QXOAPI::MemoryWriteStream::Create();
    WriteSample(pOut);
    EXPECT_EQ(SAMPLE, pOut->GetBytes());
    // The factories' reference is the only one left once the writer is gone.
    EXPECT_EQ(1, test_support::RefCount(pOut));

    // TakeBytes hands the document over and leaves the write stream empty, as the last check
    // confirms.
    auto pIn = QXOAPI::MemoryReadStream::Create(pOut->TakeBytes());
    EXPECT_EQ(L"5 \u00e9", ReadSample(pIn));
    EXPECT_EQ("", pOut->GetBytes());
}

TEST(Streams, MemoryReadDeliversWhatIsLeftThenZero) {
    struct Row {
        std::vector<uint32_t> counts;
        std::vector<int32_t> results;
    };
    // Each row pairs the sizes asked for with the results expected from a 7-byte stream. Asking
    // for 3 four times gives 3, 3, 1 and 0. A request for 0 bytes also returns 0 but consumes
    // nothing, so the 7 after it still gets everything.
    const Row rows[] = {
        {{4096, 4096}, {7, 0}},
        {{3, 3, 3, 3}, {3, 3, 1, 0}},
        {{0, 7, 1}, {0, 7, 0}},
    };
    for (const Row& row : rows) {
        auto pIn = QXOAPI::MemoryReadStream::Create("{\"a\":1}", 7);
        std::string strGot;
        for (size_t i = 0; i < row.counts.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "read " << i << " of " << row.counts[i]);
            // As large as the biggest count in the rows; a row asking for more needs a larger
            // buffer.
            char buffer[4096];
            const int32_t n = pIn->Read(row.counts[i], buffer);
            EXPECT_EQ(row.results[i], n);
            if (n > 0) strGot.append(buffer, static_cast<size_t>(n));
        }
        EXPECT_EQ("{\"a\":1}", strGot);
    }
}

TEST(Streams, EachStreamAnswersItsInterfaceAndTheRootOnly) {
    auto pIn = QXOAPI::MemoryReadStream::Create("");
    auto pOut = QXOAPI::MemoryWriteStream::Create();
    struct Row {
        QXSTD::QXBaseQI* pStream;
        const char* szName;
        bool bAnswers;
    };
    const Row rows[] = {
        {pIn, "QXSTDSTM::SeqReadStream", true},  {pIn, "QXSTD::QXBaseQI", true},
        {pIn, "QXSTDSTM::SeqWriteStream", false}, {pOut, "QXSTDSTM::SeqWriteStream", true},
        {pOut, "QXSTDSTM::SeqReadStream", false}, {pOut, nullptr, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.szName ? row.szName : "(null)");
        // Starts out non-null, so a refusal passes only if QueryInterface itself sets the pointer
        // to null.
        void* pObject = &pObject;
        EXPECT_EQ(row.bAnswers, row.pStream->QueryInterface(row.szName, &pObject));
        EXPECT_EQ(row.bAnswers ? static_cast<void*>(row.pStream) : nullptr, pObject);
        if (row.bAnswers) {
            // One reference is the factory's, the other was added by the successful query. It is
            // given back below so that the next row on the same stream starts from one again.
            EXPECT_EQ(2, test_support::RefCount(row.pStream));
            row.pStream->Release();
        }
    }
}

TEST(Streams, FileStreamsCarryADocumentThroughAFile) {
    TempFile oFile("roundtrip.json");
    WriteSample(QXOAPI::FileWriteStream::Create(oFile.Path()));
    EXPECT_EQ(L"5 \u00e9", ReadSample(QXOAPI::FileReadStream::Open(oFile.Path())));
}

TEST(Streams, WrappedFilesStayOpenAndHoldEveryWrittenByte) {
    TempFile oFile("wrapped.json");
    // The plus lets the same handle be read after writing, and binary mode keeps Windows from
    // translating line ends.
    std::FILE* pFile = std::fopen(oFile.Path().c_str(), "w+b");
    ASSERT_NE(nullptr, pFile);
    WriteSample(QXOAPI::FileWriteStream::Wrap(pFile, "wrapped"));
    // Still open, and everything reached the file without a flush of ours.
    std::rewind(pFile);
    EXPECT_EQ(L"5 \u00e9", ReadSample(QXOAPI::FileReadStream::Wrap(pFile, "wrapped")));
    EXPECT_EQ(0, std::fclose(pFile));
}

TEST(Streams, FilesThatCannotBeUsedRaiseWithTheSystemsReason) {
    // Opening for writing creates a file but not its folder, so reading and creating both fail
    // with ENOENT.
    const std::string strMissing = "streams_test_no_such_folder/x.json";
    const std::wstring wstrReason = Reason(ENOENT);
    EXPECT_RAISED(Raised([&] { QXOAPI::FileReadStream::Open(strMissing); }), L"QXSTD", 1105,
                  L"Can't open file 'streams_test_no_such_folder/x.json': " + wstrReason);
    EXPECT_RAISED(Raised([&] { QXOAPI::FileWriteStream::Create(strMissing); }), L"QXSTD", 1105,
                  L"Can't create file 'streams_test_no_such_folder/x.json': " + wstrReason);
    EXPECT_RAISED(Raised([] { QXOAPI::FileReadStream::Wrap(nullptr, "x"); }), L"QXSTD", 1101,
                  L"Invalid argument 'pFile'");
}

#if !defined(_WIN32)
// Opening /dev/full succeeds and writes to it fail with ENOSPC, so the error comes from the write
// and not from Create.
TEST(Streams, AFullDiskFailsTheWriteAndTheDocument) {
    const std::wstring wstrText = L"Can't write file '/dev/full': " + Reason(ENOSPC);
    auto pFull = QXOAPI::FileWriteStream::Create("/dev/full");
    // A single byte would fit in a stdio buffer, so raising here requires Write to push it to the
    // device before returning.
    EXPECT_RAISED(Raised([&] { pFull->Write(1, "x"); }), L"QXSTD", 1105, wstrText);
    // The same stream is used again after its failure, and the error must come through the
    // document writer with its text unchanged.
    EXPECT_RAISED(Raised([&] { WriteSample(pFull); }), L"QXSTD", 1105, wstrText);
}
#endif

}  // namespace
