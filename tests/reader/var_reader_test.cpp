// The typed value reader: every operation against every kind of root member,
// date-times, bytes and their lifetime, shared containers, the example
// document of the typed format, and the reader as an object.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "reader_test_support.h"

using reader_test::ReaderChain;

namespace {

std::wstring Number(double d) {
    std::wostringstream os;
    os.precision(17);
    os << d;
    return os.str();
}

std::wstring Show(bool b) { return b ? L"true" : L"false"; }
std::wstring Show(int n) { return std::to_wstring(n); }
std::wstring Show(unsigned n) { return std::to_wstring(n); }
std::wstring Show(long n) { return std::to_wstring(n); }
std::wstring Show(unsigned long n) { return std::to_wstring(n); }
std::wstring Show(long long n) { return std::to_wstring(n); }
std::wstring Show(unsigned long long n) { return std::to_wstring(n); }
std::wstring Show(float f) { return Number(f); }
std::wstring Show(double d) { return Number(d); }
std::wstring Show(const wchar_t* sz) { return sz ? L"\"" + std::wstring(sz) + L"\"" : L"null"; }
std::wstring Show(const std::wstring& wstr) { return L"\"" + wstr + L"\""; }

std::wstring ShowError(const reader_test::RaisedError& o) { return L"!" + o.Text(); }

// Runs a read twice, from two different starting values: the same two
// values afterwards mean it stored nothing. A refused read must store
// nothing either.
template <class T>
std::wstring ProbeScalar(T s1, T s2, const std::function<void(T*)>& fnRead) {
    T v1 = s1;
    reader_test::RaisedError oError = reader_test::Raised([&] { fnRead(&v1); });
    if (oError.m_bRaised) return v1 == s1 ? ShowError(oError) : L"changed by a refused read";
    T v2 = s2;
    fnRead(&v2);
    if (v1 == s1 && v2 == s2) return L"unchanged";
    return v1 == v2 ? Show(v1) : L"inconsistent";
}

int32_t RefCount(QXSTD::QXBase* p) {
    int32_t n = p->AddRef();
    p->Release();
    return n - 1;
}

std::wstring DescribeObject(QXPAR::Value* p) { return reader_test::Describe(p); }
std::wstring DescribeObject(QXPAR::Params* p) { return L"params" + reader_test::Describe(p); }
std::wstring DescribeObject(QXSTD::MemoryChunk* p) { return L"chunk " + reader_test::Hex(p->GetData(), p->GetSize()); }

template <class T>
QXSTD::CAutoPtr<T> MakeSentinel();
template <class T>
QXSTD::CAutoPtr<T> ValueSentinel() {
    QXSTD::CAutoPtr<QXPAR::StringValue> p;
    QXPAR::CreateValue(L"sentinel", &p);
    // Any counted object serves: only its identity and count are looked at.
    QXSTD::CAutoPtr<T> pOut;
    pOut.Attach(reinterpret_cast<T*>(p.Detach()));
    return pOut;
}
template <>
QXSTD::CAutoPtr<QXPAR::Params> MakeSentinel<QXPAR::Params>() {
    QXSTD::CAutoPtr<QXPAR::Params> p;
    QXPAR_CreateParams(&p);
    return p;
}
template <>
QXSTD::CAutoPtr<QXSTD::MemoryChunk> MakeSentinel<QXSTD::MemoryChunk>() {
    QXSTD::CAutoPtr<QXSTD::MemoryChunk> p;
    QXSTD_AllocMemoryChunk(1, &p);
    return p;
}

// A read into a counted pointer that starts out holding a sentinel of one
// reference: unchanged keeps it; cleared and a new object release it.
template <class T>
std::wstring ProbeObject(const std::function<void(T**)>& fnRead) {
    QXSTD::CAutoPtr<T> pSentinel;
    if constexpr (std::is_same<T, QXPAR::Params>::value || std::is_same<T, QXSTD::MemoryChunk>::value)
        pSentinel = MakeSentinel<T>();
    else
        pSentinel = ValueSentinel<T>();
    T* p = pSentinel.get();
    p->AddRef();
    reader_test::RaisedError oError = reader_test::Raised([&] { fnRead(&p); });
    std::wstring wstr;
    if (oError.m_bRaised)
        wstr = p == pSentinel.get() ? ShowError(oError) : L"changed by a refused read";
    else if (p == pSentinel.get())
        wstr = L"unchanged";
    else if (!p)
        wstr = L"cleared";
    else
        wstr = DescribeObject(p);
    if (p == pSentinel.get()) {
        p->Release();
    } else {
        if (p) p->Release();
        if (RefCount(pSentinel) != 1) wstr += L" (sentinel not released)";
    }
    return wstr;
}

const wchar_t* const NAMES[10] = {L"x", L"n", L"b", L"i", L"u", L"w", L"d", L"s", L"p", L"a"};
const wchar_t* const KINDS[10] = {L"", L"", L"bool", L"int", L"uint", L"int64", L"double", L"string", L"params", L"array"};
const char* const DOCUMENT =
    "{\"n\":null,\"b\":true,\"i\":-7,\"u\":3000000000,\"w\":5000000000,\"d\":1.5,\"s\":\"AAE=\",\"p\":{\"k\":1},"
    "\"a\":[1]}";

// Every operation on every kind of member: absent (x), null (n), bool, int,
// uint, int64, double, string, params and array. "!" is the conversion error
// of the operation's read function for that member and kind.
TEST(ReaderVarReader, ConversionTable) {
    typedef QXOAPI::VarReader R;
    const wchar_t* const T = L"!QXSTD 1192 Time format is not valid:'AAE=' Value name: s";
    const wchar_t* const E = L"!";
    const wchar_t* const U = L"unchanged";
    const wchar_t* const C = L"cleared";
    struct Row {
        const char* m_szOperation;
        const char* m_szFunction;
        const wchar_t* m_szTarget;
        std::function<std::wstring(R*, const wchar_t*)> m_fnProbe;
        std::array<const wchar_t*, 10> m_arrExpected;
    };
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
             return ProbeScalar<QXSTD::int64>(-101, -102, [&](QXSTD::int64* p) { r->ReadInt64(n, p); });
         },
         {U, U, E, L"-7", L"3000000000", L"5000000000", E, E, E, E}},
        {"ReadUInt64", "GetInt64", L"int64",
         [](R* r, const wchar_t* n) {
             return ProbeScalar<QXSTD::uint64>(101, 102, [&](QXSTD::uint64* p) { r->ReadUInt64(n, p); });
         },
         {U, U, E, L"18446744073709551609", L"3000000000", L"5000000000", E, E, E, E}},
        {"ReadLongValue", "GetInt64", L"int64",
         [](R* r, const wchar_t* n) { return ProbeObject<QXPAR::LongValue>([&](QXPAR::LongValue** p) { r->ReadLongValue(n, p); }); },
         {U, C, E, L"long -7", L"long 3000000000", L"long 5000000000", E, E, E, E}},
        {"ReadString", "GetString", L"string",
         [](R* r, const wchar_t* n) {
             return ProbeScalar<const wchar_t*>(L"s1", L"s2", [&](const wchar_t** p) { r->ReadString(n, p); });
         },
         {U, L"null", E, E, E, E, E, L"\"AAE=\"", E, E}},
        {"ReadStdString", "GetString", L"string",
         [](R* r, const wchar_t* n) {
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
             return ProbeScalar<QXSTD::int64>(-101, -102, [&](QXSTD::int64* p) { r->ReadDateTime(n, p); });
         },
         {U, L"-1", E, E, E, E, E, T, E, E}},
        {"ReadDateTimeRef", "GetString", L"string",
         [](R* r, const wchar_t* n) {
             std::wstring wstrFraction;
             std::wstring wstr = ProbeScalar<QXSTD::int64>(-101, -102, [&](QXSTD::int64* p) {
                 QXPXG2::DateTimeRecord oRecord = {*p, 7};
                 reader_test::RaisedError oError = reader_test::Raised([&] { r->ReadDateTimeRef(n, &oRecord); });
                 *p = oRecord.m_nSeconds;
                 wstrFraction = L",f=" + std::to_wstring(oRecord.m_nFraction);
                 if (oError.m_bRaised) throw static_cast<QXERR::Error*>(nullptr);
             });
             return wstr == L"!nothing raised" ? std::wstring(L"!") + wstrFraction : wstr + wstrFraction;
         },
         {L"unchanged,f=0", L"-1,f=0", L"!,f=7", L"!,f=7", L"!,f=7", L"!,f=7", L"!,f=7", L"!,f=7", L"!,f=7", L"!,f=7"}},
        {"ReadTime", "GetString", L"string",
         [](R* r, const wchar_t* n) { return ProbeScalar<long>(-101, -102, [&](long* p) { r->ReadTime(n, p); }); },
         {U, L"-1", E, E, E, E, E, T, E, E}},
        {"ReadDateTimeValue", "GetString", L"string",
         [](R* r, const wchar_t* n) {
             return ProbeObject<QXPAR::DateTimeValue>([&](QXPAR::DateTimeValue** p) { r->ReadDateTimeValue(n, p); });
         },
         {U, C, E, E, E, E, E, T, E, E}},
        {"ReadFloat", "GetDouble", L"float/double",
         [](R* r, const wchar_t* n) { return ProbeScalar<float>(-101, -102, [&](float* p) { r->ReadFloat(n, p); }); },
         {U, U, E, E, E, E, L"1.5", E, E, E}},
        {"ReadFloatValue", "GetDouble", L"float/double",
         [](R* r, const wchar_t* n) {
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
             return ProbeObject<QXPAR::BinaryValue>([&](QXPAR::BinaryValue** p) { r->ReadBinaryValue(n, p); });
         },
         {U, U, E, E, E, E, E, L"binary 0001", E, E}},
        {"ReadBinary", "GetString", L"string",
         [](R* r, const wchar_t* n) {
             static const char s_arrData[2] = {'a', 'b'};
             std::wstring wstr = ProbeScalar<const void*>(s_arrData, s_arrData + 1, [&](const void** p) {
                 QXPAR::binary_wrapper_t o = {*p, 77};
                 r->ReadBinary(n, o);
                 if (o.m_pData != *p && o.m_nSize == 77) throw static_cast<QXERR::Error*>(nullptr);
                 *p = o.m_pData == *p ? *p : nullptr;
                 if (!*p) wstr = L"bytes " + reader_test::Hex(o.m_pData, o.m_nSize);
             });
             return wstr;
         },
         {U, U, E, E, E, E, E, L"bytes 0001", E, E}},
        {"ReadParams", "GetParams", L"params",
         [](R* r, const wchar_t* n) { return ProbeObject<QXPAR::Params>([&](QXPAR::Params** p) { r->ReadParams(n, p); }); },
         {U, C, E, E, E, E, E, E, L"params{k:int 1}", E}},
        {"ReadArray", "GetArray", L"array",
         [](R* r, const wchar_t* n) {
             return ProbeObject<QXPAR::ArrayValue>([&](QXPAR::ArrayValue** p) { r->ReadArray(n, p); });
         },
         {U, C, E, E, E, E, E, E, E, L"array[int 1]"}},
    };
    ASSERT_EQ(28u, sizeof arrRows / sizeof arrRows[0]);

    int32_t nLive = QXSTD_TestLiveObjects();
    {
        ReaderChain oChain(DOCUMENT);
        ASSERT_EQ(L"nothing raised", oChain.Parse());
        for (const Row& oRow : arrRows) {
            for (size_t k = 0; k < 10; ++k) {
                SCOPED_TRACE(std::string(oRow.m_szOperation) + " of " + std::string(NAMES[k], NAMES[k] + 1));
                std::wstring wstrExpected = oRow.m_arrExpected[k];
                if (wstrExpected[0] == L'!' && (wstrExpected.size() == 1 || wstrExpected[1] == L',')) {
                    wstrExpected = std::wstring(L"!QXSTD 1192 Impossible convert value '") + NAMES[k] + L"' with type '" +
                                   KINDS[k] + L"' to '" + oRow.m_szTarget + L"'" + wstrExpected.substr(1);
                }
                EXPECT_EQ(wstrExpected, oRow.m_fnProbe(oChain.m_pReader, NAMES[k]));
            }
            // Each operation calls its read function once.
            reader_test::MeasureScope oMeasure;
            oRow.m_fnProbe(oChain.m_pReader, L"x");
            std::string strFunction = std::string("5 QXOAPI::SaxHandler::") + oRow.m_szFunction;
            std::vector<std::string> vecLog = oMeasure.Log();
            ASSERT_FALSE(vecLog.empty()) << oRow.m_szOperation;
            EXPECT_EQ("start " + strFunction, vecLog.front()) << oRow.m_szOperation;
            EXPECT_EQ("end " + strFunction, vecLog[1]) << oRow.m_szOperation;
        }
    }
    EXPECT_EQ(nLive, QXSTD_TestLiveObjects());
}

}  // namespace
