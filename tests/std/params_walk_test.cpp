// The members of the stand-in's own containers and arrays, read where they
// lie: in order, with their names, no references taken; others are told
// apart. Values handed to a container or an array with their reference,
// for both kinds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qxstd/params.h"
#include "qxstd/params_walk.h"
#include "qxstd/testing.h"
#include "support/foreign_values.h"
#include "support/raised.h"
#include "support/refcount.h"
#include "support/values.h"

using QXSTD::CAutoPtr;
using test_support::Make;

namespace {

TEST(ParamsWalk, MembersComeInOrderWhereTheyLie) {
    const int32_t nLive = QXSTD_TestLiveObjects();
    {
        CAutoPtr<QXPAR::Params> p = test_support::MakeParams();
        std::vector<std::wstring> vecNames;
        for (int32_t i = 0; i < 20; ++i) {
            vecNames.push_back(std::wstring(size_t(i % 4), L'n') + std::to_wstring(i));
            p->AddValue(vecNames.back().c_str(), i == 5 ? nullptr : Make<QXPAR::IntValue>(i).get());
        }
        p->AddValue(vecNames[3].c_str(), Make<QXPAR::StringValue>(static_cast<const wchar_t*>(L"again")));
        CAutoPtr<QXPAR::Value> pThird;
        p->GetValue(vecNames[3].c_str(), &pThird);
        const int32_t nRefs = test_support::RefCount(pThird);

        std::vector<QXPAR::MemberView> vecGot;
        QXPAR::MemberView arr[8];
        for (uint32_t nFrom = 0;; nFrom += 8) {
            uint32_t n = QXPAR::_GetParamsMembers(p, nFrom, arr, 8);
            ASSERT_LE(n, 8u);
            vecGot.insert(vecGot.end(), arr, arr + n);
            if (n < 8) break;
        }
        ASSERT_EQ(vecGot.size(), vecNames.size());
        for (size_t i = 0; i < vecNames.size(); ++i) {
            EXPECT_EQ(std::wstring(vecGot[i].m_pName, vecGot[i].m_nLength), vecNames[i]) << i;
            CAutoPtr<QXPAR::Value> pValue;
            p->GetValue(vecNames[i].c_str(), &pValue);
            EXPECT_EQ(vecGot[i].m_pValue, pValue.get()) << i;
        }
        EXPECT_EQ(test_support::RefCount(pThird), nRefs);
        EXPECT_EQ(QXPAR::_GetParamsMembers(p, 20, arr, 8), 0u);
        EXPECT_EQ(QXPAR::_GetParamsMembers(p, 1000, arr, 8), 0u);
        EXPECT_EQ(QXPAR::_GetParamsMembers(test_support::MakeForeignParams(), 0, arr, 8), QXPAR::NOT_OWN_CONTAINER);
    }
    EXPECT_EQ(QXSTD_TestLiveObjects(), nLive);
}

TEST(ParamsWalk, ArrayItemsAreTheElementsInPlace) {
    CAutoPtr<QXPAR::ArrayValue> p = test_support::MakeArray({});
    p->Resize(6);  // past the elements kept inside the object
    for (uint32_t i = 0; i < 6; ++i)
        if (i != 2) p->SetAt(i, Make<QXPAR::IntValue>(int32_t(i)));
    uint32_t nSize = 99;
    QXPAR::Value* const* ppItems = QXPAR::_GetArrayItems(p, &nSize);
    ASSERT_NE(ppItems, nullptr);
    ASSERT_EQ(nSize, 6u);
    for (uint32_t i = 0; i < 6; ++i) {
        CAutoPtr<QXPAR::Value> pValue;
        p->GetAt(i, &pValue);
        EXPECT_EQ(ppItems[i], pValue.get()) << i;
    }
    EXPECT_EQ(ppItems[2], nullptr);
    EXPECT_EQ(QXPAR::_GetArrayItems(test_support::MakeForeignArray(), &nSize), nullptr);
}

// A value with only the caller's reference, handed over.
QXPAR::Value* Fresh(int32_t n) { return Make<QXPAR::IntValue>(n).Detach(); }

int32_t IntOf(QXPAR::Value* p) { return static_cast<QXPAR::IntValue*>(p)->GetValue(); }

// The hand-overs hold for the stand-in's own containers and for others.
struct ParamsMake {
    const char* m_szKind;
    CAutoPtr<QXPAR::Params> (*m_fnMake)();
};
const ParamsMake kParamsMakes[] = {{"own", test_support::MakeParams}, {"foreign", test_support::MakeForeignParams}};

TEST(ParamsWalk, AdoptedMembersKeepTheOnlyReference) {
    for (const ParamsMake& c : kParamsMakes) {
        SCOPED_TRACE(c.m_szKind);
        const int32_t nLive = QXSTD_TestLiveObjects();
        {
            CAutoPtr<QXPAR::Params> p = c.m_fnMake();
            QXPAR::_AdoptParamsMember(p, L"a", 1, Fresh(1));
            QXPAR::_AdoptParamsMember(p, L"bb", 2, Fresh(2));
            QXPAR::_AdoptParamsMember(p, L"none", 4, nullptr);
            QXPAR::_AdoptParamsMember(p, L"a", 1, Fresh(3));  // replaces in place, the old value goes
            CAutoPtr<QXPAR::Value> pB;
            p->GetValue(L"bb", &pB);
            pB->AddRef();  // the same value again: the caller's reference
            QXPAR::_AdoptParamsMember(p, L"bb", 2, pB);
            ASSERT_EQ(p->GetCount(), 3u);
            const std::vector<QXPAR::pooled_str_t>& vecNames = p->GetNames();
            EXPECT_EQ(vecNames[0], L"a");
            EXPECT_EQ(vecNames[1], L"bb");
            EXPECT_EQ(vecNames[2], L"none");
            CAutoPtr<QXPAR::Value> pA, pNone;
            p->GetValue(L"a", &pA);
            p->GetValue(L"none", &pNone);
            EXPECT_EQ(IntOf(pA), 3);
            EXPECT_EQ(IntOf(pB), 2);
            EXPECT_EQ(pNone.get(), nullptr);
            EXPECT_TRUE(p->HasValue(L"none"));
            // The container's reference and the one held here.
            EXPECT_EQ(test_support::RefCount(pA), 2);
            EXPECT_EQ(test_support::RefCount(pB), 2);
        }
        EXPECT_EQ(QXSTD_TestLiveObjects(), nLive);
    }
}

// Names given as UTF-8 are the members their wide forms name, below and
// past the size that takes an index; the walk gives them back as UTF-8, and
// a name no UTF-8 holds as its wide form at the same position.
TEST(ParamsWalk, Utf8NamesAreTheMembersOfTheirWideForms) {
    const bool kUtf16 = sizeof(wchar_t) == 2;
    const std::wstring wstrAstral =
        kUtf16 ? std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)} : std::wstring{wchar_t(0x1F600)};
    const std::wstring wstrLone{L'q', wchar_t(0xDC00)};
    for (uint32_t nFiller : {0u, 20u}) {
        SCOPED_TRACE(nFiller);
        const int32_t nLive = QXSTD_TestLiveObjects();
        {
            CAutoPtr<QXPAR::Params> p = test_support::MakeParams();
            for (uint32_t i = 0; i < nFiller; ++i) p->AddValue((L"f" + std::to_wstring(i)).c_str(), nullptr);
            ASSERT_TRUE(QXPAR::_AdoptParamsMemberUtf8(p, "\xC3\xA9t\xC3\xA9", 5, Fresh(1)));
            p->AddValue(wstrLone.c_str(), Make<QXPAR::IntValue>(2));
            ASSERT_TRUE(QXPAR::_AdoptParamsMemberUtf8(p, "\xF0\x9F\x98\x80", 4, Fresh(3)));
            ASSERT_TRUE(QXPAR::_AdoptParamsMemberUtf8(p, "ab\0cd", 5, Fresh(4)));  // the name ends at its zero
            p->AddValue(L"\u00E9t\u00E9", Make<QXPAR::IntValue>(5));                // replaces the first
            ASSERT_TRUE(QXPAR::_AdoptParamsMemberUtf8(p, "ab", 2, Fresh(6)));
            // Ill-formed: a cut sequence, a surrogate, an overlong form.
            for (const char* sz : {"\xC3", "\xED\xA0\x80", "\xC0\xAF"}) {
                CAutoPtr<QXPAR::IntValue> pKept = Make<QXPAR::IntValue>(9);
                EXPECT_FALSE(QXPAR::_AdoptParamsMemberUtf8(p, sz, std::strlen(sz), pKept)) << sz;
                EXPECT_EQ(test_support::RefCount(pKept), 1) << sz;
            }
            ASSERT_EQ(p->GetCount(), nFiller + 4);
            const std::vector<QXPAR::pooled_str_t>& vecNames = p->GetNames();
            EXPECT_EQ(vecNames[nFiller], L"\u00E9t\u00E9");
            EXPECT_EQ(vecNames[nFiller + 1], wstrLone);
            EXPECT_EQ(vecNames[nFiller + 2], wstrAstral);
            EXPECT_EQ(vecNames[nFiller + 3], L"ab");
            const int32_t arrValues[] = {5, 2, 3, 6};
            QXPAR::MemberUtf8View arr[4];
            ASSERT_EQ(QXPAR::_GetParamsMembersUtf8(p, nFiller, arr, 4), 4u);
            const char* const arrUtf8[] = {"\xC3\xA9t\xC3\xA9", nullptr, "\xF0\x9F\x98\x80", "ab"};
            for (uint32_t i = 0; i < 4; ++i) {
                CAutoPtr<QXPAR::Value> pValue;
                p->GetValue(vecNames[nFiller + i].c_str(), &pValue);
                EXPECT_EQ(IntOf(pValue), arrValues[i]) << i;
                EXPECT_EQ(arr[i].m_pValue, pValue.get()) << i;
                const std::string strGot = arr[i].m_pName ? std::string(arr[i].m_pName, arr[i].m_nBytes) : "(wide)";
                EXPECT_EQ(strGot, arrUtf8[i] ? arrUtf8[i] : "(wide)") << i;
            }
            EXPECT_EQ(QXPAR::_GetParamsMembersUtf8(p, nFiller + 4, arr, 4), 0u);
            QXPAR::MemberUtf8View arrMore[8];
            ASSERT_EQ(QXPAR::_GetParamsMembersUtf8(p, nFiller + 2, arrMore, 8), 2u);  // fewer than asked at the end
            EXPECT_EQ(arrMore[1].m_pValue, arr[3].m_pValue);
        }
        EXPECT_EQ(QXSTD_TestLiveObjects(), nLive);
    }
    CAutoPtr<QXPAR::Params> pForeign = test_support::MakeForeignParams();
    CAutoPtr<QXPAR::IntValue> pKept = Make<QXPAR::IntValue>(9);
    EXPECT_FALSE(QXPAR::_AdoptParamsMemberUtf8(pForeign, "a", 1, pKept));
    EXPECT_EQ(pForeign->GetCount(), 0u);
    QXPAR::MemberUtf8View arr[1];
    EXPECT_EQ(QXPAR::_GetParamsMembersUtf8(pForeign, 0, arr, 1), QXPAR::NOT_OWN_CONTAINER);
}

// A container filled by UTF-8 names past its inline room and past the size
// that takes an index keeps every member, and wide names asked for before,
// during or after the filling stay in step with the members.
TEST(ParamsWalk, Utf8NamesFillAContainerAsWideOnesDo) {
    const uint32_t kCount = 40;
    for (uint32_t nNamesAt : {0u, 5u, 20u, kCount}) {
        SCOPED_TRACE(nNamesAt);
        CAutoPtr<QXPAR::Params> p = test_support::MakeParams();
        std::vector<std::wstring> vecWide;
        for (uint32_t i = 0; i < kCount; ++i) {
            if (i == nNamesAt) {
                EXPECT_EQ(p->GetNames().size(), i);
            }
            const std::string strName = "member-" + std::to_string(10000 + i);
            vecWide.emplace_back(strName.begin(), strName.end());
            ASSERT_TRUE(QXPAR::_AdoptParamsMemberUtf8(p, strName.data(), strName.size(), Fresh(int32_t(i))));
        }
        ASSERT_EQ(p->GetCount(), kCount);
        const std::vector<QXPAR::pooled_str_t>& vecNames = p->GetNames();
        ASSERT_EQ(vecNames.size(), kCount);
        for (uint32_t i = 0; i < kCount; ++i) {
            EXPECT_EQ(vecNames[i], vecWide[i]) << i;
            CAutoPtr<QXPAR::Value> pValue;
            p->GetValue(vecWide[i].c_str(), &pValue);
            EXPECT_EQ(IntOf(pValue), int32_t(i)) << i;
        }
    }
}

// A UTF-8 name is read byte by byte at every length the name check takes
// in one word, two or a run of them: a zero byte anywhere cuts the name
// there, a byte no UTF-8 text starts with anywhere refuses it.
TEST(ParamsWalk, Utf8NamesAreCheckedAtEveryByte) {
    for (size_t nBytes = 1; nBytes <= 17; ++nBytes) {
        for (size_t nAt = 0; nAt < nBytes; ++nAt) {
            SCOPED_TRACE(testing::Message() << nBytes << " bytes, at " << nAt);
            std::string strName(nBytes, 'a');
            CAutoPtr<QXPAR::Params> p = test_support::MakeParams();
            strName[nAt] = '\x80';
            CAutoPtr<QXPAR::IntValue> pKept = Make<QXPAR::IntValue>(9);
            EXPECT_FALSE(QXPAR::_AdoptParamsMemberUtf8(p, strName.data(), nBytes, pKept));
            strName[nAt] = '\0';
            ASSERT_TRUE(QXPAR::_AdoptParamsMemberUtf8(p, strName.data(), nBytes, Fresh(1)));
            ASSERT_EQ(p->GetCount(), 1u);
            EXPECT_EQ(p->GetNames()[0], std::wstring(nAt, L'a'));
        }
    }
}

TEST(ParamsWalk, AdoptedElementsKeepTheOnlyReference) {
    const struct {
        const char* m_szKind;
        CAutoPtr<QXPAR::ArrayValue> (*m_fnMake)();
    } arrCases[] = {{"own", [] { return test_support::MakeArray({}); }},
                    {"foreign", test_support::MakeForeignArray}};
    for (const auto& c : arrCases) {
        SCOPED_TRACE(c.m_szKind);
        const int32_t nLive = QXSTD_TestLiveObjects();
        {
            CAutoPtr<QXPAR::ArrayValue> p = c.m_fnMake();
            // Past the elements kept inside the object, and through growths
            // in either heap (a small room, then one of more than a KB).
            const uint32_t kCount = 300;
            for (int32_t i = 0; i < int32_t(kCount); ++i) QXPAR::_AdoptArrayItem(p, i == 4 ? nullptr : Fresh(i));
            ASSERT_EQ(p->GetSize(), kCount);
            for (uint32_t i = 0; i < kCount; ++i) {
                CAutoPtr<QXPAR::Value> pItem;
                p->GetAt(i, &pItem);
                if (i == 4) {
                    EXPECT_EQ(pItem.get(), nullptr);
                    continue;
                }
                EXPECT_EQ(IntOf(pItem), int32_t(i)) << i;
                EXPECT_EQ(test_support::RefCount(pItem), 2) << i;
            }
        }
        EXPECT_EQ(QXSTD_TestLiveObjects(), nLive);
    }
}

TEST(ParamsWalk, AdoptedContainerIsHeldByItsValueAlone) {
    for (const ParamsMake& c : kParamsMakes) {
        SCOPED_TRACE(c.m_szKind);
        const int32_t nLive = QXSTD_TestLiveObjects();
        {
            CAutoPtr<QXPAR::Params> p = c.m_fnMake();
            p->AddValue(L"a", Make<QXPAR::IntValue>(7).get());
            CAutoPtr<QXPAR::ParamsValue> pValue;
            QXPAR::_AdoptParamsValue(p, &pValue);
            QXPAR::Params* pHeld = p.Detach();
            ASSERT_EQ(pValue->GetValue(), pHeld);
            EXPECT_EQ(test_support::RefCount(pHeld), 1);
            // A failed creation leaves the reference with the caller.
            CAutoPtr<QXPAR::Params> pSpare = c.m_fnMake();
            CAutoPtr<QXPAR::ParamsValue> pNone;
            QXPAR_TestFailCreationAt(1);
            test_support::ExpectError(test_support::CatchError([&] { QXPAR::_AdoptParamsValue(pSpare, &pNone); }), L"QXSTD",
                                      QXSTD_ERR_NO_MEMORY, L"");
            QXPAR_TestFailCreationAt(0);
            EXPECT_EQ(pNone.get(), nullptr);
            EXPECT_EQ(test_support::RefCount(pSpare), 1);
            QXPAR::_AdoptParamsValue(nullptr, &pNone);
            EXPECT_EQ(pNone->GetValue(), nullptr);
        }
        EXPECT_EQ(QXSTD_TestLiveObjects(), nLive);
    }
}

}  // namespace
