// Hex text of bytes and the narrow/wide converters.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bridge_test_support.h"
#include "common/bin2hex.h"
#include "std/conv/qxconv.h"
#include "support/raised.h"

namespace {

// One expectation for three overloads: each row is converted from a raw pointer with a count, from
// a memory chunk and from a binary value.
struct HexRow {
    std::vector<uint8_t> m_vecBytes;
    const wchar_t* m_szHex;
};

TEST(Bin2Hex, UppercaseHighHalfFirst) {
    const std::vector<HexRow> vecRows = {
        {{}, L""},
        {{0x00}, L"00"},
        {{0x0A, 0xFF}, L"0AFF"},
        {{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}, L"0123456789ABCDEF"},
        {{0xF0, 0x0F}, L"F00F"},
    };
    for (const HexRow& oRow : vecRows) {
        // Hex digits are ASCII, so narrowing them one by one for the trace loses nothing.
        SCOPED_TRACE(std::string(oRow.m_szHex, oRow.m_szHex + std::wcslen(oRow.m_szHex)));
        const uint32_t nSize = static_cast<uint32_t>(oRow.m_vecBytes.size());
        EXPECT_EQ(oRow.m_szHex, QXCOMMON::bin2hex(oRow.m_vecBytes.data(), nSize));

        QXSTD::CAutoPtr<QXSTD::MemoryChunk> pChunk;
        QXSTD_AllocMemoryChunk(nSize, &pChunk);
        // An empty vector may return null from data(), and memcpy must not be given null even for
        // a count of zero.
        if (nSize) std::memcpy(pChunk->GetData(), oRow.m_vecBytes.data(), nSize);
        EXPECT_EQ(oRow.m_szHex, QXCOMMON::bin2hex(pChunk.get()));

        QXSTD::CAutoPtr<QXPAR::BinaryValue> pValue;
        QXPAR::CreateValue(QXPAR::binary_wrapper_t{oRow.m_vecBytes.data(), nSize}, &pValue);
        EXPECT_EQ(oRow.m_szHex, QXCOMMON::bin2hex(pValue.get()));
    }
}

// The casts pick the overload. A null pointer gives empty text even with a count of 3, and so does
// a null binary value, while a null chunk raises an error.
TEST(Bin2Hex, NoBytesGiveTheEmptyTextAndANullChunkIsRefused) {
    const uint8_t b = 0x11;
    EXPECT_EQ(L"", QXCOMMON::bin2hex(nullptr, 3));
    EXPECT_EQ(L"", QXCOMMON::bin2hex(&b, 0));
    EXPECT_EQ(L"", QXCOMMON::bin2hex(static_cast<QXPAR::BinaryValue*>(nullptr)));
    EXPECT_RAISES(QXCOMMON::bin2hex(static_cast<QXSTD::MemoryChunk*>(nullptr)), L"QXSTD", 1101,
                  L"Invalid argument 'pData'");
}

TEST(NarrowWideConverters, ShortAndLongTextsBothWays) {
    // 127 characters fit the fixed buffer with the terminator, 128 do not.
    for (size_t nLength : {0u, 1u, 127u, 128u, 129u, 5000u}) {
        SCOPED_TRACE(nLength);
        std::string strNarrow;
        for (size_t i = 0; i < nLength; ++i) strNarrow += static_cast<char>('a' + i % 26);
        strNarrow += nLength ? "\xE9" : "";  // Latin-1 e acute
        std::wstring wstrWide(strNarrow.begin(), strNarrow.end());
        // Where char is signed, 0xE9 widens to a negative value; going through unsigned char gives
        // 0x00E9, the code expected from the converter.
        for (wchar_t& c : wstrWide) c = static_cast<wchar_t>(static_cast<unsigned char>(c));

        QXSTD_CA2W oWide(strNarrow.c_str());
        ASSERT_NE(nullptr, oWide.c_str());
        EXPECT_EQ(wstrWide, std::wstring(oWide));
        QXSTD_CW2A oNarrow(wstrWide.c_str());
        ASSERT_NE(nullptr, oNarrow.c_str());
        EXPECT_EQ(strNarrow, std::string(oNarrow));
    }
    // Null stays null and does not become an empty text, so callers can still tell the two apart.
    EXPECT_EQ(nullptr, QXSTD_CA2W(nullptr).c_str());
    EXPECT_EQ(nullptr, QXSTD_CW2A(nullptr).c_str());
}

}  // namespace
