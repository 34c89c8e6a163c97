// MemBuffer and the two text converters.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "std/conv/qxconv_uf8.h"
#include "std/memory/qxmembuffers.h"
#include "support/raised.h"
#include "support/utf8_reference.h"

using QXOAPI::MemBuffer;
using test_support::Raised;
using test_support::RaisedError;

namespace {

// U+1F600, spelled so that both wide-character widths build it.
std::wstring Astral() {
#if WCHAR_MAX > 0xFFFF
    return std::wstring(1, static_cast<wchar_t>(0x1F600));
#else
    return std::wstring{static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00)};
#endif
}

// The decoder takes the well-formed start of the text as the plain decoder
// does, and writes nothing past the room it is given: one unit per byte.
void ExpectWidenedAsPlainly(const std::string& str) {
    const test_support::Utf8Decoded oPlain = test_support::DecodeUtf8Plainly(str.data(), str.size());
    const wchar_t kGuard = static_cast<wchar_t>(0x2A2A);
    std::vector<wchar_t> vecOut(str.size() + 32, kGuard);
    // A block of the text's size, so that the address checker sees a read
    // past it.
    const std::vector<char> vecText(str.begin(), str.end());
    size_t nUnits = 0;
    ASSERT_EQ(oPlain.m_nBytes, QXOAPI::detail::WidenUtf8(vecOut.data(), vecText.data(), str.size(), nUnits));
    ASSERT_EQ(oPlain.m_wstrText, std::wstring(vecOut.data(), nUnits));
    for (size_t i = str.size(); i < vecOut.size(); ++i) ASSERT_EQ(kGuard, vecOut[i]) << "written past the room at " << i;
}

}  // namespace

TEST(MemBuffer, ChecksEveryIndexAgainstItsSize) {
    for (uint32_t nSize : {0u, 1u, 4096u}) {
        SCOPED_TRACE(nSize);
        MemBuffer oBuffer(nSize);
        EXPECT_EQ(oBuffer.GetSize(), nSize);
        if (nSize > 0) {
            oBuffer[nSize - 1] = 0xAB;
            EXPECT_EQ(oBuffer[nSize - 1], 0xAB);
        }
        RaisedError oErr = Raised([&] { oBuffer[nSize] = 1; });
        EXPECT_TRUE(oErr.m_bRaised);
        EXPECT_EQ(oErr.m_nCode, QXSTD_ERR_INVALID_ARG);
        EXPECT_EQ(oErr.m_wstrMessage, L"Invalid argument 'nIndex'");
        EXPECT_EQ(oErr.m_strFile, "include/std/memory/qxmembuffers");
        EXPECT_TRUE(oBuffer.IsGuardIntact());
    }
}

TEST(MemBuffer, AllocationFailureRaisesNoMemoryAndKeepsTheOldBlock) {
    MemBuffer oBuffer(4);
    oBuffer[0] = 7;
    // The guard could not sit behind a block this large.
    RaisedError oErr = Raised([&] { oBuffer.Allocate(0xFFFFFFFFu); });
    EXPECT_TRUE(oErr.m_bRaised);
    EXPECT_EQ(oErr.m_wstrModule, L"QXSTD");
    EXPECT_EQ(oErr.m_nCode, 1183);
    EXPECT_EQ(oErr.m_wstrMessage, L"");
    EXPECT_EQ(oErr.m_strFile, "include/std/memory/qxmembuffers");
    EXPECT_EQ(oBuffer.GetSize(), 4u);
    EXPECT_EQ(oBuffer[0], 7);

    EXPECT_RAISES(MemBuffer oHuge(0xFFFFFFFDu), L"QXSTD", 1183, L"");
}

TEST(MemBuffer, ReallocationReplacesTheBlock) {
    MemBuffer oBuffer(0);
    oBuffer.Allocate(4096);
    EXPECT_EQ(oBuffer.GetSize(), 4096u);
    std::memset(oBuffer.GetData(), 0xFF, 4096);  // all bytes, not the guard
    EXPECT_TRUE(oBuffer.IsGuardIntact());
    oBuffer.Allocate(16);
    EXPECT_EQ(oBuffer.GetSize(), 16u);
}

TEST(MemBufferDeathTest, OverwrittenGuardStopsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            MemBuffer oBuffer(8);
            oBuffer.GetData()[8] ^= 0x01;  // one byte past the data
        },
        "");
}

TEST(Cw2Utf8, ShortTextsStayOnTheStackLongerOnesGoToTheHeap) {
    struct Row {
        size_t nUnits;
        bool bHeap;
    } arrRows[] = {{0, false}, {1, false}, {31, false}, {32, true}, {1000, true}};
    for (const Row& r : arrRows) {
        SCOPED_TRACE(r.nUnits);
        std::wstring wstr(r.nUnits, L'k');
        QXSTD_CW2UTF8 oText(wstr.c_str());
        EXPECT_EQ(oText.IsOnHeap(), r.bHeap);
        EXPECT_EQ(std::string(oText.c_str()), std::string(r.nUnits, 'k'));
        EXPECT_EQ(oText.length(), r.nUnits);
    }
}

TEST(Cw2Utf8, ConvertsEveryPlaneToUtf8) {
    std::wstring wstr31Astral;
    std::string str31Astral;
    for (int i = 0; i < 31; ++i) {
        wstr31Astral += Astral();
        str31Astral += "\xF0\x9F\x98\x80";
    }
    struct Row {
        std::wstring wstrText;
        std::string strUtf8;
    } arrRows[] = {
        {L"", ""},
        {L"a/b", "a/b"},
        {std::wstring(1, static_cast<wchar_t>(0xE9)), "\xC3\xA9"},
        {std::wstring(1, static_cast<wchar_t>(0x20AC)), "\xE2\x82\xAC"},
        {Astral(), "\xF0\x9F\x98\x80"},
        // The worst case for the stack area on either width.
        {wstr31Astral, str31Astral},
    };
    for (const Row& r : arrRows) {
        SCOPED_TRACE(r.strUtf8);
        QXSTD_CW2UTF8 oText(r.wstrText.c_str());
        EXPECT_EQ(std::string(oText.c_str(), oText.length()), r.strUtf8);
        EXPECT_EQ(std::strlen(oText.c_str()), r.strUtf8.size());
    }
}

TEST(Cw2Utf8, LengthBoundsTheTextAndNullIsEmpty) {
    QXSTD_CW2UTF8 oPart(L"abcdef", 3);
    EXPECT_STREQ(oPart.c_str(), "abc");
    EXPECT_EQ(oPart.length(), 3u);
    QXSTD_CW2UTF8 oNull(nullptr);
    EXPECT_STREQ(oNull.c_str(), "");
    EXPECT_EQ(oNull.length(), 0u);
}

TEST(Cutf82W, ShortTextsUseTheFixedBufferAndLengthsAreHonoured) {
    struct Row {
        size_t nBytes;
        bool bHeap;
    } arrRows[] = {{0, false}, {127, false}, {128, true}, {5000, true}};
    for (const Row& r : arrRows) {
        SCOPED_TRACE(r.nBytes);
        std::string str(r.nBytes, 'q');
        QXSTD_CUTF82W oText(str.c_str());
        EXPECT_EQ(oText.IsOnHeap(), r.bHeap);
        EXPECT_EQ(std::wstring(oText.c_str()), std::wstring(r.nBytes, L'q'));
        EXPECT_EQ(oText.length(), r.nBytes);
    }

    QXSTD_CUTF82W oAstral("x\xF0\x9F\x98\x80\xC3\xA9", 7);
    EXPECT_EQ(std::wstring(oAstral.c_str()), L"x" + Astral() + std::wstring(1, static_cast<wchar_t>(0xE9)));
    EXPECT_EQ(oAstral.length(), 1 + Astral().size() + 1);

    // A parsed text carries its length: an escaped NUL ends it, bytes past
    // the length are not read.
    const char arrText[] = {'a', '\0', 'b'};
    QXSTD_CUTF82W oNul(arrText, 3);
    EXPECT_EQ(std::wstring(oNul.c_str()), L"a");
    EXPECT_EQ(oNul.length(), 1u);
    QXSTD_CUTF82W oPrefix("abcdef", 2);
    EXPECT_EQ(std::wstring(oPrefix.c_str()), L"ab");
    QXSTD_CUTF82W oNull(nullptr);
    EXPECT_EQ(oNull.length(), 0u);
}

TEST(Cutf82W, DecodesWellFormedTextWholeWhereverItsFirstOtherByteStands) {
    // The first byte that is not ASCII at each place of the first two
    // words, and after them: the decoder takes all of the text itself
    // rather than leaving the rest to the platform's conversion.
    for (size_t nAscii = 0; nAscii <= 17; ++nAscii) {
        SCOPED_TRACE(nAscii);
        const std::string str = std::string(nAscii, 'a') + "\xC3\xA9" + "bcdefghij";
        std::wstring wstrOut(str.size(), L'\0');
        size_t nUnits = 0;
        EXPECT_EQ(QXOAPI::detail::WidenUtf8(&wstrOut[0], str.data(), str.size(), nUnits), str.size());
        wstrOut.resize(nUnits);
        EXPECT_EQ(wstrOut, std::wstring(nAscii, L'a') + static_cast<wchar_t>(0xE9) + L"bcdefghij");
    }
}

// Each edge sequence at every place of the first blocks, behind ASCII and
// behind runs of two-byte characters; then random mixes.
TEST(Cutf82W, DecodesAsThePlainDecoderDoes) {
    std::string strPairs;
    for (int i = 0; i < 20; ++i) strPairs += "\xD0\x96";
    const std::string strTail = "tail \xC3\xA9\xE6\x97\xA5 and more text to fill a block";
    for (const std::string& strEdge : test_support::Utf8EdgeSequences()) {
        for (size_t nAt = 0; nAt <= 40; ++nAt) {
            SCOPED_TRACE(::testing::Message() << "edge " << strEdge.size() << " bytes at " << nAt);
            ExpectWidenedAsPlainly(std::string(nAt, 'a') + strEdge + strTail);
            ExpectWidenedAsPlainly(strPairs.substr(0, nAt) + strEdge + strTail);
            ExpectWidenedAsPlainly(std::string(nAt, 'a') + strEdge);
        }
    }
    std::mt19937 rng(20261227);
    for (int i = 0; i < 20000; ++i) {
        SCOPED_TRACE(::testing::Message() << "mix " << i);
        ExpectWidenedAsPlainly(test_support::RandomUtf8Mix(rng, 1 + i % 40));
        if (::testing::Test::HasFailure()) break;
    }
}

TEST(TextConverters, AllocationFailureRaisesNoMemoryNamingTheirSource) {
    // Lengths whose buffer overflows the size type, and lengths whose buffer
    // the heap cannot give.
    const std::function<void()> arrCases[] = {
        [] { QXSTD_CW2UTF8 o(L"x", SIZE_MAX); },
        [] { QXSTD_CW2UTF8 o(L"x", (SIZE_MAX - 4) / 4); },
        [] { QXSTD_CUTF82W o("x", SIZE_MAX); },
        [] { QXSTD_CUTF82W o("x", SIZE_MAX / sizeof(wchar_t) - 1); },
    };
    int nRow = 0;
    for (const std::function<void()>& fn : arrCases) {
        SCOPED_TRACE(nRow++);
        RaisedError oErr = Raised(fn);
        EXPECT_TRUE(oErr.m_bRaised);
        EXPECT_EQ(oErr.m_wstrModule, L"QXSTD");
        EXPECT_EQ(oErr.m_nCode, 1183);
        EXPECT_EQ(oErr.m_wstrMessage, L"");
        EXPECT_EQ(oErr.m_strFile, "include/std/conv/qxconv_uf8");
    }
}
