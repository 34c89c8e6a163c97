// Text values that keep their UTF-8: the wide text and length they answer
// are those of the same text made wide, on both sizes of wchar_t; ill-formed
// text is left to the caller; the wide form is made once even when threads
// ask for it at the same moment.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "qxstd/conv.h"
#include "qxstd/params.h"
#include "qxstd/params_walk.h"
#include "qxstd/testing.h"
#include "support/raised.h"
#include "support/utf8_reference.h"

using QXSTD::CAutoPtr;

namespace {

CAutoPtr<QXPAR::StringValue> MakeUtf8(const std::string& str) {
    CAutoPtr<QXPAR::StringValue> p;
    EXPECT_TRUE(QXPAR::_CreateUtf8Value(str.data(), str.size(), &p));
    return p;
}

TEST(Utf8Value, AnswersAsTheSameTextMadeWide) {
    struct Case {
        std::string m_strText;
        std::string m_strKept;  // up to the first zero byte
    };
    const std::string strLong = std::string(37, 'a') + "\xC3\xA9" + std::string(9, 'b') + "\xF0\x9F\x98\x80z";
    const Case arrCases[] = {
        {"", ""},
        {"plain ascii, longer than a word", "plain ascii, longer than a word"},
        {"\xC3\xA9\xE5\x90\x8D\xEF\xBF\xBF", "\xC3\xA9\xE5\x90\x8D\xEF\xBF\xBF"},
        {"\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"},  // two units each on Windows
        {std::string("ab\0cd", 5), "ab"},
        {std::string("\xC3\xA9\0\xFF", 4), "\xC3\xA9"},  // what follows the zero is not looked at
        {strLong, strLong},
    };
    for (const Case& c : arrCases) {
        SCOPED_TRACE(c.m_strText);
        const std::wstring wstrExpected = QXSTD::Utf8ToWide(c.m_strKept.c_str());
        CAutoPtr<QXPAR::StringValue> p = MakeUtf8(c.m_strText);
        ASSERT_NE(nullptr, p.get());
        EXPECT_EQ(QXPAR::Value::STRING_T, p->GetType());
        EXPECT_EQ(wstrExpected.size(), p->GetLength());  // before the wide form is made
        uint32_t nBytes = 99;
        const char* pUtf8 = QXPAR::_GetUtf8Text(p, &nBytes);
        ASSERT_NE(nullptr, pUtf8);
        EXPECT_EQ(c.m_strKept, std::string(pUtf8, nBytes));
        EXPECT_EQ('\0', pUtf8[nBytes]);
        EXPECT_EQ(wstrExpected, std::wstring(p->GetValue()));
        EXPECT_EQ(p->GetValue(), p->GetValue());  // made once
        EXPECT_EQ(wstrExpected.size(), p->GetLength());
    }
}

TEST(Utf8Value, IllFormedTextIsLeftToTheCaller) {
    const char* arrTexts[] = {"\xC0\xAF", "\xE0\x80\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF0\x8F\xBF\xBF",
                              "\xE2\x82", "ok\xE2\x82",   "\x80",         "abcdefgh\xFF",     "\xF5\x80\x80\x80"};
    const int32_t nLive = QXSTD_TestLiveObjects();
    CAutoPtr<QXPAR::StringValue> pHeld = MakeUtf8("held");
    QXPAR::StringValue* const pBefore = pHeld.get();
    // The next creation would fail: a text refused before it is made does
    // not count as one.
    QXPAR_TestFailCreationAt(1);
    for (const char* sz : arrTexts) {
        SCOPED_TRACE(sz);
        EXPECT_FALSE(QXPAR::_CreateUtf8Value(sz, std::strlen(sz), &pHeld));
        EXPECT_EQ(pBefore, pHeld.get());
    }
    EXPECT_RAISES(QXPAR::_CreateUtf8Value("x", 1, &pHeld), L"QXSTD", 1183, L"");
    EXPECT_EQ(pBefore, pHeld.get());
    EXPECT_RAISES(QXPAR::_CreateUtf8Value(nullptr, 1, &pHeld), L"QXSTD", QXSTD_ERR_INVALID_ARG,
                  L"Invalid argument 'szText'");
    EXPECT_RAISES(QXPAR::_CreateUtf8Value("x", 1, nullptr), L"QXSTD", QXSTD_ERR_INVALID_ARG,
                  L"Invalid argument 'ppValue'");
    pHeld.Reset();
    EXPECT_EQ(nLive, QXSTD_TestLiveObjects());
}

// A text is kept exactly when the plain decoder finds it well-formed up to
// its end or its first zero byte, and then with the same bytes and units.
void ExpectScannedAsPlainly(const std::string& str) {
    const test_support::Utf8Decoded oPlain = test_support::DecodeUtf8Plainly(str.data(), str.size());
    // A block of the text's size, so that the address checker sees a read
    // past it.
    const std::vector<char> vecText(str.begin(), str.end());
    CAutoPtr<QXPAR::StringValue> p;
    ASSERT_EQ(!oPlain.m_bStoppedOnBad, QXPAR::_CreateUtf8Value(vecText.data(), str.size(), &p));
    if (oPlain.m_bStoppedOnBad) return;
    uint32_t nBytes = 0;
    ASSERT_NE(nullptr, QXPAR::_GetUtf8Text(p, &nBytes));
    EXPECT_EQ(oPlain.m_nBytes, nBytes);
    EXPECT_EQ(oPlain.m_wstrText.size(), p->GetLength());
}

// Each edge sequence at every place of the first blocks of a text, behind
// ASCII and behind text of several scripts, followed by more text, by
// nothing, or by ASCII only; then random mixes.
TEST(Utf8Value, ScansAsThePlainDecoderDoes) {
    const std::string strMixed = "\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xF0\x9F\x98\x80 Z\xC3\xBCrich \xCE\xA9mega caf\xC3\xA9";
    const std::string strTail = "tail \xC3\xA9\xE6\x97\xA5 and more text to fill a block";
    for (const std::string& strEdge : test_support::Utf8EdgeSequences()) {
        for (size_t nAt = 0; nAt <= 40; ++nAt) {
            SCOPED_TRACE(::testing::Message() << "edge " << strEdge.size() << " bytes at " << nAt);
            ExpectScannedAsPlainly(std::string(nAt, 'a') + strEdge + strTail);
            ExpectScannedAsPlainly(strMixed.substr(0, nAt) + strEdge + strTail);
            ExpectScannedAsPlainly(std::string(nAt, 'a') + strEdge);
            ExpectScannedAsPlainly(std::string(nAt, 'a') + strEdge + std::string(40, 'b'));
        }
    }
    // Runs long enough that one place of every block holds a continuation
    // byte, more than a byte can count.
    for (const char* szChar : {"\xC3\xA9", "\xF0\x9F\x98\x80", "\xE6\x97\xA5"}) {
        std::string strRun;
        for (int i = 0; i < 1500; ++i) strRun += szChar;
        SCOPED_TRACE(szChar);
        ExpectScannedAsPlainly(strRun);
        ExpectScannedAsPlainly("a" + strRun + "\xC3");
    }
    std::mt19937 rng(20261226);
    for (int i = 0; i < 20000; ++i) {
        // now and then a text of many blocks
        const std::string str = test_support::RandomUtf8Mix(rng, i % 500 == 0 ? 2000 : 1 + i % 40);
        SCOPED_TRACE(::testing::Message() << "mix " << i);
        ExpectScannedAsPlainly(str);
        if (::testing::Test::HasFailure()) break;
    }
}

TEST(Utf8Value, OtherTextValuesHaveNoUtf8) {
    CAutoPtr<QXPAR::StringValue> pWide;
    QXPAR::CreateValue(L"wide \u00e9", &pWide);
    uint32_t nBytes = 7;
    EXPECT_EQ(nullptr, QXPAR::_GetUtf8Text(pWide, &nBytes));
    EXPECT_EQ(7u, nBytes);
}

// Threads released together all ask a fresh value for its wide text: each
// gets the one published, whole. A wide form made twice and not freed shows
// under the leak checker.
TEST(Utf8Value, ThreadsAskingAtOnceGetOneWideText) {
    const int THREADS = 8, ROUNDS = 300;
    const std::string strText = std::string(200, 'x') + "\xE5\x90\x8D\xF0\x9F\x98\x80";
    const std::wstring wstrExpected = QXSTD::Utf8ToWide(strText.c_str());
    const int32_t nLive = QXSTD_TestLiveObjects();
    std::vector<CAutoPtr<QXPAR::StringValue>> vecValues;
    for (int i = 0; i < ROUNDS; ++i) vecValues.push_back(MakeUtf8(strText));
    std::vector<std::vector<const wchar_t*>> vecGot(THREADS, std::vector<const wchar_t*>(ROUNDS));
    std::atomic<int> nRound{-1};
    std::atomic<int> nDone{0};
    std::atomic<bool> bWrong{false};
    std::vector<std::thread> vecThreads;
    for (int t = 0; t < THREADS; ++t) {
        vecThreads.emplace_back([&, t] {
            for (int r = 0; r < ROUNDS; ++r) {
                while (nRound.load(std::memory_order_acquire) < r) std::this_thread::yield();
                const wchar_t* p = vecValues[r]->GetValue();
                if (wstrExpected != p) bWrong = true;
                vecGot[t][r] = p;
                nDone.fetch_add(1, std::memory_order_acq_rel);
            }
        });
    }
    for (int r = 0; r < ROUNDS; ++r) {
        nRound.store(r, std::memory_order_release);
        while (nDone.load(std::memory_order_acquire) < (r + 1) * THREADS) std::this_thread::yield();
    }
    for (std::thread& t : vecThreads) t.join();
    EXPECT_FALSE(bWrong.load());
    for (int r = 0; r < ROUNDS; ++r)
        for (int t = 1; t < THREADS; ++t) ASSERT_EQ(vecGot[0][r], vecGot[t][r]) << r;
    vecValues.clear();
    EXPECT_EQ(nLive, QXSTD_TestLiveObjects());
}

}  // namespace
