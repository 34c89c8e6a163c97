// The content stream writer: its serializer's text, the blocks the stream is
// handed, its life cycle, measurements and interface look-up.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "qxoapi/contentstream/contentstream_writer.h"
#include "qxstd/conv.h"
#include "qxstd/testing.h"
#include "support/raised.h"
#include "support/recording_stream.h"
#include "support/refcount.h"
#include "writer_test_support.h"

using QXOAPI::StreamSerializer;
using test_support::MakeRecordingStream;
using test_support::RecordingStream;
using test_support::RefCount;

namespace {

// A content stream writer over a recording stream, used through its serializer.
struct SerializerFixture : ::testing::Test {
    // The internal interface is needed only to fetch the serializer, and pInternal gives its
    // reference back when the constructor ends. From then on m_pContent alone keeps the writer
    // alive.
    SerializerFixture() : m_pStream(MakeRecordingStream()) {
        QXOAPI_CreateContentStreamWriter(m_pStream, &m_pContent);
        QXSTD::CAutoPtr<QXOAPI::ContentStreamWriterInternal> pInternal;
        m_pContent->QueryInterface("QXOAPI::ContentStreamWriterInternal", reinterpret_cast<void**>(&pInternal));
        m_pSerializer = pInternal->GetSerializer();
    }

    // The test keeps its own reference to the stream, so the recorded blocks can still be read
    // after the writer is gone. Members are destroyed in reverse order, which releases the writer
    // before the stream.
    QXSTD::CAutoPtr<RecordingStream> m_pStream;
    QXSTD::CAutoPtr<QXOAPI::ContentStreamWriter> m_pContent;
    // A borrowed pointer that holds no reference: it must not be used once m_pContent has been
    // reset.
    StreamSerializer* m_pSerializer = nullptr;
};

// Builds text from unit values, which allows lone surrogates that a literal's universal character
// names cannot express. Each value becomes one wchar_t, so where wchar_t has 16 bits a value above
// 0xFFFF would be cut; Astral() passes a pair there instead.
std::wstring Wide(std::initializer_list<unsigned> list) {
    std::wstring w;
    for (unsigned c : list) w += static_cast<wchar_t>(c);
    return w;
}

// U+1F600 as the platform's wchar_t holds it. For 16 bits, 0x1F600 - 0x10000 = 0xF600; its upper
// ten bits, 0x3D, give 0xD83D and its lower ten, 0x200, give 0xDE00.
std::wstring Astral() {
#if WCHAR_MAX > 0xFFFF
    return Wide({0x1F600});
#else
    return Wide({0xD83D, 0xDE00});
#endif
}

// UTF-8 text as RapidJSON's Writer escapes it.
std::string Escaped(const std::string& str) {
    static const char HEX[] = "0123456789ABCDEF";
    std::string strOut;
    for (char ch : str) {
        // Where char is signed, UTF-8 bytes from 0x80 up are negative. Without the cast they would
        // pass the test for controls below and index HEX out of range.
        const unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': strOut += "\\\""; break;
            case '\\': strOut += "\\\\"; break;
            case '\b': strOut += "\\b"; break;
            case '\t': strOut += "\\t"; break;
            case '\n': strOut += "\\n"; break;
            case '\f': strOut += "\\f"; break;
            case '\r': strOut += "\\r"; break;
            default:
                if (c < 0x20)
                    strOut += std::string("\\u00") + HEX[c >> 4] + HEX[c & 0xF];
                else
                    strOut += ch;
        }
    }
    return strOut;
}

}  // namespace

TEST_F(SerializerFixture, CompleteDocumentReachesTheStreamInOneWriteWhenTheRootCloses) {
    m_pSerializer->StartObject();
    m_pSerializer->Key(L"a");
    m_pSerializer->Int(1);
    // Seven bytes do not fill a block, so nothing has been sent yet; closing the root is what
    // pushes them out.
    EXPECT_TRUE(m_pStream->m_vecBlocks.empty());
    m_pSerializer->EndObject();
    ASSERT_EQ(m_pStream->m_vecBlocks.size(), 1u);
    EXPECT_EQ(m_pStream->m_vecBlocks[0], "{\"a\":1}");
}

TEST_F(SerializerFixture, LongDocumentGoesOutInFullBlocksAndTheRestAtTheEnd) {
    // {"k":"x...x"} of 10000 bytes.
    const std::wstring wstrValue(10000 - 8, L'x');
    m_pSerializer->StartObject();
    m_pSerializer->Key(L"k");
    m_pSerializer->String(wstrValue.c_str());
    // The opening {"k":" takes 6 bytes, the value 9992 and its closing quote 1, which makes 9999.
    // Two full blocks take 8192 of them and 1807 wait in the buffer.
    EXPECT_EQ(m_pStream->BlockSizes(), (std::vector<size_t>{4096, 4096}));
    m_pSerializer->EndObject();
    // The closing brace brings the waiting 1807 bytes to 1808, and closing the root sends them as
    // a short last block.
    EXPECT_EQ(m_pStream->BlockSizes(), (std::vector<size_t>{4096, 4096, 1808}));
    EXPECT_EQ(m_pStream->Text(), "{\"k\":\"" + std::string(wstrValue.size(), 'x') + "\"}");
}

// Document sizes just below, at and just above one and two blocks. An exact multiple of 4096 must
// not be followed by an empty block, and a single byte over must still go out as a block of its
// own.
TEST(Serializer, BlocksAtTheEdgesOfTheBufferSize) {
    struct Row {
        size_t nDocument;
        std::vector<size_t> vecBlocks;
    } arrRows[] = {
        {8, {8}},
        {4095, {4095}},
        {4096, {4096}},
        {4097, {4096, 1}},
        {8192, {4096, 4096}},
        {8193, {4096, 4096, 1}},
    };
    for (const Row& r : arrRows) {
        SCOPED_TRACE(r.nDocument);
        writer_test::WriterChain oChain;
        StreamSerializer* pSerializer = oChain.Serializer();
        // The brackets and quotes take four bytes and each z takes one, so the document has
        // exactly nDocument bytes. The smallest row, 8, leaves a value of four characters.
        const std::wstring wstrValue(r.nDocument - 4, L'z');  // ["z...z"]
        pSerializer->StartArray();
        pSerializer->String(wstrValue.c_str());
        pSerializer->EndArray();
        EXPECT_EQ(oChain.m_pStream->BlockSizes(), r.vecBlocks);
        EXPECT_EQ(oChain.Text().size(), r.nDocument);
    }
}

TEST(Serializer, NullStreamIsRefusedByTheBufferToo) {
    // The argument named here is pWriteStream, while the factory's own check names pStream, so the
    // message tells which of the two checks raised.
    EXPECT_RAISES(StreamSerializer oSerializer(nullptr), L"QXSTD", 1101, L"Invalid argument 'pWriteStream'");
}

TEST_F(SerializerFixture, WriterDestroyedUnfinishedLosesWhatIsNotInAFullBlock) {
    const std::wstring wstrValue(5000, L'y');
    m_pSerializer->StartObject();
    m_pSerializer->Key(L"k");
    m_pSerializer->String(wstrValue.c_str());
    // Destroys the writer with its root still open. Of the 6 + 5000 + 1 = 5007 bytes written, 4096
    // have gone out as a full block; the other 911 are dropped, because the destructor does not
    // flush them.
    m_pContent.Reset();
    EXPECT_EQ(m_pStream->BlockSizes(), (std::vector<size_t>{4096}));
    EXPECT_EQ(m_pStream->Text(), "{\"k\":\"" + std::string(4096 - 6, 'y'));
    EXPECT_EQ(RefCount(m_pStream), 1);  // the writer let go of the stream
}

// Whole values keep their ".0" and negative zero keeps its sign. The float 0.1f widened to double
// is not the double 0.1, so it needs all 17 digits to read back as the same value.
TEST_F(SerializerFixture, DoublesTakeTheShortestRoundTripText) {
    struct Row {
        double d;
        const char* szText;
    } arrRows[] = {
        {2.0, "2.0"},
        {-0.0, "-0.0"},
        {0.0, "0.0"},
        {0.1, "0.1"},
        {1e30, "1e30"},
        {static_cast<double>(0.1f), "0.10000000149011612"},
        {-1.5e-7, "-1.5e-7"},
    };
    std::string strExpected;
    m_pSerializer->StartArray();
    for (const Row& r : arrRows) {
        m_pSerializer->Double(r.d);
        // The empty expected text marks the first row, which gets the opening bracket; later rows
        // get the comma.
        strExpected += (strExpected.empty() ? "[" : ",") + std::string(r.szText);
    }
    m_pSerializer->EndArray();
    EXPECT_EQ(m_pStream->Text(), strExpected + "]");
}

TEST_F(SerializerFixture, NotFiniteDoubleWritesOnlyTheColonAndReports) {
    // The test compares against the count at its start, so assertions reported earlier in the same
    // process do not matter.
    const uint32_t nAssertions = QXSTD_GetAssertionCount();
    m_pSerializer->StartObject();
    m_pSerializer->Key(L"k");
    m_pSerializer->Double(std::numeric_limits<double>::quiet_NaN());
    m_pSerializer->Key(L"t");
    m_pSerializer->TypedDouble(StreamSerializer::TYPED_FLOAT, std::numeric_limits<double>::infinity());
    m_pSerializer->EndObject();
    // The colon is written before the value is refused, and the refused value still counts as the
    // member's value: the next key gets its comma and the typed object closes normally.
    EXPECT_EQ(m_pStream->Text(), "{\"k\":,\"t\":{\"type\":\"float\",\"value\":}}");
    EXPECT_EQ(QXSTD_GetAssertionCount(), nAssertions + 2);
    // The last report comes from the infinity, so the typed form ends in the same writer call as
    // the plain one.
    EXPECT_EQ(QXSTD_GetLastAssertion(), "m_oWriter.Double(d)");
}

TEST(Serializer, StringsEscapeQuotesBackslashesAndControlsOnly) {
    struct Row {
        std::wstring wstrText;
        const char* szJson;
    } arrRows[] = {
        {Wide({0x01}), "\"\\u0001\""},
        {Wide({0x1F}), "\"\\u001F\""},
        {L"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
        {L"q\"b\\", "\"q\\\"b\\\\\""},
        {L"a/b", "\"a/b\""},
        {Wide({0xE9}), "\"\xC3\xA9\""},
        {Astral(), "\"\xF0\x9F\x98\x80\""},
        {Wide({0x7F}), "\"\x7F\""},
    };
    for (const Row& r : arrRows) {
        SCOPED_TRACE(r.szJson);
        writer_test::WriterChain oChain;  // a fresh document per row
        StreamSerializer* pSerializer = oChain.Serializer();
        pSerializer->StartArray();
        pSerializer->String(r.wstrText.c_str());
        pSerializer->EndArray();
        EXPECT_EQ(oChain.Text(), std::string("[") + r.szJson + "]");
    }
}

// Wide text is encoded eight units at a time (ASCII packed, the rest of
// the BMP lane by lane), characters beyond it and short rests one by one,
// and byte by byte where the block ends: every way, at every offset to the
// block's end, gives the platform's own UTF-8, escaped.
TEST(Serializer, WideTextIsThePlatformsUtf8AtEveryOffsetToTheBlockEnd) {
    const std::wstring arrTexts[] = {
        L"plain ascii that runs well past eight units at a time",
        Wide({'n', 'a', 0xEF, 'v', 'e', ' ', 'Z', 0xFC, 'r', 'i', 'c', 'h', ' ', 'c', 'a', 'f', 0xE9, ' ', 0x3A9, 'm',
              'e', 'g', 'a', ' ', 0x416, 0x438, 0x437, 0x43D, 0x44C, ' ', 0x7FF, 0x80, 'e', 'n', 'd'}),
        Wide({'a', 0xE9, 0x800, 'b', 'c', 'd', 0xE9, 'f', 'g', 0x8FF, 'h', 'i', 'j', 'k', 'l', 0x7FF, 'm', 'n', 'o'}),
        Wide({'a', 0x65E5, 0x672C, 0x8A9E, 'b', 0x3042, 0x3044, 0x3046, 0x3048, 0x304A, ':', 0xFFFD, 0x800, 0xFFFF, 'z',
              0x7FF, 0xE000}),
        L"line one\nline \"two\" \\ and\ttabs, \x01 and more text after it",
        Wide({0xE9, 'a', 0xE9, 'b', 0xE9, '\\', 'c', 0xE9, 'd', 0xE9, 'e', 0xE9, 'f', '\\', 0xE9, 'g', 0xE9, 'h', 0xE9,
              'i', 0xE9, '"', 0xE9, 'j', 0xE9, '\\', 'k'}),
        Wide({'e', 0xE9, '"', 0xE9, 'e', 0xE9, 'e', 0xE9, '\n', 0xE9, 'e', 0xE9, 'e', 0xE9, 'e', 0xE9, 'e', 0xE9}),
        L"before " + Astral() + L" between " + Astral() + Astral() + L" after the characters",
        // No well-formed character from the lone surrogate on: the rest is
        // the platform's to convert.
        Wide({'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 0xDC00, 'j', 'k', 'l', 'm', 'n', 'o', 'p', 'q', 'r', 's'}),
        Wide({'a', 0xE9, 'c', 0xD800, 0xE9, 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p', 'q', 'r', 's', 't'}),
    };
    for (const std::wstring& wstrText : arrTexts) {
        // The expected text goes through the platform's converter first and is escaped afterwards,
        // so for a lone surrogate the serializer is held to whatever the platform puts in its
        // place.
        const std::string strValue = Escaped(QXSTD::WideToUtf8(wstrText.c_str()));
        // ["<pad>","<text>"]: the text starts 5 bytes after the pad.
        const size_t nLongest = 4 * wstrText.size() + 8;
        // With the longest pad, 2 + 4091 + 3 = 4096 bytes come before the text, which then starts
        // exactly at the second block. With the shortest, four bytes per unit plus eight are still
        // free and the text fits in the first block. The steps between move the block's end
        // through the whole text byte by byte.
        for (size_t nPad = 4096 - 5 - nLongest; nPad <= 4096 - 5; ++nPad) {
            SCOPED_TRACE(testing::Message() << strValue << " after " << nPad);
            // The offset counts from the start of the document, so every pad length needs a new
            // chain.
            writer_test::WriterChain oChain;
            StreamSerializer* pSerializer = oChain.Serializer();
            const std::wstring wstrPad(nPad, L'p');
            pSerializer->StartArray();
            pSerializer->String(wstrPad.c_str());
            pSerializer->String(wstrText.c_str());
            pSerializer->EndArray();
            const std::string strExpected = "[\"" + std::string(nPad, 'p') + "\",\"" + strValue + "\"]";
            ASSERT_EQ(oChain.Text(), strExpected);
            const std::vector<size_t> vecSizes = oChain.m_pStream->BlockSizes();
            // The division rounds up: 4096 bytes give one block and 4097 give two. A wrong count
            // ends the test here, before the sizes are looked at one by one.
            ASSERT_EQ(vecSizes.size(), (strExpected.size() + 4095) / 4096);
            // Only the last block may be short. Writing i + 1 < size() avoids subtracting from an
            // unsigned size, which would wrap for an empty list.
            for (size_t i = 0; i + 1 < vecSizes.size(); ++i) EXPECT_EQ(vecSizes[i], 4096u);
        }
    }
}

// Texts drawn from units at the edges of every class the encoder tells
// apart (escapes, ASCII, two and three bytes, surrogates, beyond the BMP,
// no character at all), mixed at random and written one after another so
// that they meet the block's end anywhere: each must come out as the
// platform's UTF-8 of it, escaped.
TEST(Serializer, RandomWideTextsAreThePlatformsUtf8) {
    // The entries are strings because Astral() can be two units. Random order can also put 0xD800
    // right before 0xDFFF, which 16-bit text reads as one well-formed pair, so the serializer and
    // the platform must agree on that case too.
    std::vector<std::wstring> vecUnits = {
        L"a", L"Z", L" ", L"~", L"\"", L"\\", L"\n", Wide({0x01}), Wide({0x1F}), Wide({0x7F}), Wide({0x80}),
        Wide({0xE9}), Wide({0x3A9}), Wide({0x7FF}), Wide({0x800}), Wide({0x65E5}), Wide({0xD7FF}), Wide({0xE000}),
        Wide({0xFFFD}), Wide({0xFFFF}), Astral(), Wide({0xD800}), Wide({0xDFFF}),
    };
#if WCHAR_MAX > 0xFFFF
    // Only a 32-bit wchar_t can hold these two: the last code point and the first value beyond it,
    // which is no character.
    vecUnits.push_back(Wide({0x10FFFF}));
    vecUnits.push_back(Wide({0x110000}));
#endif
    // The seed is fixed and the generator's sequence is set by the standard, so a failing round
    // comes back on the next run.
    std::mt19937 oRandom(20251226);
    for (int nRound = 0; nRound < 40; ++nRound) {
        // A few units weigh more in each round, so that runs of them occur.
        std::vector<size_t> vecPool;
        // The pool holds indexes into vecUnits. About one unit in three goes in eight times and
        // the others once, so a draw from the pool favours those units for the whole round.
        for (size_t i = 0; i < vecUnits.size(); ++i) vecPool.insert(vecPool.end(), oRandom() % 3 ? 1 : 8, i);
        writer_test::WriterChain oChain;
        StreamSerializer* pSerializer = oChain.Serializer();
        std::string strExpected = "[";
        pSerializer->StartArray();
        for (int nText = 0; nText < 60; ++nText) {
            std::wstring wstrText;
            // Lengths run from 0 to 40, empty texts included. Where Astral() is two units, the
            // last one added can take the text to 41.
            const size_t nLength = oRandom() % 41;
            while (wstrText.size() < nLength) wstrText += vecUnits[vecPool[oRandom() % vecPool.size()]];
            // No unit in the pool is zero, so this form with a length and the c_str() conversion
            // of the expected text cover the same characters.
            pSerializer->String(wstrText.data(), wstrText.size());
            strExpected += (nText ? ",\"" : "\"") + Escaped(QXSTD::WideToUtf8(wstrText.c_str())) + "\"";
        }
        pSerializer->EndArray();
        SCOPED_TRACE(nRound);
        ASSERT_EQ(oChain.Text(), strExpected + "]");
    }
}

TEST_F(SerializerFixture, WideTextsWithALengthEndAtTheLengthOrTheirFirstNul) {
    // The length 7 has to be given: built from the literal alone, the string would end at the NUL
    // after "abc".
    const std::wstring wstrText(L"abc\0def", 7);
    m_pSerializer->StartObject();
    // The length cuts before any NUL is met, so "abc" gives the key "ab".
    m_pSerializer->Key(wstrText.data(), 2);
    m_pSerializer->String(wstrText.data(), wstrText.size());
    m_pSerializer->Key(wstrText.data() + 4, 3);
    // Starts on the NUL itself, so the value is empty although four units are offered.
    m_pSerializer->String(wstrText.data() + 3, 4);
    m_pSerializer->EndObject();
    EXPECT_EQ(m_pStream->Text(), "{\"ab\":\"abc\",\"def\":\"\"}");
}

TEST_F(SerializerFixture, KeysOnEitherSideOfTheStackAreaAreWrittenWhole) {
    // With a terminator, 31 characters take 32 units and 32 characters take 33, so the two keys
    // lie on either side of a 32-unit limit.
    const std::wstring wstrKey31(31, L'a');
    const std::wstring wstrKey32(32, L'b');
    m_pSerializer->StartObject();
    m_pSerializer->Key(wstrKey31.c_str());
    m_pSerializer->Null();
    m_pSerializer->Key(wstrKey32.c_str());
    m_pSerializer->Bool(false);
    m_pSerializer->EndObject();
    EXPECT_EQ(m_pStream->Text(), "{\"" + std::string(31, 'a') + "\":null,\"" + std::string(32, 'b') + "\":false}");
}

TEST_F(SerializerFixture, EveryScalarCall) {
    m_pSerializer->StartArray();
    m_pSerializer->Null();
    m_pSerializer->Bool(true);
    m_pSerializer->Int(INT32_MIN);
    m_pSerializer->Uint(UINT32_MAX);
    // The 64-bit extremes are written as bare numbers with all their digits, although a double
    // could not hold every integer of that size exactly.
    m_pSerializer->Int64(INT64_MIN);
    m_pSerializer->Uint64(UINT64_MAX);
    // The narrow overloads of String and Key take their text as UTF-8.
    m_pSerializer->String("utf8");
    m_pSerializer->StartObject();
    m_pSerializer->Key("k");
    m_pSerializer->Int(0);
    m_pSerializer->EndObject();
    m_pSerializer->EndArray();
    EXPECT_EQ(m_pStream->Text(),
              "[null,true,-2147483648,4294967295,-9223372036854775808,18446744073709551615,\"utf8\",{\"k\":0}]");
}

TEST_F(SerializerFixture, IsCompleteOnlyOnceTheRootHasClosed) {
    EXPECT_FALSE(m_pSerializer->IsComplete());
    m_pSerializer->StartObject();
    EXPECT_FALSE(m_pSerializer->IsComplete());
    m_pSerializer->Key(L"a");
    m_pSerializer->StartArray();
    m_pSerializer->EndArray();
    // Closing a nested array does not complete the document while the object around it is open.
    EXPECT_FALSE(m_pSerializer->IsComplete());
    m_pSerializer->EndObject();
    EXPECT_TRUE(m_pSerializer->IsComplete());
}

TEST_F(SerializerFixture, NullTextsAreRefusedAsArguments) {
    m_pSerializer->StartObject();
    // The cast chooses between the wide and the narrow overload, as a bare nullptr would fit both.
    EXPECT_RAISES(m_pSerializer->Key(static_cast<const wchar_t*>(nullptr)), L"QXSTD", 1101,
                  L"Invalid argument 'key'");
    m_pSerializer->Key(L"a");
    EXPECT_RAISES(m_pSerializer->String(static_cast<const wchar_t*>(nullptr)), L"QXSTD", 1101,
                  L"Invalid argument 'wstr'");
    EXPECT_RAISES(m_pSerializer->String(static_cast<const char*>(nullptr)), L"QXSTD", 1101,
                  L"Invalid argument 'str'");
    m_pSerializer->Int(1);
    m_pSerializer->EndObject();
    // None of the refused calls left a trace: the key could be written after its refusal, and the
    // value was still due after the two refused strings.
    EXPECT_EQ(m_pStream->Text(), "{\"a\":1}");
}

TEST(ContentStreamWriter, FactoryRefusesNullArgumentsAndHoldsOneStreamReference) {
    QXSTD::CAutoPtr<QXOAPI::ContentStreamWriter> pWriter;
    EXPECT_RAISES(QXOAPI_CreateContentStreamWriter(nullptr, &pWriter), L"QXSTD", 1101,
                  L"Invalid argument 'pStream'");
    QXSTD::CAutoPtr<RecordingStream> pStream = MakeRecordingStream();
    EXPECT_RAISES(QXOAPI_CreateContentStreamWriter(pStream, nullptr), L"QXSTD", 1101,
                  L"Invalid argument 'ppWriter'");
    // Neither refused call kept a reference to the stream, not even the one that was given a valid
    // stream.
    EXPECT_EQ(RefCount(pStream), 1);

    QXOAPI_CreateContentStreamWriter(pStream, &pWriter);
    ASSERT_TRUE(pWriter);
    EXPECT_EQ(RefCount(pWriter), 1);
    EXPECT_EQ(RefCount(pStream), 2);
    // Gives up the only reference by hand in order to see the returned count of 0; the writer is
    // destroyed here and lets go of the stream.
    EXPECT_EQ(pWriter->Release(), 0);
    // The pointer must forget the destroyed writer, or its destructor would release it a second
    // time.
    pWriter.Detach();
    EXPECT_EQ(RefCount(pStream), 1);
    EXPECT_TRUE(pStream->m_vecBlocks.empty());  // nothing was written, nothing sent
}

TEST(ContentStreamWriter, AnswersOnlyItsInternalInterface) {
    QXSTD::CAutoPtr<RecordingStream> pStream = MakeRecordingStream();
    QXSTD::CAutoPtr<QXOAPI::ContentStreamWriter> pWriter;
    QXOAPI_CreateContentStreamWriter(pStream, &pWriter);
    // The conversion goes through the implementation class, so pExpected is the address of its
    // ContentStreamWriterInternal base. That is the pointer both answered names must return.
    QXOAPI::ContentStreamWriterInternal* pExpected = static_cast<QXOAPI::ContentStreamWriterImpl*>(pWriter.get());

    struct Row {
        const char* szName;
        bool bAnswered;
    } arrRows[] = {
        {"QXOAPI::ContentStreamWriterInternal", true},
        {"QXSTD::QXBaseQI", true},
        {"QXOAPI::ContentStreamWriter", false},
        {"QXOAPI::VarWriter", false},
        {"qxoapi::contentstreamwriterinternal", false},
        {"", false},
    };
    for (const Row& r : arrRows) {
        SCOPED_TRACE(r.szName);
        // Starts as a non-null marker, so the check for null after a refused name proves that the
        // call cleared it.
        void* pObject = reinterpret_cast<void*>(1);
        EXPECT_EQ(pWriter->QueryInterface(r.szName, &pObject), r.bAnswered);
        EXPECT_EQ(RefCount(pWriter), r.bAnswered ? 2 : 1);
        if (r.bAnswered) {
            EXPECT_EQ(pObject, static_cast<void*>(pExpected));
            EXPECT_NE(static_cast<QXOAPI::ContentStreamWriterInternal*>(pObject)->GetSerializer(), nullptr);
            // Gives back the reference the look-up added, so the count is 1 again for the next
            // row. The void pointer is cast to the very type it was returned as, since a cast from
            // void* adjusts no address.
            static_cast<QXOAPI::ContentStreamWriterInternal*>(pObject)->Release();
        } else {
            EXPECT_EQ(pObject, nullptr);
        }
    }
    // Even a name that is answered raises when there is nowhere to put the result, and the count
    // checked afterwards shows that no reference was taken.
    EXPECT_RAISES(pWriter->QueryInterface("QXSTD::QXBaseQI", nullptr), L"QXSTD", 1101,
                  L"Invalid argument 'ppObject'");
    EXPECT_EQ(RefCount(pWriter), 1);
}

TEST(ContentStreamWriter, MeasuresFactoryConstructorSerializerAndDestructor) {
    QXSTD::CAutoPtr<RecordingStream> pStream = MakeRecordingStream();
    QXDBG_TestSetMeasuring(true);
    QXDBG_TestGetLog();
    {
        // The inner scope makes the writer's destruction part of the log. pInternal goes first and
        // pWriter then drops the last reference, so the destructor's entries come before those of
        // the refused factory call.
        QXSTD::CAutoPtr<QXOAPI::ContentStreamWriter> pWriter;
        QXOAPI_CreateContentStreamWriter(pStream, &pWriter);
        QXSTD::CAutoPtr<QXOAPI::ContentStreamWriterInternal> pInternal;
        pWriter->QueryInterface("QXOAPI::ContentStreamWriterInternal", reinterpret_cast<void**>(&pInternal));
        pInternal->GetSerializer();
    }
    // A factory that raises still ends its measurement.
    test_support::Raised([] { QXOAPI_CreateContentStreamWriter(nullptr, nullptr); });
    std::vector<std::string> vecLog = QXDBG_TestGetLog();
    // Measuring is switched off again so that tests run later in the same process are not logged.
    QXDBG_TestSetMeasuring(false);
    EXPECT_EQ(vecLog, (std::vector<std::string>{
                          "start 4 QXOAPI_CreateContentStreamWriter",
                          "start 4 QXOAPI::ContentStreamWriterImpl::ContentStreamWriterImpl",
                          "end 4 QXOAPI::ContentStreamWriterImpl::ContentStreamWriterImpl",
                          "end 4 QXOAPI_CreateContentStreamWriter",
                          "start 4 QXOAPI::ContentStreamWriterImpl::GetSerializer",
                          "end 4 QXOAPI::ContentStreamWriterImpl::GetSerializer",
                          "start 4 QXOAPI::ContentStreamWriterImpl::~ContentStreamWriterImpl",
                          "end 4 QXOAPI::ContentStreamWriterImpl::~ContentStreamWriterImpl",
                          "start 4 QXOAPI_CreateContentStreamWriter",
                          "end 4 QXOAPI_CreateContentStreamWriter",
                      }));
}
