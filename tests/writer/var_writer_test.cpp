// The typed value writer: every operation's text, the nested form, the
// refusals that keep the document readable, life cycle and interface look-up.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "qxoapi/contentstream.h"
#include "qxstd/conv.h"
#include "qxstd/params.h"
#include "qxstd/testing.h"
#include "support/foreign_values.h"
#include "support/raised.h"
#include "support/recording_stream.h"
#include "support/refcount.h"
#include "support/values.h"
#include "writer_test_support.h"

using QXOAPI::VarWriter;
using QXSTD::CAutoPtr;
using test_support::Make;
using test_support::MakeArray;
using test_support::MakeChunk;
using test_support::MakeParams;
using test_support::RefCount;
using test_support::Wrap;
using writer_test::WriterChain;

namespace {

const unsigned char BYTES[] = {0x00, 0x01, 0x02};
const QXPAR::binary_wrapper_t BINARY = {BYTES, 3};
const QXPAR::binary_wrapper_t NO_BYTES = {nullptr, 0};

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();

typedef std::function<void(VarWriter*, const wchar_t*)> WriteFn;

struct OpRow {
    const char* szOp;
    WriteFn fn;
    const char* szJson;  // the member's value as written
};

// One row per operation and case; every operation of the interface appears.
std::vector<OpRow> OperationRows() {
    CAutoPtr<QXPAR::Params> pParams = MakeParams();
    pParams->AddValue(L"a", Make<QXPAR::IntValue>(int32_t(1)));
    CAutoPtr<QXPAR::Params> pEmpty = MakeParams();
    CAutoPtr<QXPAR::ArrayValue> pArray = MakeArray(
        {Make<QXPAR::IntValue>(int32_t(1)), nullptr, Make<QXPAR::StringValue>(static_cast<const wchar_t*>(L"x"))});

    CAutoPtr<QXPAR::BoolValue> pBool = Make<QXPAR::BoolValue>(true);
    CAutoPtr<QXPAR::IntValue> pInt = Make<QXPAR::IntValue>(int32_t(-3));
    CAutoPtr<QXPAR::LongValue> pLong = Make<QXPAR::LongValue>(QXSTD::int64(5000000000LL));
    CAutoPtr<QXPAR::StringValue> pString = Make<QXPAR::StringValue>(static_cast<const wchar_t*>(L"sv"));
    CAutoPtr<QXPAR::DateTimeValue> pDateTime = Make<QXPAR::DateTimeValue>(QXSTD::int64(1709622489));
    CAutoPtr<QXPAR::DateTimeValue> pUnset = Make<QXPAR::DateTimeValue>(QXSTD::int64(-1));
    CAutoPtr<QXPAR::FloatValue> pFloat = Make<QXPAR::FloatValue>(0.25f);
    CAutoPtr<QXPAR::DoubleValue> pDouble = Make<QXPAR::DoubleValue>(2.5);
    CAutoPtr<QXPAR::BinaryValue> pBinary = Make<QXPAR::BinaryValue>(BINARY);
    CAutoPtr<QXPAR::BinaryValue> pNoBytes = Make<QXPAR::BinaryValue>(NO_BYTES);
    CAutoPtr<QXSTD::MemoryChunk> pChunk = MakeChunk(std::string("\x00\x01\x02", 3));
    CAutoPtr<QXSTD::MemoryChunk> pEmptyChunk = MakeChunk("");
    CAutoPtr<QXPAR::ParamsValue> pWrapped = Wrap(pParams);
    CAutoPtr<QXPAR::ParamsValue> pNoContainer = Wrap(nullptr);

    return {
        {"WriteBool", [](VarWriter* w, const wchar_t* n) { w->WriteBool(n, true); }, "true"},
        {"WriteBool", [](VarWriter* w, const wchar_t* n) { w->WriteBool(n, false); }, "false"},
        {"WriteBoolValue", [=](VarWriter* w, const wchar_t* n) { w->WriteBoolValue(n, pBool); }, "true"},
        {"WriteBoolValue", [](VarWriter* w, const wchar_t* n) { w->WriteBoolValue(n, nullptr); }, "null"},
        {"WriteLong", [](VarWriter* w, const wchar_t* n) { w->WriteLong(n, -2147483647L - 1); }, "-2147483648"},
        {"WriteULong", [](VarWriter* w, const wchar_t* n) { w->WriteULong(n, 4294967295UL); }, "4294967295"},
        {"WriteInt", [](VarWriter* w, const wchar_t* n) { w->WriteInt(n, -7); }, "-7"},
        {"WriteUInt", [](VarWriter* w, const wchar_t* n) { w->WriteUInt(n, 4000000000u); }, "4000000000"},
        {"WriteInt32", [](VarWriter* w, const wchar_t* n) { w->WriteInt32(n, INT32_MAX); }, "2147483647"},
        {"WriteUInt32", [](VarWriter* w, const wchar_t* n) { w->WriteUInt32(n, 0u); }, "0"},
        {"WriteIntValue", [=](VarWriter* w, const wchar_t* n) { w->WriteIntValue(n, pInt); }, "-3"},
        {"WriteIntValue", [](VarWriter* w, const wchar_t* n) { w->WriteIntValue(n, nullptr); }, "null"},
        {"WriteInt64", [](VarWriter* w, const wchar_t* n) { w->WriteInt64(n, INT64_MIN); }, "-9223372036854775808"},
        {"WriteUInt64", [](VarWriter* w, const wchar_t* n) { w->WriteUInt64(n, UINT64_MAX); },
         "18446744073709551615"},
        {"WriteLongValue", [=](VarWriter* w, const wchar_t* n) { w->WriteLongValue(n, pLong); }, "5000000000"},
        {"WriteLongValue", [](VarWriter* w, const wchar_t* n) { w->WriteLongValue(n, nullptr); }, "null"},
        {"WriteString", [](VarWriter* w, const wchar_t* n) { w->WriteString(n, L"x\"y"); }, "\"x\\\"y\""},
        {"WriteString", [](VarWriter* w, const wchar_t* n) { w->WriteString(n, L""); }, "\"\""},
        {"WriteString", [](VarWriter* w, const wchar_t* n) { w->WriteString(n, nullptr); }, "null"},
        {"WriteStdString", [](VarWriter* w, const wchar_t* n) { w->WriteStdString(n, std::wstring(L"std")); },
         "\"std\""},
        {"WriteStringValue", [=](VarWriter* w, const wchar_t* n) { w->WriteStringValue(n, pString); }, "\"sv\""},
        {"WriteStringValue", [](VarWriter* w, const wchar_t* n) { w->WriteStringValue(n, nullptr); }, "null"},
        {"WriteDateTime", [](VarWriter* w, const wchar_t* n) { w->WriteDateTime(n, 0); }, "\"1970-01-01T00:00:00Z\""},
        {"WriteDateTime", [](VarWriter* w, const wchar_t* n) { w->WriteDateTime(n, 2147483647); },
         "\"2038-01-19T03:14:07Z\""},
        {"WriteDateTime", [](VarWriter* w, const wchar_t* n) { w->WriteDateTime(n, -1); }, "\"\""},
        // Negative is unset however large: its low 32 bits would be 5.
        {"WriteDateTime", [](VarWriter* w, const wchar_t* n) { w->WriteDateTime(n, -4294967296LL + 5); }, "\"\""},
        {"WriteDateTimeRef",
         [](VarWriter* w, const wchar_t* n) { w->WriteDateTimeRef(n, QXPXG2::DateTimeRecord{1709622489, 999}); },
         "\"2024-03-05T07:08:09Z\""},
        {"WriteTime",
         [](VarWriter* w, const wchar_t* n) {
             long nSeconds = 86400;
             w->WriteTime(n, nSeconds);
         },
         "\"1970-01-02T00:00:00Z\""},
        {"WriteTime",
         [](VarWriter* w, const wchar_t* n) {
             long nSeconds = -1;
             w->WriteTime(n, nSeconds);
         },
         "\"\""},
        {"WriteDateTimeValue", [=](VarWriter* w, const wchar_t* n) { w->WriteDateTimeValue(n, pDateTime); },
         "\"2024-03-05T07:08:09Z\""},
        {"WriteDateTimeValue", [=](VarWriter* w, const wchar_t* n) { w->WriteDateTimeValue(n, pUnset); }, "\"\""},
        {"WriteDateTimeValue", [](VarWriter* w, const wchar_t* n) { w->WriteDateTimeValue(n, nullptr); }, "null"},
        {"WriteFloat", [](VarWriter* w, const wchar_t* n) { w->WriteFloat(n, 0.5f); }, "0.5"},
        {"WriteFloat", [](VarWriter* w, const wchar_t* n) { w->WriteFloat(n, 0.1f); }, "0.10000000149011612"},
        {"WriteFloatValue", [=](VarWriter* w, const wchar_t* n) { w->WriteFloatValue(n, pFloat); }, "0.25"},
        {"WriteFloatValue", [](VarWriter* w, const wchar_t* n) { w->WriteFloatValue(n, nullptr); }, "null"},
        {"WriteDouble", [](VarWriter* w, const wchar_t* n) { w->WriteDouble(n, 2.0); }, "2.0"},
        {"WriteDouble", [](VarWriter* w, const wchar_t* n) { w->WriteDouble(n, -0.0); }, "-0.0"},
        {"WriteDouble", [](VarWriter* w, const wchar_t* n) { w->WriteDouble(n, 0.1); }, "0.1"},
        {"WriteDouble", [](VarWriter* w, const wchar_t* n) { w->WriteDouble(n, 1e30); }, "1e30"},
        {"WriteDoubleValue", [=](VarWriter* w, const wchar_t* n) { w->WriteDoubleValue(n, pDouble); }, "2.5"},
        {"WriteDoubleValue", [](VarWriter* w, const wchar_t* n) { w->WriteDoubleValue(n, nullptr); }, "null"},
        {"WriteMemoryChunk", [=](VarWriter* w, const wchar_t* n) { w->WriteMemoryChunk(n, pChunk); }, "\"AAEC\""},
        {"WriteMemoryChunk", [=](VarWriter* w, const wchar_t* n) { w->WriteMemoryChunk(n, pEmptyChunk); }, "null"},
        {"WriteMemoryChunk", [](VarWriter* w, const wchar_t* n) { w->WriteMemoryChunk(n, nullptr); }, "null"},
        {"WriteBinaryValue", [=](VarWriter* w, const wchar_t* n) { w->WriteBinaryValue(n, pBinary); }, "\"AAEC\""},
        {"WriteBinaryValue", [=](VarWriter* w, const wchar_t* n) { w->WriteBinaryValue(n, pNoBytes); }, "null"},
        {"WriteBinaryValue", [](VarWriter* w, const wchar_t* n) { w->WriteBinaryValue(n, nullptr); }, "null"},
        {"WriteBinary", [](VarWriter* w, const wchar_t* n) { w->WriteBinary(n, BINARY); }, "\"AAEC\""},
        {"WriteBinary", [](VarWriter* w, const wchar_t* n) { w->WriteBinary(n, NO_BYTES); }, "null"},
        {"WriteParams", [=](VarWriter* w, const wchar_t* n) { w->WriteParams(n, pParams); }, "{\"a\":1}"},
        {"WriteParams", [=](VarWriter* w, const wchar_t* n) { w->WriteParams(n, pEmpty); }, "{}"},
        {"WriteParams", [](VarWriter* w, const wchar_t* n) { w->WriteParams(n, nullptr); }, "null"},
        {"WriteValue", [=](VarWriter* w, const wchar_t* n) { w->WriteValue(n, pLong); },
         "{\"type\":\"long\",\"value\":5000000000}"},
        {"WriteValue", [=](VarWriter* w, const wchar_t* n) { w->WriteValue(n, pDouble); },
         "{\"type\":\"double\",\"value\":2.5}"},
        {"WriteValue", [=](VarWriter* w, const wchar_t* n) { w->WriteValue(n, pString); }, "\"sv\""},
        {"WriteValue", [=](VarWriter* w, const wchar_t* n) { w->WriteValue(n, pWrapped); }, "{\"a\":1}"},
        {"WriteValue", [=](VarWriter* w, const wchar_t* n) { w->WriteValue(n, pNoContainer); }, "null"},
        {"WriteValue", [=](VarWriter* w, const wchar_t* n) { w->WriteValue(n, pArray); }, "[1,null,\"x\"]"},
        {"WriteValue", [](VarWriter* w, const wchar_t* n) { w->WriteValue(n, nullptr); }, "null"},
    };
}

// A value of a type the format does not know.
class StrangeValueImpl : public QXPAR::Value {
public:
    virtual ~StrangeValueImpl() = default;
    int32_t GetType() override { return 42; }
};

// A content stream writer of another make: answers no internal interface.
class ForeignWriterImpl : public QXOAPI::ContentStreamWriter {
public:
    virtual ~ForeignWriterImpl() = default;
    bool QueryInterface(const char*, void** ppObject) override {
        *ppObject = nullptr;
        return false;
    }
};

class FailingStreamImpl : public QXSTDSTM::SeqWriteStream {
public:
    virtual ~FailingStreamImpl() = default;
    bool QueryInterface(const char*, void** ppObject) override {
        *ppObject = nullptr;
        return false;
    }
    int32_t Write(uint32_t, const void*) override {
        QXERR_throwError(L"TEST", 77, "tests/writer/var_writer_test", __LINE__, L"disk full");
    }
};

// nDepth arrays inside one another, the innermost holding pInner (or nothing).
CAutoPtr<QXPAR::Value> NestedArrays(unsigned nDepth, QXPAR::Value* pInner) {
    CAutoPtr<QXPAR::ArrayValue> p = pInner ? MakeArray({pInner}) : MakeArray({});
    for (unsigned i = 1; i < nDepth; ++i) {
        CAutoPtr<QXPAR::ArrayValue> pOuter = MakeArray({p});
        p = pOuter.get();
    }
    return CAutoPtr<QXPAR::Value>(p.get());
}

}  // namespace

TEST(VarWriterOperations, EachWritesItsExactText) {
    for (const OpRow& r : OperationRows()) {
        SCOPED_TRACE(std::string(r.szOp) + " -> " + r.szJson);
        WriterChain oChain;
        r.fn(oChain.m_pWriter, L"v");
        EXPECT_EQ(oChain.Text(), "");  // nothing sent before the root closes
        oChain.m_pWriter->Finish();
        EXPECT_EQ(oChain.Text(), std::string("{\"v\":") + r.szJson + "}");
        EXPECT_EQ(oChain.m_pStream->m_vecBlocks.size(), 1u);
    }
}

TEST(VarWriterOperations, MembersFollowInCallOrderAndFinishClosesOnce) {
    WriterChain oChain;
    oChain.m_pWriter->WriteInt(L"a", 1);
    oChain.m_pWriter->WriteString(L"b", L"x");
    oChain.m_pWriter->WriteInt(L"a", 2);  // names are not checked for uniqueness
    EXPECT_FALSE(oChain.Serializer()->IsComplete());
    oChain.m_pWriter->Finish();
    EXPECT_TRUE(oChain.Serializer()->IsComplete());
    oChain.m_pWriter->Finish();
    EXPECT_EQ(oChain.Text(), "{\"a\":1,\"b\":\"x\",\"a\":2}");
    EXPECT_EQ(oChain.m_pStream->m_vecBlocks.size(), 1u);

    WriterChain oEmpty;
    EXPECT_FALSE(oEmpty.Serializer()->IsComplete());
    oEmpty.m_pWriter->Finish();
    EXPECT_TRUE(oEmpty.Serializer()->IsComplete());
    oEmpty.m_pWriter->Finish();
    EXPECT_EQ(oEmpty.Text(), "{}");
}

TEST(VarWriterOperations, NamesAreConvertedToUtf8) {
    WriterChain oChain;
    const std::wstring wstrLong(32, L'n');
    oChain.m_pWriter->WriteInt(wstrLong.c_str(), 1);
    oChain.m_pWriter->WriteInt(std::wstring(1, static_cast<wchar_t>(0xE9)).c_str(), 2);
    oChain.m_pWriter->Finish();
    EXPECT_EQ(oChain.Text(), "{\"" + std::string(32, 'n') + "\":1,\"\xC3\xA9\":2}");
}

TEST(VarWriterOperations, UnfinishedWriterSendsNothing) {
    WriterChain oChain;
    oChain.m_pWriter->WriteInt(L"a", 1);
    CAutoPtr<test_support::RecordingStream> pStream = oChain.m_pStream;
    oChain.m_pWriter.Reset();
    oChain.m_pContent.Reset();
    EXPECT_TRUE(pStream->m_vecBlocks.empty());
}

TEST(VarWriterOperations, StreamErrorsPassToTheCaller) {
    CAutoPtr<QXSTDSTM::SeqWriteStream> pStream;
    pStream.Attach(new QXSTD::RcClassImpl<FailingStreamImpl, 1>());
    CAutoPtr<QXOAPI::ContentStreamWriter> pContent;
    QXOAPI_CreateContentStreamWriter(pStream, &pContent);
    CAutoPtr<VarWriter> pWriter;
    QXOAPI_CreateVarWriter(pContent, &pWriter);
    pWriter->WriteInt(L"a", 1);
    EXPECT_RAISES(pWriter->Finish(), L"TEST", 77, L"disk full");
    // The document never reached the stream: nothing after may look done.
    const wchar_t* const szBroken = L"Document is incomplete: an earlier value failed while it was written";
    EXPECT_RAISES(pWriter->Finish(), L"QXSTD", 1192, szBroken);
    for (const OpRow& r : OperationRows()) {
        SCOPED_TRACE(r.szOp);
        EXPECT_RAISES(r.fn(pWriter, L"next"), L"QXSTD", 1192, szBroken);
    }
    EXPECT_RAISES(pWriter->Finish(), L"QXSTD", 1192, szBroken);
}

// The document of the typed format's description, written member by member.
TEST(VarWriterNestedForm, EveryValueTypeInsideContainers) {
    CAutoPtr<QXPAR::Params> pSub = MakeParams();
    pSub->AddValue(L"a", Make<QXPAR::StringValue>(static_cast<const wchar_t*>(L"x")));
    CAutoPtr<QXPAR::Params> pOpts = MakeParams();
    pOpts->AddValue(L"id", Make<QXPAR::LongValue>(QXSTD::int64(5000000000LL)));
    pOpts->AddValue(L"level", Make<QXPAR::IntValue>(int32_t(2)));
    pOpts->AddValue(L"stamp", Make<QXPAR::DateTimeValue>(QXSTD::int64(1709622489)));
    pOpts->AddValue(L"day", Make<QXPAR::DateValue>(static_cast<const char*>("2024-03-05")));
    pOpts->AddValue(L"raw", Make<QXPAR::BinaryValue>(BINARY));
    pOpts->AddValue(L"f", Make<QXPAR::FloatValue>(0.5f));
    pOpts->AddValue(L"d", Make<QXPAR::DoubleValue>(2.5));
    pOpts->AddValue(L"sub", Wrap(pSub));
    pOpts->AddValue(L"list", MakeArray({Make<QXPAR::IntValue>(int32_t(1)),
                                        Make<QXPAR::LongValue>(QXSTD::int64(-5000000000LL)), nullptr,
                                        MakeArray({Make<QXPAR::BoolValue>(true)})}));
    CAutoPtr<QXPAR::Params> pItem = MakeParams();
    pItem->AddValue(L"n", Make<QXPAR::IntValue>(int32_t(1)));

    WriterChain oChain;
    VarWriter* w = oChain.m_pWriter;
    w->WriteString(L"name", L"alpha");
    w->WriteBool(L"enabled", true);
    w->WriteUInt(L"count", 3);
    w->WriteInt64(L"size", 5000000000LL);
    w->WriteDouble(L"ratio", 0.25);
    w->WriteDateTime(L"when", 1709622489);
    w->WriteBinary(L"blob", BINARY);
    w->WriteParams(L"opts", pOpts);
    w->WriteValue(L"items", MakeArray({Wrap(pItem)}));
    w->Finish();
    EXPECT_EQ(oChain.Text(),
              "{\"name\":\"alpha\",\"enabled\":true,\"count\":3,\"size\":5000000000,\"ratio\":0.25,"
              "\"when\":\"2024-03-05T07:08:09Z\",\"blob\":\"AAEC\","
              "\"opts\":{\"id\":{\"type\":\"long\",\"value\":5000000000},"
              "\"level\":2,"
              "\"stamp\":{\"type\":\"datetime\",\"value\":\"2024-03-05T07:08:09Z\"},"
              "\"day\":{\"type\":\"date\",\"value\":\"2024-03-05\"},"
              "\"raw\":{\"type\":\"binary\",\"value\":\"AAEC\"},"
              "\"f\":{\"type\":\"float\",\"value\":0.5},"
              "\"d\":{\"type\":\"double\",\"value\":2.5},"
              "\"sub\":{\"type\":\"params\",\"value\":{\"a\":\"x\"}},"
              "\"list\":[1,{\"type\":\"long\",\"value\":-5000000000},null,[true]]},"
              "\"items\":[{\"type\":\"params\",\"value\":{\"n\":1}}]}");
}

TEST(VarWriterNestedForm, EmptyAndUnsetValuesBelowTheRoot) {
    CAutoPtr<QXPAR::Params> pParams = MakeParams();
    pParams->AddValue(L"bin", Make<QXPAR::BinaryValue>(NO_BYTES));
    pParams->AddValue(L"none", Wrap(nullptr));
    pParams->AddValue(L"empty", Wrap(MakeParams()));
    pParams->AddValue(L"unset", Make<QXPAR::DateTimeValue>(QXSTD::int64(-1)));
    pParams->AddValue(L"f", Make<QXPAR::FloatValue>(0.1f));
    pParams->AddValue(L"s", Make<QXPAR::StringValue>(static_cast<const wchar_t*>(L"")));
    pParams->AddValue(L"arr", MakeArray({}));
    pParams->AddValue(L"holes", MakeArray({nullptr, nullptr}));

    const int32_t nLive = QXSTD_TestLiveObjects();
    WriterChain oChain;
    oChain.m_pWriter->WriteParams(L"p", pParams);
    oChain.m_pWriter->Finish();
    EXPECT_EQ(oChain.Text(),
              "{\"p\":{\"bin\":{\"type\":\"binary\",\"value\":\"\"},"
              "\"none\":{\"type\":\"params\",\"value\":null},"
              "\"empty\":{\"type\":\"params\",\"value\":{}},"
              "\"unset\":{\"type\":\"datetime\",\"value\":\"\"},"
              "\"f\":{\"type\":\"float\",\"value\":0.10000000149011612},"
              "\"s\":\"\",\"arr\":[],\"holes\":[null,null]}}");
    EXPECT_EQ(QXSTD_TestLiveObjects(), nLive);  // every member got was released
}

// A typed object goes into the block in one piece while the block has the
// room, else through a local area: at every offset to the block's end the
// text and the blocks handed over stay the same.
TEST(VarWriterNestedForm, TypedValuesAtEveryOffsetToTheBlockEnd) {
    CAutoPtr<QXPAR::Params> pParams = MakeParams();
    pParams->AddValue(L"l", Make<QXPAR::LongValue>(QXSTD::int64(INT64_MIN)));
    pParams->AddValue(L"f", Make<QXPAR::FloatValue>(0.1f));
    pParams->AddValue(L"d", Make<QXPAR::DoubleValue>(-1.5e-7));
    pParams->AddValue(L"t", Make<QXPAR::DateTimeValue>(QXSTD::int64(1709622489)));
    pParams->AddValue(L"u", Make<QXPAR::DateTimeValue>(QXSTD::int64(-1)));
    pParams->AddValue(L"b", Make<QXPAR::BinaryValue>(BINARY));
    pParams->AddValue(L"y", Make<QXPAR::DateValue>(static_cast<const char*>("2024-\"03\"")));
    pParams->AddValue(L"i", Make<QXPAR::IntValue>(INT32_MIN));
    pParams->AddValue(L"n", Make<QXPAR::BoolValue>(false));
    pParams->AddValue(L"z", MakeArray({nullptr, Make<QXPAR::BoolValue>(true)}));
    const std::string strMembers =
        "\"l\":{\"type\":\"long\",\"value\":-9223372036854775808},"
        "\"f\":{\"type\":\"float\",\"value\":0.10000000149011612},"
        "\"d\":{\"type\":\"double\",\"value\":-1.5e-7},"
        "\"t\":{\"type\":\"datetime\",\"value\":\"2024-03-05T07:08:09Z\"},"
        "\"u\":{\"type\":\"datetime\",\"value\":\"\"},"
        "\"b\":{\"type\":\"binary\",\"value\":\"AAEC\"},"
        "\"y\":{\"type\":\"date\",\"value\":\"2024-\\\"03\\\"\"},"
        "\"i\":-2147483648,\"n\":false,\"z\":[null,true]";
    // {"s":"<pad>","p":{<members>}}: the members start 13 bytes after the pad.
    for (size_t nPad = 4096 - 13 - strMembers.size(); nPad <= 4096 - 13; ++nPad) {
        SCOPED_TRACE(nPad);
        WriterChain oChain;
        oChain.m_pWriter->WriteString(L"s", std::wstring(nPad, L'p').c_str());
        oChain.m_pWriter->WriteParams(L"p", pParams);
        oChain.m_pWriter->Finish();
        const std::string strExpected = "{\"s\":\"" + std::string(nPad, 'p') + "\",\"p\":{" + strMembers + "}}";
        ASSERT_EQ(oChain.Text(), strExpected);
        EXPECT_EQ(oChain.m_pStream->BlockSizes(), (std::vector<size_t>{4096, strExpected.size() - 4096}));
    }
}

// A text value ends at its first NUL, whatever length it was made with.
// Bytes go out as base64 in runs: every length around a run's end, at the
// root and below it, is the platform's base64 of the bytes.
TEST(VarWriterNestedForm, BytesOfEveryLengthAreTheirBase64) {
    for (size_t nSize : {1, 2, 3, 4, 5, 46, 47, 48, 49, 50, 95, 96, 97, 1000, 5000}) {
        SCOPED_TRACE(nSize);
        std::string strBytes(nSize, '\0');
        for (size_t i = 0; i < nSize; ++i) strBytes[i] = static_cast<char>(i * 37 + nSize);
        std::string strText;
        QXSTDCONV::base64_encode(strBytes.data(), nSize, strText);
        const QXPAR::binary_wrapper_t oBytes = {strBytes.data(), static_cast<uint32_t>(nSize)};
        CAutoPtr<QXPAR::Params> pParams = MakeParams();
        pParams->AddValue(L"b", Make<QXPAR::BinaryValue>(oBytes));
        WriterChain oChain;
        oChain.m_pWriter->WriteBinary(L"r", oBytes);
        oChain.m_pWriter->WriteParams(L"p", pParams);
        oChain.m_pWriter->Finish();
        ASSERT_EQ(oChain.Text(),
                  "{\"r\":\"" + strText + "\",\"p\":{\"b\":{\"type\":\"binary\",\"value\":\"" + strText + "\"}}}");
    }
}

TEST(VarWriterNestedForm, TextsEndAtTheirFirstNul) {
    CAutoPtr<QXPAR::StringValue> pText;
    QXPAR::CreateValue(L"ab\0cd", 5, &pText);
    CAutoPtr<QXPAR::Params> pParams = MakeParams();
    pParams->AddValue(L"s", pText);
    WriterChain oChain;
    oChain.m_pWriter->WriteParams(L"p", pParams);
    oChain.m_pWriter->WriteStringValue(L"r", pText);
    oChain.m_pWriter->WriteValue(L"a", MakeArray({pText}));
    oChain.m_pWriter->Finish();
    EXPECT_EQ(oChain.Text(), "{\"p\":{\"s\":\"ab\"},\"r\":\"ab\",\"a\":[\"ab\"]}");
}

TEST(VarWriterNestedForm, UnknownValueTypeIsRefusedBeforeItsName) {
    CAutoPtr<QXPAR::Value> pStrange;
    pStrange.Attach(new QXSTD::RcClassImpl<StrangeValueImpl, 1>());
    CAutoPtr<QXPAR::Params> pParams = MakeParams();
    pParams->AddValue(L"odd", pStrange);

    WriterChain oRoot;
    oRoot.m_pWriter->WriteInt(L"a", 1);
    EXPECT_RAISES(oRoot.m_pWriter->WriteValue(L"odd", pStrange), L"QXSTD", 1192,
                  L"Value with name 'odd' has unknown type 42");
    oRoot.m_pWriter->Finish();
    EXPECT_EQ(oRoot.Text(), "{\"a\":1}");

    WriterChain oNested;
    EXPECT_RAISES(oNested.m_pWriter->WriteParams(L"p", pParams), L"QXSTD", 1192,
                  L"Value with name 'odd' has unknown type 42");
}

// ---- refusals ----

TEST(VarWriterRefusals, NullNameIsAnArgumentErrorForEveryOperation) {
    for (const OpRow& r : OperationRows()) {
        SCOPED_TRACE(r.szOp);
        WriterChain oChain;
        EXPECT_RAISES(r.fn(oChain.m_pWriter, nullptr), L"QXSTD", 1101, L"Invalid argument 'szName'");
        oChain.m_pWriter->Finish();
        EXPECT_EQ(oChain.Text(), "{}");
    }
}

TEST(VarWriterRefusals, WritingAfterFinishReportsAndRaisesForEveryOperation) {
    for (const OpRow& r : OperationRows()) {
        SCOPED_TRACE(r.szOp);
        WriterChain oChain;
        oChain.m_pWriter->Finish();
        const uint32_t nAssertions = QXSTD_GetAssertionCount();
        EXPECT_RAISES(r.fn(oChain.m_pWriter, L"late"), L"QXSTD", 1192,
                      L"Document is complete, value 'late' can't be added");
        EXPECT_EQ(QXSTD_GetAssertionCount(), nAssertions + 1);
        EXPECT_EQ(QXSTD_GetLastAssertion(), "!m_oStreamSerializer.IsComplete()");
        EXPECT_EQ(oChain.Text(), "{}");
        EXPECT_EQ(oChain.m_pStream->m_vecBlocks.size(), 1u);
    }
}

TEST(VarWriterRefusals, NumbersThatAreNotFiniteAreRefusedBeforeTheirName) {
    CAutoPtr<QXPAR::DoubleValue> pNaN = Make<QXPAR::DoubleValue>(NaN);
    CAutoPtr<QXPAR::FloatValue> pInf = Make<QXPAR::FloatValue>(std::numeric_limits<float>::infinity());
    struct Row {
        const char* szCase;
        std::function<void(VarWriter*)> fn;
    } arrRows[] = {
        {"WriteDouble NaN", [](VarWriter* w) { w->WriteDouble(L"x", NaN); }},
        {"WriteDouble +inf", [](VarWriter* w) { w->WriteDouble(L"x", INF); }},
        {"WriteDouble -inf", [](VarWriter* w) { w->WriteDouble(L"x", -INF); }},
        {"WriteFloat -inf", [](VarWriter* w) { w->WriteFloat(L"x", -std::numeric_limits<float>::infinity()); }},
        {"WriteFloat NaN", [](VarWriter* w) { w->WriteFloat(L"x", std::numeric_limits<float>::quiet_NaN()); }},
        {"WriteFloatValue", [=](VarWriter* w) { w->WriteFloatValue(L"x", pInf); }},
        {"WriteDoubleValue", [=](VarWriter* w) { w->WriteDoubleValue(L"x", pNaN); }},
        {"WriteValue double", [=](VarWriter* w) { w->WriteValue(L"x", pNaN); }},
        {"WriteValue float", [=](VarWriter* w) { w->WriteValue(L"x", pInf); }},
    };
    for (const Row& r : arrRows) {
        SCOPED_TRACE(r.szCase);
        WriterChain oChain;
        oChain.m_pWriter->WriteInt(L"a", 1);
        const uint32_t nAssertions = QXSTD_GetAssertionCount();
        EXPECT_RAISES(r.fn(oChain.m_pWriter), L"QXSTD", 1192, L"Value with name 'x' is not a finite number");
        EXPECT_EQ(QXSTD_GetAssertionCount(), nAssertions);
        oChain.m_pWriter->Finish();
        EXPECT_EQ(oChain.Text(), "{\"a\":1}");
    }
}

TEST(VarWriterRefusals, NumbersThatAreNotFiniteInsideContainersNameTheirMember) {
    CAutoPtr<QXPAR::Params> pParams = MakeParams();
    pParams->AddValue(L"ok", Make<QXPAR::IntValue>(int32_t(1)));
    pParams->AddValue(L"bad", Make<QXPAR::DoubleValue>(INF));
    WriterChain oParams;
    EXPECT_RAISES(oParams.m_pWriter->WriteParams(L"p", pParams), L"QXSTD", 1192,
                  L"Value with name 'bad' is not a finite number");
    EXPECT_FALSE(oParams.Serializer()->IsComplete());
    EXPECT_EQ(oParams.Text(), "");

    CAutoPtr<QXPAR::ArrayValue> pArray =
        MakeArray({Make<QXPAR::FloatValue>(0.5f), Make<QXPAR::FloatValue>(std::numeric_limits<float>::quiet_NaN())});
    WriterChain oArray;
    EXPECT_RAISES(oArray.m_pWriter->WriteValue(L"arr", pArray), L"QXSTD", 1192,
                  L"Value with name '' is not a finite number");
    EXPECT_EQ(oArray.Text(), "");
}

// A member cut off half-way must not be closed into a document that looks
// complete: every later operation, Finish included, refuses.
TEST(VarWriterRefusals, AfterAValueFailedHalfWrittenTheDocumentStaysUnfinished) {
    CAutoPtr<QXPAR::Params> pParams = MakeParams();
    pParams->AddValue(L"ok", Make<QXPAR::IntValue>(int32_t(1)));
    pParams->AddValue(L"bad", Make<QXPAR::DoubleValue>(INF));
    const wchar_t* const szBroken = L"Document is incomplete: an earlier value failed while it was written";
    for (const OpRow& r : OperationRows()) {
        SCOPED_TRACE(r.szOp);
        WriterChain oChain;
        oChain.m_pWriter->WriteInt(L"a", 1);
        EXPECT_RAISES(oChain.m_pWriter->WriteParams(L"p", pParams), L"QXSTD", 1192,
                      L"Value with name 'bad' is not a finite number");
        EXPECT_RAISES(r.fn(oChain.m_pWriter, L"next"), L"QXSTD", 1192, szBroken);
        EXPECT_RAISES(oChain.m_pWriter->Finish(), L"QXSTD", 1192, szBroken);
        EXPECT_RAISES(oChain.m_pWriter->Finish(), L"QXSTD", 1192, szBroken);
        EXPECT_FALSE(oChain.Serializer()->IsComplete());
        EXPECT_EQ(oChain.Text(), "");
    }
    // A refusal before any output leaves the writer usable.
    WriterChain oChain;
    EXPECT_RAISES(oChain.m_pWriter->WriteDouble(L"x", NaN), L"QXSTD", 1192,
                  L"Value with name 'x' is not a finite number");
    oChain.m_pWriter->WriteInt(L"a", 1);
    oChain.m_pWriter->Finish();
    EXPECT_EQ(oChain.Text(), "{\"a\":1}");
}

// A container with a member "type" before a "value" written as an object would
// read back as a typed value, or be refused by the reader: the writer
// refuses it, naming it, before anything of it is written. The members may
// stand among the first few or past them, in a container of this library's
// own or of another make.
static void CheckTypedLookalikes(bool bForeign) {
    auto Container = [bForeign](const std::vector<std::pair<const wchar_t*, QXPAR::Value*>>& vecMembers) {
        CAutoPtr<QXPAR::Params> p = bForeign ? test_support::MakeForeignParams() : MakeParams();
        for (const auto& oMember : vecMembers) p->AddValue(oMember.first, oMember.second);
        return p;
    };
    CAutoPtr<QXPAR::StringValue> pX = Make<QXPAR::StringValue>(static_cast<const wchar_t*>(L"x"));
    CAutoPtr<QXPAR::StringValue> pParamsText = Make<QXPAR::StringValue>(static_cast<const wchar_t*>(L"params"));
    CAutoPtr<QXPAR::IntValue> pInt = Make<QXPAR::IntValue>(int32_t(5));
    CAutoPtr<QXPAR::LongValue> pLong = Make<QXPAR::LongValue>(QXSTD::int64(5));
    CAutoPtr<QXPAR::DateValue> pDate = Make<QXPAR::DateValue>("2024-03-05");
    CAutoPtr<QXPAR::ParamsValue> pNoContainer = Wrap(nullptr);
    CAutoPtr<QXPAR::ArrayValue> pArray = MakeArray({pInt.get()});
    // nFiller members before the given ones.
    auto After = [&](size_t nFiller, std::vector<std::pair<const wchar_t*, QXPAR::Value*>> vecMembers) {
        static const wchar_t* const arrNames[] = {L"f0", L"f1", L"f2", L"f3", L"f4", L"f5", L"f6", L"f7"};
        for (size_t i = nFiller; i-- > 0;) vecMembers.insert(vecMembers.begin(), {arrNames[i], pInt.get()});
        return Container(vecMembers);
    };
    struct Row {
        const char* szCase;
        CAutoPtr<QXPAR::Params> pParams;
        const char* szJson;  // null: refused
    } arrRows[] = {
        {"text and long", Container({{L"type", pX}, {L"value", pLong}}), nullptr},
        {"params and long", Container({{L"type", pParamsText}, {L"value", pLong}}), nullptr},
        {"date, other members around", Container({{L"a", pInt}, {L"type", pX}, {L"value", pDate}, {L"z", pInt}}),
         nullptr},
        {"params value without container", Container({{L"type", pX}, {L"value", pNoContainer}}), nullptr},
        {"type not a text", Container({{L"type", pInt}, {L"value", pLong}}), nullptr},
        {"value past the first members", After(7, {{L"type", pX}, {L"value", pLong}}), nullptr},
        {"both past the first members", After(8, {{L"type", pX}, {L"value", pLong}}), nullptr},
        // Read back as they are.
        {"value first", Container({{L"value", pLong}, {L"type", pX}}),
         R"({"value":{"type":"long","value":5},"type":"x"})"},
        {"value an int", Container({{L"type", pX}, {L"value", pInt}}), R"({"type":"x","value":5})"},
        {"value an array", Container({{L"type", pX}, {L"value", pArray}}), R"({"type":"x","value":[5]})"},
        {"value first, past the first members", After(8, {{L"value", pLong}, {L"type", pX}}),
         R"({"f0":5,"f1":5,"f2":5,"f3":5,"f4":5,"f5":5,"f6":5,"f7":5,"value":{"type":"long","value":5},"type":"x"})"},
    };
    const std::wstring wstrText =
        L"' can't be written: its member 'type' before an object 'value' would read back as a typed value";
    for (const Row& r : arrRows) {
        SCOPED_TRACE(r.szCase);
        CAutoPtr<QXPAR::ParamsValue> pWrapped = Wrap(r.pParams);
        CAutoPtr<QXPAR::Params> pOuter = Container({{L"inner", pWrapped}});
        CAutoPtr<QXPAR::ArrayValue> pInArray = MakeArray({pWrapped.get()});
        struct Place {
            const char* szPlace;
            std::function<void(VarWriter*)> fnWrite;
            const wchar_t* szName;  // the name the refusal gives
            bool bRootMember;       // the container is the root member itself
            std::string strJson;
        } arrPlaces[] = {
            {"root params", [&](VarWriter* w) { w->WriteParams(L"p", r.pParams); }, L"p", true,
             r.szJson ? std::string(r.szJson) : ""},
            {"root value", [&](VarWriter* w) { w->WriteValue(L"p", pWrapped); }, L"p", true,
             r.szJson ? std::string(r.szJson) : ""},
            {"nested", [&](VarWriter* w) { w->WriteParams(L"p", pOuter); }, L"inner", false,
             r.szJson ? std::string(R"({"inner":{"type":"params","value":)") + r.szJson + "}}" : ""},
            {"array element", [&](VarWriter* w) { w->WriteValue(L"p", pInArray); }, L"", false,
             r.szJson ? std::string(R"([{"type":"params","value":)") + r.szJson + "}]" : ""},
        };
        for (const Place& oPlace : arrPlaces) {
            SCOPED_TRACE(oPlace.szPlace);
            WriterChain oChain;
            oChain.m_pWriter->WriteInt(L"a", 1);
            if (r.szJson) {
                const test_support::RaisedError oRaised = test_support::Raised([&] { oPlace.fnWrite(oChain.m_pWriter); });
                EXPECT_FALSE(oRaised.m_bRaised) << testing::PrintToString(oRaised.Text());
                oChain.m_pWriter->Finish();
                EXPECT_EQ(oChain.Text(), "{\"a\":1,\"p\":" + oPlace.strJson + "}");
                continue;
            }
            EXPECT_RAISES(oPlace.fnWrite(oChain.m_pWriter), L"QXSTD", 1192,
                          std::wstring(L"Params with name '") + oPlace.szName + wstrText);
            // Refused at the root member: nothing of it was written and the
            // writer goes on. Below it, the root member had begun.
            if (oPlace.bRootMember) {
                oChain.m_pWriter->Finish();
                EXPECT_EQ(oChain.Text(), "{\"a\":1}");
            } else {
                EXPECT_RAISES(oChain.m_pWriter->Finish(), L"QXSTD", 1192,
                              L"Document is incomplete: an earlier value failed while it was written");
            }
        }
    }
}

TEST(VarWriterRefusals, ContainersThatWouldReadAsTypedValuesAreRefusedBeforeTheirKey) {
    for (bool bForeign : {false, true}) {
        SCOPED_TRACE(bForeign ? "of another make" : "own");
        CheckTypedLookalikes(bForeign);
    }
}

TEST(VarWriterRefusals, DateTimesBeyondThirtyTwoBitsAreRefusedBeforeTheirName) {
    CAutoPtr<QXPAR::DateTimeValue> pBig = Make<QXPAR::DateTimeValue>(QXSTD::int64(4294967296LL + 5));
    struct Row {
        const char* szCase;
        std::function<void(VarWriter*)> fn;
        const wchar_t* szMessage;
    } arrRows[] = {
        {"WriteDateTime 2^31", [](VarWriter* w) { w->WriteDateTime(L"t", 2147483648LL); },
         L"Value '2147483648' with name 't' is out of the date-time range"},
        {"WriteDateTime 2^32+5", [](VarWriter* w) { w->WriteDateTime(L"t", 4294967296LL + 5); },
         L"Value '4294967301' with name 't' is out of the date-time range"},
        {"WriteDateTime max", [](VarWriter* w) { w->WriteDateTime(L"t", INT64_MAX); },
         L"Value '9223372036854775807' with name 't' is out of the date-time range"},
        {"WriteDateTimeRef", [](VarWriter* w) { w->WriteDateTimeRef(L"t", QXPXG2::DateTimeRecord{4294967301LL, 0}); },
         L"Value '4294967301' with name 't' is out of the date-time range"},
        {"WriteDateTimeValue", [=](VarWriter* w) { w->WriteDateTimeValue(L"t", pBig); },
         L"Value '4294967301' with name 't' is out of the date-time range"},
        {"WriteValue", [=](VarWriter* w) { w->WriteValue(L"t", pBig); },
         L"Value '4294967301' with name 't' is out of the date-time range"},
    };
    for (const Row& r : arrRows) {
        SCOPED_TRACE(r.szCase);
        WriterChain oChain;
        oChain.m_pWriter->WriteInt(L"a", 1);
        EXPECT_RAISES(r.fn(oChain.m_pWriter), L"QXSTD", 1192, r.szMessage);
        oChain.m_pWriter->Finish();
        EXPECT_EQ(oChain.Text(), "{\"a\":1}");
    }

    CAutoPtr<QXPAR::Params> pParams = MakeParams();
    pParams->AddValue(L"when", pBig);
    WriterChain oNested;
    EXPECT_RAISES(oNested.m_pWriter->WriteParams(L"p", pParams), L"QXSTD", 1192,
                  L"Value '4294967301' with name 'when' is out of the date-time range");
}

TEST(VarWriterRefusals, NestingStopsAtTheLevelTheReaderAccepts) {
    // The root object is level 1, so a root member can open 511 more.
    WriterChain oDeepest;
    oDeepest.m_pWriter->WriteValue(L"a", NestedArrays(511, nullptr));
    oDeepest.m_pWriter->Finish();
    EXPECT_EQ(oDeepest.Text(), "{\"a\":" + std::string(511, '[') + std::string(511, ']') + "}");

    // A typed object is a level of its own.
    WriterChain oLong;
    oLong.m_pWriter->WriteValue(L"a", NestedArrays(510, Make<QXPAR::LongValue>(QXSTD::int64(1))));
    oLong.m_pWriter->Finish();
    EXPECT_TRUE(oLong.Serializer()->IsComplete());

    WriterChain oTooDeep;
    EXPECT_RAISES(oTooDeep.m_pWriter->WriteValue(L"a", NestedArrays(512, nullptr)), L"QXSTD", 1192,
                  L"Value with name '' is nested deeper than 512 levels");
    WriterChain oLongTooDeep;
    EXPECT_RAISES(oLongTooDeep.m_pWriter->WriteValue(L"a", NestedArrays(511, Make<QXPAR::LongValue>(QXSTD::int64(1)))),
        L"QXSTD", 1192, L"Value with name '' is nested deeper than 512 levels");
}

TEST(VarWriterRefusals, ContainersHoldingThemselvesAreRefused) {
    CAutoPtr<QXPAR::Params> pParams = MakeParams();
    pParams->AddValue(L"n", Make<QXPAR::IntValue>(int32_t(1)));
    pParams->AddValue(L"self", Wrap(pParams));
    WriterChain oParams;
    EXPECT_RAISES(oParams.m_pWriter->WriteParams(L"p", pParams), L"QXSTD", 1192,
                  L"Value with name 'self' is nested deeper than 512 levels");
    pParams->ReplaceValue(L"self", Make<QXPAR::IntValue>(int32_t(0)));  // breaks the cycle

    CAutoPtr<QXPAR::ArrayValue> pArray = MakeArray({nullptr});
    pArray->SetAt(0, pArray);
    WriterChain oArray;
    EXPECT_RAISES(oArray.m_pWriter->WriteValue(L"arr", pArray), L"QXSTD", 1192,
                  L"Value with name '' is nested deeper than 512 levels");
    pArray->SetAt(0, nullptr);
}

// A chunk of another make that announces bytes it does not hold.
struct HollowChunk : QXSTD::MemoryChunk {
    void* GetData() override { return nullptr; }
    uint32_t GetSize() override { return 3; }
};

TEST(VarWriterRefusals, BytesAnnouncedWithoutAPointerAreAnArgumentError) {
    WriterChain oChain;
    EXPECT_RAISES(oChain.m_pWriter->WriteBinary(L"b", QXPAR::binary_wrapper_t{nullptr, 3}), L"QXSTD", 1101,
                  L"Invalid argument 'oValue'");
    QXSTD::StackRcClassImpl<HollowChunk> oChunk;
    EXPECT_RAISES(oChain.m_pWriter->WriteMemoryChunk(L"c", &oChunk), L"QXSTD", 1101, L"Invalid argument 'pData'");
    oChain.m_pWriter->Finish();
    EXPECT_EQ(oChain.Text(), "{}");
}

// ---- object model ----

TEST(VarWriterObject, FactoryChecksArgumentsAndHoldsOneContentReference) {
    CAutoPtr<QXOAPI::ContentStreamWriter> pContent;
    QXOAPI_CreateContentStreamWriter(test_support::MakeRecordingStream(), &pContent);
    CAutoPtr<VarWriter> pWriter;
    EXPECT_RAISES(QXOAPI_CreateVarWriter(nullptr, &pWriter), L"QXSTD", 1101,
                  L"Invalid argument 'pStreamWriter'");
    EXPECT_RAISES(QXOAPI_CreateVarWriter(pContent, nullptr), L"QXSTD", 1101,
                  L"Invalid argument 'ppVarWriter'");
    QXOAPI_CreateVarWriter(pContent, &pWriter);
    EXPECT_EQ(RefCount(pWriter), 1);
    EXPECT_EQ(RefCount(pContent), 2);
    pWriter.Reset();
    EXPECT_EQ(RefCount(pContent), 1);
}

TEST(VarWriterObject, ContentWriterOfAnotherMakeIsRefused) {
    CAutoPtr<QXOAPI::ContentStreamWriter> pForeign;
    pForeign.Attach(new QXSTD::RcClassImpl<ForeignWriterImpl, 1>());
    VarWriter* pWriter = reinterpret_cast<VarWriter*>(1);
    const uint32_t nAssertions = QXSTD_GetAssertionCount();
    EXPECT_RAISES(QXOAPI_CreateVarWriter(pForeign, &pWriter), L"QXSTD", 1101,
                  L"Invalid argument 'pStreamWriter'");
    EXPECT_EQ(pWriter, nullptr);
    EXPECT_EQ(QXSTD_GetAssertionCount(), nAssertions + 1);
    EXPECT_EQ(QXSTD_GetLastAssertion(), "pInternal");
    EXPECT_EQ(RefCount(pForeign), 1);
}

TEST(VarWriterObject, AnswersItsOwnInterfaceAndTheRootOnly) {
    WriterChain oChain;
    VarWriter* pWriter = oChain.m_pWriter;
    struct Row {
        const char* szName;
        bool bAnswered;
    } arrRows[] = {
        {"QXOAPI::VarWriter", true},
        {"QXSTD::QXBaseQI", true},
        {"QXOAPI::VarReader", false},
        {"QXOAPI::ContentStreamWriterInternal", false},
        {"QXOAPI::VarWriter ", false},
    };
    for (const Row& r : arrRows) {
        SCOPED_TRACE(r.szName);
        void* pObject = reinterpret_cast<void*>(1);
        EXPECT_EQ(pWriter->QueryInterface(r.szName, &pObject), r.bAnswered);
        EXPECT_EQ(pObject, r.bAnswered ? static_cast<void*>(pWriter) : nullptr);
        EXPECT_EQ(RefCount(pWriter), r.bAnswered ? 2 : 1);
        if (r.bAnswered) pWriter->Release();
    }
    EXPECT_RAISES(pWriter->QueryInterface("QXOAPI::VarWriter", nullptr), L"QXSTD", 1101,
                  L"Invalid argument 'ppObject'");
    EXPECT_EQ(RefCount(pWriter), 1);
}

TEST(VarWriterObject, MeasuresFactoryConstructorAndDestructor) {
    CAutoPtr<QXOAPI::ContentStreamWriter> pContent;
    QXOAPI_CreateContentStreamWriter(test_support::MakeRecordingStream(), &pContent);
    QXDBG_TestSetMeasuring(true);
    QXDBG_TestGetLog();
    {
        CAutoPtr<VarWriter> pWriter;
        QXOAPI_CreateVarWriter(pContent, &pWriter);
    }
    test_support::Raised([] { QXOAPI_CreateVarWriter(nullptr, nullptr); });
    std::vector<std::string> vecLog = QXDBG_TestGetLog();
    QXDBG_TestSetMeasuring(false);
    EXPECT_EQ(vecLog, (std::vector<std::string>{
                          "start 4 QXOAPI_CreateVarWriter",
                          "start 4 QXOAPI::ContentStreamWriterImpl::GetSerializer",
                          "end 4 QXOAPI::ContentStreamWriterImpl::GetSerializer",
                          "start 4 QXOAPI::VarWriterImpl::VarWriterImpl",
                          "end 4 QXOAPI::VarWriterImpl::VarWriterImpl",
                          "end 4 QXOAPI_CreateVarWriter",
                          "start 4 QXOAPI::VarWriterImpl::~VarWriterImpl",
                          "end 4 QXOAPI::VarWriterImpl::~VarWriterImpl",
                          "start 4 QXOAPI_CreateVarWriter",
                          "end 4 QXOAPI_CreateVarWriter",
                      }));
}
