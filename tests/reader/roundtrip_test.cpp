// Whatever the typed value writer writes, the typed value reader reads back:
// every write operation with the bounds of its type, written into one
// document and read back through the operation in the same slot.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "reader_test_support.h"
#include "support/raised.h"
#include "support/values.h"

namespace {

typedef QXOAPI::VarWriter W;
typedef QXOAPI::VarReader R;

// Prints 17 significant digits, enough to tell any two doubles apart, and marks a set sign bit.
// Negative zero compares equal to zero as a number, but here it gives "-0(neg)" against "0".
std::wstring Bits(double d) {
    std::wostringstream os;
    os.precision(17);
    os << d << (std::signbit(d) ? L"(neg)" : L"");
    return os.str();
}

using test_support::Make;
using test_support::MakeArray;
using test_support::MakeBinary;
using test_support::MakeParams;
using test_support::Wrap;

// A tree holding every value type, the bounds of the numbers and the two
// ends of the date-time range, containers nested in containers.
QXSTD::CAutoPtr<QXPAR::Params> MakeTree() {
    QXSTD::CAutoPtr<QXPAR::Params> pTree = MakeParams();
    auto Add = [&](const wchar_t* szName, QXPAR::Value* pValue) { pTree->AddValue(szName, pValue); };
    // One string with what JSON must escape (the quote, the backslash, control characters) and
    // what it need not (the slash), next to a letter outside ASCII and a character beyond 16 bits,
    // which takes two units where wchar_t is 16 bits wide.
    Add(L"s", Make<QXPAR::StringValue>(L"\u00e9 \"q\" \\ /\n\x01 \U0001F600"));
    // An empty string has to stay a string and must not turn into null.
    Add(L"empty", Make<QXPAR::StringValue>(L""));
    Add(L"t", Make<QXPAR::BoolValue>(true));
    Add(L"f", Make<QXPAR::BoolValue>(false));
    Add(L"imin", Make<QXPAR::IntValue>(INT32_MIN));
    Add(L"imax", Make<QXPAR::IntValue>(INT32_MAX));
    Add(L"lmin", Make<QXPAR::LongValue>(static_cast<QXSTD::int64>(INT64_MIN)));
    Add(L"lmax", Make<QXPAR::LongValue>(static_cast<QXSTD::int64>(INT64_MAX)));
    // 5 would fit an int, and a bare 5 in a document is read as one. The value has to come back as
    // "long 5", so its type must survive the trip and not be derived from its size.
    Add(L"lsmall", Make<QXPAR::LongValue>(QXSTD::int64(5)));
    {
        QXSTD::CAutoPtr<QXPAR::DateTimeValue> p0, pMax, pUnset;
        QXPAR::CreateValue(QXSTD::int64(0), &p0);
        QXPAR::CreateValue(QXSTD::int64(2147483647), &pMax);
        // -1 lies outside the range from 0 to 2147483647 and still has to come back as -1.
        QXPAR::CreateValue(QXSTD::int64(-1), &pUnset);
        Add(L"dt0", p0);
        Add(L"dtmax", pMax);
        Add(L"dtunset", pUnset);
    }
    Add(L"day", Make<QXPAR::DateValue>("2024-03-05"));
    // The length is given because the data starts with a zero byte; without it the string would
    // end there and be empty. The bytes 0xfe and 0xff are not valid in UTF-8, so they cannot go
    // into the document as they are.
    Add(L"bin", MakeBinary(std::string("\x00\x01\xfe\xff", 4)));
    Add(L"binempty", MakeBinary(""));
    // 0.1f has no exact binary form. It is described with 17 digits as 0.10000000149011612, so a
    // value that came back as the double 0.1 would show.
    Add(L"fl", Make<QXPAR::FloatValue>(0.1f));
    Add(L"flmax", Make<QXPAR::FloatValue>(FLT_MAX));
    // The smallest positive float is subnormal: a conversion that flushes such values would give
    // 0.
    Add(L"flmin", Make<QXPAR::FloatValue>(FLT_TRUE_MIN));
    Add(L"db", Make<QXPAR::DoubleValue>(0.1));
    // Despite its name the member holds the most negative finite double.
    Add(L"dbmax", Make<QXPAR::DoubleValue>(-DBL_MAX));
    Add(L"dbmin", Make<QXPAR::DoubleValue>(DBL_TRUE_MIN));
    // The description prints "-0", so a lost sign makes the texts differ.
    Add(L"dbzero", Make<QXPAR::DoubleValue>(-0.0));
    // A whole number has to come back as "double 2" and not as "int 2".
    Add(L"dbwhole", Make<QXPAR::DoubleValue>(2.0));
    QXSTD::CAutoPtr<QXPAR::Params> pInner = MakeParams();
    pInner->AddValue(L"a", Make<QXPAR::StringValue>(L"x"));
    // An empty container inside a container: it must come back as "params{}", neither dropped nor
    // null.
    pInner->AddValue(L"deeper", Wrap(MakeParams()));
    Add(L"sub", Wrap(pInner));
    // A params value that holds no container, described as "params null". It differs both from an
    // empty container and from a missing value.
    Add(L"nocontainer", Wrap(nullptr));
    QXSTD::CAutoPtr<QXPAR::ArrayValue> pNested = MakeArray({Make<QXPAR::LongValue>(QXSTD::int64(-5000000000LL))});
    QXSTD::CAutoPtr<QXPAR::Params> pElement = MakeParams();
    pElement->AddValue(L"k", Make<QXPAR::BoolValue>(false));
    // Elements have no names, so their order and their empty places are all there is to tell them
    // apart: the null in second place must come back as "none" in second place. The date element
    // holds "d", which is no date, and its text still has to come back as it is. An empty array
    // and a params value without a container close the list.
    Add(L"list", MakeArray({Make<QXPAR::IntValue>(1), nullptr, pNested, Wrap(pElement), Make<QXPAR::StringValue>(L"s"),
                            Make<QXPAR::DoubleValue>(2.5), Make<QXPAR::FloatValue>(0.5f), Make<QXPAR::DateValue>("d"),
                            MakeBinary(std::string("\x00", 1)), MakeArray({}), Wrap(nullptr)}));
    return pTree;
}

// Params nested as deep as a document may go: the root, the member's
// container, then a typed object and a container per level.
QXSTD::CAutoPtr<QXPAR::Params> MakeDeepTree(int nLevels) {
    // Built from the inside out: the innermost container holds the leaf, and each turn puts the
    // tree so far into a new one under "in". Two turns give {in:{in:{leaf:1}}}, so the result has
    // one container more than the number passed.
    QXSTD::CAutoPtr<QXPAR::Params> pTree = MakeParams();
    pTree->AddValue(L"leaf", Make<QXPAR::IntValue>(1));
    for (int i = 0; i < nLevels; ++i) {
        QXSTD::CAutoPtr<QXPAR::Params> pOuter = MakeParams();
        pOuter->AddValue(L"in", Wrap(pTree));
        // The old tree is still held by the value just added to the outer container, so letting go
        // of it here does not free it.
        pTree = pOuter;
    }
    return pTree;
}

// One write and the read that must undo it. The read answers text whatever the type, so that one
// loop can compare all rows; the operation's name serves only as a label in failure messages.
struct Row {
    const char* m_szOperation;
    std::function<void(W*, const wchar_t*)> m_fnWrite;
    std::function<std::wstring(R*, const wchar_t*)> m_fnRead;
    std::wstring m_wstrExpected;
};

// Runs one read into a zeroed variable and prints the result; a bool prints as 1 or 0. A read that
// stored nothing would therefore print 0, which is why the rows that expect 0 from a bool or an
// unsigned long first set the variable to something else.
template <class T>
std::wstring ReadScalar(const std::function<void(T*)>& fnRead) {
    T v{};
    fnRead(&v);
    std::wostringstream os;
    os << v;
    return os.str();
}

// For reads that hand out an object. The pointer starts empty, so "null" means that the read left
// no object in it; a value that is present is described with its type.
template <class T>
std::wstring ReadObject(const std::function<void(T**)>& fnRead) {
    QXSTD::CAutoPtr<T> p;
    fnRead(&p);
    return p ? reader_test::Describe(p.get()) : L"null";
}

TEST(ReaderRoundTrip, EveryWriteReadsBack) {
    QXSTD::CAutoPtr<QXPAR::Params> pTree = MakeTree();
    // The expected text comes from the objects that are written, through the same description that
    // is applied to what is read, so the two can differ only by what the trip changed.
    const std::wstring wstrTree = reader_test::Describe(pTree);
    // 255 is the most that fits: the root and the member's container are 2 levels, and each turn
    // adds a typed object and a container, so 2 + 2 * 255 = 512, the shared limit. 256 would need
    // 514.
    QXSTD::CAutoPtr<QXPAR::Params> pDeep = MakeDeepTree(255);
    const std::wstring wstrDeep = reader_test::Describe(pDeep);
    QXSTD::CAutoPtr<QXPAR::ArrayValue> pArray =
        MakeArray({Wrap(pTree), Make<QXPAR::LongValue>(QXSTD::int64(7)), nullptr, Make<QXPAR::IntValue>(-1)});
    const std::wstring wstrArray = reader_test::Describe(pArray.get());
    QXSTD::CAutoPtr<QXSTD::MemoryChunk> pChunk;
    QXSTD_AllocMemoryChunk(3, &pChunk);
    // The bytes include a zero, which would end a C string, and 0x7f and 0x80, the two sides of
    // the sign bit.
    std::memcpy(pChunk->GetData(), "\x00\x7f\x80", 3);
    QXSTD::CAutoPtr<QXSTD::MemoryChunk> pNoBytes;
    // A chunk that exists but has no bytes, as opposed to a null pointer.
    QXSTD_AllocMemoryChunk(0, &pNoBytes);
    std::string strAllBytes;
    // All 256 byte values in order, so a wrong mapping of any single byte changes the text.
    for (int i = 0; i < 256; ++i) strAllBytes += static_cast<char>(i);

    // A row's position gives its member name: row 0 writes and reads "m0". Rows can be added
    // anywhere, and an operation may appear more than once. Integer rows use the ends of their
    // type, and 4294967296 is 2^32, the first value that does not fit 32 bits. The lambdas that
    // capture by reference use the trees and chunks above, which must stay alive until the last
    // read.
    const Row arrRows[] = {
        {"WriteBool", [](W* w, const wchar_t* n) { w->WriteBool(n, true); },
         [](R* r, const wchar_t* n) { return ReadScalar<bool>([&](bool* p) { r->ReadBool(n, p); }); }, L"1"},
        {"WriteBool", [](W* w, const wchar_t* n) { w->WriteBool(n, false); },
         [](R* r, const wchar_t* n) { return ReadScalar<bool>([&](bool* p) { *p = true; r->ReadBool(n, p); }); }, L"0"},
        {"WriteBoolValue", [](W* w, const wchar_t* n) { w->WriteBoolValue(n, Make<QXPAR::BoolValue>(true)); },
         [](R* r, const wchar_t* n) { return ReadObject<QXPAR::BoolValue>([&](QXPAR::BoolValue** p) { r->ReadBoolValue(n, p); }); },
         L"bool true"},
        {"WriteBoolValue", [](W* w, const wchar_t* n) { w->WriteBoolValue(n, nullptr); },
         [](R* r, const wchar_t* n) { return ReadObject<QXPAR::BoolValue>([&](QXPAR::BoolValue** p) { r->ReadBoolValue(n, p); }); },
         L"null"},
        {"WriteLong", [](W* w, const wchar_t* n) { w->WriteLong(n, static_cast<long>(INT32_MIN)); },
         [](R* r, const wchar_t* n) { return ReadScalar<long>([&](long* p) { r->ReadLong(n, p); }); }, L"-2147483648"},
        {"WriteLong", [](W* w, const wchar_t* n) { w->WriteLong(n, static_cast<long>(INT32_MAX)); },
         [](R* r, const wchar_t* n) { return ReadScalar<long>([&](long* p) { r->ReadLong(n, p); }); }, L"2147483647"},
        {"WriteULong", [](W* w, const wchar_t* n) { w->WriteULong(n, 4294967295ul); },
         [](R* r, const wchar_t* n) { return ReadScalar<unsigned long>([&](unsigned long* p) { r->ReadULong(n, p); }); },
         L"4294967295"},
        {"WriteULong", [](W* w, const wchar_t* n) { w->WriteULong(n, 0); },
         [](R* r, const wchar_t* n) { return ReadScalar<unsigned long>([&](unsigned long* p) { *p = 9; r->ReadULong(n, p); }); },
         L"0"},
        {"WriteInt", [](W* w, const wchar_t* n) { w->WriteInt(n, INT32_MIN); },
         [](R* r, const wchar_t* n) { return ReadScalar<int>([&](int* p) { r->ReadInt(n, p); }); }, L"-2147483648"},
        {"WriteInt", [](W* w, const wchar_t* n) { w->WriteInt(n, INT32_MAX); },
         [](R* r, const wchar_t* n) { return ReadScalar<int>([&](int* p) { r->ReadInt(n, p); }); }, L"2147483647"},
        {"WriteUInt", [](W* w, const wchar_t* n) { w->WriteUInt(n, UINT32_MAX); },
         [](R* r, const wchar_t* n) { return ReadScalar<unsigned>([&](unsigned* p) { r->ReadUInt(n, p); }); }, L"4294967295"},
        {"WriteInt32", [](W* w, const wchar_t* n) { w->WriteInt32(n, INT32_MIN); },
         [](R* r, const wchar_t* n) { return ReadScalar<int32_t>([&](int32_t* p) { r->ReadInt32(n, p); }); }, L"-2147483648"},
        {"WriteUInt32", [](W* w, const wchar_t* n) { w->WriteUInt32(n, UINT32_MAX); },
         [](R* r, const wchar_t* n) { return ReadScalar<uint32_t>([&](uint32_t* p) { r->ReadUInt32(n, p); }); },
         L"4294967295"},
        {"WriteIntValue", [](W* w, const wchar_t* n) { w->WriteIntValue(n, Make<QXPAR::IntValue>(INT32_MIN)); },
         [](R* r, const wchar_t* n) { return ReadObject<QXPAR::IntValue>([&](QXPAR::IntValue** p) { r->ReadIntValue(n, p); }); },
         L"int -2147483648"},
        {"WriteIntValue", [](W* w, const wchar_t* n) { w->WriteIntValue(n, nullptr); },
         [](R* r, const wchar_t* n) { return ReadObject<QXPAR::IntValue>([&](QXPAR::IntValue** p) { r->ReadIntValue(n, p); }); },
         L"null"},
        {"WriteInt64", [](W* w, const wchar_t* n) { w->WriteInt64(n, INT64_MIN); },
         [](R* r, const wchar_t* n) { return ReadScalar<QXSTD::int64>([&](QXSTD::int64* p) { r->ReadInt64(n, p); }); },
         L"-9223372036854775808"},
        {"WriteInt64", [](W* w, const wchar_t* n) { w->WriteInt64(n, INT64_MAX); },
         [](R* r, const wchar_t* n) { return ReadScalar<QXSTD::int64>([&](QXSTD::int64* p) { r->ReadInt64(n, p); }); },
         L"9223372036854775807"},
        {"WriteInt64", [](W* w, const wchar_t* n) { w->WriteInt64(n, -1); },
         [](R* r, const wchar_t* n) { return ReadScalar<QXSTD::int64>([&](QXSTD::int64* p) { r->ReadInt64(n, p); }); }, L"-1"},
        {"WriteInt64", [](W* w, const wchar_t* n) { w->WriteInt64(n, 4294967296LL); },
         [](R* r, const wchar_t* n) { return ReadScalar<QXSTD::int64>([&](QXSTD::int64* p) { r->ReadInt64(n, p); }); },
         L"4294967296"},
        {"WriteUInt64", [](W* w, const wchar_t* n) { w->WriteUInt64(n, UINT64_MAX); },
         [](R* r, const wchar_t* n) { return ReadScalar<QXSTD::uint64>([&](QXSTD::uint64* p) { r->ReadUInt64(n, p); }); },
         L"18446744073709551615"},
        {"WriteUInt64", [](W* w, const wchar_t* n) { w->WriteUInt64(n, 9223372036854775808ull); },
         [](R* r, const wchar_t* n) { return ReadScalar<QXSTD::uint64>([&](QXSTD::uint64* p) { r->ReadUInt64(n, p); }); },
         L"9223372036854775808"},
        {"WriteLongValue", [](W* w, const wchar_t* n) { w->WriteLongValue(n, Make<QXPAR::LongValue>(QXSTD::int64(INT64_MIN))); },
         [](R* r, const wchar_t* n) { return ReadObject<QXPAR::LongValue>([&](QXPAR::LongValue** p) { r->ReadLongValue(n, p); }); },
         L"long -9223372036854775808"},
        {"WriteLongValue", [](W* w, const wchar_t* n) { w->WriteLongValue(n, Make<QXPAR::LongValue>(QXSTD::int64(5))); },
         [](R* r, const wchar_t* n) { return ReadObject<QXPAR::LongValue>([&](QXPAR::LongValue** p) { r->ReadLongValue(n, p); }); },
         L"long 5"},
        {"WriteString", [](W* w, const wchar_t* n) { w->WriteString(n, L"\u00e9 \"q\" \\ /\b\f\n\r\t\x01\x1f \U0001F600"); },
         [](R* r, const wchar_t* n) {
             // Starts as null, so text can only come from the read. It is copied into a string at
             // once, and nothing here relies on how long the reader's pointer stays good.
             const wchar_t* sz = nullptr;
             r->ReadString(n, &sz);
             return sz ? std::wstring(sz) : L"null";
         },
         L"\u00e9 \"q\" \\ /\b\f\n\r\t\x01\x1f \U0001F600"},
        {"WriteString", [](W* w, const wchar_t* n) { w->WriteString(n, nullptr); },
         [](R* r, const wchar_t* n) {
             // Starts as text, so the expected "null" proves that the read stored a null pointer
             // and did not just leave the variable alone.
             const wchar_t* sz = L"x";
             r->ReadString(n, &sz);
             return sz ? std::wstring(sz) : L"null";
         },
         L"null"},
        {"WriteStdString", [](W* w, const wchar_t* n) { w->WriteStdString(n, std::wstring(300, L'\u044f')); },
         [](R* r, const wchar_t* n) {
             // The old content must be replaced and not added to. The expected text is 300 letters
             // long, each of them two bytes in UTF-8.
             std::wstring wstr = L"x";
             r->ReadStdString(n, wstr);
             return wstr;
         },
         std::wstring(300, L'\u044f')},
        {"WriteStdString", [](W* w, const wchar_t* n) { w->WriteStdString(n, L""); },
         [](R* r, const wchar_t* n) {
             // Without the "x" an empty result could not be told from a read that did nothing.
             std::wstring wstr = L"x";
             r->ReadStdString(n, wstr);
             return wstr;
         },
         L""},
        {"WriteStringValue", [](W* w, const wchar_t* n) { w->WriteStringValue(n, Make<QXPAR::StringValue>(L"v")); },
         [](R* r, const wchar_t* n) {
             return ReadObject<QXPAR::StringValue>([&](QXPAR::StringValue** p) { r->ReadStringValue(n, p); });
         },
         L"string \"v\""},
        {"WriteDateTime", [](W* w, const wchar_t* n) { w->WriteDateTime(n, 0); },
         [](R* r, const wchar_t* n) { return ReadScalar<QXSTD::int64>([&](QXSTD::int64* p) { r->ReadDateTime(n, p); }); }, L"0"},
        {"WriteDateTime", [](W* w, const wchar_t* n) { w->WriteDateTime(n, 2147483647); },
         [](R* r, const wchar_t* n) { return ReadScalar<QXSTD::int64>([&](QXSTD::int64* p) { r->ReadDateTime(n, p); }); },
         L"2147483647"},
        {"WriteDateTime", [](W* w, const wchar_t* n) { w->WriteDateTime(n, -1); },
         [](R* r, const wchar_t* n) { return ReadScalar<QXSTD::int64>([&](QXSTD::int64* p) { r->ReadDateTime(n, p); }); }, L"-1"},
        {"WriteDateTimeRef",
         [](W* w, const wchar_t* n) {
             // The fraction of 99 does not survive: only the seconds are expected back.
             QXPXG2::DateTimeRecord o = {1709622489, 99};
             w->WriteDateTimeRef(n, o);
         },
         [](R* r, const wchar_t* n) {
             // Both fields start with values other than the expected ones, so the read has to set
             // the seconds and also reset the fraction from 5 to 0.
             QXPXG2::DateTimeRecord o = {0, 5};
             r->ReadDateTimeRef(n, &o);
             return std::to_wstring(o.m_nSeconds) + L"," + std::to_wstring(o.m_nFraction);
         },
         L"1709622489,0"},
        {"WriteTime",
         [](W* w, const wchar_t* n) {
             // The largest value of a 32-bit long, which is the width long has on Windows.
             long nTime = 2147483647;
             w->WriteTime(n, nTime);
         },
         [](R* r, const wchar_t* n) { return ReadScalar<long>([&](long* p) { r->ReadTime(n, p); }); }, L"2147483647"},
        {"WriteDateTimeValue",
         [](W* w, const wchar_t* n) {
             QXSTD::CAutoPtr<QXPAR::DateTimeValue> p;
             // The kind of value created follows from the type of the pointer passed, since the
             // number itself is a plain 64-bit integer.
             QXPAR::CreateValue(QXSTD::int64(86400), &p);
             w->WriteDateTimeValue(n, p);
         },
         [](R* r, const wchar_t* n) {
             return ReadObject<QXPAR::DateTimeValue>([&](QXPAR::DateTimeValue** p) { r->ReadDateTimeValue(n, p); });
         },
         L"datetime 86400"},
        {"WriteDateTimeValue", [](W* w, const wchar_t* n) { w->WriteDateTimeValue(n, nullptr); },
         [](R* r, const wchar_t* n) {
             return ReadObject<QXPAR::DateTimeValue>([&](QXPAR::DateTimeValue** p) { r->ReadDateTimeValue(n, p); });
         },
         L"null"},
        {"WriteFloat", [](W* w, const wchar_t* n) { w->WriteFloat(n, 0.1f); },
         [](R* r, const wchar_t* n) {
             float f = 0;
             r->ReadFloat(n, &f);
             // Compared exactly as a float. The label is returned only on a match; otherwise the
             // digits that came back are shown.
             return f == 0.1f ? L"0.1f" : Bits(f);
         },
         L"0.1f"},
        {"WriteFloat", [](W* w, const wchar_t* n) { w->WriteFloat(n, -FLT_MAX); },
         [](R* r, const wchar_t* n) {
             float f = 0;
             r->ReadFloat(n, &f);
             // Widening a float to double is exact, so the text on both sides stands for the same
             // float and no tolerance is needed.
             return Bits(f);
         },
         Bits(-FLT_MAX)},
        {"WriteFloatValue", [](W* w, const wchar_t* n) { w->WriteFloatValue(n, Make<QXPAR::FloatValue>(FLT_TRUE_MIN)); },
         [](R* r, const wchar_t* n) {
             return ReadObject<QXPAR::FloatValue>([&](QXPAR::FloatValue** p) { r->ReadFloatValue(n, p); });
         },
         reader_test::Describe(Make<QXPAR::FloatValue>(FLT_TRUE_MIN))},
        {"WriteDouble", [](W* w, const wchar_t* n) { w->WriteDouble(n, -0.0); },
         [](R* r, const wchar_t* n) {
             // Starts at 1, so a zero can only come from the read, and the text then shows whether
             // its sign came along.
             double d = 1;
             r->ReadDouble(n, &d);
             return Bits(d);
         },
         Bits(-0.0)},
        {"WriteDouble", [](W* w, const wchar_t* n) { w->WriteDouble(n, 2.0); },
         [](R* r, const wchar_t* n) {
             double d = 1;
             r->ReadDouble(n, &d);
             // The text is "2" without a sign mark: a whole double must be readable as a double
             // whatever form its number took in the document.
             return Bits(d);
         },
         L"2"},
        {"WriteDouble", [](W* w, const wchar_t* n) { w->WriteDouble(n, DBL_MAX); },
         [](R* r, const wchar_t* n) {
             // The largest finite double: rounding it up by one step on the way would give
             // infinity.
             double d = 1;
             r->ReadDouble(n, &d);
             return Bits(d);
         },
         Bits(DBL_MAX)},
        {"WriteDoubleValue", [](W* w, const wchar_t* n) { w->WriteDoubleValue(n, Make<QXPAR::DoubleValue>(DBL_TRUE_MIN)); },
         [](R* r, const wchar_t* n) {
             return ReadObject<QXPAR::DoubleValue>([&](QXPAR::DoubleValue** p) { r->ReadDoubleValue(n, p); });
         },
         reader_test::Describe(Make<QXPAR::DoubleValue>(DBL_TRUE_MIN))},
        {"WriteMemoryChunk", [&](W* w, const wchar_t* n) { w->WriteMemoryChunk(n, pChunk); },
         [](R* r, const wchar_t* n) {
             // Reads into an empty pointer, so the three bytes in the result come from the
             // document.
             QXSTD::CAutoPtr<QXSTD::MemoryChunk> p;
             r->ReadMemoryChunk(n, &p);
             return p ? reader_test::Hex(p->GetData(), p->GetSize()) : L"null";
         },
         L"007f80"},
        {"WriteMemoryChunk", [&](W* w, const wchar_t* n) { w->WriteMemoryChunk(n, pNoBytes); },
         [](R* r, const wchar_t* n) {
             QXSTD::CAutoPtr<QXSTD::MemoryChunk> p;
             // The pointer holds a chunk of one byte beforehand. The expected "null" shows two
             // things: the read lets go of what the pointer held, and a chunk without bytes comes
             // back as no chunk at all.
             QXSTD_AllocMemoryChunk(1, &p);
             r->ReadMemoryChunk(n, &p);
             return p ? reader_test::Hex(p->GetData(), p->GetSize()) : L"null";
         },
         L"null"},
        {"WriteBinaryValue", [&](W* w, const wchar_t* n) { w->WriteBinaryValue(n, MakeBinary(strAllBytes)); },
         [](R* r, const wchar_t* n) {
             return ReadObject<QXPAR::BinaryValue>([&](QXPAR::BinaryValue** p) { r->ReadBinaryValue(n, p); });
         },
         reader_test::Describe(MakeBinary(strAllBytes))},
        {"WriteBinary",
         [](W* w, const wchar_t* n) {
             QXPAR::binary_wrapper_t o = {"\x01\x02", 2};
             w->WriteBinary(n, o);
         },
         [](R* r, const wchar_t* n) {
             // Starts without data. The bytes are turned into text before the lambda returns, so
             // the test does not depend on how long the pointer stays good.
             QXPAR::binary_wrapper_t o = {nullptr, 0};
             r->ReadBinary(n, o);
             return reader_test::Hex(o.m_pData, o.m_nSize);
         },
         L"0102"},
        {"WriteBinary",
         [](W* w, const wchar_t* n) {
             QXPAR::binary_wrapper_t o = {nullptr, 0};
             w->WriteBinary(n, o);
         },
         [](R* r, const wchar_t* n) {
             // The wrapper starts with the one byte "k", which is 6b in hex, and that is also the
             // expected result: for a member written from a null pointer and size 0 the read
             // leaves the caller's wrapper as it was. The read of a memory chunk differs, as it
             // clears the pointer.
             QXPAR::binary_wrapper_t o = {"k", 1};
             r->ReadBinary(n, o);
             return reader_test::Hex(o.m_pData, o.m_nSize);
         },
         L"6b"},
        {"WriteParams", [&](W* w, const wchar_t* n) { w->WriteParams(n, pTree); },
         [](R* r, const wchar_t* n) { return ReadObject<QXPAR::Params>([&](QXPAR::Params** p) { r->ReadParams(n, p); }); },
         wstrTree},
        {"WriteParams", [&](W* w, const wchar_t* n) { w->WriteParams(n, pDeep); },
         [](R* r, const wchar_t* n) { return ReadObject<QXPAR::Params>([&](QXPAR::Params** p) { r->ReadParams(n, p); }); },
         wstrDeep},
        {"WriteParams", [](W* w, const wchar_t* n) { w->WriteParams(n, nullptr); },
         [](R* r, const wchar_t* n) { return ReadObject<QXPAR::Params>([&](QXPAR::Params** p) { r->ReadParams(n, p); }); },
         L"null"},
        {"WriteValue", [&](W* w, const wchar_t* n) { w->WriteValue(n, Wrap(pTree)); },
         [](R* r, const wchar_t* n) { return ReadObject<QXPAR::Params>([&](QXPAR::Params** p) { r->ReadParams(n, p); }); },
         wstrTree},
        {"WriteValue", [&](W* w, const wchar_t* n) { w->WriteValue(n, pArray); },
         [](R* r, const wchar_t* n) {
             // The value is written through the general operation and read through the one for
             // arrays, so its form in the document must be the one that read expects.
             QXSTD::CAutoPtr<QXPAR::ArrayValue> p;
             r->ReadArray(n, &p);
             return p ? reader_test::Describe(p.get()) : L"null";
         },
         wstrArray},
    };

    // All rows go into one document, so a write that left the writer in a bad state would also
    // show in the rows after it.
    reader_test::WriterChain oWriter;
    for (size_t i = 0; i < sizeof arrRows / sizeof arrRows[0]; ++i) {
        SCOPED_TRACE(arrRows[i].m_szOperation);
        std::wstring wstrName = L"m" + std::to_wstring(i);
        // A write that raises is reported with its row, and the loop goes on to the others. The
        // name has to be made in the same way as in the read loop below.
        EXPECT_EQ(L"nothing raised",
                  test_support::Raised([&] { arrRows[i].m_fnWrite(oWriter.m_pWriter, wstrName.c_str()); }).Text());
    }
    // The document is complete only after this call, so the text must not be taken from the stream
    // before it.
    oWriter.m_pWriter->Finish();

    reader_test::ReaderChain oReader(oWriter.m_pStream->Text());
    // Parsing on its own first separates a document that cannot be read from a value that came
    // back wrong. On an error the test stops, showing the start of the text, as otherwise the rows
    // would just repeat that error.
    ASSERT_EQ(L"nothing raised", oReader.Parse()) << oWriter.m_pStream->Text().substr(0, 400).c_str();
    for (size_t i = 0; i < sizeof arrRows / sizeof arrRows[0]; ++i) {
        // The member's number is part of the label because several rows share an operation's name.
        SCOPED_TRACE(std::string(arrRows[i].m_szOperation) + " m" + std::to_string(i));
        std::wstring wstrName = L"m" + std::to_wstring(i);
        std::wstring wstrRead;
        test_support::RaisedError oError =
            test_support::Raised([&] { wstrRead = arrRows[i].m_fnRead(oReader.m_pReader, wstrName.c_str()); });
        // An error raised by a read stands in for its result, so the failure shows the error's
        // text next to the expected value and the remaining rows still run.
        EXPECT_EQ(arrRows[i].m_wstrExpected, oError.m_bRaised ? oError.Text() : wstrRead);
    }
}

}  // namespace
