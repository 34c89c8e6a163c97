// The JSON reader stream: the byte path through the buffer, the input limit,
// zero bytes, RapidJSON's errors, the one parse per document, and the
// content stream reader as an object.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "qxoapi/contentstream/rapidjson.h"
#include "qxoapi/qxoapi.h"
#include "reader_test_support.h"
#include "support/raised.h"

using reader_test::ReaderChain;

namespace {

// The process-wide limit is reset after every test.
class ReaderStream : public ::testing::Test {
protected:
    void TearDown() override { QXOAPI_SetContentStreamReaderLimit(0); }
};

std::wstring Member(ReaderChain& oChain, const wchar_t* szName) {
    std::wstring wstr = L"unset";
    QXSTD::int64 n = -999;
    QXOAPI::RootSlot oSlot = oChain.Handler().FindRoot(szName);
    if (oSlot.m_eKind == QXOAPI::JK_STRING) {
        oChain.m_pReader->ReadStdString(szName, wstr);
        return L"\"" + wstr + L"\"";
    }
    if (oSlot.m_eKind == QXOAPI::JK_NONE) return L"absent";
    oChain.m_pReader->ReadInt64(szName, &n);
    return std::to_wstring(n);
}

TEST_F(ReaderStream, LimitCountsEveryTakenCharacter) {
    struct Case {
        std::string m_strJson;
        uint32_t m_nLimit;
        const wchar_t* m_szResult;
    } arrCases[] = {
        {"{\"a\":1}", 7, L"nothing raised"},
        {"{\"a\":1}", 6, L"QXSTD 1191 JSON parse error: data length can't be more than 6 bytes"},
        {" {\"a\":1}", 7, L"QXSTD 1191 JSON parse error: data length can't be more than 7 bytes"},
        {"{\"a\": 1}", 7, L"QXSTD 1191 JSON parse error: data length can't be more than 7 bytes"},
        {"{\"a\":1}\n", 7, L"QXSTD 1191 JSON parse error: data length can't be more than 7 bytes"},
        {"{\"a\":1}\n", 8, L"nothing raised"},
        // The limit error comes at the first character beyond it, before the
        // syntax error further on.
        {"{\"a\":1, x}", 7, L"QXSTD 1191 JSON parse error: data length can't be more than 7 bytes"},
        {"{\"a\":1, x}", 8, L"QXSTD 1182 JSON parse error: Missing a name for object member. Error symbol position:8"},
        // A character looked at but never taken does not count.
        {"{\"a\":1,,}", 7, L"QXSTD 1182 JSON parse error: Missing a name for object member. Error symbol position:7"},
        // A zero byte that Take reads ahead is skipped and not counted.
        {std::string("{\"a\":\0" "1}", 8), 7, L"nothing raised"},
        {"{\"a\":1}", 0, L"nothing raised"},
    };
    for (const Case& c : arrCases) {
        SCOPED_TRACE(c.m_strJson);
        QXOAPI_SetContentStreamReaderLimit(c.m_nLimit);
        ReaderChain oChain(c.m_strJson);
        EXPECT_EQ(c.m_szResult, oChain.Parse());
    }
}

TEST_F(ReaderStream, LimitIsTakenWhenTheReaderIsCreated) {
    ReaderChain oUnlimited("{\"a\":1}");
    QXOAPI_SetContentStreamReaderLimit(3);
    ReaderChain oLimited("{\"a\":1}");
    QXOAPI_SetContentStreamReaderLimit(0);
    EXPECT_EQ(L"nothing raised", oUnlimited.Parse());
    EXPECT_EQ(L"QXSTD 1191 JSON parse error: data length can't be more than 3 bytes", oLimited.Parse());
}

TEST_F(ReaderStream, WhiteSpaceOnlyIsAnEmptyDocument) {
    for (const char* sz : {"", " ", " \n\t\r \n"}) {
        SCOPED_TRACE(sz);
        ReaderChain oChain(sz);
        int n = 42;
        oChain.m_pReader->ReadInt(L"a", &n);
        EXPECT_EQ(42, n);
        EXPECT_TRUE(oChain.Parser().IsParsed());
        EXPECT_EQ(QXOAPI::JK_NONE, oChain.Handler().FindRoot(L"a").m_eKind);
    }
}

TEST_F(ReaderStream, ZeroBytes) {
    struct Case {
        std::string m_strJson;
        const wchar_t* m_szError;  // or the value of a
        const wchar_t* m_szA;
    } arrCases[] = {
        {std::string("{\"a\":\0" "1}", 8), L"nothing raised", L"1"},
        {std::string("{\"a\":\"x\0y\"}", 11), L"nothing raised", L"\"xy\""},
        {std::string("{\"a\":\"x\0\0y\"}", 12),
         L"QXSTD 1182 JSON parse error: Missing a closing quotation mark in string. Error symbol position:7", L"absent"},
        // A zero byte that a Peek reads ends the input there; the next Peek
        // reads on.
        {std::string("{\"a\":1\0\0}", 9), L"nothing raised", L"1"},
        {std::string("{\"a\":1}\0\0x", 10),
         L"QXSTD 1182 JSON parse error: The document root must not be followed by other values. Error symbol position:7",
         L"absent"},
    };
    for (Case& c : arrCases) {
        SCOPED_TRACE(c.m_strJson);
        ReaderChain oChain(c.m_strJson);
        EXPECT_EQ(c.m_szError, oChain.Parse());
        if (oChain.Parser().IsParsed()) {
            EXPECT_EQ(c.m_szA, Member(oChain, L"a"));
        }
    }
}

TEST_F(ReaderStream, RapidJsonErrorsAndPositions) {
    struct Case {
        const char* m_szJson;
        const wchar_t* m_szText;
    } arrCases[] = {
        {"{\"a\":1} x", L"The document root must not be followed by other values. Error symbol position:8"},
        {"{\"a\":1,}", L"Missing a name for object member. Error symbol position:7"},
        {"{\"a\":[1,]}", L"Invalid value. Error symbol position:8"},
        {"{\"a\":NaN}", L"Invalid value. Error symbol position:5"},
        {"{\"a\":Infinity}", L"Invalid value. Error symbol position:5"},
        {"{\"a\":1 /* c */}", L"Missing a comma or '}' after an object member. Error symbol position:7"},
        {"// c\n{\"a\":1}", L"Invalid value. Error symbol position:0"},
        {"{\"a\":1e400}", L"Number too big to be stored in double. Error symbol position:5"},
        {"{\"a\" 1}", L"Missing a colon after a name of object member. Error symbol position:5"},
        {"{\"a\":[1 2]}", L"Missing a comma or ']' after an array element. Error symbol position:8"},
        {"{\"a\":\"\\x\"}", L"Invalid escape character in string. Error symbol position:6"},
        {"{\"a\":\"\\u12g4\"}", L"Incorrect hex digit after \\u escape in string. Error symbol position:6"},
        {"{\"a\":\"\\ud800x\"}", L"The surrogate pair in string is invalid. Error symbol position:6"},
        {"{\"a\":\"x", L"Missing a closing quotation mark in string. Error symbol position:7"},
        {"{\"a\":1.}", L"Miss fraction part in number. Error symbol position:7"},
        {"{\"a\":1e}", L"Miss exponent in number. Error symbol position:7"},
        {"{\"a\":tru}", L"Invalid value. Error symbol position:8"},
        {"{\"a\":01}", L"Missing a comma or '}' after an object member. Error symbol position:6"},
        {"{", L"Missing a name for object member. Error symbol position:1"},
        {"{\"a\":1", L"Missing a comma or '}' after an object member. Error symbol position:6"},
    };
    for (const Case& c : arrCases) {
        SCOPED_TRACE(c.m_szJson);
        EXPECT_EQ(std::wstring(L"QXSTD 1182 JSON parse error: ") + c.m_szText, reader_test::ParseError(c.m_szJson));
    }
}

// Texts reach the builder after escape decoding, as UTF-8, and leave it as
// wide text; raw bytes pass unchanged.
TEST_F(ReaderStream, EscapesAndUtf8) {
    ReaderChain oChain(
        "{\"e\":\"\\u00e9\",\"raw\":\"\xc3\xa9\",\"pair\":\"\\ud83d\\ude00\",\"esc\":\"\\\"\\\\\\/\\b\\f\\n\\r\\t\","
        "\"\xc3\xa9\":1,\"cut\":\"a\\u0000b\"}");
    struct Case {
        const wchar_t* m_szName;
        std::wstring m_wstrValue;
    } arrCases[] = {
        {L"e", L"\u00e9"},
        {L"raw", L"\u00e9"},
        {L"pair", L"\U0001F600"},
        {L"esc", L"\"\\/\b\f\n\r\t"},
        {L"cut", L"a"},
    };
    for (const Case& c : arrCases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.m_szName)));
        std::wstring wstr = L"unset";
        oChain.m_pReader->ReadStdString(c.m_szName, wstr);
        EXPECT_EQ(c.m_wstrValue, wstr);
    }
    int n = 0;
    oChain.m_pReader->ReadInt(L"\u00e9", &n);
    EXPECT_EQ(1, n);
}

// The text value of a member below the root: of a container's member "s"
// or of an array's first element.
QXSTD::CAutoPtr<QXPAR::StringValue> NestedText(QXPAR::Value* pContainer) {
    QXSTD::CAutoPtr<QXPAR::Value> pValue;
    if (pContainer->GetType() == QXPAR::Value::ARRAY_T)
        static_cast<QXPAR::ArrayValue*>(pContainer)->GetAt(0, &pValue);
    else
        static_cast<QXPAR::ParamsValue*>(pContainer)->GetValue()->GetValue(L"s", &pValue);
    QXSTD::CAutoPtr<QXPAR::StringValue> pText;
    if (pValue && pValue->GetType() == QXPAR::Value::STRING_T) pText = static_cast<QXPAR::StringValue*>(pValue.get());
    return pText;
}

// Texts are widened as the platform's converter widens them, whatever mix
// of scripts and ill-formed bytes they hold and wherever these fall in a
// word: at the root and below it, where the values answer the wide length
// and write back as the UTF-8 of that wide text.
TEST_F(ReaderStream, TextsWidenAsThePlatformWidens) {
    const char* arrPieces[] = {"\xE5\x90\x8D", "\xEF\xBF\xBF", "\xEE\x80\x80", "\xE1\x80\x80", "\xEC\xBF\xBF",
                               "\xED\x9F\xBF", "\xED\xA0\x80", "\xE0\xA0\x80", "\xE0\x80\x80", "\xE5\x90",
                               "\xE5",         "\xC3\xA9",     "\xF0\x9F\x98\x80", "\xF4\x90\x80\x80", "\x80",
                               "\xFF",         "abc"};
    for (size_t nLead = 0; nLead < 9; ++nLead) {
        for (const char* szFirst : arrPieces) {
            for (const char* szSecond : arrPieces) {
                const std::string strText = std::string(nLead, 'x') + szFirst + szSecond + szFirst + "tail";
                SCOPED_TRACE(strText);
                const std::string strQuoted = "\"" + strText + "\"";
                ReaderChain oChain("{\"s\":" + strQuoted + ",\"p\":{\"s\":" + strQuoted + "},\"a\":[" + strQuoted +
                                   "]}");
                const std::wstring wstrWide = QXSTD::Utf8ToWide(strText.c_str());
                std::wstring wstr;
                oChain.m_pReader->ReadStdString(L"s", wstr);
                EXPECT_EQ(wstrWide, wstr);
                QXSTD::CAutoPtr<QXPAR::Params> pParams;
                oChain.m_pReader->ReadParams(L"p", &pParams);
                QXSTD::CAutoPtr<QXPAR::ArrayValue> pArray;
                oChain.m_pReader->ReadArray(L"a", &pArray);
                ASSERT_TRUE(pParams && pArray);
                QXSTD::CAutoPtr<QXPAR::ParamsValue> pParamsValue;
                QXPAR::CreateValue(pParams.get(), &pParamsValue);
                for (QXPAR::Value* pContainer :
                     {static_cast<QXPAR::Value*>(pParamsValue.get()), static_cast<QXPAR::Value*>(pArray.get())}) {
                    QXSTD::CAutoPtr<QXPAR::StringValue> pText = NestedText(pContainer);
                    ASSERT_TRUE(pText);
                    EXPECT_EQ(wstrWide.size(), pText->GetLength());
                    EXPECT_EQ(wstrWide, pText->GetValue());
                }
                reader_test::WriterChain oWriter;
                oWriter.m_pWriter->WriteParams(L"p", pParams);
                oWriter.m_pWriter->WriteValue(L"a", pArray);
                oWriter.m_pWriter->Finish();
                const std::string strBack = "\"" + QXSTD::WideToUtf8(wstrWide.c_str()) + "\"";
                EXPECT_EQ("{\"p\":{\"s\":" + strBack + "},\"a\":[" + strBack + "]}", oWriter.m_pStream->Text());
            }
        }
    }
}

// A root member's text far longer than a block is widened as it arrives,
// in pieces of the decoded bytes: a sequence, an escape, a cutting NUL or an
// ill-formed byte on either side of a piece's end reads as the whole text
// would, and long texts beside it keep their own.
TEST_F(ReaderStream, LongRootTextsReadWhole) {
    struct Case {
        const char* m_szJson;     // as written in the document
        const char* m_szDecoded;  // as the text holds it
        size_t m_nDecoded;
    };
    const Case arrCases[] = {{"\xE5\x90\x8D", "\xE5\x90\x8D", 3}, {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", 4},
                             {"\xC3\xA9", "\xC3\xA9", 2},           {"\xE5\x90", "\xE5\x90", 2},
                             {"\xFF", "\xFF", 1},                   {"\\u00e9\\\"", "\xC3\xA9\"", 3},
                             {"\\u0000", "\0", 1}};
    const size_t PIECE = 65536;
    const std::string strSecond(5000, 'z');
    for (size_t nLead = PIECE - 3; nLead <= PIECE; ++nLead) {
        for (const Case& oCase : arrCases) {
            const std::string strFill = std::string(nLead, 'x'), strMiddle(PIECE + 1000, 'y');
            const std::string strJson = strFill + oCase.m_szJson + strMiddle + oCase.m_szJson + "tail";
            const std::string strDecoded = strFill + std::string(oCase.m_szDecoded, oCase.m_nDecoded) + strMiddle +
                                           std::string(oCase.m_szDecoded, oCase.m_nDecoded) + "tail";
            SCOPED_TRACE(testing::Message() << nLead << " " << oCase.m_szJson);
            ReaderChain oChain("{\"s\":\"" + strJson + "\",\"t\":\"" + strSecond + "\",\"u\":\"v\"}");
            std::wstring wstr;
            oChain.m_pReader->ReadStdString(L"s", wstr);
            EXPECT_EQ(QXSTD::Utf8ToWide(strDecoded.c_str()), wstr);
            oChain.m_pReader->ReadStdString(L"t", wstr);
            EXPECT_EQ(std::wstring(strSecond.begin(), strSecond.end()), wstr);
            oChain.m_pReader->ReadStdString(L"u", wstr);
            EXPECT_EQ(L"v", wstr);
        }
    }
}

// Short and odd-sized reads of the stream give the same document; the
// buffer asks for whole blocks and reads the document once.
TEST_F(ReaderStream, ReadsInBlocksAndOnlyOnce) {
    std::string strJson = "{";
    for (int i = 0; i < 1000; ++i) strJson += "\"member" + std::to_string(i) + "\":" + std::to_string(i * 7) + ",";
    strJson += "\"last\":\"" + std::string(3000, 'x') + "\"}";
    for (uint32_t nChunk : {1u, 7u, 4095u, 4096u, UINT32_MAX}) {
        SCOPED_TRACE(nChunk);
        ReaderChain oChain(strJson);
        oChain.m_pStream->m_nChunk = nChunk;
        EXPECT_EQ(0, oChain.m_pStream->m_nReads);
        int n = -1;
        oChain.m_pReader->ReadInt(L"member999", &n);
        EXPECT_EQ(6993, n);
        std::wstring wstr;
        oChain.m_pReader->ReadStdString(L"last", wstr);
        EXPECT_EQ(std::wstring(3000, L'x'), wstr);
        EXPECT_EQ(strJson.size(), oChain.m_pStream->m_nPos);
        int nReads = oChain.m_pStream->m_nReads;
        if (nChunk >= 4096) {
            // Whole blocks; at the end each look at the input asks again.
            std::vector<int32_t> vecBlocks(strJson.size() / 4096, 4096);
            vecBlocks.push_back(static_cast<int32_t>(strJson.size() % 4096));
            vecBlocks.insert(vecBlocks.end(), {0, 0, 0});
            EXPECT_EQ(vecBlocks, oChain.m_pStream->m_vecDelivered);
        }
        oChain.m_pReader->ReadInt(L"member0", &n);
        EXPECT_EQ(0, n);
        EXPECT_EQ(nReads, oChain.m_pStream->m_nReads);
    }
}

// Typed objects taken whole from the block at hand: one split by the end of
// a block, by a short read, or by a zero byte is read the same, and the
// limit still falls on the first character beyond it.
TEST_F(ReaderStream, CompactTypedObjectsAcrossBlocksAndLimits) {
    std::string strJson = "{\"a\":[";
    for (int i = 0; i < 400; ++i)
        strJson += "{\"type\":\"double\",\"value\":" + std::to_string(i) + ".25},{\"type\":\"long\",\"value\":" +
                   std::to_string(i) + "},";
    strJson += "{\"type\":\"date\",\"value\":\"d\"}]}";
    std::wstring wstrExpected;
    for (uint32_t nChunk : {UINT32_MAX, 4096u, 1u, 7u, 4000u}) {
        SCOPED_TRACE(nChunk);
        ReaderChain oChain(strJson);
        oChain.m_pStream->m_nChunk = nChunk;
        ASSERT_EQ(L"nothing raised", oChain.Parse());
        const std::wstring wstrArray = reader_test::DescribeRootArray(oChain, L"a");
        if (wstrExpected.empty()) wstrExpected = wstrArray;
        EXPECT_EQ(wstrExpected, wstrArray);
    }
    EXPECT_EQ(0u, wstrExpected.find(L"array[double 0.25,long 0,double 1.25,long 1,"));

    const std::string strZero = "{\"a\":[{\"type\":\"double\",\"value\":1.5},{\"type\":\"long\",\"value\":2}]}";
    for (size_t nAt = 1; nAt < strZero.size(); ++nAt) {
        std::string strWithZero = strZero;
        strWithZero.insert(nAt, 1, '\0');
        SCOPED_TRACE(nAt);
        ReaderChain oChain(strWithZero);
        if (oChain.Parse() == L"nothing raised") {
            EXPECT_EQ(L"array[double 1.5,long 2]", reader_test::DescribeRootArray(oChain, L"a"));
        }
    }

    // A root member after each typed object shows where the parse stopped.
    const std::string strShort =
        "{\"a\":[{\"type\":\"double\",\"value\":1.5}],\"b\":1,\"c\":[{\"type\":\"long\",\"value\":2}],\"d\":3}";
    for (uint32_t nLimit = 1; nLimit <= strShort.size(); ++nLimit) {
        SCOPED_TRACE(nLimit);
        QXOAPI_SetContentStreamReaderLimit(nLimit);
        ReaderChain oChain(strShort);
        const std::wstring wstrExpected =
            nLimit < strShort.size()
                ? L"QXSTD 1191 JSON parse error: data length can't be more than " + std::to_wstring(nLimit) + L" bytes"
                : L"nothing raised";
        EXPECT_EQ(wstrExpected, oChain.Parse());
        for (const char* szMember : {"b", "d"}) {
            // A one-digit member is recorded once its digit is taken.
            const size_t nDigit = strShort.find(std::string("\"") + szMember + "\":") + 4;
            const std::wstring wstrName(szMember, szMember + 1);
            EXPECT_EQ(nDigit < nLimit ? QXOAPI::JK_UINT : QXOAPI::JK_NONE,
                      oChain.Handler().FindRoot(wstrName.c_str()).m_eKind);
        }
    }
}

// A failed parse is final: every later read raises the same error again and
// reads nothing more from the stream.
TEST_F(ReaderStream, FailedParseIsFinal) {
    struct Case {
        std::string m_strJson;
        size_t m_nFailAt;
        uint32_t m_nLimit;
        const wchar_t* m_szError;
    } arrCases[] = {
        {"{\"a\":1,,\"b\":2}", SIZE_MAX, 0,
         L"QXSTD 1182 JSON parse error: Missing a name for object member. Error symbol position:7"},
        {"{\"a\":1,\"b\":2}", SIZE_MAX, 9, L"QXSTD 1191 JSON parse error: data length can't be more than 9 bytes"},
        {"{\"a\":1,\"b\":2}", 6, 0, L"TEST 7 stream failed"},
        {"{\"a\":1,\"b\":null,\"c\":{\"d\":null}}", SIZE_MAX, 0,
         L"QXSTD 1192 Null value is not allowed inside params container. Value name: d"},
    };
    for (const Case& c : arrCases) {
        SCOPED_TRACE(c.m_strJson);
        QXOAPI_SetContentStreamReaderLimit(c.m_nLimit);
        ReaderChain oChain(c.m_strJson);
        oChain.m_pStream->m_nChunk = 3;
        oChain.m_pStream->m_nFailAt = c.m_nFailAt;
        int n = -5;
        EXPECT_EQ(c.m_szError, test_support::Raised([&] { oChain.m_pReader->ReadInt(L"a", &n); }).Text());
        int nReads = oChain.m_pStream->m_nReads;
        size_t nPos = oChain.m_pStream->m_nPos;
        oChain.m_pStream->m_nFailAt = SIZE_MAX;
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(c.m_szError, test_support::Raised([&] { oChain.m_pReader->ReadInt(L"b", &n); }).Text());
            // Another reader on the same content stream reader sees the same.
            QXSTD::CAutoPtr<QXOAPI::VarReader> pOther;
            QXOAPI_CreateVarReader(oChain.m_pContent, &pOther);
            bool b = false;
            EXPECT_EQ(c.m_szError, test_support::Raised([&] { pOther->ReadBool(L"a", &b); }).Text());
        }
        EXPECT_EQ(-5, n);
        EXPECT_EQ(nReads, oChain.m_pStream->m_nReads);
        EXPECT_EQ(nPos, oChain.m_pStream->m_nPos);
        EXPECT_FALSE(oChain.Parser().IsParsed());
    }
}

// A stream that claims more bytes than a block holds is caught at the
// block's end instead of being read past it.
TEST_F(ReaderStream, StreamClaimingMoreThanABlock) {
    uint32_t nAsserts = QXSTD_GetAssertionCount();
    ReaderChain oChain("{\"a\":\"" + std::string(5000, 'x') + "\"}");
    oChain.m_pStream->m_nOverDeliver = 1;
    EXPECT_EQ(L"QXSTD 1101 Invalid argument 'nIndex'", oChain.Parse());
    EXPECT_EQ(nAsserts + 1, QXSTD_GetAssertionCount());
    EXPECT_EQ("nReadCount <= nBufferSize", QXSTD_GetLastAssertion());
}

// A stream that writes past the room it was given has overwritten memory
// the reader does not own: the process stops instead of reading on. Twenty
// bytes reach just past the zero bytes behind the block.
TEST(ReaderStreamDeathTest, StreamWritingPastItsRoomStopsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            ReaderChain oChain("{\"a\":1}");
            oChain.m_pStream->m_nOverwrite = 20;
            oChain.Parse();
        },
        "");
}

// RapidJSON 1.1.0 overflows a signed integer on some exponents
// (CVE-2024-38517) and then fails its own assertion: such input reads as the
// value it stands for, as do the other extremes, or gives RapidJSON's error.
TEST_F(ReaderStream, ExponentExtremes) {
    const std::wstring wstrTooBig = L"QXSTD 1182 JSON parse error: Number too big to be stored in double. Error symbol position:5";
    struct Case {
        std::string m_strJson;
        std::wstring m_wstrResult;  // an error, or member a described
    } arrCases[] = {
        {"{\"a\":[0.0000000001e-2147483639]}", L"array[double 0]"},
        {"{\"a\":-0.00000000000000000001e-2147483639}", L"double -0"},
        {"{\"a\":1e-2147483649}", L"double 0"},
        {"{\"a\":1e-99999999999999999999}", L"double 0"},
        {"{\"a\":0.0000000001e-2147483638}", L"double 0"},
        {"{\"a\":1e2147483648}", wstrTooBig},
        {"{\"a\":1e309}", wstrTooBig},
        {"{\"a\":" + std::string(100000, '9') + "}", wstrTooBig},
        {"{\"a\":0." + std::string(100000, '0') + "1}", L"double 0"},
        {"{\"a\":1." + std::string(100000, '0') + "}", L"double 1"},
        {"{\"a\":0." + std::string(100000, '0') + "1e100010}", L"double 1000000000"},
        {"{\"a\":1" + std::string(300, '0') + "." + std::string(100000, '7') + "}", L"double 1.0000000000000001e+300"},
        // Finite values whose texts pass the double range on the way.
        {"{\"a\":0e309}", L"double 0"},
        {"{\"a\":-0e400}", L"double -0"},
        {"{\"a\":0e99999}", L"double 0"},
        {"{\"a\":1" + std::string(400, '0') + "e-400}", L"double 1"},
        {"{\"a\":0." + std::string(400, '0') + "1e401}", L"double 1"},
        {"{\"a\":1e401}", wstrTooBig},
        {"{\"a\":1" + std::string(400, '0') + "}", wstrTooBig},
        // Within RapidJSON's checks, but beyond the double range.
        {"{\"a\":-12345678901234567890123e300}", wstrTooBig},
        {"{\"a\":0.00000000000000000001e330}", wstrTooBig},
    };
    for (const Case& c : arrCases) {
        SCOPED_TRACE(c.m_strJson.substr(0, 40));
        ReaderChain oChain(c.m_strJson);
        std::wstring wstrResult = oChain.Parse();
        if (wstrResult == L"nothing raised") {
            QXSTD::CAutoPtr<QXPAR::DoubleValue> pValue;
            if (oChain.Handler().FindRoot(L"a").m_eKind == QXOAPI::JK_DOUBLE)
                oChain.m_pReader->ReadDoubleValue(L"a", &pValue);
            wstrResult = pValue ? reader_test::Describe(pValue) : reader_test::DescribeRootArray(oChain, L"a");
        }
        EXPECT_EQ(c.m_wstrResult, wstrResult);
    }
}

// Reals read as the nearest double, whatever RapidJSON's own conversion
// would make of them; ties go to even; numbers keep RapidJSON's classes.
TEST_F(ReaderStream, RealsAreExact) {
    struct Case {
        const char* m_szText;
        double m_dValue;
    } arrCases[] = {
        {"915.5714111328125", 915.5714111328125},
        {"3.4028234663852886e+38", 3.4028234663852886e38},
        {"1.3927926388013963e-143", 1.3927926388013963e-143},
        {"-65.613616999999977", -65.613616999999977},
        {"0.1", 0.1},
        {"1e23", 1e23},
        // Rounded twice by an x87 unit.
        {"-2.4953e-11", -2.4953e-11},
        {"3.2691e-18", 3.2691e-18},
        {"1.7976931348623157e308", 1.7976931348623157e308},
        {"1.7976931348623158e308", 1.7976931348623157e308},
        {"2.2250738585072011e-308", 2.2250738585072011e-308},
        {"2.2250738585072012e-308", 2.2250738585072014e-308},
        {"4.9406564584124654e-324", 4.9406564584124654e-324},
        {"2.4703282292062328e-324", 4.9406564584124654e-324},
        {"2.4703282292062327e-324", 0.0},
        {"1.00000000000000011102230246251565404236316680908203125", 1.0},
        {"1.00000000000000011102230246251565404236316680908203126", 1.0000000000000002},
        {"9007199254740993.0", 9007199254740992.0},
        {"18446744073709551616", 18446744073709551616.0},
        {"-9223372036854775809", -9223372036854775808.0},
        {"5173098495825397750.262833559257084386615e-68", 5.173098495825397e-50},
    };
    for (const Case& c : arrCases) {
        SCOPED_TRACE(c.m_szText);
        ReaderChain oChain(std::string("{\"a\":") + c.m_szText + "}");
        double d = -1;
        oChain.m_pReader->ReadDouble(L"a", &d);
        EXPECT_EQ(c.m_dValue, d);
        EXPECT_EQ(std::signbit(c.m_dValue), std::signbit(d));
    }
}

// A failed RapidJSON assertion raises instead of ending the process.
TEST_F(ReaderStream, RapidJsonAssertionRaises) {
    EXPECT_RAISES(rapidjson::internal::Pow10(400), L"QXSTD", 1182,
                  L"JSON parse error: internal check 'n >= 0 && n <= 308' failed");
    rapidjson::internal::BigInteger oOne(1);
    EXPECT_RAISES(oOne.Difference(oOne, &oOne), L"QXSTD", 1182, L"JSON parse error: internal check 'cmp != 0' failed");
}

TEST_F(ReaderStream, FactoryAndInterfaces) {
    QXSTD::CAutoPtr<reader_test::TextStream> pStream = reader_test::MakeStream("{}");
    QXOAPI::ContentStreamReader* pReader = nullptr;
    EXPECT_RAISES(QXOAPI_CreateContentStreamReader(nullptr, &pReader), L"QXSTD", 1101, L"Invalid argument 'pStream'");
    EXPECT_RAISES(QXOAPI_CreateContentStreamReader(pStream, nullptr), L"QXSTD", 1101, L"Invalid argument 'ppReader'");

    {
        reader_test::MeasureScope oMeasure;
        QXOAPI_CreateContentStreamReader(pStream, &pReader);
        EXPECT_EQ((std::vector<std::string>{"start 4 QXOAPI_CreateContentStreamReader",
                                            "start 4 QXOAPI::ContentStreamReaderImpl::ContentStreamReaderImpl",
                                            "end 4 QXOAPI::ContentStreamReaderImpl::ContentStreamReaderImpl",
                                            "end 4 QXOAPI_CreateContentStreamReader"}),
                  oMeasure.Log());
    }
    ASSERT_NE(nullptr, pReader);
    EXPECT_EQ(2, pStream->AddRef() - 1);
    pStream->Release();
    EXPECT_EQ(0, pStream->m_nReads);

    void* p = reinterpret_cast<void*>(1);
    EXPECT_FALSE(pReader->QueryInterface("QXOAPI::ContentStreamReader", &p));
    EXPECT_EQ(nullptr, p);
    EXPECT_RAISES(pReader->QueryInterface("QXSTD::QXBaseQI", nullptr), L"QXSTD", 1101, L"Invalid argument 'ppObject'");
    QXOAPI::ContentStreamReaderInternal* pInternal = nullptr;
    EXPECT_TRUE(pReader->QueryInterface("QXSTD::QXBaseQI", reinterpret_cast<void**>(&pInternal)));
    ASSERT_NE(nullptr, pInternal);
    QXOAPI::ContentStreamReaderInternal* pInternal2 = nullptr;
    EXPECT_TRUE(pReader->QueryInterface("QXOAPI::ContentStreamReaderInternal", reinterpret_cast<void**>(&pInternal2)));
    EXPECT_EQ(pInternal, pInternal2);
    EXPECT_EQ(4, pReader->AddRef());
    pReader->Release();
    {
        reader_test::MeasureScope oMeasure;
        EXPECT_NE(nullptr, pInternal->GetParser());
        EXPECT_EQ((std::vector<std::string>{"start 4 QXOAPI::ContentStreamReaderImpl::GetParser",
                                            "end 4 QXOAPI::ContentStreamReaderImpl::GetParser"}),
                  oMeasure.Log());
    }
    pInternal->Release();
    pInternal2->Release();
    {
        reader_test::MeasureScope oMeasure;
        EXPECT_EQ(0, pReader->Release());
        EXPECT_EQ((std::vector<std::string>{"start 4 QXOAPI::ContentStreamReaderImpl::~ContentStreamReaderImpl",
                                            "end 4 QXOAPI::ContentStreamReaderImpl::~ContentStreamReaderImpl"}),
                  oMeasure.Log());
    }
    EXPECT_EQ(1, pStream->AddRef() - 1);
    pStream->Release();
}

}  // namespace
