// Params, the value classes, arrays, memory chunks and the params log.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "qxstd/qxstd.h"
#include "qxstd/testing.h"
#include "support/raised.h"

using QXSTD::CAutoPtr;
using test_support::CatchError;
using test_support::ExpectError;

namespace {

// The returned pointer owns the new container, so a test gives it back just by letting the pointer
// go out of scope.
CAutoPtr<QXPAR::Params> NewParams() {
    CAutoPtr<QXPAR::Params> p;
    QXPAR_CreateParams(&p);
    return p;
}

// The value is made through its concrete type and handed on as the base type that AddValue and
// SetAt take. The returned pointer needs a reference of its own, because p drops the one it holds
// when the function ends.
CAutoPtr<QXPAR::Value> Int(int32_t n) {
    CAutoPtr<QXPAR::IntValue> p;
    QXPAR::CreateValue(n, &p);
    return CAutoPtr<QXPAR::Value>(p.get());
}

// Works like Int: the second pointer's reference keeps the value alive after p is gone.
CAutoPtr<QXPAR::Value> Str(const wchar_t* sz) {
    CAutoPtr<QXPAR::StringValue> p;
    QXPAR::CreateValue(sz, &p);
    return CAutoPtr<QXPAR::Value>(p.get());
}

// Reads through GetValue, not the raising getter, so a wrong member shows up as a failed
// comparison. The type is checked before the cast, which would otherwise read another class as an
// IntValue. -999 stands for absent, null or another type, so no test should store it as a real
// value.
int32_t IntOf(QXPAR::Params* pParams, const wchar_t* szName) {
    CAutoPtr<QXPAR::Value> p;
    pParams->GetValue(szName, &p);
    if (!p || p->GetType() != QXPAR::Value::INT_T) return -999;
    return static_cast<QXPAR::IntValue*>(p.get())->GetValue();
}

// Every test must give back every object it made.
class ParamsTest : public ::testing::Test {
protected:
    // The count is compared with this starting point, not with zero, so objects that were alive
    // before the test do not matter.
    void SetUp() override { m_nLiveAtStart = QXSTD_TestLiveObjects(); }
    // Runs after the test body's local pointers have been destroyed, so whatever they held is
    // already released when the count is taken. The failure setting is cleared first, as a test
    // that ended early could leave it armed for the next one.
    void TearDown() override {
        QXPAR_TestFailCreationAt(0);
        EXPECT_EQ(QXSTD_TestLiveObjects(), m_nLiveAtStart) << "objects leaked";
    }
    int32_t m_nLiveAtStart = 0;
};

TEST_F(ParamsTest, KeepsInsertionOrderAndReplacesInPlace) {
    CAutoPtr<QXPAR::Params> p = NewParams();
    p->AddValue(L"b", Int(1));
    p->AddValue(L"a", Int(2));
    p->AddValue(L"c", Int(3));
    // The next call makes one object and must release one, the old Int(2), so the count has to
    // come out unchanged. The temporary pointer from Int is gone by the end of that statement.
    int32_t nLiveBefore = QXSTD_TestLiveObjects();
    p->AddValue(L"a", Int(20));
    EXPECT_EQ(QXSTD_TestLiveObjects(), nLiveBefore) << "the replaced value must be released";
    p->ReplaceValue(L"b", Int(10));
    p->ReplaceValue(L"d", Int(4));  // absent: added at the end

    EXPECT_EQ(p->GetNames(), (std::vector<std::wstring>{L"b", L"a", L"c", L"d"}));
    EXPECT_EQ(p->GetCount(), 4u);
    EXPECT_EQ(IntOf(p, L"b"), 10);
    EXPECT_EQ(IntOf(p, L"a"), 20);
    EXPECT_EQ(IntOf(p, L"d"), 4);

    std::vector<std::wstring> vecCopy;
    QXPAR::GetParamsNames(p, vecCopy);
    EXPECT_EQ(vecCopy, p->GetNames());
    // Comparing addresses proves that this call returns the container's own list, while
    // GetParamsNames above fills a copy.
    EXPECT_EQ(&QXPAR::_GetParamsNames(p), &p->GetNames());
}

TEST_F(ParamsTest, GetValueAddsAReferenceAndHasValueTellsPresence) {
    CAutoPtr<QXPAR::Params> p = NewParams();
    p->AddValue(L"n", Int(7));
    p->AddValue(L"", Str(L"empty name"));

    CAutoPtr<QXPAR::Value> pValue;
    p->GetValue(L"n", &pValue);
    ASSERT_NE(pValue.get(), nullptr);
    p.Reset();  // the container goes; our reference keeps the value
    EXPECT_EQ(pValue->GetType(), QXPAR::Value::INT_T);
    EXPECT_EQ(static_cast<QXPAR::IntValue*>(pValue.get())->GetValue(), 7);
    // Drops the last reference to the value, whose container is already gone.
    pValue.Reset();

    QXPAR_CreateParams(&p);
    p->AddValue(L"x", Str(L"v"));
    // A name may be held with no value. GetValue then gives null, just as for a missing name, so
    // only HasValue can tell the two apart.
    p->AddValue(L"held", nullptr);
    EXPECT_TRUE(p->HasValue(L"x"));
    EXPECT_TRUE(p->HasValue(L"held"));
    EXPECT_FALSE(p->HasValue(L"X")) << "names are case-sensitive";
    EXPECT_FALSE(p->HasValue(L"xx"));

    // An out-pointer that still holds a value gets it released.
    p->GetValue(L"x", &pValue);
    // A missing name must clear the pointer too; otherwise the caller would go on reading "v" as
    // if it were the answer.
    p->GetValue(L"missing", &pValue);
    EXPECT_EQ(pValue.get(), nullptr);
    p->GetValue(L"held", &pValue);
    EXPECT_EQ(pValue.get(), nullptr);
}

TEST_F(ParamsTest, BigContainerFindsEveryNameAndKeepsOrder) {
    CAutoPtr<QXPAR::Params> p = NewParams();
    std::vector<std::wstring> vecExpected;
    p->AddValue(L"k0", Int(0));
    vecExpected.push_back(L"k0");
    // Names seen before the index exists must follow every later addition.
    const std::vector<std::wstring>& vecNames = p->GetNames();
    for (int i = 1; i < 2000; ++i) {
        std::wstring strName = L"k" + std::to_wstring(i);
        p->AddValue(strName.c_str(), Int(i));
        vecExpected.push_back(strName);
    }
    // Replacing in a large container must find the existing members: the count stays at 2000 and
    // both names keep their places in the list.
    p->AddValue(L"k1500", Int(-1500));
    p->AddValue(L"k3", Int(-3));
    EXPECT_EQ(p->GetCount(), 2000u);
    EXPECT_EQ(vecNames, vecExpected);
    for (int i = 0; i < 2000; ++i) {
        std::wstring strName = L"k" + std::to_wstring(i);
        int32_t nExpected = (i == 1500 || i == 3) ? -i : i;
        // ASSERT stops at the first wrong name, so a broken lookup does not print up to 2000
        // failures.
        ASSERT_EQ(IntOf(p, strName.c_str()), nExpected) << "k" << i;
    }
    // None of these was added: one past the last name, the bare start of them all, and the empty
    // name.
    EXPECT_FALSE(p->HasValue(L"k2000"));
    EXPECT_FALSE(p->HasValue(L"k"));
    EXPECT_FALSE(p->HasValue(L""));
}

// A container of nFiller members named f0, f1, ..., their names listed in
// vecNames: enough of them take the container past the size of its index.
CAutoPtr<QXPAR::Params> WithFillers(size_t nFiller, std::vector<std::wstring>& vecNames) {
    CAutoPtr<QXPAR::Params> p = NewParams();
    for (size_t i = 0; i < nFiller; ++i) {
        vecNames.push_back(L"f" + std::to_wstring(i));
        // The name goes into the caller's list first, which then serves as the expected order. The
        // value -1 is never expected by the callers, so a lookup that lands on a filler by mistake
        // is noticed.
        p->AddValue(vecNames.back().c_str(), Int(-1));
    }
    return p;
}

// Names alike in length, ending or start, the empty one among them, added
// in turn to containers below and past the size that takes an index: each
// second add of a name must replace its own member and no other.
TEST_F(ParamsTest, AlikeNamesStayApart) {
    // "ab12" and "cd12" share length and ending, "ab12" and "ab21" hold the same characters in
    // another order, and "1meti" is "item1" reversed. A lookup that trusted length, a few
    // characters or an order-blind hash would mix some of them up.
    const std::vector<std::wstring> vecAlike = {L"ab12", L"cd12", L"ab21", L"a12", L"b12", L"", L"x", L"xx",
                                                L"item1", L"item10", L"item01", L"1meti"};
    // With the twelve names below, the containers end up with 12, 15 and 32 members.
    for (size_t nFiller : {size_t(0), size_t(3), size_t(20)}) {
        SCOPED_TRACE(nFiller);
        std::vector<std::wstring> vecExpected;
        CAutoPtr<QXPAR::Params> p = WithFillers(nFiller, vecExpected);
        for (size_t i = 0; i < vecAlike.size(); ++i) {
            p->AddValue(vecAlike[i].c_str(), Int(static_cast<int32_t>(i)));
            vecExpected.push_back(vecAlike[i]);
        }
        // The value tells both the name and the round: "xx" has index 7, so it holds 7 first and
        // 107 now. vecExpected is not extended, because replacing must add no name.
        for (size_t i = 0; i < vecAlike.size(); ++i) p->AddValue(vecAlike[i].c_str(), Int(static_cast<int32_t>(100 + i)));
        EXPECT_EQ(p->GetNames(), vecExpected);
        for (size_t i = 0; i < vecAlike.size(); ++i)
            EXPECT_EQ(IntOf(p, vecAlike[i].c_str()), static_cast<int32_t>(100 + i)) << vecAlike[i].c_str();
        EXPECT_FALSE(p->HasValue(L"ab11"));
        EXPECT_FALSE(p->HasValue(L"item"));
    }
}

// A wide name of the given units, lone surrogates and all.
std::wstring Units(std::initializer_list<uint32_t> units, size_t nRepeat = 1) {
    // Builds the text from bare numbers, since a literal cannot spell lone surrogates. Where
    // wchar_t has two bytes the cast cuts larger numbers, 0x1F600 to 0xF600, so callers must pass
    // such a character as a surrogate pair. A zero unit would end the name early once it goes
    // through c_str().
    std::wstring wstr;
    for (size_t i = 0; i < nRepeat; ++i)
        for (uint32_t u : units) wstr += static_cast<wchar_t>(u);
    return wstr;
}

// Names of every kind of character, and of units that no UTF-8 holds, each
// found, replaced in place and given back unit for unit, below and past the
// size that takes an index; names long enough to leave the stack among them.
TEST_F(ParamsTest, NamesOfEveryFormComeBackExactly) {
    // wchar_t has two bytes on Windows and four on most other platforms. This decides how a
    // character beyond U+FFFF is written and which units can occur at all.
    const bool kUtf16 = sizeof(wchar_t) == 2;
    // U+FFFD is a name in its own right here, so a container that swapped lone surrogates for it
    // would make several of these names collide. {0xDC00, 0xD800} is a pair in the wrong order and
    // so no character. The two repeated names are 400 units long.
    std::vector<std::wstring> vecNames = {
        Units({0xE9, 't', 0xE9}), Units({0x4E2D, 0x6587}), Units({0xFFFD}),
        kUtf16 ? Units({0xD83D, 0xDE00}) : Units({0x1F600}),  // one character beyond U+FFFF
        Units({'a', 0xD800}), Units({0xDC00, 'a'}), Units({0xD800, 0xD800}), Units({0xDC00, 0xD800}),
        Units({0xD800}), Units({0xDFFF}), Units({0x4E2D, 'x'}, 200), Units({0x4E2D, 0xDC01}, 200)};
    if (!kUtf16) {
        // Units that are no characters at all, and a pair of surrogates,
        // which is two units here and not the character they pair to.
        for (uint32_t u : {0x110000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) vecNames.push_back(Units({'n', u}));
        // 0x1F600 is in the list as well, so joining this pair into one character would make two
        // names into one.
        vecNames.push_back(Units({0xD83D, 0xDE00}));
    }
    for (size_t nFiller : {size_t(0), size_t(20)}) {
        SCOPED_TRACE(nFiller);
        std::vector<std::wstring> vecExpected;
        CAutoPtr<QXPAR::Params> p = WithFillers(nFiller, vecExpected);
        for (size_t i = 0; i < vecNames.size(); ++i) p->AddValue(vecNames[i].c_str(), Int(static_cast<int32_t>(i)));
        vecExpected.insert(vecExpected.end(), vecNames.begin(), vecNames.end());
        // Replacing must find each name again by the same units. The list has fewer than 100
        // names, so no value of the first round can pass for one of the second.
        for (size_t i = 0; i < vecNames.size(); ++i)
            p->ReplaceValue(vecNames[i].c_str(), Int(static_cast<int32_t>(100 + i)));
        EXPECT_EQ(p->GetNames(), vecExpected);
        for (size_t i = 0; i < vecNames.size(); ++i) {
            EXPECT_EQ(IntOf(p, vecNames[i].c_str()), static_cast<int32_t>(100 + i)) << i;
            EXPECT_TRUE(p->HasValue(vecNames[i].c_str())) << i;
        }
        // Added after the names were asked for: kept in step, exactly.
        const std::wstring wstrLate = Units({'z', 0xD801});
        p->AddValue(wstrLate.c_str(), Int(7));
        EXPECT_EQ(p->GetNames().back(), wstrLate);
        // Three near misses: the tail of the name just added, the start of the first name in the
        // list, and what {0xD800, 0xD800} would turn into if lone surrogates were replaced.
        EXPECT_FALSE(p->HasValue(Units({0xD801}).c_str()));
        EXPECT_FALSE(p->HasValue(Units({0xE9, 't'}).c_str()));
        EXPECT_FALSE(p->HasValue(Units({0xFFFD, 0xFFFD}).c_str()));
    }
}

TEST_F(ParamsTest, GettersRaiseForMissingAndMistypedMembers) {
    CAutoPtr<QXPAR::Params> pInner = NewParams();
    pInner->AddValue(L"z", Int(1));
    CAutoPtr<QXPAR::Params> p = NewParams();
    p->AddValue(L"n", Int(42));
    p->AddValue(L"s", Str(L"text"));
    {
        CAutoPtr<QXPAR::ParamsValue> pv;
        QXPAR::CreateValue(pInner.get(), &pv);
        p->AddValue(L"sub", pv);
        // Makes a params value that holds no container. pv can be reused because CreateValue
        // releases what it held, while p keeps its own reference to the first value.
        QXPAR::CreateValue(static_cast<QXPAR::Params*>(nullptr), &pv);
        p->AddValue(L"nosub", pv);
    }

    EXPECT_EQ(QXPAR::GetIntValue(p, L"n"), 42);
    EXPECT_EQ(QXPAR::GetStringValue(p, L"s"), L"text");
    CAutoPtr<QXPAR::Params> pGot = QXPAR::GetParamsValue(p, L"sub");
    // The getter returns the very container that was stored, not a copy.
    EXPECT_EQ(pGot.get(), pInner.get());
    // The member exists and has the right type, so the getter returns null and does not raise.
    EXPECT_EQ(QXPAR::GetParamsValue(p, L"nosub").get(), nullptr);
    pInner.Reset();
    EXPECT_EQ(QXPAR::GetIntValue(pGot, L"z"), 1) << "the getter's reference keeps the container";

    // Each case pairs a call with the code and the full text it must raise: 1040 for an absent
    // name, 1041 for a wrong type. The text gives the type found first, then the one wanted, so
    // reading a string (1) as an int (3) says "has type 1, 3 expected".
    struct Case {
        const char* m_szWhat;
        std::function<void()> m_fn;
        int32_t m_nCode;
        const wchar_t* m_szText;
    } arrCases[] = {
        {"int missing", [&] { QXPAR::GetIntValue(p, L"m"); }, 1040, L"Value 'm' is not found"},
        {"int of string", [&] { QXPAR::GetIntValue(p, L"s"); }, 1041, L"Value 's' has type 1, 3 expected"},
        {"string missing", [&] { QXPAR::GetStringValue(p, L"q"); }, 1040, L"Value 'q' is not found"},
        {"string of int", [&] { QXPAR::GetStringValue(p, L"n"); }, 1041, L"Value 'n' has type 3, 1 expected"},
        {"params missing", [&] { QXPAR::GetParamsValue(p, L"p"); }, 1040, L"Value 'p' is not found"},
        {"params of int", [&] { QXPAR::GetParamsValue(p, L"n"); }, 1041, L"Value 'n' has type 3, 10 expected"},
    };
    for (const Case& c : arrCases) {
        SCOPED_TRACE(c.m_szWhat);
        ExpectError(CatchError(c.m_fn), L"QXPAR", c.m_nCode, c.m_szText);
    }
    // A null container is a bad argument and not a missing value, so the error comes from QXSTD
    // and names the parameter.
    ExpectError(CatchError([&] { QXPAR::GetIntValue(nullptr, L"n"); }), L"QXSTD", QXSTD_ERR_INVALID_ARG,
                L"Invalid argument 'pParams'");
}

TEST_F(ParamsTest, EveryValueTypeKeepsItsValue) {
    CAutoPtr<QXPAR::StringValue> pString;
    QXPAR::CreateValue(L"h\u00e9llo", &pString);
    EXPECT_STREQ(pString->GetValue(), L"h\u00e9llo");
    EXPECT_EQ(pString->GetLength(), 5u);
    // The length form stops at the first NUL, so the length always matches.
    QXPAR::CreateValue(L"ab\0cd", 5, &pString);
    EXPECT_STREQ(pString->GetValue(), L"ab");
    EXPECT_EQ(pString->GetLength(), 2u);
    // The length may also cut a text short: three of six characters are kept.
    QXPAR::CreateValue(L"abcdef", 3, &pString);
    EXPECT_STREQ(pString->GetValue(), L"abc");
    // Null text is stored as an empty string, so GetValue still returns readable text. The cast
    // gives the null a type, which is needed to choose among the overloads.
    QXPAR::CreateValue(static_cast<const wchar_t*>(nullptr), &pString);
    EXPECT_STREQ(pString->GetValue(), L"");

    CAutoPtr<QXPAR::BoolValue> pBool;
    QXPAR::CreateValue(true, &pBool);
    CAutoPtr<QXPAR::IntValue> pInt;
    // The smallest int32_t. It is written as a subtraction because 2147483648 does not fit an int,
    // so negating that literal would not have type int.
    QXPAR::CreateValue(int32_t(-2147483647 - 1), &pInt);
    CAutoPtr<QXPAR::LongValue> pLong;
    // Too large for 32 bits, so a value cut to an int on the way would not compare equal below.
    QXPAR::CreateValue(QXSTD::int64(-5000000000LL), &pLong);
    CAutoPtr<QXPAR::DateTimeValue> pDateTime;
    QXPAR::CreateValue(QXSTD::int64(1709622489), &pDateTime);
    CAutoPtr<QXPAR::DateValue> pDate;
    QXPAR::CreateValue("2024-03-05", &pDate);
    CAutoPtr<QXPAR::FloatValue> pFloat;
    QXPAR::CreateValue(0.5f, &pFloat);
    CAutoPtr<QXPAR::DoubleValue> pDouble;
    QXPAR::CreateValue(2.5, &pDouble);
    CAutoPtr<QXPAR::Params> pParams = NewParams();
    CAutoPtr<QXPAR::ParamsValue> pParamsValue;
    QXPAR::CreateValue(pParams.get(), &pParamsValue);

    uint8_t arrBytes[] = {0, 1, 2, 255};
    CAutoPtr<QXPAR::BinaryValue> pBinary;
    QXPAR::CreateValue(QXPAR::binary_wrapper_t{arrBytes, 4}, &pBinary);
    arrBytes[0] = 9;  // the value holds its own copy
    ASSERT_EQ(pBinary->GetSize(), 4u);
    // Compared by size and not as a string, because the first byte is zero.
    EXPECT_EQ(std::memcmp(pBinary->GetData(), "\x00\x01\x02\xff", 4), 0);
    CAutoPtr<QXPAR::BinaryValue> pEmpty;
    QXPAR::CreateValue(QXPAR::binary_wrapper_t{nullptr, 0}, &pEmpty);
    EXPECT_EQ(pEmpty->GetData(), nullptr);
    EXPECT_EQ(pEmpty->GetSize(), 0u);

    CAutoPtr<QXPAR::ValuesFactory> pFactory;
    QXPAR_CreateValuesFactory(&pFactory);
    CAutoPtr<QXPAR::ArrayValue> pArray;
    pFactory->CreateArrayValue(&pArray);

    EXPECT_TRUE(pBool->GetValue());
    EXPECT_EQ(pInt->GetValue(), -2147483647 - 1);
    EXPECT_EQ(pLong->GetValue(), -5000000000LL);
    EXPECT_EQ(pDateTime->GetValue(), 1709622489);
    EXPECT_STREQ(pDate->GetValue(), "2024-03-05");
    EXPECT_EQ(pFloat->GetValue(), 0.5f);
    EXPECT_EQ(pDouble->GetValue(), 2.5);
    EXPECT_EQ(pParamsValue->GetValue(), pParams.get());

    // Listed in the order of their type codes, string first as 1 and array last as 11, so entry i
    // must report i + 1. The same numbers appear in the getters' error texts, so reordering the
    // types would change those too. The raw pointers own nothing; the locals above keep the
    // objects alive.
    QXPAR::Value* arrValues[] = {pString, pBool, pInt, pLong, pDateTime, pDate,
                                 pBinary, pFloat, pDouble, pParamsValue, pArray};
    for (int i = 0; i < 11; ++i) EXPECT_EQ(arrValues[i]->GetType(), i + 1);
}

TEST_F(ParamsTest, CreateValueReleasesWhatTheOutPointerHeld) {
    CAutoPtr<QXPAR::IntValue> p;
    QXPAR::CreateValue(1, &p);
    // The second CreateValue makes one object and releases one, so the count must not move.
    int32_t nLive = QXSTD_TestLiveObjects();
    QXPAR::CreateValue(2, &p);
    EXPECT_EQ(QXSTD_TestLiveObjects(), nLive);
    EXPECT_EQ(p->GetValue(), 2);
    // AddRef returns the new count, so 2 means there was exactly one reference before. The Release
    // on the next line undoes it; without that the value would outlive p and TearDown would report
    // a leak.
    EXPECT_EQ(p->AddRef(), 2) << "a new value holds exactly one reference";
    EXPECT_EQ(p->Release(), 1);

    // The cast selects the int overload, as a bare nullptr would not say which kind of value is
    // meant.
    ExpectError(CatchError([] { QXPAR::CreateValue(1, static_cast<QXPAR::IntValue**>(nullptr)); }), L"QXSTD",
                QXSTD_ERR_INVALID_ARG, L"Invalid argument 'ppValue'");
}

TEST_F(ParamsTest, ArraysHoldCountedElements) {
    CAutoPtr<QXPAR::ValuesFactory> pFactory;
    QXPAR_CreateValuesFactory(&pFactory);
    CAutoPtr<QXPAR::ArrayValue> pArray;
    pFactory->CreateArrayValue(&pArray);
    EXPECT_EQ(pArray->GetSize(), 0u);
    pArray->Resize(3);
    ASSERT_EQ(pArray->GetSize(), 3u);

    CAutoPtr<QXPAR::Value> pElement;
    pArray->GetAt(1, &pElement);
    EXPECT_EQ(pElement.get(), nullptr) << "new elements hold no value";

    int32_t nLive = QXSTD_TestLiveObjects();
    // The temporary pointers from Int and Str are gone after each statement, so the two extra
    // objects counted below can only be kept alive by the array.
    pArray->SetAt(0, Int(5));
    pArray->SetAt(2, Str(L"s"));
    EXPECT_EQ(QXSTD_TestLiveObjects(), nLive + 2) << "SetAt keeps its own reference";
    pArray->SetAt(2, Int(6));
    EXPECT_EQ(QXSTD_TestLiveObjects(), nLive + 2) << "SetAt releases the element it replaces";

    // Takes a second reference to element 0. It is what lets the value outlive both the Resize and
    // the array itself further down.
    pArray->GetAt(0, &pElement);
    ASSERT_NE(pElement.get(), nullptr);
    EXPECT_EQ(static_cast<QXPAR::IntValue*>(pElement.get())->GetValue(), 5);
    pArray->Resize(1);  // drops the element at 2, keeps ours at 0
    // One object is left of the two: the 5, which counts once although the array and pElement both
    // hold it.
    EXPECT_EQ(QXSTD_TestLiveObjects(), nLive + 1);
    pArray.Reset();
    EXPECT_EQ(static_cast<QXPAR::IntValue*>(pElement.get())->GetValue(), 5);
    pElement.Reset();

    pFactory->CreateArrayValue(&pArray);
    pArray->Resize(2);
    // Valid indexes run from 0 to the size minus one, so with two elements index 2 is the first
    // one refused.
    ExpectError(CatchError([&] { pArray->GetAt(2, &pElement); }), L"QXSTD", QXSTD_ERR_INVALID_ARG,
                L"Invalid argument 'nIndex'");
    // Int(1) exists before SetAt raises, so it must be released while the error passes through;
    // TearDown would notice if it were not.
    ExpectError(CatchError([&] { pArray->SetAt(7, Int(1)); }), L"QXSTD", QXSTD_ERR_INVALID_ARG,
                L"Invalid argument 'nIndex'");
}

TEST_F(ParamsTest, NestedTreeIsReleasedWhole) {
    int32_t nLive = QXSTD_TestLiveObjects();
    {
        CAutoPtr<QXPAR::Params> pRoot = NewParams();
        CAutoPtr<QXPAR::Params> pInner = NewParams();
        pInner->AddValue(L"leaf", Str(L"x"));
        CAutoPtr<QXPAR::ParamsValue> pv;
        QXPAR::CreateValue(pInner.get(), &pv);
        CAutoPtr<QXPAR::ValuesFactory> pFactory;
        QXPAR_CreateValuesFactory(&pFactory);
        CAutoPtr<QXPAR::ArrayValue> pArray;
        pFactory->CreateArrayValue(&pArray);
        pArray->Resize(2);
        // The same params value goes into the array and, below, straight into the root. Everything
        // under it is thus reached by two paths but must be released only once.
        pArray->SetAt(0, pv);
        pRoot->AddValue(L"list", pArray);
        pRoot->AddValue(L"sub", pv);
        // Shows that the counter really moved, so the equality after the block means something.
        EXPECT_GT(QXSTD_TestLiveObjects(), nLive);
    }
    EXPECT_EQ(QXSTD_TestLiveObjects(), nLive);
}

TEST_F(ParamsTest, InjectedCreationFailureRaisesAndChangesNothing) {
    CAutoPtr<QXPAR::IntValue> pInt;
    QXPAR::CreateValue(1, &pInt);
    CAutoPtr<QXPAR::Params> pParams;
    CAutoPtr<QXSTD::MemoryChunk> pChunk;
    CAutoPtr<QXPAR::ValuesFactory> pFactory;
    // Made before any failure is armed, so its own creation cannot be the one that fails.
    QXPAR_CreateValuesFactory(&pFactory);
    CAutoPtr<QXPAR::ArrayValue> pArray;

    struct Case {
        const char* m_szWhat;
        std::function<void()> m_fn;
    } arrCases[] = {
        {"int", [&] { QXPAR::CreateValue(2, &pInt); }},
        {"params", [&] { QXPAR_CreateParams(&pParams); }},
        {"chunk", [&] { QXSTD_AllocMemoryChunk(16, &pChunk); }},
        {"array", [&] { pFactory->CreateArrayValue(&pArray); }},
    };
    // Taken before the loop so that the check at the end covers the container calls of all the
    // cases.
    uint32_t nCreateParams = QXSTD_TestGetCounters().m_nCreateParams;
    for (const Case& c : arrCases) {
        SCOPED_TRACE(c.m_szWhat);
        // Counts creations from here: the first call succeeds, the second raises, the third
        // succeeds again. Each function must therefore create exactly one object per call.
        QXPAR_TestFailCreationAt(2);
        c.m_fn();  // the first creation succeeds
        // Taken when the out-pointer already holds the object from the first call. If the failing
        // call let go of that object before raising, the count would drop by one.
        int32_t nLive = QXSTD_TestLiveObjects();
        ExpectError(CatchError(c.m_fn), L"QXSTD", QXSTD_ERR_NO_MEMORY, L"");
        EXPECT_EQ(QXSTD_TestLiveObjects(), nLive) << "nothing made, nothing released";
        c.m_fn();  // the failure fires once
        QXPAR_TestFailCreationAt(0);
    }
    EXPECT_EQ(pInt->GetValue(), 2);
    // The params case calls three times and one call fails, which leaves two containers counted.
    EXPECT_EQ(QXSTD_TestGetCounters().m_nCreateParams, nCreateParams + 2) << "only made containers count";
}

TEST_F(ParamsTest, MemoryChunksAreZeroFilled) {
    CAutoPtr<QXSTD::MemoryChunk> pChunk;
    QXSTD_AllocMemoryChunk(1000, &pChunk);
    ASSERT_EQ(pChunk->GetSize(), 1000u);
    ASSERT_NE(pChunk->GetData(), nullptr);
    const uint8_t* p = static_cast<const uint8_t*>(pChunk->GetData());
    size_t nNonZero = 0;
    // Adds 0 or 1 per byte, so a chunk that is not zeroed gives one failure with a total instead
    // of up to 1000.
    for (size_t i = 0; i < 1000; ++i) nNonZero += p[i] != 0;
    EXPECT_EQ(nNonZero, 0u);

    int32_t nLive = QXSTD_TestLiveObjects();
    // A chunk of size 0 is still an object, so one is made and one released. From here p points
    // into the released chunk and must not be read.
    QXSTD_AllocMemoryChunk(0, &pChunk);  // releases the first
    EXPECT_EQ(QXSTD_TestLiveObjects(), nLive);
    EXPECT_EQ(pChunk->GetSize(), 0u);
    EXPECT_EQ(pChunk->GetData(), nullptr);
}

TEST_F(ParamsTest, LogWritesOneIndentedLinePerMemberWhenTheLevelAllows) {
    CAutoPtr<QXPAR::Params> pInner = NewParams();
    pInner->AddValue(L"a", Str(L"x"));
    CAutoPtr<QXPAR::Params> pRoot = NewParams();
    pRoot->AddValue(L"name", Str(L"alpha"));
    pRoot->AddValue(L"count", Int(3));
    {
        CAutoPtr<QXPAR::ParamsValue> pv;
        QXPAR::CreateValue(pInner.get(), &pv);
        pRoot->AddValue(L"sub", pv);
        CAutoPtr<QXPAR::ValuesFactory> pFactory;
        QXPAR_CreateValuesFactory(&pFactory);
        CAutoPtr<QXPAR::ArrayValue> pArray;
        pFactory->CreateArrayValue(&pArray);
        pArray->Resize(2);
        pArray->SetAt(0, Int(1));
        pRoot->AddValue(L"list", pArray);
        CAutoPtr<QXPAR::DateTimeValue> pWhen;
        QXPAR::CreateValue(QXSTD::int64(1709622489), &pWhen);
        // The number is seconds since 1970 in UTC; the log must show both the number and the date
        // it works out to, 2024-03-05 07:08:09.
        pRoot->AddValue(L"when", pWhen);
        // A container that holds itself is not walked forever.
        QXPAR::CreateValue(pInner.get(), &pv);
        // From here pInner holds a value that holds pInner, so letting go of the local pointers
        // alone can no longer bring its count to zero. The last line of the test has to undo this.
        pInner->AddValue(L"self", pv);
    }

    // Sets the limit for this module name to 4: level 5 must write nothing, and level 4 is still
    // written.
    QXSTD_SetModuleTraceLevel(L"PARLOGTEST", 4);
    QXSTD_TraceCaptureStart();
    uint32_t nLogs = QXSTD_TestGetCounters().m_nLogParams;
    QXPARLOG_LogParams2(5, L"PARLOGTEST", pRoot);
    EXPECT_TRUE(QXSTD_TraceCaptureGet().empty());
    // The counter shows that the call returned before doing the work, which the empty capture
    // alone would not prove.
    EXPECT_EQ(QXSTD_TestGetCounters().m_nLogParams, nLogs) << "no work below the level";

    QXPARLOG_LogParams2(4, L"PARLOGTEST", pRoot);
    QXPARLOG_LogParams2(4, L"PARLOGTEST", nullptr);
    // Each level of nesting adds two spaces, and array elements are named by their index. The
    // inner container is walked once, and its "self" member is marked as a cycle instead of being
    // entered again. An element with no value prints "(none)", and a null container gives one line
    // of its own.
    std::vector<std::wstring> vecExpected = {
        L"PARLOGTEST: name (string) = alpha",
        L"PARLOGTEST: count (int) = 3",
        L"PARLOGTEST: sub (params)",
        L"PARLOGTEST:   a (string) = x",
        L"PARLOGTEST:   self (params) = <cycle>",
        L"PARLOGTEST: list (array) = [2]",
        L"PARLOGTEST:   [0] (int) = 1",
        L"PARLOGTEST:   [1] (none)",
        L"PARLOGTEST: when (datetime) = 1709622489 (2024-03-05 07:08:09 UTC)",
        L"PARLOGTEST: <null params>",
    };
    EXPECT_EQ(QXSTD_TraceCaptureGet(), vecExpected);
    // Both calls at level 4 count, the one with the null container included.
    EXPECT_EQ(QXSTD_TestGetCounters().m_nLogParams, nLogs + 2);
    // Capture and trace level are not part of the fixture, so the test must switch them back
    // itself to keep them from reaching later tests.
    QXSTD_TraceCaptureStop();
    QXSTD_SetModuleTraceLevel(L"PARLOGTEST", 0);

    pInner->AddValue(L"self", nullptr);  // break the cycle so that all is released
}

}  // namespace
