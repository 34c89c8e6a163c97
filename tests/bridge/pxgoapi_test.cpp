// Parameter sets: what they write and read, their trace lines, masking of
// sensitive values, references handed out, and no trace work when off.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bridge_test_support.h"
#include "qxoapi/pxgoapi.h"
#include "qxstd/testing.h"
#include "support/raised.h"
#include "support/refcount.h"
#include "support/trace_scope.h"

using bridge_test::MemReader;
using bridge_test::MemWriter;
using test_support::RefCount;
using test_support::TraceScope;

namespace {

// Serves both as the component switched on in each TraceScope and as the component LoggedMember
// logs under. The expected lines spell the same text out as their prefix, so a change here has to
// be made there too.
const wchar_t* const PXG = L"QXOAPIPXG";

// The factory stores an owned reference straight into pSet, so the returned pointer is what keeps
// the set alive; the caller releases it by letting that pointer go.
QXSTD::CAutoPtr<QXPXG2::VarWriteSet> WriteSetOn(QXOAPI::VarWriter* pWriter) {
    QXSTD::CAutoPtr<QXPXG2::VarWriteSet> pSet;
    QXPXGOAPI_CreateVarWriteSet(pWriter, &pSet);
    return pSet;
}

QXSTD::CAutoPtr<QXPXG2::VarReadSet> ReadSetOn(QXOAPI::VarReader* pReader) {
    QXSTD::CAutoPtr<QXPXG2::VarReadSet> pSet;
    QXPXGOAPI_CreateVarReadSet(pReader, &pSet);
    return pSet;
}

QXSTD::CAutoPtr<QXSTD::MemoryChunk> Chunk(const std::vector<uint8_t>& vecBytes) {
    QXSTD::CAutoPtr<QXSTD::MemoryChunk> pChunk;
    // The size is narrowed to 32 bits because the chunk allocator takes uint32_t; the vectors used
    // here hold a few bytes at most.
    QXSTD_AllocMemoryChunk(static_cast<uint32_t>(vecBytes.size()), &pChunk);
    // An empty vector may return a null data pointer, and memcpy must not be given one even for
    // zero bytes, hence the guard.
    if (!vecBytes.empty()) std::memcpy(pChunk->GetData(), vecBytes.data(), vecBytes.size());
    return pChunk;
}

QXSTD::CAutoPtr<QXPAR::BinaryValue> Binary(const std::vector<uint8_t>& vecBytes) {
    QXSTD::CAutoPtr<QXPAR::BinaryValue> pValue;
    // The wrapper is just a pointer and a length over the vector's storage, so it is built and
    // used within the one call.
    QXPAR::CreateValue(QXPAR::binary_wrapper_t{vecBytes.data(), static_cast<uint32_t>(vecBytes.size())}, &pValue);
    return pValue;
}

QXSTD::CAutoPtr<QXPAR::Params> ParamsWithString(const wchar_t* szName, const wchar_t* szValue) {
    QXSTD::CAutoPtr<QXPAR::Params> pParams;
    QXPAR_CreateParams(&pParams);
    QXSTD::CAutoPtr<QXPAR::StringValue> pValue;
    QXPAR::CreateValue(szValue, &pValue);
    pParams->AddValue(szName, pValue);
    return pParams;
}

QXSTD::CAutoPtr<QXPAR::ArrayValue> ArrayOfString(const wchar_t* szValue) {
    QXSTD::CAutoPtr<QXPAR::ValuesFactory> pFactory;
    QXPAR_CreateValuesFactory(&pFactory);
    QXSTD::CAutoPtr<QXPAR::ArrayValue> pArray;
    pFactory->CreateArrayValue(&pArray);
    // The array is sized before SetAt so that index 0 exists.
    pArray->Resize(1);
    QXSTD::CAutoPtr<QXPAR::StringValue> pValue;
    QXPAR::CreateValue(szValue, &pValue);
    pArray->SetAt(0, pValue);
    return pArray;
}

// The lines the parameter log writes for a container of the one member:
// the form the sets must produce for containers and arrays.
std::vector<std::wstring> LoggedMember(TraceScope& oTrace, const wchar_t* szName, QXPAR::Value* pMember) {
    // Builds a throwaway container with the single member and logs it through the ordinary
    // parameter log, so the expected text follows the log's own format instead of being spelled
    // out in the tests.
    QXSTD::CAutoPtr<QXPAR::Params> pLog;
    QXPAR_CreateParams(&pLog);
    pLog->AddValue(szName, pMember);
    // Lines() hands over what was collected and starts afresh. Dropping the result here keeps
    // earlier lines out of the expected ones, so a caller must fetch the lines it wants to compare
    // before calling this helper.
    oTrace.Lines();
    // Logs at level 4, the level at which the sets trace, so the caller's TraceScope must have the
    // component open at 4 or above.
    QXPARLOG_LogParams2(4, PXG, pLog);
    return oTrace.Lines();
}

// Wraps the container in a ParamsValue, the form it takes as a member. A null pParams is passed on
// as well: it gives the expected lines for a null container.
std::vector<std::wstring> LoggedParams(TraceScope& oTrace, const wchar_t* szName, QXPAR::Params* pParams) {
    QXSTD::CAutoPtr<QXPAR::ParamsValue> pMember;
    QXPAR::CreateValue(pParams, &pMember);
    return LoggedMember(oTrace, szName, pMember);
}

// Compares the number of live library objects before and after each test. A reference that a test
// or a set forgets to release therefore fails the test even when its own checks pass.
class SetsTest : public ::testing::Test {
protected:
    // Taken before the test body creates anything. TearDown runs after the body has returned, so
    // the body's smart pointers have released their objects by the time the counts are compared.
    void SetUp() override { m_nLiveAtStart = QXSTD_TestLiveObjects(); }
    // Every reference handed out was given back.
    void TearDown() override { EXPECT_EQ(m_nLiveAtStart, QXSTD_TestLiveObjects()); }

    int32_t m_nLiveAtStart = 0;
};

// ---------------------------------------------------------------- writing

struct WriteRow {
    // Shown through SCOPED_TRACE, so a failure in the shared loop names its row.
    const char* m_szLabel;
    // Does one write on a set made for this row alone; the loop then compares both outputs of that
    // write.
    std::function<void(QXPXG2::VarWriteSet*)> m_fnWrite;
    // The complete trace of the write. The comparison is exact, so an extra line fails as much as
    // a missing one.
    std::vector<std::wstring> m_vecLines;
    // The finished document, which holds the real value even when the trace line is masked.
    std::string m_strJson;
};

// Each row checks two independent outputs of one WriteVar call: the trace line and the JSON
// member. They differ in form: true traces as 1 but is written as true, and bytes trace as hex but
// are written as base64.
TEST_F(SetsTest, WriteVarTracesEachTypeAndWritesTheMember) {
    // Bytes 0A FF trace as 0AFF. In base64 their 16 bits split into 000010, 101111 and 1111 padded
    // to 111100, that is 2, 47 and 60, which gives Cv8 and one padding sign. The lambdas capture
    // this array and the two values below by reference, so these must outlive vecRows.
    const uint8_t arrBytes[] = {0x0A, 0xFF};
    QXSTD::CAutoPtr<QXSTD::MemoryChunk> pChunk = Chunk({0x01, 0x02});
    QXSTD::CAutoPtr<QXPAR::BinaryValue> pBinary = Binary({0xC0, 0x01});
    // Null pointers and the empty wrapper trace as an empty text and are written as null. The
    // large integers catch a wrong width or sign: 3000000000 is above 2147483647, and
    // 18446744073709551615 is 2^64-1, which would show as -1 if taken as signed. In the date-time
    // row 86400 seconds is one day after 1970-01-01, and the second field, 77, appears in neither
    // output.
    const std::vector<WriteRow> vecRows = {
        {"long", [](QXPXG2::VarWriteSet* p) { p->WriteVar(L"count", 5L, false); }, {L"QXOAPIPXG: count=5"},
         "{\"count\":5}"},
        {"long, sensitive", [](QXPXG2::VarWriteSet* p) { p->WriteVar(L"count", 5L, true); },
         {L"QXOAPIPXG: count=User sensitive data"}, "{\"count\":5}"},
        {"negative long", [](QXPXG2::VarWriteSet* p) { p->WriteVar(L"n", -3L, false); }, {L"QXOAPIPXG: n=-3"},
         "{\"n\":-3}"},
        {"bool", [](QXPXG2::VarWriteSet* p) { p->WriteVar(L"flag", true, false); }, {L"QXOAPIPXG: flag=1"},
         "{\"flag\":true}"},
        {"bool false", [](QXPXG2::VarWriteSet* p) { p->WriteVar(L"flag", false, false); }, {L"QXOAPIPXG: flag=0"},
         "{\"flag\":false}"},
        {"bytes", [&](QXPXG2::VarWriteSet* p) { p->WriteVar(L"blob", QXPAR::binary_wrapper_t{arrBytes, 2}, false); },
         {L"QXOAPIPXG: blob=0AFF"}, "{\"blob\":\"Cv8=\"}"},
        {"no bytes", [](QXPXG2::VarWriteSet* p) { p->WriteVar(L"blob", QXPAR::binary_wrapper_t{nullptr, 0}, false); },
         {L"QXOAPIPXG: blob="}, "{\"blob\":null}"},
        {"memory chunk", [&](QXPXG2::VarWriteSet* p) { p->WriteVar(L"m", pChunk.get(), false); },
         {L"QXOAPIPXG: m=0102"}, "{\"m\":\"AQI=\"}"},
        {"null memory chunk",
         [](QXPXG2::VarWriteSet* p) { p->WriteVar(L"m", static_cast<QXSTD::MemoryChunk*>(nullptr), false); },
         {L"QXOAPIPXG: m="}, "{\"m\":null}"},
        {"binary value", [&](QXPXG2::VarWriteSet* p) { p->WriteVar(L"b", pBinary.get(), false); },
         {L"QXOAPIPXG: b=C001"}, "{\"b\":\"wAE=\"}"},
        {"null binary value",
         [](QXPXG2::VarWriteSet* p) { p->WriteVar(L"b", static_cast<QXPAR::BinaryValue*>(nullptr), false); },
         {L"QXOAPIPXG: b="}, "{\"b\":null}"},
        {"text", [](QXPXG2::VarWriteSet* p) { p->WriteVar(L"s", L"x y", false); }, {L"QXOAPIPXG: s=x y"},
         "{\"s\":\"x y\"}"},
        {"float", [](QXPXG2::VarWriteSet* p) { p->WriteVar(L"f", 0.5f, false); }, {L"QXOAPIPXG: f=0.500000"},
         "{\"f\":0.5}"},
        {"double", [](QXPXG2::VarWriteSet* p) { p->WriteVar(L"d", -2.25, false); }, {L"QXOAPIPXG: d=-2.250000"},
         "{\"d\":-2.25}"},
        {"uint64",
         [](QXPXG2::VarWriteSet* p) { p->WriteVar(L"w", QXSTD::uint64(18446744073709551615ull), false); },
         {L"QXOAPIPXG: w=18446744073709551615"}, "{\"w\":18446744073709551615}"},
        {"int64", [](QXPXG2::VarWriteSet* p) { p->WriteVar(L"i", QXSTD::int64(-5000000000ll), false); },
         {L"QXOAPIPXG: i=-5000000000"}, "{\"i\":-5000000000}"},
        {"unsigned long", [](QXPXG2::VarWriteSet* p) { p->WriteVar(L"u", 3000000000ul, false); },
         {L"QXOAPIPXG: u=3000000000"}, "{\"u\":3000000000}"},
        {"date-time",
         [](QXPXG2::VarWriteSet* p) { p->WriteVar(L"t", QXPXG2::DateTimeRecord{86400, 77}, false); },
         {L"QXOAPIPXG: t=1970-01-02 00:00:00 UTC"}, "{\"t\":\"1970-01-02T00:00:00Z\"}"},
    };
    for (const WriteRow& oRow : vecRows) {
        SCOPED_TRACE(oRow.m_szLabel);
        // A scope and a writer per row keep one row's lines and members out of the next row's
        // comparison.
        TraceScope oTrace({{PXG, 4}});
        MemWriter oWriter;
        {
            // The set is released at the end of this block, before Finish, so the member must have
            // reached the writer during WriteVar itself.
            QXSTD::CAutoPtr<QXPXG2::VarWriteSet> pSet = WriteSetOn(oWriter.get());
            oRow.m_fnWrite(pSet);
        }
        EXPECT_EQ(oRow.m_vecLines, oTrace.Lines());
        // The document text is compared after Finish, which closes the JSON object.
        oWriter->Finish();
        EXPECT_EQ(oRow.m_strJson, oWriter.Text());
    }
}

// Containers have no one-line text of their own here. The set must give the same lines as the
// parameter log does for a container with that one member, so the expected lines are produced by
// running that log.
TEST_F(SetsTest, WriteVarLogsContainersAndANullArrayAsText) {
    QXSTD::CAutoPtr<QXPAR::Params> pParams = ParamsWithString(L"a", L"x");
    QXSTD::CAutoPtr<QXPAR::ArrayValue> pArray = ArrayOfString(L"y");
    TraceScope oTrace({{PXG, 4}});
    MemWriter oWriter;
    QXSTD::CAutoPtr<QXPXG2::VarWriteSet> pSet = WriteSetOn(oWriter.get());

    // A null array needs the cast to choose the overload. It is traced as the text <null> but
    // written as a JSON null.
    pSet->WriteVar(L"list", static_cast<QXPAR::ArrayValue*>(nullptr), false);
    // Fetching the lines after each write gives each member its own list, and does so before the
    // LoggedMember calls below discard what is pending.
    std::vector<std::wstring> vecNullList = oTrace.Lines();
    pSet->WriteVar(L"arr", pArray.get(), false);
    std::vector<std::wstring> vecArray = oTrace.Lines();
    pSet->WriteVar(L"p", pParams.get(), false);
    std::vector<std::wstring> vecParams = oTrace.Lines();
    pSet->WriteVar(L"q", static_cast<QXPAR::Params*>(nullptr), false);
    std::vector<std::wstring> vecNullParams = oTrace.Lines();
    oWriter->Finish();

    // The expected form for the null array is a string member holding <null>, not an array value
    // with nothing in it.
    QXSTD::CAutoPtr<QXPAR::StringValue> pNullText;
    QXPAR::CreateValue(L"<null>", &pNullText);
    EXPECT_EQ(LoggedMember(oTrace, L"list", pNullText), vecNullList);
    // Comparing two logs would also succeed if both were empty, so the line count and the text are
    // checked directly as well.
    ASSERT_EQ(1u, vecNullList.size());
    EXPECT_NE(std::wstring::npos, vecNullList[0].find(L"<null>"));
    EXPECT_EQ(LoggedMember(oTrace, L"arr", pArray), vecArray);
    EXPECT_EQ(LoggedParams(oTrace, L"p", pParams), vecParams);
    // A null container differs from a null array: it is logged as a ParamsValue around null, not
    // as the text <null>.
    EXPECT_EQ(LoggedParams(oTrace, L"q", nullptr), vecNullParams);
    // The members stand in the order of the four writes, and both nulls are kept as members rather
    // than left out.
    EXPECT_EQ("{\"list\":null,\"arr\":[\"y\"],\"p\":{\"a\":\"x\"},\"q\":null}", oWriter.Text());
}

// ---------------------------------------------------------------- reading

struct ReadRow {
    const char* m_szLabel;
    // The document for this row; a member missing from it stands for a value the other side did
    // not send.
    std::string m_strJson;
    // Holds the place that is read into as a local and so must check it before returning. It
    // returns void, as the ASSERT macros require, and a failed ASSERT leaves this row's function
    // while the loop goes on.
    std::function<void(QXPXG2::VarReadSet*)> m_fnReadAndCheck;
    std::vector<std::wstring> m_vecLines;
};

// The trace is made after the read, from the place itself. For an absent member it therefore shows
// the value the caller had put there.
TEST_F(SetsTest, ReadVarReadsThenTracesWhatThePlaceHolds) {
    const std::vector<ReadRow> vecRows = {
        {"absent long keeps its value", "{}",
         [](QXPXG2::VarReadSet* p) {
             // The document has no count, so the read leaves 7 in place and the trace reports
             // count=7.
             long n = 7;
             p->ReadVar(L"count", &n, false);
             EXPECT_EQ(7, n);
         },
         {L"QXOAPIPXG: count=7"}},
        {"long", "{\"count\":5}",
         [](QXPXG2::VarReadSet* p) {
             long n = 0;
             p->ReadVar(L"count", &n, false);
             EXPECT_EQ(5, n);
         },
         {L"QXOAPIPXG: count=5"}},
        {"long, sensitive", "{\"count\":5}",
         [](QXPXG2::VarReadSet* p) {
             long n = 0;
             // Masking touches the trace line alone: the caller still receives 5.
             p->ReadVar(L"count", &n, true);
             EXPECT_EQ(5, n);
         },
         {L"QXOAPIPXG: count=User sensitive data"}},
        {"bool", "{\"flag\":true}",
         [](QXPXG2::VarReadSet* p) {
             bool b = false;
             p->ReadVar(L"flag", &b, false);
             EXPECT_TRUE(b);
         },
         {L"QXOAPIPXG: flag=1"}},
        {"unsigned long", "{\"u\":3000000000}",
         [](QXPXG2::VarReadSet* p) {
             unsigned long n = 0;
             p->ReadVar(L"u", &n, false);
             EXPECT_EQ(3000000000ul, n);
         },
         {L"QXOAPIPXG: u=3000000000"}},
        {"int64 and uint64", "{\"i\":-1}",
         [](QXPXG2::VarReadSet* p) {
             // The same member is read in both signs. As uint64, -1 becomes 2^64-1, which is
             // 18446744073709551615, and each trace line follows the type of its place.
             QXSTD::int64 n = 0;
             QXSTD::uint64 u = 0;
             p->ReadVar(L"i", &n, false);
             p->ReadVar(L"i", &u, false);
             EXPECT_EQ(-1, n);
             EXPECT_EQ(18446744073709551615ull, u);
         },
         {L"QXOAPIPXG: i=-1", L"QXOAPIPXG: i=18446744073709551615"}},
        {"float and double", "{\"d\":0.5}",
         [](QXPXG2::VarReadSet* p) {
             // 0.5 is exact in binary in both widths, so plain equality holds and both lines show
             // the same six decimals.
             float f = 0;
             double d = 0;
             p->ReadVar(L"d", &f, false);
             p->ReadVar(L"d", &d, false);
             EXPECT_EQ(0.5f, f);
             EXPECT_EQ(0.5, d);
         },
         {L"QXOAPIPXG: d=0.500000", L"QXOAPIPXG: d=0.500000"}},
        {"text", "{\"s\":\"x y\"}",
         [](QXPXG2::VarReadSet* p) {
             // The read stores a pointer to the text and the test releases nothing; the text is
             // compared while the reader and the set are still alive.
             const wchar_t* sz = nullptr;
             p->ReadVar(L"s", &sz, false);
             ASSERT_NE(nullptr, sz);
             EXPECT_EQ(std::wstring(L"x y"), sz);
         },
         {L"QXOAPIPXG: s=x y"}},
        {"bytes", "{\"blob\":\"Cv8=\"}",
         [](QXPXG2::VarReadSet* p) {
             QXPAR::binary_wrapper_t o{nullptr, 0};
             p->ReadVar(L"blob", o, false);
             // The size is asserted first, so memcmp never runs over a null or shorter buffer.
             ASSERT_EQ(2u, o.m_nSize);
             EXPECT_EQ(0, std::memcmp("\x0A\xFF", o.m_pData, 2));
         },
         {L"QXOAPIPXG: blob=0AFF"}},
        {"empty bytes leave the wrapper", "{\"blob\":\"\"}",
         [](QXPXG2::VarReadSet* p) {
             // An empty text decodes to no bytes, and the wrapper keeps the null pointer it
             // started with; the trace line is still written, with nothing after the equals sign.
             QXPAR::binary_wrapper_t o{nullptr, 0};
             p->ReadVar(L"blob", o, false);
             EXPECT_EQ(nullptr, o.m_pData);
         },
         {L"QXOAPIPXG: blob="}},
        {"date-time", "{\"t\":\"1970-01-02T00:00:00Z\"}",
         [](QXPXG2::VarReadSet* p) {
             // The 99 is a stale fraction. The text carries whole seconds, so the read must set
             // the fraction to 0 rather than leave the old one beside the new seconds.
             QXPXG2::DateTimeRecord o{0, 99};
             p->ReadVar(L"t", &o, false);
             EXPECT_EQ(86400, o.m_nSeconds);
             EXPECT_EQ(0u, o.m_nFraction);
         },
         {L"QXOAPIPXG: t=1970-01-02 00:00:00 UTC"}},
    };
    for (const ReadRow& oRow : vecRows) {
        SCOPED_TRACE(oRow.m_szLabel);
        MemReader oReader(oRow.m_strJson);
        QXSTD::CAutoPtr<QXPXG2::VarReadSet> pSet = ReadSetOn(oReader.get());
        // Opened after the set exists, so the lines collected come from the row's reads and not
        // from setting up.
        TraceScope oTrace({{PXG, 4}});
        oRow.m_fnReadAndCheck(pSet);
        EXPECT_EQ(oRow.m_vecLines, oTrace.Lines());
    }
}

TEST_F(SetsTest, ReadVarOfSharedContainersAddsOneReferencePerRead) {
    MemReader oReader("{\"p\":{\"a\":\"x\"},\"arr\":[\"y\"]}");
    QXSTD::CAutoPtr<QXPXG2::VarReadSet> pSet = ReadSetOn(oReader.get());
    TraceScope oTrace({{PXG, 4}});

    // Raw pointers, so that each reference handed out is visible in the count and is given back by
    // an explicit Release.
    QXPAR::Params* pFirst = nullptr;
    QXPAR::Params* pSecond = nullptr;
    pSet->ReadVar(L"p", &pFirst, false);
    ASSERT_NE(nullptr, pFirst);
    std::vector<std::wstring> vecLines = oTrace.Lines();
    EXPECT_EQ(LoggedParams(oTrace, L"p", pFirst), vecLines);
    // Taken after LoggedParams has returned and dropped its temporary containers, which makes it a
    // steady base for the count below.
    int32_t nAfterFirst = RefCount(pFirst);
    pSet->ReadVar(L"p", &pSecond, false);
    // Both reads give the very same object: the container is shared, not built again. The second
    // read adds exactly one reference, which its caller then owns.
    EXPECT_EQ(pFirst, pSecond);
    EXPECT_EQ(nAfterFirst + 1, RefCount(pFirst));
    pSecond->Release();
    pFirst->Release();

    QXPAR::ArrayValue* pArray = nullptr;
    pSet->ReadVar(L"arr", &pArray, false);
    ASSERT_NE(nullptr, pArray);
    // Throws away the line of the first array read, so that vecArrayLines holds the second read's
    // lines alone.
    oTrace.Lines();
    int32_t nArrayAfterFirst = RefCount(pArray);
    QXPAR::ArrayValue* pArrayAgain = nullptr;
    pSet->ReadVar(L"arr", &pArrayAgain, false);
    std::vector<std::wstring> vecArrayLines = oTrace.Lines();
    EXPECT_EQ(nArrayAfterFirst + 1, RefCount(pArray));
    EXPECT_EQ(LoggedMember(oTrace, L"arr", pArray), vecArrayLines);
    pArrayAgain->Release();
    pArray->Release();
}

TEST_F(SetsTest, ReadVarOfNewBytesHandsOverTheOnlyReference) {
    // The base64 text AAE= decodes to 00 01. The leading zero byte shows that the data is handled
    // by length and not as a zero-ended text.
    MemReader oReader("{\"b\":\"AAE=\",\"p\":{}}");
    QXSTD::CAutoPtr<QXPXG2::VarReadSet> pSet = ReadSetOn(oReader.get());
    TraceScope oTrace({{PXG, 4}});

    QXSTD::MemoryChunk* pChunk = nullptr;
    pSet->ReadVar(L"b", &pChunk, false);
    ASSERT_NE(nullptr, pChunk);
    ASSERT_EQ(2u, pChunk->GetSize());
    EXPECT_EQ(0, std::memcmp("\x00\x01", pChunk->GetData(), 2));
    // Release returns the count that is left. Zero means that neither the set nor the reader kept
    // a reference, unlike the shared containers in the test above.
    EXPECT_EQ(0, pChunk->Release());

    QXPAR::BinaryValue* pBinary = nullptr;
    pSet->ReadVar(L"b", &pBinary, false);
    ASSERT_NE(nullptr, pBinary);
    EXPECT_EQ(2u, pBinary->GetSize());
    // The same member read as another type gives a separate new object, again with the caller as
    // its sole owner.
    EXPECT_EQ(0, pBinary->Release());
    EXPECT_EQ((std::vector<std::wstring>{L"QXOAPIPXG: b=0001", L"QXOAPIPXG: b=0001"}), oTrace.Lines());

    // A set asked for no place still reads, and keeps nothing.
    pSet->ReadVar(L"b", static_cast<QXSTD::MemoryChunk**>(nullptr), false);
    // The check for these null places is the fixture's live-object count: bytes decoded or a
    // reference taken for a caller who gave no place must have been released by the end of the
    // test.
    pSet->ReadVar(L"p", static_cast<QXPAR::Params**>(nullptr), false);
}

TEST_F(SetsTest, ReadVarOfCountedObjectsStoresNullWhenNothingWasRead) {
    // Places hold a stale pointer: it is overwritten, never released.
    QXPAR::Params* const pStaleParams = reinterpret_cast<QXPAR::Params*>(uintptr_t(0x10));
    // 0x10 is no object, so releasing or reading through it would touch an invalid address. The
    // test can pass only if the set overwrites the pointer without looking at what it held.
    QXPAR::ArrayValue* const pStaleArray = reinterpret_cast<QXPAR::ArrayValue*>(uintptr_t(0x10));
    QXSTD::MemoryChunk* const pStaleChunk = reinterpret_cast<QXSTD::MemoryChunk*>(uintptr_t(0x10));
    QXPAR::BinaryValue* const pStaleBinary = reinterpret_cast<QXPAR::BinaryValue*>(uintptr_t(0x10));
    // Three ways of reading nothing: the member is absent, it is null, or it is an empty text. For
    // chunks and binary values all three give a null pointer and an empty trace text.
    for (const char* szJson : {"{}", "{\"v\":null}", "{\"v\":\"\"}"}) {
        SCOPED_TRACE(szJson);
        MemReader oReader(szJson);
        QXSTD::CAutoPtr<QXPXG2::VarReadSet> pSet = ReadSetOn(oReader.get());
        TraceScope oTrace({{PXG, 4}});

        QXSTD::MemoryChunk* pChunk = pStaleChunk;
        // This differs from plain numbers, which keep the caller's value when the member is
        // absent: a counted pointer is always set here, so the caller never ends up holding a
        // reference it was not given.
        pSet->ReadVar(L"v", &pChunk, false);
        EXPECT_EQ(nullptr, pChunk);
        QXPAR::BinaryValue* pBinary = pStaleBinary;
        pSet->ReadVar(L"v", &pBinary, false);
        EXPECT_EQ(nullptr, pBinary);
        EXPECT_EQ((std::vector<std::wstring>{L"QXOAPIPXG: v=", L"QXOAPIPXG: v="}), oTrace.Lines());
        if (std::strcmp(szJson, "{\"v\":\"\"}") == 0) continue;  // a text is no container

        QXPAR::Params* pParams = pStaleParams;
        pSet->ReadVar(L"v", &pParams, false);
        EXPECT_EQ(nullptr, pParams);
        std::vector<std::wstring> vecParamsLines = oTrace.Lines();
        // A null container is still traced, in the parameter log's form for a null ParamsValue.
        EXPECT_EQ(LoggedParams(oTrace, L"v", nullptr), vecParamsLines);

        QXPAR::ArrayValue* pArray = pStaleArray;
        pSet->ReadVar(L"v", &pArray, false);
        EXPECT_EQ(nullptr, pArray);
        // A null array leaves no line when read, although writing a null array traces <null>.
        EXPECT_TRUE(oTrace.Lines().empty()) << "no array read: nothing traced";
    }
}

// An error from the reader reaches the caller with its own component, code and text. The trace
// comes after the read, so a failed read leaves no line, and the place keeps its 3.
TEST_F(SetsTest, ReadErrorsPassUnchangedAndTraceNothing) {
    MemReader oReader("{\"count\":\"x\"}");
    QXSTD::CAutoPtr<QXPXG2::VarReadSet> pSet = ReadSetOn(oReader.get());
    TraceScope oTrace({{PXG, 4}});
    long n = 3;
    EXPECT_RAISES(pSet->ReadVar(L"count", &n, false), L"QXSTD", 1192,
                  L"Impossible convert value 'count' with type 'string' to 'int'");
    EXPECT_EQ(3, n);
    EXPECT_TRUE(oTrace.Lines().empty());
    // The count member is still a text that cannot be converted, yet the error is 1101 and not
    // 1192: the null place is refused before any conversion is tried. Counted objects differ,
    // since a null place is accepted for them.
    EXPECT_RAISES(pSet->ReadVar(L"count", static_cast<long*>(nullptr), false), L"QXSTD", 1101,
                  L"Invalid argument 'pValue'");
}

// ---------------------------------------------------------------- masking

TEST_F(SetsTest, SensitiveValuesNeverReachATraceInEitherDirection) {
    // The one byte pattern is used for the chunk, the binary value and the wrapper, so the single
    // text DEADBEEF covers the hex trace of all three.
    const std::vector<uint8_t> vecSecretBytes = {0xDE, 0xAD, 0xBE, 0xEF};
    QXSTD::CAutoPtr<QXSTD::MemoryChunk> pChunk = Chunk(vecSecretBytes);
    QXSTD::CAutoPtr<QXPAR::BinaryValue> pBinary = Binary(vecSecretBytes);
    QXSTD::CAutoPtr<QXPAR::Params> pParams = ParamsWithString(L"pw", L"hunter2");
    QXSTD::CAutoPtr<QXPAR::ArrayValue> pArray = ArrayOfString(L"hunter2");
    // These are fragments of the forms an unmasked trace would take. 424242 also occurs inside
    // 424242424242 and its negative, 2009 is the year of 1234567890 seconds after 1970, and
    // 3.14159 is the start of the six-decimal form 3.141590.
    const std::vector<std::wstring> vecSecrets = {L"hunter2", L"424242", L"DEADBEEF", L"2009", L"3.14159",
                                                  L"2.71828"};
    // Level 5 as well: masking does not depend on the level.
    TraceScope oTrace({{PXG, 5}});

    MemWriter oWriter;
    {
        QXSTD::CAutoPtr<QXPXG2::VarWriteSet> pSet = WriteSetOn(oWriter.get());
        // The order of these writes must match vecNames below, because the trace is compared line
        // by line.
        pSet->WriteVar(L"arr", pArray.get(), true);
        pSet->WriteVar(L"p", pParams.get(), true);
        pSet->WriteVar(L"t", QXPXG2::DateTimeRecord{1234567890, 0}, true);
        pSet->WriteVar(L"m", pChunk.get(), true);
        pSet->WriteVar(L"bv", pBinary.get(), true);
        pSet->WriteVar(L"bw", QXPAR::binary_wrapper_t{vecSecretBytes.data(), 4}, true);
        pSet->WriteVar(L"s", L"hunter2", true);
        pSet->WriteVar(L"f", 3.14159f, true);
        pSet->WriteVar(L"d", 2.71828, true);
        pSet->WriteVar(L"w", QXSTD::uint64(424242424242ull), true);
        pSet->WriteVar(L"i", QXSTD::int64(-424242424242ll), true);
        pSet->WriteVar(L"u", 424242ul, true);
        pSet->WriteVar(L"l", 424242L, true);
        pSet->WriteVar(L"flag", true, true);
        // A null array is masked like the rest, so the line does not reveal that there was no
        // value.
        pSet->WriteVar(L"none", static_cast<QXPAR::ArrayValue*>(nullptr), true);
    }
    oWriter->Finish();
    // One list of names serves both directions. A type added to the writes needs its name here and
    // a read at the same position below.
    const std::vector<const wchar_t*> vecNames = {L"arr", L"p", L"t", L"m", L"bv", L"bw", L"s", L"f",
                                                  L"d",   L"w", L"i", L"u", L"l",  L"flag", L"none"};
    std::vector<std::wstring> vecMasked;
    for (const wchar_t* szName : vecNames)
        vecMasked.push_back(std::wstring(L"QXOAPIPXG: ") + szName + L"=User sensitive data");
    std::vector<std::wstring> vecLines = oTrace.Lines();
    EXPECT_EQ(vecMasked, vecLines);

    // Reads back the document just written, so each value passes through the writer, the JSON text
    // and the reader.
    MemReader oReader(oWriter.Text());
    QXSTD::CAutoPtr<QXPXG2::VarReadSet> pSet = ReadSetOn(oReader.get());
    QXSTD::CAutoPtr<QXPAR::ArrayValue> pReadArray;
    QXSTD::CAutoPtr<QXPAR::Params> pReadParams;
    QXPXG2::DateTimeRecord oTime{0, 0};
    QXSTD::CAutoPtr<QXSTD::MemoryChunk> pReadChunk;
    QXSTD::CAutoPtr<QXPAR::BinaryValue> pReadBinary;
    QXPAR::binary_wrapper_t oBytes{nullptr, 0};
    const wchar_t* szText = nullptr;
    float f = 0;
    double d = 0;
    QXSTD::uint64 w = 0;
    QXSTD::int64 i = 0;
    unsigned long u = 0;
    long l = 0;
    bool bFlag = false;
    QXSTD::CAutoPtr<QXPAR::ArrayValue> pNone;
    // The reads follow the order of vecNames too, so the same masked lines are expected a second
    // time.
    pSet->ReadVar(L"arr", &pReadArray, true);
    pSet->ReadVar(L"p", &pReadParams, true);
    pSet->ReadVar(L"t", &oTime, true);
    pSet->ReadVar(L"m", &pReadChunk, true);
    pSet->ReadVar(L"bv", &pReadBinary, true);
    pSet->ReadVar(L"bw", oBytes, true);
    pSet->ReadVar(L"s", &szText, true);
    pSet->ReadVar(L"f", &f, true);
    pSet->ReadVar(L"d", &d, true);
    pSet->ReadVar(L"w", &w, true);
    pSet->ReadVar(L"i", &i, true);
    pSet->ReadVar(L"u", &u, true);
    pSet->ReadVar(L"l", &l, true);
    pSet->ReadVar(L"flag", &bFlag, true);
    // With masking on, a null array that is read still gives a line, whereas an unmasked read of a
    // null array traces nothing.
    pSet->ReadVar(L"none", &pNone, true);
    std::vector<std::wstring> vecReadLines = oTrace.Lines();
    EXPECT_EQ(vecMasked, vecReadLines);
    // Joins the two directions so that the scan at the end covers both.
    vecLines.insert(vecLines.end(), vecReadLines.begin(), vecReadLines.end());

    // The values themselves travelled unmasked.
    ASSERT_NE(nullptr, pReadArray.get());
    EXPECT_EQ(1u, pReadArray->GetSize());
    ASSERT_NE(nullptr, pReadParams.get());
    EXPECT_EQ(std::wstring(L"hunter2"), QXPAR::GetStringValue(pReadParams, L"pw"));
    EXPECT_EQ(1234567890, oTime.m_nSeconds);
    ASSERT_NE(nullptr, pReadChunk.get());
    EXPECT_EQ(4u, pReadChunk->GetSize());
    ASSERT_NE(nullptr, pReadBinary.get());
    EXPECT_EQ(4u, pReadBinary->GetSize());
    EXPECT_EQ(4u, oBytes.m_nSize);
    ASSERT_NE(nullptr, szText);
    EXPECT_EQ(std::wstring(L"hunter2"), szText);
    // Plain equality is meant here: the JSON text must carry enough digits for the float and the
    // double to come back exactly.
    EXPECT_EQ(3.14159f, f);
    EXPECT_EQ(2.71828, d);
    EXPECT_EQ(424242424242ull, w);
    EXPECT_EQ(-424242424242ll, i);
    EXPECT_EQ(424242ul, u);
    EXPECT_EQ(424242L, l);
    EXPECT_TRUE(bFlag);
    EXPECT_EQ(nullptr, pNone.get());

    // No line of either direction carries any of the values; the control
    // shows that the scan sees a value when one is there.
    pSet->ReadVar(L"s", &szText, false);
    std::vector<std::wstring> vecControl = oTrace.Lines();
    ASSERT_EQ(1u, vecControl.size());
    EXPECT_NE(std::wstring::npos, vecControl[0].find(L"hunter2"));
    // There are 15 names and two directions, so 30 lines. Checking the count first keeps the scan
    // from succeeding on an empty or shortened list.
    ASSERT_EQ(2 * vecNames.size(), vecLines.size());
    for (const std::wstring& wstrLine : vecLines)
        for (const std::wstring& wstrSecret : vecSecrets)
            EXPECT_EQ(std::wstring::npos, wstrLine.find(wstrSecret)) << std::string(wstrLine.begin(), wstrLine.end());
}

// ---------------------------------------------------------------- cost when off

struct CostRow {
    // Joined with the trace level in the failure message, since each row runs once per level.
    const char* m_szLabel;
    // Receives both sets so that one table can hold writes and reads; each row uses one of them.
    std::function<void(QXPXG2::VarWriteSet*, QXPXG2::VarReadSet*)> m_fnRun;
};

// A difference in any one of the four counters counts as trace work, so a row need not say which
// of them it would move.
bool SameCounters(const QXSTD_TestCounters& a, const QXSTD_TestCounters& b) {
    return a.m_nTime2Str == b.m_nTime2Str && a.m_nLogParams == b.m_nLogParams &&
           a.m_nTraceCommon == b.m_nTraceCommon && a.m_nCreateParams == b.m_nCreateParams;
}

// Each row runs at level 3, where no counter may move and no line may appear, and again at level
// 4, where a counter must move. Without the second run, a row that never traced would pass
// unnoticed.
TEST_F(SetsTest, BelowLevelFourNoTraceTextOrLogIsBuilt) {
    // The values are built before any counters are read, because creating a container moves one of
    // the counters by itself.
    QXSTD::CAutoPtr<QXSTD::MemoryChunk> pChunk = Chunk({1, 2});
    QXSTD::CAutoPtr<QXPAR::BinaryValue> pBinary = Binary({1, 2});
    QXSTD::CAutoPtr<QXPAR::Params> pParams = ParamsWithString(L"a", L"x");
    QXSTD::CAutoPtr<QXPAR::ArrayValue> pArray = ArrayOfString(L"y");
    const uint8_t arrBytes[] = {1, 2};
    const std::vector<CostRow> vecRows = {
        {"write date-time",
         [](QXPXG2::VarWriteSet* p, QXPXG2::VarReadSet*) { p->WriteVar(L"t", QXPXG2::DateTimeRecord{5, 0}, false); }},
        {"write chunk", [&](QXPXG2::VarWriteSet* p, QXPXG2::VarReadSet*) { p->WriteVar(L"m", pChunk.get(), false); }},
        {"write binary value",
         [&](QXPXG2::VarWriteSet* p, QXPXG2::VarReadSet*) { p->WriteVar(L"b", pBinary.get(), false); }},
        {"write bytes",
         [&](QXPXG2::VarWriteSet* p, QXPXG2::VarReadSet*) {
             p->WriteVar(L"b", QXPAR::binary_wrapper_t{arrBytes, 2}, false);
         }},
        {"write params", [&](QXPXG2::VarWriteSet* p, QXPXG2::VarReadSet*) { p->WriteVar(L"p", pParams.get(), false); }},
        {"write array", [&](QXPXG2::VarWriteSet* p, QXPXG2::VarReadSet*) { p->WriteVar(L"a", pArray.get(), false); }},
        {"write null array",
         [](QXPXG2::VarWriteSet* p, QXPXG2::VarReadSet*) {
             p->WriteVar(L"a", static_cast<QXPAR::ArrayValue*>(nullptr), false);
         }},
        {"write long", [](QXPXG2::VarWriteSet* p, QXPXG2::VarReadSet*) { p->WriteVar(L"n", 1L, false); }},
        {"write sensitive text", [](QXPXG2::VarWriteSet* p, QXPXG2::VarReadSet*) { p->WriteVar(L"s", L"x", true); }},
        {"read date-time",
         [](QXPXG2::VarWriteSet*, QXPXG2::VarReadSet* p) {
             QXPXG2::DateTimeRecord o{0, 0};
             p->ReadVar(L"t", &o, false);
         }},
        {"read chunk",
         [](QXPXG2::VarWriteSet*, QXPXG2::VarReadSet* p) {
             QXSTD::CAutoPtr<QXSTD::MemoryChunk> pRead;
             p->ReadVar(L"m", &pRead, false);
         }},
        {"read binary value",
         [](QXPXG2::VarWriteSet*, QXPXG2::VarReadSet* p) {
             QXSTD::CAutoPtr<QXPAR::BinaryValue> pRead;
             p->ReadVar(L"m", &pRead, false);
         }},
        {"read bytes",
         [](QXPXG2::VarWriteSet*, QXPXG2::VarReadSet* p) {
             QXPAR::binary_wrapper_t o{nullptr, 0};
             p->ReadVar(L"m", o, false);
         }},
        {"read params",
         [](QXPXG2::VarWriteSet*, QXPXG2::VarReadSet* p) {
             QXSTD::CAutoPtr<QXPAR::Params> pRead;
             p->ReadVar(L"p", &pRead, false);
         }},
        {"read absent params",
         [](QXPXG2::VarWriteSet*, QXPXG2::VarReadSet* p) {
             QXSTD::CAutoPtr<QXPAR::Params> pRead;
             // Names a member the document lacks, so the path for a null container is measured as
             // well.
             p->ReadVar(L"nothing", &pRead, false);
         }},
        {"read array",
         [](QXPXG2::VarWriteSet*, QXPXG2::VarReadSet* p) {
             QXSTD::CAutoPtr<QXPAR::ArrayValue> pRead;
             p->ReadVar(L"a", &pRead, false);
         }},
        {"read long",
         [](QXPXG2::VarWriteSet*, QXPXG2::VarReadSet* p) {
             long n = 0;
             p->ReadVar(L"n", &n, false);
         }},
    };
    // Supplies the members the read rows ask for. Their content matters little, as this test
    // compares the trace work and not the values.
    const std::string strDoc = "{\"t\":\"1970-01-01T00:00:05Z\",\"m\":\"AQI=\",\"p\":{\"a\":1},\"a\":[1],\"n\":1}";
    for (int32_t nLevel : {3, 4}) {
        for (const CostRow& oRow : vecRows) {
            SCOPED_TRACE(std::string(oRow.m_szLabel) + (nLevel == 3 ? " at level 3" : " at level 4"));
            MemWriter oWriter;
            QXSTD::CAutoPtr<QXPXG2::VarWriteSet> pWriteSet = WriteSetOn(oWriter.get());
            MemReader oReader(strDoc);
            QXSTD::CAutoPtr<QXPXG2::VarReadSet> pReadSet = ReadSetOn(oReader.get());
            bool bParsed = false;
            // The document is parsed on the first read. A read of a name it does not contain
            // forces that before the counters are taken, so the containers made by the parse are
            // not charged to the row.
            oReader->ReadBool(L"parse now", &bParsed);  // the parse builds containers of its own
            TraceScope oTrace({{PXG, nLevel}});
            // Taken after both sets, the parse and the scope are in place, so the row's own call
            // is all that lies between the two readings.
            QXSTD_TestCounters oBefore = QXSTD_TestGetCounters();
            oRow.m_fnRun(pWriteSet, pReadSet);
            QXSTD_TestCounters oAfter = QXSTD_TestGetCounters();
            if (nLevel == 3) {
                EXPECT_TRUE(SameCounters(oBefore, oAfter));
                EXPECT_TRUE(oTrace.Lines().empty());
            } else {
                EXPECT_FALSE(SameCounters(oBefore, oAfter)) << "the control: level 4 does trace";
            }
        }
    }
}

// ---------------------------------------------------------------- factories

TEST_F(SetsTest, FactoriesRefuseNullArgumentsByName) {
    MemWriter oWriter;
    MemReader oReader("{}");
    // Plain pointers starting at null; the last two checks show that a refused call stored nothing
    // in them.
    QXPXG2::VarWriteSet* pWriteSet = nullptr;
    QXPXG2::VarReadSet* pReadSet = nullptr;
    // The error text names the factory's own parameter, so each argument is tried alone with a
    // valid one beside it.
    EXPECT_RAISES(QXPXGOAPI_CreateVarWriteSet(nullptr, &pWriteSet), L"QXSTD", 1101, L"Invalid argument 'pWriteData'");
    EXPECT_RAISES(QXPXGOAPI_CreateVarWriteSet(oWriter.get(), nullptr), L"QXSTD", 1101,
                  L"Invalid argument 'ppVarWriteSet'");
    EXPECT_RAISES(QXPXGOAPI_CreateVarReadSet(nullptr, &pReadSet), L"QXSTD", 1101, L"Invalid argument 'pReadData'");
    EXPECT_RAISES(QXPXGOAPI_CreateVarReadSet(oReader.get(), nullptr), L"QXSTD", 1101,
                  L"Invalid argument 'ppVarReadSet'");
    EXPECT_EQ(nullptr, pWriteSet);
    EXPECT_EQ(nullptr, pReadSet);
}

TEST_F(SetsTest, SetsHoldTheirWriterAndReader) {
    QXSTD::CAutoPtr<QXPXG2::VarWriteSet> pWriteSet;
    QXSTD::CAutoPtr<QXPXG2::VarReadSet> pReadSet;
    MemWriter oWriter;
    MemReader oReader("{}");
    // The counts are compared with this base rather than with fixed numbers, because the helper
    // objects hold references of their own.
    int32_t nWriterRefs = RefCount(oWriter.get());
    int32_t nReaderRefs = RefCount(oReader.get());
    QXPXGOAPI_CreateVarWriteSet(oWriter.get(), &pWriteSet);
    QXPXGOAPI_CreateVarReadSet(oReader.get(), &pReadSet);
    EXPECT_EQ(nWriterRefs + 1, RefCount(oWriter.get()));
    EXPECT_EQ(nReaderRefs + 1, RefCount(oReader.get()));
    // Detach gives up the smart pointer's claim, so this Release is the one that ends the set. A
    // result of 0 shows that the creating caller held the only reference.
    EXPECT_EQ(0, pWriteSet.Detach()->Release());
    EXPECT_EQ(0, pReadSet.Detach()->Release());
    // Back at the base count: the set released its writer when it was destroyed.
    EXPECT_EQ(nWriterRefs, RefCount(oWriter.get()));
    EXPECT_EQ(nReaderRefs, RefCount(oReader.get()));
}

}  // namespace

namespace {

// ---------------------------------------------------------------- listing

TEST_F(SetsTest, ReadSetHandsOutItsReadersListing) {
    // 5000000000 does not fit in 32 bits, and the test expects it to be listed as LONG_T. The null
    // member is there to show that nulls are listed and not skipped.
    MemReader oReader(R"({"n":5000000000,"s":"x","p":{"a":1},"z":null})");
    QXSTD::CAutoPtr<QXPXG2::VarReadSet> pSet = ReadSetOn(oReader.get());
    QXSTD::CAutoPtr<QXOAPI::VarListing> pListing;
    ASSERT_TRUE(QXPXGOAPI_GetVarListing(pSet, &pListing));
    ASSERT_EQ(4u, pListing->GetCount());
    // Index for index, the listing follows the order of the document. A null has no value type to
    // report, so it is given a kind of its own.
    const std::vector<std::pair<std::wstring, int32_t>> vecExpected = {
        {L"n", QXPAR::Value::LONG_T},
        {L"s", QXPAR::Value::STRING_T},
        {L"p", QXPAR::Value::PARAMS_T},
        {L"z", static_cast<int32_t>(QXOAPI::VarListing::NULL_KIND)}};
    for (uint32_t i = 0; i < vecExpected.size(); ++i) {
        EXPECT_EQ(vecExpected[i].first, pListing->GetName(i));
        EXPECT_EQ(vecExpected[i].second, pListing->GetKind(i));
    }
    // One parse: the set reads the very container the listing hands out.
    QXSTD::CAutoPtr<QXPAR::Value> pListed;
    // Index 2 is p, whose kind was checked as PARAMS_T above; the unchecked cast below depends on
    // that.
    pListing->GetValue(2, &pListed);
    QXSTD::CAutoPtr<QXPAR::Params> pRead;
    pSet->ReadVar(L"p", &pRead, false);
    // Compares addresses, not contents: a second parse would give an equal container at another
    // address.
    EXPECT_EQ(static_cast<QXPAR::ParamsValue*>(pListed.get())->GetValue(), pRead.get());
}

TEST_F(SetsTest, ListingOfNoSetIsNone) {
    // The place starts with a marker that is no object. With no set the call answers false without
    // raising, and it must still clear the place so that a caller cannot use or release what was
    // in it.
    QXOAPI::VarListing* pListing = reinterpret_cast<QXOAPI::VarListing*>(1);
    EXPECT_FALSE(QXPXGOAPI_GetVarListing(nullptr, &pListing));
    EXPECT_EQ(nullptr, pListing);
    MemReader oReader("{}");
    // The set is a temporary that lives until the call has ended. With a real set, a null place is
    // an error and not a plain false.
    EXPECT_RAISES(QXPXGOAPI_GetVarListing(ReadSetOn(oReader.get()), nullptr), L"QXSTD", 1101,
                  L"Invalid argument 'ppListing'");
}

}  // namespace
