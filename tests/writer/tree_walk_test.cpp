// Containers and arrays of the platform's own make are written from where
// their members lie, any others through their interface: the same tree must
// give the same text either way, and a refusal must name its member.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "qxoapi/contentstream.h"
#include "qxstd/conv.h"
#include "qxstd/params.h"
#include "qxstd/params_walk.h"
#include "support/foreign_values.h"
#include "support/raised.h"
#include "support/values.h"
#include "writer_test_support.h"

using QXPAR::Value;
using QXSTD::CAutoPtr;
using test_support::Make;
using test_support::Wrap;
using writer_test::WriterChain;

namespace {

// Makes containers and arrays of the platform's make or of another.
struct Maker {
    bool m_bForeign;

    CAutoPtr<QXPAR::Params> Params() const {
        return m_bForeign ? test_support::MakeForeignParams() : test_support::MakeParams();
    }
    CAutoPtr<QXPAR::ArrayValue> Array(const std::vector<Value*>& vecElements) const {
        if (!m_bForeign) return test_support::MakeArray(vecElements);
        CAutoPtr<QXPAR::ArrayValue> p = test_support::MakeForeignArray();
        p->Resize(static_cast<uint32_t>(vecElements.size()));
        for (size_t i = 0; i < vecElements.size(); ++i) p->SetAt(static_cast<uint32_t>(i), vecElements[i]);
        return p;
    }
};

std::wstring Name(uint32_t i) { return L"m" + std::to_wstring(i); }

// Containers of sizes around the walk's batch and the size that takes an
// index, a member replaced in place, the empty name, a member without value,
// and arrays (empty, with holes, past the inline elements) holding containers.
CAutoPtr<QXPAR::Params> Tree(const Maker& m) {
    CAutoPtr<QXPAR::Params> pRoot = m.Params();
    for (uint32_t n : {0u, 1u, 7u, 8u, 9u, 16u, 17u, 40u}) {
        CAutoPtr<QXPAR::Params> p = m.Params();
        for (uint32_t i = 0; i < n; ++i) p->AddValue(Name(i).c_str(), Make<QXPAR::IntValue>(int32_t(i)));
        if (n > 3) p->AddValue(L"m2", Make<QXPAR::StringValue>(static_cast<const wchar_t*>(L"again")));
        pRoot->AddValue((L"c" + std::to_wstring(n)).c_str(), Wrap(p));
    }
    pRoot->AddValue(L"", Make<QXPAR::BoolValue>(true));
    pRoot->AddValue(L"none", nullptr);
    std::vector<CAutoPtr<Value>> vecHeld;
    std::vector<Value*> vecLong;
    for (int32_t i = 0; i < 10; ++i) {
        vecHeld.emplace_back(i % 3 ? static_cast<Value*>(Make<QXPAR::IntValue>(i).get()) : nullptr);
        vecLong.push_back(vecHeld.back());
    }
    CAutoPtr<QXPAR::Params> pInner = m.Params();
    pInner->AddValue(L"x", Make<QXPAR::DoubleValue>(0.5));
    pRoot->AddValue(L"list", m.Array({Wrap(pInner), nullptr, m.Array({}), m.Array(vecLong)}));
    return pRoot;
}

TEST(WriterTreeWalk, ContainersOfEitherMakeGiveTheSameText) {
    std::string arrText[2];
    for (bool bForeign : {false, true}) {
        CAutoPtr<QXPAR::Params> p = Tree(Maker{bForeign});
        WriterChain oChain;
        oChain.m_pWriter->WriteParams(L"root", p);
        oChain.m_pWriter->Finish();
        arrText[bForeign] = oChain.Text();
    }
    EXPECT_EQ(arrText[0], arrText[1]);
    EXPECT_NE(arrText[0].find("\"c9\":{\"type\":\"params\",\"value\":{\"m0\":0,\"m1\":1,\"m2\":\"again\",\"m3\":3,"
                              "\"m4\":4,\"m5\":5,\"m6\":6,\"m7\":7,\"m8\":8}}"),
              std::string::npos)
        << arrText[0];
    EXPECT_NE(arrText[0].find("\"\":true,\"none\":null,\"list\":[{\"type\":\"params\",\"value\":{\"x\":"
                              "{\"type\":\"double\",\"value\":0.5}}},null,[],[null,1,2,null,4,5,null,7,8,null]]"),
              std::string::npos)
        << arrText[0];
}

// A text value writes the same whatever made it: kept as UTF-8, made wide
// by the platform or of another make; in a container, in an array, alone.
TEST(WriterTreeWalk, TextValuesOfEveryMakeWriteTheSame) {
    struct Case {
        std::wstring m_wstrText;
        std::string m_strJson;
        bool m_bUtf8;  // has a UTF-8 form to keep
    };
    const Case arrCases[] = {
        {L"\u00e9 \"q\" \\ /\n\x01 \U0001F600 \u65E5",
         "\"\xC3\xA9 \\\"q\\\" \\\\ /\\n\\u0001 \xF0\x9F\x98\x80 \xE6\x97\xA5\"", true},
        {L"", "\"\"", true},
        {std::wstring(L"a") + wchar_t(0xD800) + L"b", "\"a\xEF\xBF\xBD" "b\"", false},
    };
    for (const Case& c : arrCases) {
        std::vector<CAutoPtr<QXPAR::StringValue>> vecMade;
        vecMade.push_back(Make<QXPAR::StringValue>(c.m_wstrText.c_str()));
        vecMade.push_back(test_support::MakeForeignString(c.m_wstrText));
        if (c.m_bUtf8) {
            const std::string strUtf8 = QXSTD::WideToUtf8(c.m_wstrText.c_str());
            vecMade.emplace_back();
            ASSERT_TRUE(QXPAR::_CreateUtf8Value(strUtf8.data(), strUtf8.size(), &vecMade.back()));
        }
        for (size_t i = 0; i < vecMade.size(); ++i) {
            SCOPED_TRACE(testing::Message() << c.m_strJson << " made " << i);
            CAutoPtr<QXPAR::Params> pParams = test_support::MakeParams();
            pParams->AddValue(L"t", vecMade[i]);
            WriterChain oChain;
            oChain.m_pWriter->WriteParams(L"c", pParams);
            oChain.m_pWriter->WriteValue(L"a", test_support::MakeArray({vecMade[i].get()}));
            oChain.m_pWriter->WriteStringValue(L"s", vecMade[i]);
            oChain.m_pWriter->Finish();
            EXPECT_EQ("{\"c\":{\"t\":" + c.m_strJson + "},\"a\":[" + c.m_strJson + "],\"s\":" + c.m_strJson + "}",
                      oChain.Text());
        }
    }
}

// A member's name writes the same whatever the container holds it as: the
// UTF-8 of the stand-in's containers, the wide name UTF-8 cannot hold (a
// lone surrogate, written as U+FFFD), or a container of another make; past
// one batch of members, and named in a refusal.
TEST(WriterTreeWalk, NamesOfEveryFormWriteTheSame) {
    const struct {
        std::wstring m_wstrName;
        std::string m_strJson;
    } arrNames[] = {
        {L"plain", "\"plain\""},
        {L"q\"\\\n\x01", "\"q\\\"\\\\\\n\\u0001\""},
        {L"\u00E9t\u00E9 \u65E5", "\"\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\""},
        {sizeof(wchar_t) == 2 ? std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)} : std::wstring{wchar_t(0x1F600)},
         "\"\xF0\x9F\x98\x80\""},
        {std::wstring(L"a") + wchar_t(0xD800) + L"b", "\"a\xEF\xBF\xBD" "b\""},
    };
    for (bool bForeign : {false, true}) {
        SCOPED_TRACE(bForeign ? "foreign" : "own");
        CAutoPtr<QXPAR::Params> p = Maker{bForeign}.Params();
        std::string strExpected = "{\"p\":{";
        for (int32_t nRound = 0; nRound < 3; ++nRound) {
            for (size_t i = 0; i < sizeof(arrNames) / sizeof(arrNames[0]); ++i) {
                const std::wstring wstrName = arrNames[i].m_wstrName + std::to_wstring(nRound);
                p->AddValue(wstrName.c_str(), Make<QXPAR::IntValue>(int32_t(i)));
                const std::string& strQuoted = arrNames[i].m_strJson;
                strExpected += (nRound || i ? "," : "") + strQuoted.substr(0, strQuoted.size() - 1) +
                               std::to_string(nRound) + "\":" + std::to_string(i);
            }
        }
        WriterChain oChain;
        oChain.m_pWriter->WriteParams(L"p", p);
        oChain.m_pWriter->Finish();
        EXPECT_EQ(oChain.Text(), strExpected + "}}");
        for (size_t i = 0; i < sizeof(arrNames) / sizeof(arrNames[0]); ++i) {
            const std::wstring wstrName = arrNames[i].m_wstrName + L"2";
            p->ReplaceValue(wstrName.c_str(), Make<QXPAR::DoubleValue>(std::numeric_limits<double>::quiet_NaN()));
            WriterChain oRefused;
            EXPECT_RAISES(oRefused.m_pWriter->WriteParams(L"p", p), L"QXSTD", 1192,
                          L"Value with name '" + wstrName + L"' is not a finite number");
            p->ReplaceValue(wstrName.c_str(), Make<QXPAR::IntValue>(int32_t(i)));
        }
    }
}

// Names lie next to each other in the platform's container: the message
// must hold the one name alone, wherever the member sits.
TEST(WriterTreeWalk, RefusalsNameTheirMemberWhereverItLies) {
    for (bool bForeign : {false, true}) {
        for (uint32_t nAt : {0u, 7u, 8u, 20u, 23u}) {
            CAutoPtr<QXPAR::Params> p = Maker{bForeign}.Params();
            for (uint32_t i = 0; i < 24; ++i) {
                if (i == nAt)
                    p->AddValue(Name(i).c_str(), Make<QXPAR::DoubleValue>(std::numeric_limits<double>::infinity()));
                else
                    p->AddValue(Name(i).c_str(), Make<QXPAR::IntValue>(int32_t(i)));
            }
            SCOPED_TRACE(testing::Message() << "foreign " << bForeign << ", at " << nAt);
            WriterChain oChain;
            EXPECT_RAISES(oChain.m_pWriter->WriteParams(L"p", p), L"QXSTD", 1192,
                          L"Value with name '" + Name(nAt) + L"' is not a finite number");
        }
    }
}

}  // namespace
