// The members of the stand-in's own containers and arrays, read where they
// lie: in order, with their names, no references taken; others are told
// apart.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qxstd/params.h"
#include "qxstd/params_walk.h"
#include "qxstd/testing.h"
#include "support/foreign_values.h"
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

}  // namespace
