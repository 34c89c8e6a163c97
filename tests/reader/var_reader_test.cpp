// The typed value reader: every operation against every kind of root member,
// date-times, bytes and their lifetime, shared containers, the example
// document of the typed format, and the reader as an object.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "reader_test_support.h"
#include "support/raised.h"
#include "support/refcount.h"
#include "support/values.h"

using reader_test::Number;
using reader_test::ReaderChain;
using test_support::Make;
using test_support::RefCount;

namespace {

// Overload resolution picks the text form by the variable's exact type, so a probe can show its
// result without knowing T. A bool becomes a word and so cannot be mistaken for the number 1.
std::wstring Show(bool b) { return b ? L"true" : L"false"; }
// This overload and the five after it cover the signed and unsigned forms of int, long and long
// long. The fixed-width typedefs map to one of these depending on the platform; an integer type
// without an exact match would make the call ambiguous.
std::wstring Show(int n) { return std::to_wstring(n); }
std::wstring Show(unsigned n) { return std::to_wstring(n); }
std::wstring Show(long n) { return std::to_wstring(n); }
std::wstring Show(unsigned long n) { return std::to_wstring(n); }
std::wstring Show(long long n) { return std::to_wstring(n); }
std::wstring Show(unsigned long long n) { return std::to_wstring(n); }
std::wstring Show(float f) { return Number(f); }
std::wstring Show(double d) { return Number(d); }
// Null is shown without quotes and empty text as a pair of quotes, so the two stay distinct.
// Without this overload a pointer would convert to bool before it converted to std::wstring, and
// any non-null text would show as true.
std::wstring Show(const wchar_t* sz) { return sz ? L"\"" + std::wstring(sz) + L"\"" : L"null"; }
std::wstring Show(const std::wstring& wstr) { return L"\"" + wstr + L"\""; }

// The leading exclamation mark keeps an error apart from a value that was read. The expected texts
// T and E in the conversion table rely on it.
std::wstring ShowError(const test_support::RaisedError& o) { return L"!" + o.Text(); }

// Reads the probes below made, so that the measurement log can be matched.
int g_nReads = 0;

// Runs a read twice, from two different starting values: the same two
// values afterwards mean it stored nothing. A refused read must store
// nothing either.
template <class T>
std::wstring ProbeScalar(T s1, T s2, const std::function<void(T*)>& fnRead) {
    // One starting value would not be enough: a bool that starts as true and reads true looks
    // untouched. With false and true as starts, a stored true gives true twice, while a read that
    // stores nothing leaves false and true.
    T v1 = s1;
    ++g_nReads;
    test_support::RaisedError oError = test_support::Raised([&] { fnRead(&v1); });
    // Returning here skips the second read, so a refused read adds one to g_nReads and an accepted
    // one adds two.
    if (oError.m_bRaised) return v1 == s1 ? ShowError(oError) : L"changed by a refused read";
    T v2 = s2;
    ++g_nReads;
    // This call runs outside Raised, because the first one has already shown that the read is
    // accepted.
    fnRead(&v2);
    if (v1 == s1 && v2 == s2) return L"unchanged";
    // For const wchar_t* the comparison is between addresses, so two reads of the same text must
    // hand out the same pointer, or the result is inconsistent.
    return v1 == v2 ? Show(v1) : L"inconsistent";
}

std::wstring DescribeObject(QXPAR::Value* p) { return reader_test::Describe(p); }
// Describe renders parameters as a bare brace list such as {k:int 1}; the prefix added here gives
// the form the conversion table expects, params{k:int 1}.
std::wstring DescribeObject(QXPAR::Params* p) { return L"params" + reader_test::Describe(p); }
std::wstring DescribeObject(QXSTD::MemoryChunk* p) { return L"chunk " + reader_test::Hex(p->GetData(), p->GetSize()); }

// An object of the result's type for a read to keep, release or replace.
template <class T>
QXSTD::CAutoPtr<T> MakeSentinel();
// T is deduced from the return type. The primary template is declared without a body, so probing a
// new result type needs another specialization here, or the program will not link. ProbeObject
// compares only the sentinel's address, so the value it holds does not affect the result.
template <>
QXSTD::CAutoPtr<QXPAR::BoolValue> MakeSentinel() { return Make<QXPAR::BoolValue>(false); }
template <>
QXSTD::CAutoPtr<QXPAR::IntValue> MakeSentinel() { return Make<QXPAR::IntValue>(int32_t(0)); }
template <>
QXSTD::CAutoPtr<QXPAR::LongValue> MakeSentinel() { return Make<QXPAR::LongValue>(QXSTD::int64(0)); }
template <>
QXSTD::CAutoPtr<QXPAR::StringValue> MakeSentinel() { return Make<QXPAR::StringValue>(L"sentinel"); }
template <>
QXSTD::CAutoPtr<QXPAR::DateTimeValue> MakeSentinel() { return Make<QXPAR::DateTimeValue>(QXSTD::int64(0)); }
template <>
QXSTD::CAutoPtr<QXPAR::FloatValue> MakeSentinel() { return Make<QXPAR::FloatValue>(0.0f); }
template <>
QXSTD::CAutoPtr<QXPAR::DoubleValue> MakeSentinel() { return Make<QXPAR::DoubleValue>(0.0); }
template <>
QXSTD::CAutoPtr<QXPAR::BinaryValue> MakeSentinel() {
    // A null pointer with size 0 is enough, since a sentinel only has to be an object with an
    // address of its own.
    QXPAR::binary_wrapper_t oNone = {nullptr, 0};
    return Make<QXPAR::BinaryValue>(oNone);
}
template <>
QXSTD::CAutoPtr<QXPAR::Params> MakeSentinel() { return test_support::MakeParams(); }
template <>
QXSTD::CAutoPtr<QXPAR::ArrayValue> MakeSentinel() { return test_support::MakeArray({}); }
template <>
QXSTD::CAutoPtr<QXSTD::MemoryChunk> MakeSentinel() {
    QXSTD::CAutoPtr<QXSTD::MemoryChunk> p;
    QXSTD_AllocMemoryChunk(1, &p);
    return p;
}

// A read into a counted pointer that starts out holding a sentinel of one
// reference: unchanged keeps it; cleared and a new object release it.
template <class T>
std::wstring ProbeObject(const std::function<void(T**)>& fnRead) {
    // pSentinel keeps one reference of its own during the whole probe. The sentinel therefore
    // stays alive after the read lets go of it, its address cannot be reused by a new object, and
    // its count can still be checked.
    QXSTD::CAutoPtr<T> pSentinel = MakeSentinel<T>();
    T* p = pSentinel.get();
    // The raw pointer p owns a second reference, which is the one the read is expected to release
    // when it clears or replaces the pointer. The count is 2 when the read starts.
    p->AddRef();
    ++g_nReads;
    test_support::RaisedError oError = test_support::Raised([&] { fnRead(&p); });
    std::wstring wstr;
    // The result text has to be built before the releases below, because p may hold the last
    // reference to a new object.
    if (oError.m_bRaised)
        wstr = p == pSentinel.get() ? ShowError(oError) : L"changed by a refused read";
    else if (p == pSentinel.get())
        wstr = L"unchanged";
    else if (!p)
        wstr = L"cleared";
    else
        wstr = DescribeObject(p);
    // The read left the pointer alone, so the reference taken by AddRef is still ours to give
    // back.
    if (p == pSentinel.get()) {
        p->Release();
    } else {
        // After a replacement p owns a reference to the new object, which ends here. After a clear
        // there is nothing to release.
        if (p) p->Release();
        // The read should have dropped the reference p held, leaving only pSentinel. Any other
        // count adds a suffix that matches no expected text, so a leaked or doubly released
        // reference fails the table.
        if (RefCount(pSentinel) != 1) wstr += L" (sentinel not released)";
    }
    return wstr;
}

// ReadDateTimeRef: the seconds as ProbeScalar shows them, then the fraction.
std::wstring ProbeDateTimeRef(QXOAPI::VarReader* pReader, const wchar_t* szName) {
    // The two starts differ in their seconds, and neither is -1, the unset time. The fraction
    // starts at 7, so a read that writes it as 0 shows up even when the seconds stay as they were.
    QXPXG2::DateTimeRecord arrRecords[2] = {{-101, 7}, {-102, 7}};
    for (int k = 0; k < 2; ++k) {
        QXPXG2::DateTimeRecord oBefore = arrRecords[k];
        ++g_nReads;
        test_support::RaisedError oError = test_support::Raised([&] { pReader->ReadDateTimeRef(szName, &arrRecords[k]); });
        if (oError.m_bRaised) {
            // A refused read must leave both fields alone, so the fraction has to be 7 still. An
            // accepted read of an absent member differs: it keeps the seconds but sets the
            // fraction to 0.
            bool bSame = oBefore.m_nSeconds == arrRecords[k].m_nSeconds && oBefore.m_nFraction == arrRecords[k].m_nFraction;
            return bSame ? ShowError(oError) : L"changed by a refused read";
        }
    }
    // Only the first record's fraction is shown. For an absent member the result is
    // "unchanged,f=0", for null it is "-1,f=0".
    std::wstring wstrFraction = L",f=" + std::to_wstring(arrRecords[0].m_nFraction);
    if (arrRecords[0].m_nSeconds == -101 && arrRecords[1].m_nSeconds == -102) return L"unchanged" + wstrFraction;
    if (arrRecords[0].m_nSeconds != arrRecords[1].m_nSeconds) return L"inconsistent";
    return std::to_wstring(arrRecords[0].m_nSeconds) + wstrFraction;
}

// ReadBinary: the structure is unchanged, or it shows the bytes.
std::wstring ProbeBinary(QXOAPI::VarReader* pReader, const wchar_t* szName) {
    // The starting structures point at different bytes of this array, so two untouched results
    // still differ from each other.
    static const char s_arrData[2] = {'a', 'b'};
    QXPAR::binary_wrapper_t arrBytes[2] = {{s_arrData, 1}, {s_arrData + 1, 1}};
    std::wstring arrShown[2];
    for (int k = 0; k < 2; ++k) {
        QXPAR::binary_wrapper_t oBefore = arrBytes[k];
        ++g_nReads;
        test_support::RaisedError oError = test_support::Raised([&] { pReader->ReadBinary(szName, arrBytes[k]); });
        // The pointer and size are compared, not the bytes. A read that stored a new pointer to
        // equal bytes counts as a change.
        bool bSame = oBefore.m_pData == arrBytes[k].m_pData && oBefore.m_nSize == arrBytes[k].m_nSize;
        if (oError.m_bRaised) return bSame ? ShowError(oError) : L"changed by a refused read";
        // The bytes are turned into text inside the loop, because the second read of the same name
        // replaces the chunk that the first result points into.
        arrShown[k] = bSame ? L"unchanged" : L"bytes " + reader_test::Hex(arrBytes[k].m_pData, arrBytes[k].m_nSize);
    }
    return arrShown[0] == arrShown[1] ? arrShown[0] : L"inconsistent";
}

// The position in this list is shared with KINDS and with the expected columns of a table row. A
// new kind of member has to be added at the same index in all of them and in DOCUMENT.
const wchar_t* const NAMES[10] = {L"x", L"n", L"b", L"i", L"u", L"w", L"d", L"s", L"p", L"a"};
// These are the type names used in conversion error texts. The first two are empty because absent
// and null members are never expected to raise such an error.
const wchar_t* const KINDS[10] = {L"", L"", L"bool", L"int", L"uint", L"int64", L"double", L"string", L"params", L"array"};
// The numbers select the kinds: -7 is an int, 3000000000 is too large for a signed 32-bit integer
// but fits an unsigned one, and 5000000000 needs 64 bits. The text AAE= works both as a plain
// string and as base64 for the bytes 00 01.
const char* const DOCUMENT =
    "{\"n\":null,\"b\":true,\"i\":-7,\"u\":3000000000,\"w\":5000000000,\"d\":1.5,\"s\":\"AAE=\",\"p\":{\"k\":1},"
    "\"a\":[1]}";

// Every operation on every kind of member: absent (x), null (n), bool, int,
// uint, int64, double, string, params and array. "!" is the conversion error
// of the operation's read function for that member and kind.
TEST(ReaderVarReader, ConversionTable) {
    typedef QXOAPI::VarReader R;
    // A date-time read accepts the kind of member s, a string, and then fails on its text. The
    // message is therefore about the time format and not about a conversion between types.
    const wchar_t* const T = L"!QXSTD 1192 Time format is not valid:'AAE=' Value name: s";
    // This is only a marker. The loop below expands it into the full conversion message for the
    // member and row at hand.
    const wchar_t* const E = L"!";
    const wchar_t* const U = L"unchanged";
    const wchar_t* const C = L"cleared";
    struct Row {
        const char* m_szOperation;
        // The name of the SaxHandler function through which the operation must fetch its member,
        // as it appears in the measurement log.
        const char* m_szFunction;
        // The target type as the error text names it. It belongs to the read function and not to
        // the operation: ReadULong reports int, and ReadFloat reports float/double.
        const wchar_t* m_szTarget;
        std::function<std::wstring(R*, const wchar_t*)> m_fnProbe;
        std::array<const wchar_t*, 10> m_arrExpected;
    };
    // The 32-bit rows show reinterpretation instead of a range check. Reading 3000000000 as signed
    // gives 3000000000 - 4294967296 = -1294967296, and reading -7 as unsigned gives 4294967296 - 7
    // = 4294967289. A value of kind int64 is refused by these rows.
    const Row arrRows[] = {
        {"ReadBool", "GetBool", L"bool",
         [](R* r, const wchar_t* n) { return ProbeScalar<bool>(false, true, [&](bool* p) { r->ReadBool(n, p); }); },
         {U, U, L"true", L"true", L"true", L"true", E, E, E, E}},
        {"ReadBoolValue", "GetBool", L"bool",
         [](R* r, const wchar_t* n) { return ProbeObject<QXPAR::BoolValue>([&](QXPAR::BoolValue** p) { r->ReadBoolValue(n, p); }); },
         {U, C, L"bool true", L"bool true", L"bool true", L"bool true", E, E, E, E}},
        {"ReadLong", "GetInt", L"int",
         [](R* r, const wchar_t* n) { return ProbeScalar<long>(-101, -102, [&](long* p) { r->ReadLong(n, p); }); },
         {U, U, E, L"-7", L"-1294967296", E, E, E, E, E}},
        {"ReadULong", "GetInt", L"int",
         [](R* r, const wchar_t* n) {
             // The expected 4294967289 for -7 holds even where unsigned long has 64 bits: the
             // value is taken as an unsigned 32-bit number and then widened, without extending the
             // sign.
             return ProbeScalar<unsigned long>(101, 102, [&](unsigned long* p) { r->ReadULong(n, p); });
         },
         {U, U, E, L"4294967289", L"3000000000", E, E, E, E, E}},
        {"ReadInt", "GetInt", L"int",
         [](R* r, const wchar_t* n) { return ProbeScalar<int>(-101, -102, [&](int* p) { r->ReadInt(n, p); }); },
         {U, U, E, L"-7", L"-1294967296", E, E, E, E, E}},
        {"ReadUInt", "GetInt", L"int",
         [](R* r, const wchar_t* n) { return ProbeScalar<unsigned>(101, 102, [&](unsigned* p) { r->ReadUInt(n, p); }); },
         {U, U, E, L"4294967289", L"3000000000", E, E, E, E, E}},
        {"ReadInt32", "GetInt", L"int",
         [](R* r, const wchar_t* n) { return ProbeScalar<int32_t>(-101, -102, [&](int32_t* p) { r->ReadInt32(n, p); }); },
         {U, U, E, L"-7", L"-1294967296", E, E, E, E, E}},
        {"ReadUInt32", "GetInt", L"int",
         [](R* r, const wchar_t* n) { return ProbeScalar<uint32_t>(101, 102, [&](uint32_t* p) { r->ReadUInt32(n, p); }); },
         {U, U, E, L"4294967289", L"3000000000", E, E, E, E, E}},
        {"ReadIntValue", "GetInt", L"int",
         [](R* r, const wchar_t* n) { return ProbeObject<QXPAR::IntValue>([&](QXPAR::IntValue** p) { r->ReadIntValue(n, p); }); },
         {U, C, E, L"int -7", L"int -1294967296", E, E, E, E, E}},
        {"ReadInt64", "GetInt64", L"int64",
         [](R* r, const wchar_t* n) {
             // The 64-bit reads also take the int and uint kinds. Here 3000000000 stays positive,
             // unlike in the 32-bit signed reads.
             return ProbeScalar<QXSTD::int64>(-101, -102, [&](QXSTD::int64* p) { r->ReadInt64(n, p); });
         },
         {U, U, E, L"-7", L"3000000000", L"5000000000", E, E, E, E}},
        {"ReadUInt64", "GetInt64", L"int64",
         [](R* r, const wchar_t* n) {
             // Here the sign is extended before the value becomes unsigned, so -7 gives 2^64 - 7 =
             // 18446744073709551609, while 3000000000 is kept as it is.
             return ProbeScalar<QXSTD::uint64>(101, 102, [&](QXSTD::uint64* p) { r->ReadUInt64(n, p); });
         },
         {U, U, E, L"18446744073709551609", L"3000000000", L"5000000000", E, E, E, E}},
        {"ReadLongValue", "GetInt64", L"int64",
         [](R* r, const wchar_t* n) { return ProbeObject<QXPAR::LongValue>([&](QXPAR::LongValue** p) { r->ReadLongValue(n, p); }); },
         {U, C, E, L"long -7", L"long 3000000000", L"long 5000000000", E, E, E, E}},
        {"ReadString", "GetString", L"string",
         [](R* r, const wchar_t* n) {
             // Null stores a null pointer here, whereas an absent member leaves the caller's
             // pointer. A caller can tell the two apart only by starting from a non-null pointer.
             return ProbeScalar<const wchar_t*>(L"s1", L"s2", [&](const wchar_t** p) { r->ReadString(n, p); });
         },
         {U, L"null", E, E, E, E, E, L"\"AAE=\"", E, E}},
        {"ReadStdString", "GetString", L"string",
         [](R* r, const wchar_t* n) {
             // A std::wstring has no null state, and null leaves its text as it was, just as an
             // absent member does.
             return ProbeScalar<std::wstring>(L"s1", L"s2", [&](std::wstring* p) { r->ReadStdString(n, *p); });
         },
         {U, U, E, E, E, E, E, L"\"AAE=\"", E, E}},
        {"ReadStringValue", "GetString", L"string",
         [](R* r, const wchar_t* n) {
             return ProbeObject<QXPAR::StringValue>([&](QXPAR::StringValue** p) { r->ReadStringValue(n, p); });
         },
         {U, C, E, E, E, E, E, L"string \"AAE=\"", E, E}},
        {"ReadDateTime", "GetString", L"string",
         [](R* r, const wchar_t* n) {
             // Null stores -1, the unset time, so it differs from an absent member, which stores
             // nothing.
             return ProbeScalar<QXSTD::int64>(-101, -102, [&](QXSTD::int64* p) { r->ReadDateTime(n, p); });
         },
         {U, L"-1", E, E, E, E, E, T, E, E}},
        {"ReadDateTimeRef", "GetString", L"string", &ProbeDateTimeRef,
         {L"unchanged,f=0", L"-1,f=0", E, E, E, E, E, T, E, E}},
        {"ReadTime", "GetString", L"string",
         [](R* r, const wchar_t* n) { return ProbeScalar<long>(-101, -102, [&](long* p) { r->ReadTime(n, p); }); },
         {U, L"-1", E, E, E, E, E, T, E, E}},
        {"ReadDateTimeValue", "GetString", L"string",
         [](R* r, const wchar_t* n) {
             // The object form clears the pointer for null; it does not produce an object that
             // holds -1.
             return ProbeObject<QXPAR::DateTimeValue>([&](QXPAR::DateTimeValue** p) { r->ReadDateTimeValue(n, p); });
         },
         {U, C, E, E, E, E, E, T, E, E}},
        {"ReadFloat", "GetDouble", L"float/double",
         [](R* r, const wchar_t* n) { return ProbeScalar<float>(-101, -102, [&](float* p) { r->ReadFloat(n, p); }); },
         {U, U, E, E, E, E, L"1.5", E, E, E}},
        {"ReadFloatValue", "GetDouble", L"float/double",
         [](R* r, const wchar_t* n) {
             // Only the double kind is accepted by the float and double reads. Whole numbers such
             // as -7 are refused and not widened.
             return ProbeObject<QXPAR::FloatValue>([&](QXPAR::FloatValue** p) { r->ReadFloatValue(n, p); });
         },
         {U, C, E, E, E, E, L"float 1.5", E, E, E}},
        {"ReadDouble", "GetDouble", L"float/double",
         [](R* r, const wchar_t* n) { return ProbeScalar<double>(-101, -102, [&](double* p) { r->ReadDouble(n, p); }); },
         {U, U, E, E, E, E, L"1.5", E, E, E}},
        {"ReadDoubleValue", "GetDouble", L"float/double",
         [](R* r, const wchar_t* n) {
             return ProbeObject<QXPAR::DoubleValue>([&](QXPAR::DoubleValue** p) { r->ReadDoubleValue(n, p); });
         },
         {U, C, E, E, E, E, L"double 1.5", E, E, E}},
        {"ReadMemoryChunk", "GetString", L"string",
         [](R* r, const wchar_t* n) {
             return ProbeObject<QXSTD::MemoryChunk>([&](QXSTD::MemoryChunk** p) { r->ReadMemoryChunk(n, p); });
         },
         {U, C, E, E, E, E, E, L"chunk 0001", E, E}},
        {"ReadBinaryValue", "GetString", L"string",
         [](R* r, const wchar_t* n) {
             // On null this read keeps the caller's object, unlike the other reads in this table
             // that return an object, which clear the pointer.
             return ProbeObject<QXPAR::BinaryValue>([&](QXPAR::BinaryValue** p) { r->ReadBinaryValue(n, p); });
         },
         {U, U, E, E, E, E, E, L"binary 0001", E, E}},
        {"ReadBinary", "GetString", L"string", &ProbeBinary, {U, U, E, E, E, E, E, L"bytes 0001", E, E}},
        {"ReadParams", "GetParams", L"params",
         [](R* r, const wchar_t* n) { return ProbeObject<QXPAR::Params>([&](QXPAR::Params** p) { r->ReadParams(n, p); }); },
         {U, C, E, E, E, E, E, E, L"params{k:int 1}", E}},
        {"ReadArray", "GetArray", L"array",
         [](R* r, const wchar_t* n) {
             return ProbeObject<QXPAR::ArrayValue>([&](QXPAR::ArrayValue** p) { r->ReadArray(n, p); });
         },
         {U, C, E, E, E, E, E, E, E, L"array[int 1]"}},
    };
    // The loop runs over whatever rows exist, so a row lost in an edit would otherwise go
    // unnoticed. Adding an operation means raising this number.
    ASSERT_EQ(28u, sizeof arrRows / sizeof arrRows[0]);

    // The count is taken before the reader chain exists and compared after the inner block has
    // destroyed it, so an object leaked by any of the probes shows as a difference.
    int32_t nLive = QXSTD_TestLiveObjects();
    {
        ReaderChain oChain(DOCUMENT);
        // Parsing up front stops the test at once on a bad document, instead of letting the probes
        // below fail one by one.
        ASSERT_EQ(L"nothing raised", oChain.Parse());
        for (const Row& oRow : arrRows) {
            for (size_t k = 0; k < 10; ++k) {
                // The pointer range copies one wide character into a narrow string. This works
                // because the member names are single ASCII letters.
                SCOPED_TRACE(std::string(oRow.m_szOperation) + " of " + std::string(NAMES[k], NAMES[k] + 1));
                std::wstring wstrExpected = oRow.m_arrExpected[k];
                // Only the bare marker is expanded. The text T also begins with an exclamation
                // mark but is already complete.
                if (wstrExpected == L"!") {
                    wstrExpected = std::wstring(L"!QXSTD 1192 Impossible convert value '") + NAMES[k] + L"' with type '" +
                                   KINDS[k] + L"' to '" + oRow.m_szTarget + L"'";
                }
                EXPECT_EQ(wstrExpected, oRow.m_fnProbe(oChain.m_pReader, NAMES[k]));
            }
            // Each operation calls its read function once.
            reader_test::MeasureScope oMeasure;
            // The expected log length comes from this counter, so it must start at zero for the
            // single probe below. The absent member x is never refused, so a scalar probe makes
            // two reads and an object probe one.
            g_nReads = 0;
            oRow.m_fnProbe(oChain.m_pReader, L"x");
            std::string strFunction = std::string("5 QXOAPI::SaxHandler::") + oRow.m_szFunction;
            std::vector<std::string> vecExpected;
            // One start and end pair is expected for each read: ReadBool, read twice, gives four
            // entries, and ReadBoolValue, read once, gives two.
            for (int k = 0; k < g_nReads; ++k) vecExpected.insert(vecExpected.end(), {"start " + strFunction, "end " + strFunction});
            EXPECT_EQ(vecExpected, oMeasure.Log()) << oRow.m_szOperation;
        }
    }
    EXPECT_EQ(nLive, QXSTD_TestLiveObjects());
}


// The example document of the typed format, with its line breaks.
TEST(ReaderVarReader, ExampleDocument) {
    // The objects with type and value inside opts and items are typed values and come out as the
    // value they describe. The plain members beside them get their type from the JSON itself.
    ReaderChain oChain(
        "{\"name\":\"alpha\",\"enabled\":true,\"count\":3,\"size\":5000000000,\"ratio\":0.25,\n"
        " \"when\":\"2024-03-05T07:08:09Z\",\"blob\":\"AAEC\",\n"
        " \"opts\":{\"id\":{\"type\":\"long\",\"value\":5000000000},\n"
        "         \"level\":2,\n"
        "         \"stamp\":{\"type\":\"datetime\",\"value\":\"2024-03-05T07:08:09Z\"},\n"
        "         \"day\":{\"type\":\"date\",\"value\":\"2024-03-05\"},\n"
        "         \"raw\":{\"type\":\"binary\",\"value\":\"AAEC\"},\n"
        "         \"f\":{\"type\":\"float\",\"value\":0.5},\n"
        "         \"d\":{\"type\":\"double\",\"value\":2.5},\n"
        "         \"sub\":{\"type\":\"params\",\"value\":{\"a\":\"x\"}},\n"
        "         \"list\":[1,{\"type\":\"long\",\"value\":-5000000000},null,[true]]},\n"
        " \"items\":[{\"type\":\"params\",\"value\":{\"n\":1}}]}\n");
    QXOAPI::VarReader* r = oChain.m_pReader;
    std::wstring wstrName;
    r->ReadStdString(L"name", wstrName);
    EXPECT_EQ(L"alpha", wstrName);
    bool bEnabled = false;
    r->ReadBool(L"enabled", &bEnabled);
    EXPECT_TRUE(bEnabled);
    unsigned nCount = 0;
    r->ReadUInt(L"count", &nCount);
    EXPECT_EQ(3u, nCount);
    QXSTD::int64 nSize = 0;
    r->ReadInt64(L"size", &nSize);
    EXPECT_EQ(5000000000LL, nSize);
    double dRatio = 0;
    r->ReadDouble(L"ratio", &dRatio);
    EXPECT_EQ(0.25, dRatio);
    QXSTD::int64 nWhen = 0;
    r->ReadDateTime(L"when", &nWhen);
    // March 5 is 64 days after 2024-01-01, which begins at 1704067200. Adding 64 * 86400 and the
    // 25689 seconds of 07:08:09 gives 1709622489.
    EXPECT_EQ(1709622489, nWhen);
    QXPAR::binary_wrapper_t oBlob = {nullptr, 0};
    r->ReadBinary(L"blob", oBlob);
    EXPECT_EQ(L"000102", reader_test::Hex(oBlob.m_pData, oBlob.m_nSize));

    struct Kind {
        const wchar_t* m_szName;
        QXOAPI::JsonKind m_eKind;
    } arrKinds[] = {{L"name", QXOAPI::JK_STRING}, {L"enabled", QXOAPI::JK_BOOL},   {L"count", QXOAPI::JK_UINT},
                    {L"size", QXOAPI::JK_INT64},  {L"ratio", QXOAPI::JK_DOUBLE},   {L"when", QXOAPI::JK_STRING},
                    {L"blob", QXOAPI::JK_STRING}, {L"opts", QXOAPI::JK_PARAMS},    {L"items", QXOAPI::JK_ARRAY}};
    // The root keeps the JSON kinds: when and blob are still strings here. It is the read that
    // turns them into a time or bytes, which is why the same member can also be read as text.
    for (const Kind& k : arrKinds) EXPECT_EQ(k.m_eKind, oChain.Handler().FindRoot(k.m_szName).m_eKind);

    // Inside the container, level is an int although the small root number count has the kind
    // uint. The date type keeps its text, while the datetime type becomes seconds, and a null
    // array element is shown as none.
    EXPECT_EQ(L"{id:long 5000000000,level:int 2,stamp:datetime 1709622489,day:date \"2024-03-05\",raw:binary 000102,"
              L"f:float 0.5,d:double 2.5,sub:params{a:string \"x\"},"
              L"list:array[int 1,long -5000000000,none,array[bool true]]}",
              reader_test::DescribeRootParams(oChain, L"opts"));
    EXPECT_EQ(L"array[params{n:int 1}]", reader_test::DescribeRootArray(oChain, L"items"));
}

// A root date-time is the date-time text or a date text; the empty text and
// null are the unset time.
TEST(ReaderVarReader, DateTimes) {
    // The accepted range runs up to 2147483647, the largest signed 32-bit number: one second later
    // is refused. A date alone means midnight UTC, so 1970-01-02 is 86400. A date before 1970 is
    // refused, so a valid time cannot be confused with -1.
    struct Case {
        const char* m_szValue;  // JSON text of member t
        // Either the seconds in decimal or the whole error text, so one comparison covers both
        // outcomes.
        const wchar_t* m_szResult;
    } arrCases[] = {
        {"\"1970-01-01T00:00:05Z\"", L"5"},
        {"\"1970-01-02\"", L"86400"},
        {"\"2024-03-05T07:08:09Z\"", L"1709622489"},
        {"\"2038-01-19T03:14:07Z\"", L"2147483647"},
        {"\"\"", L"-1"},
        {"null", L"-1"},
        {"\"yesterday\"", L"QXSTD 1192 Time format is not valid:'yesterday' Value name: t"},
        {"\"2038-01-19T03:14:08Z\"", L"QXSTD 1192 Time format is not valid:'2038-01-19T03:14:08Z' Value name: t"},
        {"\"1969-12-31\"", L"QXSTD 1192 Time format is not valid:'1969-12-31' Value name: t"},
        {"5", L"QXSTD 1192 Impossible convert value 't' with type 'uint' to 'string'"},
    };
    for (const Case& c : arrCases) {
        SCOPED_TRACE(c.m_szValue);
        ReaderChain oChain(std::string("{\"t\":") + c.m_szValue + "}");
        QXOAPI::VarReader* r = oChain.m_pReader;
        // The start of -9 is not among the expected results, so a stored -1 can be told from a
        // variable left alone.
        QXSTD::int64 nSeconds = -9;
        test_support::RaisedError oError = test_support::Raised([&] { r->ReadDateTime(L"t", &nSeconds); });
        EXPECT_EQ(c.m_szResult, oError.m_bRaised ? oError.Text() : std::to_wstring(nSeconds));
        if (oError.m_bRaised) {
            EXPECT_EQ(-9, nSeconds);
            // The checks below compare the other date-time reads with nSeconds, which a refused
            // read has not filled.
            continue;
        }
        long nTime = 77;
        r->ReadTime(L"t", &nTime);
        EXPECT_EQ(nSeconds, nTime);
        // The fraction starts at a non-zero number to prove that the read writes it as 0, and does
        // not merely leave it.
        QXPXG2::DateTimeRecord oRecord = {-9, 12345};
        r->ReadDateTimeRef(L"t", &oRecord);
        EXPECT_EQ(nSeconds, oRecord.m_nSeconds);
        EXPECT_EQ(0u, oRecord.m_nFraction);
        QXSTD::CAutoPtr<QXPAR::DateTimeValue> pValue;
        r->ReadDateTimeValue(L"t", &pValue);
        // Null and empty text part ways here: both give -1 as a number, but null yields no object,
        // while the empty text yields an object that holds -1.
        if (std::string(c.m_szValue) == "null") {
            EXPECT_EQ(nullptr, pValue.get());
        } else {
            EXPECT_EQ(L"datetime " + std::to_wstring(nSeconds), reader_test::Describe(pValue));
        }
    }
}

// Where `long` is wider than 32 bits, an absent member leaves all of it.
TEST(ReaderVarReader, ReadTimeLeavesAWideLongAlone) {
    ReaderChain oChain("{}");
    // The wide value is 2^33 - 5, whose low 32 bits are FFFFFFFB. Passing it through a 32-bit
    // signed temporary and back would turn it into -5, so an unconditional write-back would be
    // caught. Where long has 32 bits, an ordinary value that fits is used.
    long nTime = static_cast<long>(sizeof(long) > 4 ? 0x1FFFFFFFBLL : 0x12345678LL);
    long nBefore = nTime;
    oChain.m_pReader->ReadTime(L"t", &nTime);
    EXPECT_EQ(nBefore, nTime);
}

TEST(ReaderVarReader, BytesAndTheirLifetime) {
    ReaderChain oChain("{\"e\":\"\",\"n\":null,\"b\":\"AAE=\",\"c\":\"AAEC\"}");
    QXOAPI::VarReader* r = oChain.m_pReader;
    // Empty and null: the chunk read clears its pointer, the other two leave
    // theirs.
    for (const wchar_t* szName : {L"e", L"n"}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(szName)));
        QXSTD::CAutoPtr<QXSTD::MemoryChunk> pChunk;
        // The pointer must start out holding a chunk, otherwise a cleared pointer and an untouched
        // one would look alike.
        QXSTD_AllocMemoryChunk(1, &pChunk);
        r->ReadMemoryChunk(szName, &pChunk);
        EXPECT_EQ(nullptr, pChunk.get());
        // The name's address serves only as a recognisable non-null pointer; the three bytes are
        // never looked at.
        QXPAR::binary_wrapper_t oBytes = {szName, 3};
        r->ReadBinary(szName, oBytes);
        EXPECT_EQ(static_cast<const void*>(szName), oBytes.m_pData);
        EXPECT_EQ(3u, oBytes.m_nSize);
        QXSTD::CAutoPtr<QXPAR::BinaryValue> pValue;
        QXPAR::binary_wrapper_t oOne = {"x", 1};
        QXPAR::CreateValue(oOne, &pValue);
        QXPAR::BinaryValue* pBefore = pValue;
        r->ReadBinaryValue(szName, &pValue);
        EXPECT_EQ(pBefore, pValue.get());
    }

    // The reader keeps the bytes ReadBinary hands out: one chunk per name,
    // replaced when the name is read again, released with the reader.
    int32_t nLive = QXSTD_TestLiveObjects();
    QXPAR::binary_wrapper_t oFirst = {nullptr, 0};
    r->ReadBinary(L"b", oFirst);
    EXPECT_EQ(L"0001", reader_test::Hex(oFirst.m_pData, oFirst.m_nSize));
    // The one additional object is the chunk that the reader keeps for b, as the caller's
    // structure holds a plain pointer and size without a reference.
    EXPECT_EQ(nLive + 1, QXSTD_TestLiveObjects());
    QXPAR::binary_wrapper_t oSecond = {nullptr, 0};
    r->ReadBinary(L"b", oSecond);
    EXPECT_EQ(L"0001", reader_test::Hex(oSecond.m_pData, oSecond.m_nSize));
    // The count has not grown, so the earlier chunk for b is gone. From here on oFirst points at
    // released memory and must not be used.
    EXPECT_EQ(nLive + 1, QXSTD_TestLiveObjects());
    QXPAR::binary_wrapper_t oOther = {nullptr, 0};
    r->ReadBinary(L"c", oOther);
    EXPECT_EQ(L"000102", reader_test::Hex(oOther.m_pData, oOther.m_nSize));
    // Reading c must not disturb the bytes handed out for b, since chunks are kept by name.
    EXPECT_EQ(L"0001", reader_test::Hex(oSecond.m_pData, oSecond.m_nSize));
    EXPECT_EQ(nLive + 2, QXSTD_TestLiveObjects());
    // This also ends the life of the bytes behind oSecond and oOther, so neither may be read after
    // this line.
    oChain.m_pReader.Reset();
    EXPECT_EQ(nLive, QXSTD_TestLiveObjects());
}

// Containers are the builder's own: shared, never copied.
TEST(ReaderVarReader, ContainersAreShared) {
    ReaderChain oChain("{\"p\":{},\"a\":[1],\"n\":{\"type\":\"long\",\"value\":5}}");
    QXOAPI::VarReader* r = oChain.m_pReader;
    QXSTD::CAutoPtr<QXPAR::Params> pFirst;
    r->ReadParams(L"p", &pFirst);
    ASSERT_NE(nullptr, pFirst.get());
    QXSTD::CAutoPtr<QXPAR::IntValue> pInt;
    QXPAR::CreateValue(int32_t(9), &pInt);
    // The change is made through the first pointer and looked for through the second, which would
    // miss it if a read handed out a copy.
    pFirst->AddValue(L"added", pInt);
    QXSTD::CAutoPtr<QXPAR::Params> pSecond;
    r->ReadParams(L"p", &pSecond);
    EXPECT_EQ(pFirst.get(), pSecond.get());
    EXPECT_EQ(L"{added:int 9}", reader_test::Describe(pSecond));
    // The builder, pFirst and pSecond.
    EXPECT_EQ(3, RefCount(pFirst));

    QXSTD::CAutoPtr<QXPAR::ArrayValue> pArray, pArray2;
    r->ReadArray(L"a", &pArray);
    r->ReadArray(L"a", &pArray2);
    EXPECT_EQ(pArray.get(), pArray2.get());

    // A typed object at the root is a params member, not its typed value.
    QXSTD::CAutoPtr<QXPAR::LongValue> pLong;
    EXPECT_RAISES(r->ReadLongValue(L"n", &pLong), L"QXSTD", 1192,
                  L"Impossible convert value 'n' with type 'params' to 'int64'");
    EXPECT_EQ(L"{type:string \"long\",value:int 5}", reader_test::DescribeRootParams(oChain, L"n"));

    // The containers outlive the readers as long as someone holds them.
    oChain.m_pReader.Reset();
    // The content stream reader has to go as well, because the builder's reference lasts beyond
    // the variable reader. Only pFirst and pSecond are left then, which gives the count of 2
    // below.
    oChain.m_pContent.Reset();
    EXPECT_EQ(L"{added:int 9}", reader_test::Describe(pFirst));
    EXPECT_EQ(2, RefCount(pFirst));
}

// An empty input reads like {}: every variable stays as it was.
TEST(ReaderVarReader, EmptyInputLeavesEverything) {
    ReaderChain oChain("");
    QXOAPI::VarReader* r = oChain.m_pReader;
    // The variables in this test start with something other than null or zero, so a read that
    // stored a default for a missing member would be noticed.
    const wchar_t* sz = L"keep";
    r->ReadString(L"a", &sz);
    EXPECT_STREQ(L"keep", sz);
    QXSTD::int64 n = 4;
    r->ReadDateTime(L"a", &n);
    EXPECT_EQ(4, n);
    QXSTD::CAutoPtr<QXPAR::Params> pParams;
    QXPAR_CreateParams(&pParams);
    QXPAR::Params* pBefore = pParams;
    r->ReadParams(L"a", &pParams);
    EXPECT_EQ(pBefore, pParams.get());
}

TEST(ReaderVarReader, FactoryAndInterfaces) {
    QXSTD::CAutoPtr<reader_test::TextStream> pStream = reader_test::MakeStream("{\"a\":1}");
    QXSTD::CAutoPtr<QXOAPI::ContentStreamReader> pContent;
    QXOAPI_CreateContentStreamReader(pStream, &pContent);
    // A raw pointer is used because the test counts references by hand: the creation gives one,
    // and the final Release must be the last.
    QXOAPI::VarReader* pReader = nullptr;
    EXPECT_RAISES(QXOAPI_CreateVarReader(nullptr, &pReader), L"QXSTD", 1101, L"Invalid argument 'pStreamReader'");
    EXPECT_RAISES(QXOAPI_CreateVarReader(pContent, nullptr), L"QXSTD", 1101, L"Invalid argument 'ppVarReader'");
    {
        reader_test::MeasureScope oMeasure;
        QXOAPI_CreateVarReader(pContent, &pReader);
        // The nesting of the log fixes the order of creation: the parser is fetched from the
        // content reader first, and only then is the variable reader constructed.
        EXPECT_EQ((std::vector<std::string>{"start 4 QXOAPI_CreateVarReader",
                                            "start 4 QXOAPI::ContentStreamReaderImpl::GetParser",
                                            "end 4 QXOAPI::ContentStreamReaderImpl::GetParser",
                                            "start 4 QXOAPI::VarReaderImpl::VarReaderImpl",
                                            "end 4 QXOAPI::VarReaderImpl::VarReaderImpl", "end 4 QXOAPI_CreateVarReader"}),
                  oMeasure.Log());
    }
    ASSERT_NE(nullptr, pReader);
    // Creating the reader does not touch the input. The stream is first read when a value is asked
    // for.
    EXPECT_EQ(0, pStream->m_nReads);
    // One reference belongs to pContent and one to the new reader, which keeps its source alive.
    EXPECT_EQ(2, RefCount(pContent));

    void* p = nullptr;
    EXPECT_TRUE(pReader->QueryInterface("QXOAPI::VarReader", &p));
    EXPECT_EQ(static_cast<void*>(pReader), p);
    // A successful QueryInterface adds a reference, so it must be paired with a Release. The
    // pointer p is not used as an owner afterwards.
    pReader->Release();
    EXPECT_TRUE(pReader->QueryInterface("QXSTD::QXBaseQI", &p));
    EXPECT_EQ(static_cast<void*>(pReader), p);
    pReader->Release();
    EXPECT_FALSE(pReader->QueryInterface("QXOAPI::VarWriter", &p));
    // p still held the reader's address from the previous query, so this shows that a failed query
    // overwrites it with null. No reference was added, hence no Release follows.
    EXPECT_EQ(nullptr, p);
    EXPECT_EQ(1, RefCount(pReader));

    int n = 0;
    EXPECT_RAISES(pReader->ReadInt(nullptr, &n), L"QXSTD", 1101, L"Invalid argument 'szName'");
    EXPECT_RAISES(pReader->ReadInt(L"a", nullptr), L"QXSTD", 1101, L"Invalid argument 'pValue'");
    EXPECT_RAISES(pReader->ReadParams(L"a", nullptr), L"QXSTD", 1101, L"Invalid argument 'pValue'");
    // The refused calls above leave the reader usable, and n gets its value only now.
    pReader->ReadInt(L"a", &n);
    EXPECT_EQ(1, n);
    {
        reader_test::MeasureScope oMeasure;
        // Release returns the number of references left. At 0 the reader is destroyed inside the
        // call, which is why the destructor appears in the log, and pReader must not be used
        // again.
        EXPECT_EQ(0, pReader->Release());
        EXPECT_EQ((std::vector<std::string>{"start 4 QXOAPI::VarReaderImpl::~VarReaderImpl",
                                            "end 4 QXOAPI::VarReaderImpl::~VarReaderImpl"}),
                  oMeasure.Log());
    }
    // The destroyed reader has given back its reference to the content reader.
    EXPECT_EQ(1, RefCount(pContent));
}

// A content stream reader of some other making: the look-up of its internal
// interface reports, and reads refuse instead of reaching for a parser.
TEST(ReaderVarReader, ForeignContentStreamReader) {
    class ForeignImpl : public QXOAPI::ContentStreamReader {
    public:
        virtual ~ForeignImpl() = default;
        // Refusing all names makes the look-up of the internal interface fail. The result pointer
        // is set to null because a caller may look at it and not at the return value.
        bool QueryInterface(const char*, void** ppObject) override {
            *ppObject = nullptr;
            return false;
        }
    };
    QXSTD::CAutoPtr<QXOAPI::ContentStreamReader> pForeign;
    pForeign.Attach(new QXSTD::RcClassImpl<ForeignImpl, 1>());
    // The assertion count is global and may already be above zero, so only the growth from this
    // point is compared.
    uint32_t nAsserts = QXSTD_GetAssertionCount();
    QXSTD::CAutoPtr<QXOAPI::VarReader> pReader;
    // Creation does not raise for a foreign reader. It records one assertion and still returns an
    // object, and the refusal comes with the first read.
    QXOAPI_CreateVarReader(pForeign, &pReader);
    EXPECT_EQ(nAsserts + 1, QXSTD_GetAssertionCount());
    EXPECT_EQ("pInternal", QXSTD_GetLastAssertion());
    int n = 3;
    EXPECT_RAISES(pReader->ReadInt(L"a", &n), L"QXSTD", 1101, L"Invalid argument 'pStreamReader'");
    // The refused read must not touch the variable, the same rule the probes check for conversion
    // errors.
    EXPECT_EQ(3, n);
}

}  // namespace
