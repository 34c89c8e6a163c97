// The SAX parameter builder: the root index and its number classes, the
// trees below the root with typed objects converted, every refusal of the
// typed format, traces and timing.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "reader_test_support.h"
#include "support/env_scope.h"
#include "support/raised.h"
#include "support/trace_scope.h"

using QXOAPI::JsonKind;
using reader_test::Number;
using reader_test::ReaderChain;

namespace {

// The root member as the builder holds it: "kind slot value".
std::wstring RootEntry(ReaderChain& oChain, const wchar_t* szName) {
    QXOAPI::SaxHandler& oHandler = oChain.Handler();
    QXOAPI::RootSlot oSlot = oHandler.FindRoot(szName);
    std::wstring wstr = std::wstring(QXOAPI::GetJsonKindName(oSlot.m_eKind)) + L" " + std::to_wstring(oSlot.m_nSlot);
    bool bNull = false, bNotFound = false;
    switch (oSlot.m_eKind) {
        case QXOAPI::JK_NONE: return L"none";
        case QXOAPI::JK_NULL: return L"null " + std::to_wstring(oSlot.m_nSlot);
        case QXOAPI::JK_BOOL: {
            bool b = false;
            oHandler.GetBool(szName, &b, &bNull, &bNotFound);
            return wstr + (b ? L" true" : L" false");
        }
        case QXOAPI::JK_INT:
        case QXOAPI::JK_UINT: {
            int32_t n = 0;
            oHandler.GetInt(szName, &n, &bNull, &bNotFound);
            return wstr + L" " + std::to_wstring(n);
        }
        case QXOAPI::JK_INT64: {
            QXSTD::int64 n = 0;
            oHandler.GetInt64(szName, &n, &bNull, &bNotFound);
            return wstr + L" " + std::to_wstring(n);
        }
        case QXOAPI::JK_DOUBLE: {
            double d = 0;
            oHandler.GetDouble(szName, &d, &bNull, &bNotFound);
            return wstr + L" " + Number(d);
        }
        case QXOAPI::JK_STRING: {
            const wchar_t* sz = nullptr;
            oHandler.GetString(szName, &sz, &bNull, &bNotFound);
            return wstr + L" \"" + sz + L"\"";
        }
        case QXOAPI::JK_PARAMS: return wstr + L" " + reader_test::DescribeRootParams(oChain, szName);
        case QXOAPI::JK_ARRAY: return wstr + L" " + reader_test::DescribeRootArray(oChain, szName);
    }
    return L"?";
}

TEST(ReaderBuilder, RootIndexAndNumberClasses) {
    struct Case {
        const char* m_szJson;
        const wchar_t* m_szName;
        const wchar_t* m_szEntry;
    } arrCases[] = {
        {"{}", L"a", L"none"},
        {"{\"a\":null}", L"a", L"null 0"},
        {"{\"a\":true,\"b\":false}", L"b", L"bool 1 false"},
        {"{\"a\":0}", L"a", L"uint 0 0"},
        {"{\"a\":2147483648}", L"a", L"uint 0 -2147483648"},
        {"{\"a\":4294967295}", L"a", L"uint 0 -1"},
        {"{\"a\":4294967296}", L"a", L"int64 0 4294967296"},
        {"{\"a\":-0}", L"a", L"int 0 0"},
        {"{\"a\":-1}", L"a", L"int 0 -1"},
        {"{\"a\":-2147483648}", L"a", L"int 0 -2147483648"},
        {"{\"a\":-2147483649}", L"a", L"int64 0 -2147483649"},
        {"{\"a\":9223372036854775807}", L"a", L"int64 0 9223372036854775807"},
        {"{\"a\":18446744073709551615}", L"a", L"int64 0 -1"},
        {"{\"a\":18446744073709551616}", L"a", L"double 0 1.8446744073709552e+19"},
        {"{\"a\":-9223372036854775808}", L"a", L"int64 0 -9223372036854775808"},
        {"{\"a\":-9223372036854775809}", L"a", L"double 0 -9.2233720368547758e+18"},
        {"{\"a\":1.0}", L"a", L"double 0 1"},
        {"{\"a\":1e2}", L"a", L"double 0 100"},
        {"{\"a\":-0.0}", L"a", L"double 0 -0"},
        {"{\"a\":\"x\"}", L"a", L"string 0 \"x\""},
        {"{\"a\":\"a\\u0000b\"}", L"a", L"string 0 \"a\""},
        {"{\"a\":{\"type\":\"long\",\"value\":5}}", L"a", L"params 0 {type:string \"long\",value:int 5}"},
        {"{\"a\":[]}", L"a", L"array 0 array[]"},
        // A repeated name refers to its last occurrence; the earlier value
        // keeps its slot.
        {"{\"a\":1,\"a\":\"x\",\"b\":2}", L"a", L"string 0 \"x\""},
        {"{\"a\":1,\"a\":\"x\",\"b\":2}", L"b", L"uint 1 2"},
        {"{\"a\":1,\"b\":{},\"a\":{\"c\":true}}", L"a", L"params 1 {c:bool true}"},
        {"{\"a\":1,\"A\":2}", L"A", L"uint 1 2"},
        {"{\"\\u00e9\":1,\"e\":2}", L"\u00e9", L"uint 0 1"},
    };
    for (const Case& c : arrCases) {
        SCOPED_TRACE(c.m_szJson);
        ReaderChain oChain(c.m_szJson);
        ASSERT_EQ(L"nothing raised", oChain.Parse());
        EXPECT_EQ(c.m_szEntry, RootEntry(oChain, c.m_szName));
        EXPECT_EQ(0u, oChain.Handler().GetDepth());
    }
}

TEST(ReaderBuilder, EmptyRootNameIsIndexedAfterTheCheck) {
    uint32_t nAsserts = QXSTD_GetAssertionCount();
    ReaderChain oChain("{\"\":7}");
    EXPECT_EQ(L"nothing raised", oChain.Parse());
    EXPECT_EQ(nAsserts + 1, QXSTD_GetAssertionCount());
    EXPECT_EQ("!m_wstrCurKey.empty()", QXSTD_GetLastAssertion());
    EXPECT_EQ(L"uint 0 7", RootEntry(oChain, L""));
}

// Below the root every typed object becomes its typed value; the members of
// a root member object are in the nested form.
TEST(ReaderBuilder, TreesBelowTheRoot) {
    struct Case {
        const char* m_szJson;
        const wchar_t* m_szTree;  // of the root member p
    } arrCases[] = {
        {"{\"p\":{\"q\":{\"type\":\"long\",\"value\":5}}}", L"{q:long 5}"},
        {"{\"p\":{\"q\":{\"type\":\"long\",\"value\":-5}}}", L"{q:long -5}"},
        {"{\"p\":{\"q\":{\"type\":\"long\",\"value\":3000000000}}}", L"{q:long 3000000000}"},
        {"{\"p\":{\"q\":{\"type\":\"long\",\"value\":18446744073709551615}}}", L"{q:long -1}"},
        {"{\"p\":{\"q\":{\"value\":5,\"type\":\"long\"}}}", L"{q:long 5}"},
        {"{\"p\":{\"q\":{\"type\":\"long\",\"value\":7,\"note\":\"n\"}}}", L"{q:long 7}"},
        {"{\"p\":{\"q\":{\"type\":\"datetime\",\"value\":\"2024-03-05T07:08:09Z\"}}}", L"{q:datetime 1709622489}"},
        {"{\"p\":{\"q\":{\"type\":\"datetime\",\"value\":\"2024-03-05T07:08:09\"}}}", L"{q:datetime 1709622489}"},
        {"{\"p\":{\"q\":{\"type\":\"datetime\",\"value\":\"2024-3-5T7:8:9Z\"}}}", L"{q:datetime 1709622489}"},
        {"{\"p\":{\"q\":{\"type\":\"datetime\",\"value\":\"\"}}}", L"{q:datetime -1}"},
        {"{\"p\":{\"q\":{\"type\":\"date\",\"value\":\"any text\"}}}", L"{q:date \"any text\"}"},
        {"{\"p\":{\"q\":{\"type\":\"binary\",\"value\":\"AAEC\"}}}", L"{q:binary 000102}"},
        {"{\"p\":{\"q\":{\"type\":\"binary\",\"value\":\"\"}}}", L"{q:binary }"},
        {"{\"p\":{\"q\":{\"type\":\"float\",\"value\":1.0}}}", L"{q:float 1}"},
        {"{\"p\":{\"q\":{\"type\":\"float\",\"value\":0.1}}}", L"{q:float 0.10000000149011612}"},
        {"{\"p\":{\"q\":{\"type\":\"float\",\"value\":1e300}}}", L"{q:float inf}"},
        {"{\"p\":{\"q\":{\"type\":\"float\",\"value\":-3.4028235e38}}}", L"{q:float -3.4028234663852886e+38}"},
        {"{\"p\":{\"q\":{\"type\":\"float\",\"value\":3.4028236e38}}}", L"{q:float inf}"},
        {"{\"p\":{\"q\":{\"type\":\"double\",\"value\":2.5}}}", L"{q:double 2.5}"},
        {"{\"p\":{\"q\":{\"type\":\"params\"}}}", L"{q:params null}"},
        {"{\"p\":{\"q\":{\"type\":\"params\",\"value\":null}}}", L"{q:params null}"},
        {"{\"p\":{\"q\":{\"type\":\"params\",\"value\":{\"a\":{\"type\":\"long\",\"value\":1},\"b\":\"x\"}}}}",
         L"{q:params{a:long 1,b:string \"x\"}}"},
        // The content of a params typed object is not itself converted.
        {"{\"p\":{\"q\":{\"type\":\"params\",\"value\":{\"type\":\"long\",\"value\":1}}}}",
         L"{q:params{type:string \"long\",value:int 1}}"},
        {"{\"p\":{\"value\":null}}", L"{}"},
        {"{\"p\":{\"a\":[1.5]}}", L"{a:array[double 1.5]}"},
        {"{\"p\":{\"l\":[1.5,5000000000,null,[true],{\"type\":\"long\",\"value\":2}]}}",
         L"{l:array[double 1.5,long 5000000000,none,array[bool true],long 2]}"},
        {"{\"p\":{\"v\":{\"type\":\"double\",\"value\":2.5},\"w\":7}}", L"{v:double 2.5,w:int 7}"},
        // A bare number in an array does not make its object's converted
        // members suspect.
        {"{\"p\":{\"v\":{\"type\":\"double\",\"value\":2.5},\"a\":[1.5]}}", L"{v:double 2.5,a:array[double 1.5]}"},
        {"{\"p\":{\"v\":{\"type\":\"long\",\"value\":5000000000},\"a\":[5000000000]}}",
         L"{v:long 5000000000,a:array[long 5000000000]}"},
        {"{\"p\":{\"s\":\"a\\u0000b\",\"t\":2147483647,\"u\":-2147483648}}",
         L"{s:string \"a\",t:int 2147483647,u:int -2147483648}"},
        // A "value" ahead of its "type" is a typed object of its own, and
        // its value then serves the outer one.
        {"{\"p\":{\"q\":{\"value\":{\"type\":\"long\",\"value\":5},\"type\":\"long\"}}}", L"{q:long 5}"},
        {"{\"p\":{\"q\":{\"value\":{\"type\":\"double\",\"value\":2.5},\"type\":\"float\"}}}", L"{q:float 2.5}"},
        // A repeated member keeps its place and takes the last value.
        {"{\"p\":{\"q\":{\"type\":5,\"value\":1,\"type\":\"long\",\"value\":2}}}", L"{q:long 2}"},
    };
    for (const Case& c : arrCases) {
        SCOPED_TRACE(c.m_szJson);
        ReaderChain oChain(c.m_szJson);
        ASSERT_EQ(L"nothing raised", oChain.Parse());
        EXPECT_EQ(c.m_szTree, reader_test::DescribeRootParams(oChain, L"p"));
    }
}

TEST(ReaderBuilder, RootArrays) {
    ReaderChain oChain("{\"a\":[null,1],\"b\":[1.5,5000000000],\"c\":[{\"type\":\"params\",\"value\":{\"n\":1}}]}");
    ASSERT_EQ(L"nothing raised", oChain.Parse());
    EXPECT_EQ(L"array[none,int 1]", reader_test::DescribeRootArray(oChain, L"a"));
    EXPECT_EQ(L"array[double 1.5,long 5000000000]", reader_test::DescribeRootArray(oChain, L"b"));
    EXPECT_EQ(L"array[params{n:int 1}]", reader_test::DescribeRootArray(oChain, L"c"));
}

TEST(ReaderBuilder, RefusalsOfTheTypedFormat) {
    struct Case {
        const char* m_szJson;
        const wchar_t* m_szError;
    } arrCases[] = {
        {"[1]", L"QXSTD 1192 Array value as root are not permitted. Place array in the root - {}."},
        {"5", L"QXSTD 1192 Root is missed. All data must be placed in the root, i.e. framed by curly braces - {}"},
        {"\"x\"", L"QXSTD 1192 Root is missed. All data must be placed in the root, i.e. framed by curly braces - {}"},
        {"null", L"QXSTD 1192 Root is missed. All data must be placed in the root, i.e. framed by curly braces - {}"},
        {"{\"p\":{\"x\":null}}", L"QXSTD 1192 Null value is not allowed inside params container. Value name: x"},
        {"{\"p\":{\"x\":{\"a\":1}}}", L"QXSTD 1192 Field 'type' is not found for the value with name: x"},
        {"{\"a\":[{\"a\":1}]}", L"QXSTD 1192 Field 'type' is not found for the value with name: "},
        {"{\"p\":{\"x\":{\"type\":\"Long\",\"value\":1}}}",
         L"QXSTD 1192 Used unrecognized type 'Long' to value with name: x"},
        {"{\"p\":{\"x\":{\"type\":5,\"value\":1}}}", L"QXSTD 1192 Used unrecognized type '' to value with name: x"},
        {"{\"p\":{\"x\":{\"type\":\"long\"}}}", L"QXSTD 1192 Null is not allowed to value with type 'long' and name: x"},
        {"{\"p\":{\"x\":{\"type\":\"binary\",\"value\":null}}}",
         L"QXSTD 1192 Null is not allowed to value with type 'binary' and name: x"},
        {"{\"a\":[{\"type\":\"date\"}]}", L"QXSTD 1192 Null is not allowed to value with type 'date' and name: "},
        {"{\"p\":{\"x\":{\"type\":\"float\",\"value\":1}}}", L"QXSTD 1192 Incorrect type 'float' used to value with name: x"},
        {"{\"p\":{\"x\":{\"type\":\"double\",\"value\":\"1.5\"}}}",
         L"QXSTD 1192 Incorrect type 'double' used to value with name: x"},
        {"{\"p\":{\"x\":{\"type\":\"datetime\",\"value\":5}}}",
         L"QXSTD 1192 Incorrect type 'datetime' used to value with name: x"},
        {"{\"p\":{\"x\":{\"type\":\"long\",\"value\":\"5\"}}}", L"QXSTD 1192 Incorrect type 'long' used to value with name: x"},
        {"{\"p\":{\"x\":{\"type\":\"params\",\"value\":[]}}}",
         L"QXSTD 1192 Incorrect type 'params' used to value with name: x"},
        {"{\"p\":{\"x\":{\"type\":\"long\",\"value\":{\"a\":1}}}}",
         L"QXSTD 1192 Incorrect type 'long' used to params container. Fault value name: value"},
        {"{\"p\":{\"x\":{\"value\":{\"a\":1},\"type\":\"params\"}}}",
         L"QXSTD 1192 Field 'type' is not found for the value with name: value"},
        // The number check comes before the kind check.
        {"{\"p\":{\"x\":{\"type\":\"long\",\"value\":1.5}}}",
         L"QXSTD 1192 Value '1.500000' with name 'value' is float type, you MUST specify paramFloat or paramDouble type "
         L"for this value"},
        {"{\"p\":{\"x\":{\"type\":\"datetime\",\"value\":\"2024-03-05 07:08:09Z\"}}}",
         L"QXSTD 1192 Bad datetime format: '2024-03-05 07:08:09Z' Value name: x"},
        {"{\"p\":{\"x\":{\"type\":\"datetime\",\"value\":\"2024-13-01T00:00:00Z\"}}}",
         L"QXSTD 1192 Bad datetime format: '2024-13-01T00:00:00Z' Value name: x"},
        {"{\"p\":{\"x\":{\"type\":\"datetime\",\"value\":\"2024-03-05T07:08:09ZZ\"}}}",
         L"QXSTD 1192 Bad datetime format: '2024-03-05T07:08:09ZZ' Value name: x"},
        {"{\"p\":{\"x\":{\"type\":\"datetime\",\"value\":\"1969-12-31T23:59:59Z\"}}}",
         L"QXSTD 1192 Bad datetime format: '1969-12-31T23:59:59Z' Value name: x"},
        {"{\"p\":{\"x\":5000000000}}",
         L"QXSTD 1192 Value '5000000000' with name 'x' is too big for paramInt type, you MUST specify paramLong type for "
         L"this value"},
        {"{\"p\":{\"q\":3000000000}}",
         L"QXSTD 1192 Value '3000000000' with name 'q' is too big for paramInt type, you MUST specify paramLong type for "
         L"this value"},
        {"{\"p\":{\"x\":0.5}}",
         L"QXSTD 1192 Value '0.500000' with name 'x' is float type, you MUST specify paramFloat or paramDouble type for "
         L"this value"},
        {"{\"p\":{\"x\":{\"type\":\"double\",\"value\":5000000000}}}",
         L"QXSTD 1192 Value '5000000000' with name 'value' is too big for paramInt type, you MUST specify paramLong type "
         L"for this value"},
        // A bare long ahead of a typed object that closes first is still
        // checked when its own object closes.
        {"{\"p\":{\"big\":5000000000,\"q\":{\"type\":\"long\",\"value\":1}}}",
         L"QXSTD 1192 Value '5000000000' with name 'big' is too big for paramInt type, you MUST specify paramLong type "
         L"for this value"},
        {"{\"p\":{\"r\":0.5,\"a\":[{\"type\":\"double\",\"value\":1.5}]}}",
         L"QXSTD 1192 Value '0.500000' with name 'r' is float type, you MUST specify paramFloat or paramDouble type for "
         L"this value"},
        {"{\"p\":{\"x\":{\"type\":\"binary\",\"value\":\"A\"}}}", L"QXSTD 1103 Text is not valid base64 at position 1"},
        // Members that were typed objects themselves are checked by what
        // they became.
        {"{\"p\":{\"x\":{\"y\":{\"type\":\"long\",\"value\":5},\"type\":\"double\",\"value\":2.5}}}",
         L"QXSTD 1192 Value '5' with name 'y' is too big for paramInt type, you MUST specify paramLong type for this "
         L"value"},
        {"{\"p\":{\"x\":{\"value\":{\"type\":\"long\",\"value\":5},\"type\":\"params\"}}}",
         L"QXSTD 1192 Incorrect type 'params' used to value with name: x"},
    };
    for (const Case& c : arrCases) {
        SCOPED_TRACE(c.m_szJson);
        ReaderChain oChain(c.m_szJson);
        EXPECT_EQ(c.m_szError, oChain.Parse());
        EXPECT_FALSE(oChain.Parser().IsParsed());
    }
}

// Nothing is rolled back: root members recorded before the refusal stay.
TEST(ReaderBuilder, RefusalKeepsWhatWasRecorded) {
    ReaderChain oChain("{\"a\":1,\"p\":{\"x\":null},\"b\":2}");
    EXPECT_EQ(L"QXSTD 1192 Null value is not allowed inside params container. Value name: x", oChain.Parse());
    EXPECT_EQ(QXOAPI::JK_UINT, oChain.Handler().FindRoot(L"a").m_eKind);
    EXPECT_EQ(QXOAPI::JK_PARAMS, oChain.Handler().FindRoot(L"p").m_eKind);
    EXPECT_EQ(QXOAPI::JK_NONE, oChain.Handler().FindRoot(L"b").m_eKind);
}

// A creation that fails in the platform leaves the parse with that error
// and leaks nothing.
TEST(ReaderBuilder, FailedCreationLeaksNothing) {
    const char* szJson = "{\"p\":{\"q\":{\"type\":\"long\",\"value\":5},\"a\":[1]},\"s\":\"x\"}";
    int32_t nLive = QXSTD_TestLiveObjects();
    for (uint32_t nNth = 1; nNth <= 9; ++nNth) {
        SCOPED_TRACE(nNth);
        {
            ReaderChain oChain(szJson);
            QXPAR_TestFailCreationAt(nNth);
            std::wstring wstrResult = oChain.Parse();
            QXPAR_TestFailCreationAt(0);
            if (wstrResult != L"nothing raised") {
                EXPECT_EQ(L"QXSTD 1183 ", wstrResult);
            }
        }
        EXPECT_EQ(nLive, QXSTD_TestLiveObjects());
    }
}

// Values are left out of the event traces unless whole bodies are asked
// for: which members are sensitive is known only when they are read.
TEST(ReaderBuilder, TracesEveryEventAtLevelFive) {
    const char* szJson =
        "{\"n\":null,\"b\":true,\"i\":-1,\"u\":3000000000,\"w\":5000000000,\"d\":0.5,\"s\":\"x\",\"o\":{\"a\":[1]}}";
    {
        test_support::TraceScope oTrace(L"QXOAPI", 4);
        ReaderChain oChain(szJson);
        EXPECT_EQ(L"nothing raised", oChain.Parse());
        EXPECT_TRUE(oTrace.Lines().empty());
    }
    const std::vector<std::wstring> vecLeftOut = {
        L"QXOAPI: SAX: Bool value with name:'b' (value left out)",
        L"QXOAPI: SAX: Int value with name:'i' (value left out)",
        L"QXOAPI: SAX: Uint value with name:'u' (value left out)",
        L"QXOAPI: SAX: Int64 value with name:'w' (value left out)",
        L"QXOAPI: SAX: Double value with name:'d' (value left out)",
        L"QXOAPI: SAX: String value with name:'s' (value left out)",
        L"QXOAPI: SAX: Uint value with name:'' (value left out)"};
    struct Case {
        const char* m_szSetting;  // QXOAPI_TRACE_BODIES, null: unset
        std::vector<std::wstring> m_vecValueLines;
    } arrCases[] = {
        {nullptr, vecLeftOut},
        {"0", vecLeftOut},
        {"1",
         {L"QXOAPI: SAX: Bool value:1 with name:'b'", L"QXOAPI: SAX: Int value:-1 with name:'i'",
          L"QXOAPI: SAX: Uint value:-1294967296 with name:'u'", L"QXOAPI: SAX: Int64 value:5000000000 with name:'w'",
          L"QXOAPI: SAX: Double value:0.5 with name:'d'", L"QXOAPI: SAX: String value:'x' with name:'s'",
          L"QXOAPI: SAX: Uint value:1 with name:''"}},
    };
    for (const Case& c : arrCases) {
        SCOPED_TRACE(c.m_szSetting ? c.m_szSetting : "unset");
        test_support::EnvScope oSetting("QXOAPI_TRACE_BODIES", c.m_szSetting);
        test_support::TraceScope oTrace(L"QXOAPI", 5);
        ReaderChain oChain(szJson);
        EXPECT_EQ(L"nothing raised", oChain.Parse());
        const std::vector<std::wstring>& v = c.m_vecValueLines;
        EXPECT_EQ((std::vector<std::wstring>{
                      L"QXOAPI: SAX: Start object with name:''",
                      L"QXOAPI: SAX: Null value with name:'n'",
                      v[0], v[1], v[2], v[3], v[4], v[5],
                      L"QXOAPI: SAX: Start object with name:'o'",
                      L"QXOAPI: SAX: Start array with name:'a'",
                      v[6],
                      L"QXOAPI: SAX: End array",
                      L"QXOAPI: SAX: End object",
                      L"QXOAPI: SAX: End object",
                  }),
                  oTrace.Lines());
    }
}

TEST(ReaderBuilder, CheckAndConversionAreTimed) {
    ReaderChain oChain("{\"p\":{\"q\":{\"type\":\"long\",\"value\":5000000000},\"r\":{\"type\":\"long\",\"value\":1}}}");
    QXOAPI::StreamParser& oParser = oChain.Parser();
    reader_test::MeasureScope oMeasure;
    oParser.Parse();
    const std::string strCheck = "5 QXOAPI::`anonymous-namespace'::CheckContainer";
    const std::string strConvert = "5 QXOAPI::`anonymous-namespace'::ConvertValue";
    const std::string strReplace = "5 QXOAPI::`anonymous-namespace'::ReplaceValueInContainer";
    EXPECT_EQ((std::vector<std::string>{"start " + strCheck, "end " + strCheck, "start " + strConvert,
                                        "start " + strReplace, "end " + strReplace, "end " + strConvert,
                                        "start " + strConvert, "start " + strReplace, "end " + strReplace,
                                        "end " + strConvert}),
              oMeasure.Log());
}

}  // namespace

namespace {

// The text with a blank after every opening brace: no typed object in it is
// in the writer's compact form any more, so every one goes through all of
// its parse events.
std::string Spaced(const std::string& strJson) {
    std::string str;
    for (char c : strJson) {
        str += c;
        if (c == '{') str += ' ';
    }
    return str;
}

// What a document builds: the parse's result and the root members p and a.
// Read a byte at a time, no text is ever whole within the bytes at hand, and
// the reader takes every character on its own.
std::wstring Build(const std::string& strJson, uint32_t nChunk = UINT32_MAX) {
    ReaderChain oChain(strJson);
    oChain.m_pStream->m_nChunk = nChunk;
    std::wstring wstr = oChain.Parse();
    if (wstr == L"nothing raised")
        wstr += L" p=" + reader_test::DescribeRootParams(oChain, L"p") + L" a=" +
                reader_test::DescribeRootArray(oChain, L"a");
    return wstr;
}

// Typed objects in compact form, each as a member and as array elements,
// with one converted before them: once a conversion has found measuring off,
// later compact objects are built without their events.
std::vector<std::string> CompactPlacements(const std::string& strObject) {
    const std::string strFirst = "{\"type\":\"long\",\"value\":0}";
    return {
        "{\"p\":{\"f\":" + strFirst + ",\"q\":" + strObject + ",\"r\":" + strObject + "}}",
        "{\"p\":{\"f\":" + strFirst + "},\"a\":[" + strFirst + "," + strObject + "," + strObject + "]}",
        "{\"p\":{\"f\":" + strFirst + ",\"value\":" + strObject + "}}",
        "{\"p\":{\"f\":" + strFirst + ",\"type\":\"params\",\"value\":{\"q\":" + strObject + "}}}",
        "{\"p\":{\"f\":" + strFirst + ",\"q\":{\"type\":\"params\",\"value\":{\"r\":" + strObject + "},\"s\":" +
            strObject + "}}}",
        "{\"p\":{\"f\":" + strFirst + ",\"q\":{\"type\":\"double\",\"value\":1.5,\"x\":" + strObject + "}}}",
        "{\"p\":{\"f\":" + strFirst + ",\"\":" + strObject + "}}",
        "{\"p\":{\"f\":" + strFirst + ",\"big\":5000000000,\"q\":" + strObject + "}}",
    };
}

const char* const COMPACT_OBJECTS[] = {
    R"({"type":"double","value":2.5})",
    R"({"type":"double","value":-0.0})",
    R"({"type":"double","value":-65.61361699999998})",
    R"({"type":"double","value":1e99})",
    R"({"type":"double","value":4.9E-3})",
    R"({"type":"double","value":123456789012345678901234567890})",
    R"({"type":"float","value":0.1})",
    R"({"type":"float","value":1e300})",
    R"({"type":"long","value":5})",
    R"({"type":"long","value":-5})",
    R"({"type":"long","value":3000000000})",
    R"({"type":"long","value":18446744073709551615})",
    R"({"type":"long","value":-9223372036854775808})",
    R"({"type":"datetime","value":"2024-03-05T07:08:09Z"})",
    R"({"type":"datetime","value":""})",
    R"({"type":"date","value":"any text"})",
    "{\"type\":\"date\",\"value\":\"d\xC3\xA9\"}",
    R"({"type":"date","value":"d\u00e9"})",
    R"({"type":"binary","value":"AAEC"})",
    R"({"type":"binary","value":""})",
    R"({"type":"params","value":{"n":1}})",
    R"({"type":"params","value":{}})",
    R"({"type":"params","value":{"type":"long","value":1}})",
    R"({"type":"params","value":{"n":1},"x":2})",
    // Refused, by the check or the conversion.
    R"({"type":"double","value":1})",
    R"({"type":"double","value":-0})",
    R"({"type":"double","value":5000000000})",
    R"({"type":"double","value":"1.5"})",
    R"({"type":"long","value":1.5})",
    R"({"type":"float","value":1})",
    R"({"type":"datetime","value":5})",
    R"({"type":"datetime","value":"2024-13-01T00:00:00Z"})",
    R"({"type":"date","value":7})",
    R"({"type":"binary","value":"A"})",
    R"({"type":"binary","value":"d\u00e9"})",
    R"({"type":"Long","value":1})",
    R"({"type":"","value":1})",
    R"({"type":"params","value":1})",
    R"({"type":"params","value":"x"})",
};

}  // namespace

TEST(ReaderBuilder, CompactTypedObjectsBuildWhatTheirEventsBuild) {
    for (const char* szObject : COMPACT_OBJECTS) {
        for (const std::string& strJson : CompactPlacements(szObject)) {
            SCOPED_TRACE(strJson);
            const std::wstring wstrBuilt = Build(strJson);
            EXPECT_EQ(Build(Spaced(strJson)), wstrBuilt);
            EXPECT_EQ(Build(strJson, 1), wstrBuilt);
        }
    }
}

// Strings and numbers taken whole from the block are read as the reader
// reads them character by character: the same texts, the same refusals at
// the same places.
TEST(ReaderBuilder, TextsTakenWholeReadAsCharacterByCharacter) {
    const char* arrValues[] = {
        R"("plain")", R"("")", R"("a\"b\\c\/d\be\ff\ng\rh\ti")", R"("\u0041\u00e9\u20ac\uFFFF")",
        R"("\ud83d\ude00")", R"("x\ud83dy")", R"("\ude00")", R"("\ud83d\u0041")", R"("a\u0000b")",
        R"("\u12G4")", R"("\x")", R"("\")", "\"a\tb\"", "\"caf\xC3\xA9 \xE5\x90\x8D\"", "\"bad \xFF byte\"",
        "0", "-0", "7", "-7", "4294967295", "4294967296", "-2147483648", "-2147483649",
        "18446744073709551615", "18446744073709551616", "-9223372036854775809", "1.5", "-0.0", "1e5", "1E+05",
        "1.5e-3", "2.5e99", "1e308", "1e309", "10e308", "1e-400", "0.1e310", "01", "1.", "1.e5", "1e", "1e+",
        "-", "-a", "123456789012345678901234567890.5", "0.0000000001e-2147483639",
    };
    for (const char* szValue : arrValues) {
        const std::string strValue = szValue;
        for (const std::string& strJson : {"{\"s\":" + strValue + "}",
                                           "{\"p\":{\"q\":" + strValue + ",\"r\":[" + strValue + "]}}",
                                           "{\"p\":{" + strValue + ":1}}"}) {
            SCOPED_TRACE(strJson);
            ReaderChain oWhole(strJson), oByByte(strJson);
            oByByte.m_pStream->m_nChunk = 1;
            const std::wstring wstrWhole = oWhole.Parse();
            EXPECT_EQ(oByByte.Parse(), wstrWhole);
            if (wstrWhole == L"nothing raised") {
                for (const wchar_t* szName : {L"s", L"p"}) EXPECT_EQ(RootEntry(oByByte, szName), RootEntry(oWhole, szName));
            }
        }
    }
}

// Member names read into containers are the wide names the reader makes of
// them (ill-formed bytes as U+FFFD, a name ending at an escaped NUL), for
// every kind of member, whole or a byte at a time, and a repeated name is
// one member.
TEST(ReaderBuilder, MemberNamesAreTheirWideForms) {
    const std::wstring wstrAstral = sizeof(wchar_t) == 2 ? std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}
                                                         : std::wstring{wchar_t(0x1F600)};
    const struct {
        std::string m_strKey;  // as it stands in the document
        std::wstring m_wstrName;
    } arrNames[] = {
        {"q", L"q"},
        {"caf\xC3\xA9", L"caf\u00E9"},
        {"\\u00E9t\\u00E9", L"\u00E9t\u00E9"},
        {"\xF0\x9F\x98\x80", wstrAstral},
        {"\\ud83d\\ude00", wstrAstral},
        {"bad\xFF", L"bad\uFFFD"},
        {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},
        {"\xC0\xAF" "x", L"\uFFFD\uFFFDx"},
        {"a\\u0000b", L"a"},
        {"value", L"value"},
        {"\xE6\x97\xA5" "0123456789abcdefghij", L"\u65E5" L"0123456789abcdefghij"},
    };
    const struct {
        const char* m_szValue;
        const wchar_t* m_szDescribed;
    } arrMembers[] = {
        {"\"s\"", L"string \"s\""},
        {"7", L"int 7"},
        {"[1]", L"array[int 1]"},
        {"{\"type\":\"long\",\"value\":5}", L"long 5"},
        {"{\"type\":\"params\",\"value\":{\"r\":true}}", L"params{r:bool true}"},
    };
    for (const auto& n : arrNames) {
        const std::string strKey = "\"" + n.m_strKey + "\"";
        for (const auto& m : arrMembers) {
            const std::string strJson = "{\"p\":{\"f\":0," + strKey + ":0," + strKey + ":" + m.m_szValue + "}}";
            SCOPED_TRACE(strJson);
            const std::wstring wstrExpected =
                L"nothing raised p={f:int 0," + n.m_wstrName + L":" + m.m_szDescribed + L"} a=absent";
            EXPECT_EQ(Build(strJson), wstrExpected);
            EXPECT_EQ(Build(strJson, 1), wstrExpected);
        }
    }
}

// Separators without white space around them are taken at once; with white
// space, doubled or misplaced, they are the reader's, as character by
// character.
TEST(ReaderBuilder, SeparatorsReadAsCharacterByCharacter) {
    const char* arrJson[] = {
        "{\"p\":{\"a\":1,\"b\":\"x\"}}", "{\"p\":{\"a\" :1}}",        "{\"p\":{\"a\": 1}}",
        "{\"p\":{\"a\":1 ,\"b\":2}}",    "{\"p\":{\"a\":1, \"b\":2}}", "{\"p\":{\"a\":1,}}",
        "{\"p\":{\"a\":1,,\"b\":2}}",    "{\"p\":{\"a\"::1}}",         "{\"p\":{\"a\":1,\"b\"}}",
        "{\"p\":{\"a\":1,\"b\":}}",      "{\"p\":{\"a\":1}\"b\":2}",   "{\"p\":{\"a\":1},\"q\":[1,2]}",
        "{\"p\":{\"a\":1,\n\"b\":2}}",   "{\"p\":{\"a\":\n1}}",
    };
    for (const char* szJson : arrJson) {
        SCOPED_TRACE(szJson);
        ReaderChain oWhole(szJson), oByByte(szJson);
        oByByte.m_pStream->m_nChunk = 1;
        const std::wstring wstrWhole = oWhole.Parse();
        EXPECT_EQ(oByByte.Parse(), wstrWhole);
        if (wstrWhole == L"nothing raised") {
            EXPECT_EQ(RootEntry(oByByte, L"p"), RootEntry(oWhole, L"p"));
        }
    }
}

// A params typed object and its content count as two levels of nesting,
// however they are built.
TEST(ReaderBuilder, CompactTypedObjectsNestAsTheirEvents) {
    for (int nLevels = 250; nLevels <= 256; ++nLevels) {
        for (const char* szInner : {"{}", "{\"type\":\"long\",\"value\":1}", "[1]"}) {
            // Within an array, the limit falls on a content instead.
            for (bool bInArray : {false, true}) {
                std::string strJson = "{\"p\":{\"f\":{\"type\":\"long\",\"value\":0},\"m\":";
                if (bInArray) strJson += "[";
                for (int i = 0; i < nLevels; ++i) strJson += "{\"type\":\"params\",\"value\":{\"m\":";
                strJson += szInner;
                for (int i = 0; i < nLevels; ++i) strJson += "}}";
                strJson += bInArray ? "]}}" : "}}";
                SCOPED_TRACE(strJson);
                EXPECT_EQ(Build(Spaced(strJson)), Build(strJson));
            }
        }
    }
}

TEST(ReaderBuilder, CompactTypedObjectsTraceAndTimeTheirEvents) {
    for (const char* szObject : COMPACT_OBJECTS) {
        for (const std::string& strJson : CompactPlacements(szObject)) {
            SCOPED_TRACE(strJson);
            std::vector<std::wstring> vecSpaced, vecCompact;
            {
                test_support::TraceScope oTrace(L"QXOAPI", 5);
                Build(Spaced(strJson));
                vecSpaced = oTrace.Lines();
                Build(strJson);
                vecCompact = oTrace.Lines();
            }
            EXPECT_EQ(vecSpaced, vecCompact);
            reader_test::MeasureScope oMeasure;
            Build(Spaced(strJson));
            std::vector<std::string> vecSpacedLog = oMeasure.Log();
            Build(strJson);
            EXPECT_EQ(vecSpacedLog, oMeasure.Log());
        }
    }
}

// Texts that look compact but that the reader refuses, or whose number only
// the reader may judge, are left to it.
TEST(ReaderBuilder, NearlyCompactTypedObjectsAreTheReaders) {
    struct Case {
        const char* m_szObject;
        const wchar_t* m_szResult;
    } arrCases[] = {
        {R"({"type":"double","value":01})",
         L"QXSTD 1182 JSON parse error: Missing a comma or '}' after an object member. Error symbol position:66"},
        {R"({"type":"double","value":1.})",
         L"QXSTD 1182 JSON parse error: Miss fraction part in number. Error symbol position:67"},
        {R"({"type":"double","value":1e})", L"QXSTD 1182 JSON parse error: Miss exponent in number. Error symbol position:67"},
        {R"({"type":"double","value":-})", L"QXSTD 1182 JSON parse error: Invalid value. Error symbol position:66"},
        {R"({"type":"double","value":1e400})",
         L"QXSTD 1182 JSON parse error: Number too big to be stored in double. Error symbol position:65"},
        {R"({"type":"double","value":1e308})", L"nothing raised p={f:long 0,q:double 1e+308}"},
        {R"({"type":"double","value":10e308})",
         L"QXSTD 1182 JSON parse error: Number too big to be stored in double. Error symbol position:65"},
        {R"({"type":"double","value":1.5)",
         L"QXSTD 1182 JSON parse error: Missing a comma or '}' after an object member. Error symbol position:70"},
        {"{\"type\":\"date\",\"value\":\"a\tb\"}",
         L"QXSTD 1182 JSON parse error: Invalid escape character in string. Error symbol position:65"},
    };
    for (const Case& c : arrCases) {
        const std::string strJson = "{\"p\":{\"f\":{\"type\":\"long\",\"value\":0},\"q\":" + std::string(c.m_szObject) + "}}";
        SCOPED_TRACE(strJson);
        std::wstring wstr = Build(strJson);
        EXPECT_EQ(c.m_szResult, wstr.substr(0, wstr.find(L" a=")));
    }
}

namespace {
// What each document builds, whole, a byte at a time and spaced.
void ExpectBuilt(const std::vector<std::pair<std::string, std::wstring>>& vecDocuments) {
    for (const auto& d : vecDocuments) {
        SCOPED_TRACE(d.first);
        EXPECT_EQ(d.second, Build(d.first));
        EXPECT_EQ(d.second, Build(d.first, 1));
        EXPECT_EQ(d.second, Build(Spaced(d.first)));
    }
}
}  // namespace

// The members of a typed object are told apart by their wide names: two
// spellings of one name are one member, the later value taking its place,
// and a refusal names the member by its wide name. The second spelling is
// once a number and once a typed object placed by that name.
TEST(ReaderBuilder, TypedObjectMembersAreNamedByTheirWideForms) {
    const std::wstring wstrAstral = sizeof(wchar_t) == 2 ? std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}
                                                         : std::wstring{wchar_t(0x1F600)};
    const struct {
        std::string m_strKey, m_strSameKey;  // as they stand in the document
        std::wstring m_wstrName;
    } arrNames[] = {
        {"q", "q", L"q"},
        {"0123456789abcdefghij", "0123456789abcdefghij", L"0123456789abcdefghij"},
        {"caf\xC3\xA9", "caf\\u00e9", L"caf\u00E9"},
        {"\xF0\x9F\x98\x80", "\\ud83d\\ude00", wstrAstral},
        {"bad\xFF", "bad\xEF\xBF\xBD", L"bad\uFFFD"},
        {"\xED\xA0\x80", "\xC0\xAF\xFE", L"\uFFFD\uFFFD\uFFFD"},
        {"a\\u0000b", "a", L"a"},
    };
    const std::string strOpen = "{\"p\":{\"x\":{\"type\":\"long\",\"value\":1,";
    for (const auto& n : arrNames) {
        const std::string strKey = "\"" + n.m_strKey + "\":", strSameKey = "\"" + n.m_strSameKey + "\":";
        const std::wstring wstrRefused = L"QXSTD 1192 Value '0.500000' with name '" + n.m_wstrName +
                                         L"' is float type, you MUST specify paramFloat or paramDouble type for this value";
        const std::wstring wstrBuilt = L"nothing raised p={x:long 1} a=absent";
        ExpectBuilt({{strOpen + strKey + "0.5}}}", wstrRefused},
                     {strOpen + strKey + "0.5," + strSameKey + "3}}}", wstrBuilt},
                     {strOpen + strKey + "0.5," + strSameKey + "{\"type\":\"long\",\"value\":3}}}}", wstrBuilt}});
    }
    // "type" and "value" are known by their wide names too.
    ExpectBuilt({{R"({"p":{"x":{"typ\u0065\u0000z":"long","value\u0000":5}}})", L"nothing raised p={x:long 5} a=absent"},
                 {R"({"p":{"x":{"type":"date","type\u0000":"long","value":5}}})", L"nothing raised p={x:long 5} a=absent"}});
}

// A builder fed by hand may name a member by units that UTF-8 cannot hold:
// such a name is a member of its own, told apart by its units.
TEST(ReaderBuilder, TypedObjectMembersNamedByLoneSurrogates) {
    const wchar_t szLead[] = {wchar_t(0xD800), 0}, szTrail[] = {wchar_t(0xDC00), 0};
    const struct {
        const wchar_t* m_szSecond;
        const wchar_t* m_szResult;
    } arrCases[] = {
        {szLead, L"nothing raised {x:long 1}"},
        {szTrail, L"QXSTD 1192 Value '0.500000' with name '\xD800' is float type, you MUST specify paramFloat or "
                  L"paramDouble type for this value"},
    };
    for (const auto& c : arrCases) {
        QXOAPI::SaxHandler oHandler;
        QXSTD::CAutoPtr<QXPAR::Params> pParams;
        std::wstring wstr = test_support::Raised([&] {
                                oHandler.StartObject();
                                oHandler.Key(L"p", 1);
                                oHandler.StartObject();
                                oHandler.Key(L"x", 1);
                                oHandler.StartObject();
                                oHandler.Key(L"type", 4);
                                oHandler.String(L"long", 4);
                                oHandler.Key(L"value", 5);
                                oHandler.Int(1);
                                oHandler.Key(szLead, 1);
                                oHandler.Double(0.5);
                                oHandler.Key(c.m_szSecond, 1);
                                oHandler.Int(2);
                                oHandler.EndObject(4);
                                oHandler.EndObject(1);
                                oHandler.EndObject(1);
                            }).Text();
        if (wstr == L"nothing raised") {
            oHandler.GetParams(L"p", &pParams);
            wstr += L" " + reader_test::Describe(pParams);
        }
        EXPECT_EQ(c.m_szResult, wstr);
    }
}
