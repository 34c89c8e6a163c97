// The Windows DLLs' own byte move and wide-text length, against a move
// through a separate buffer: every length up to where the long copy takes
// over and beyond, every small distance between overlapping source and
// target in both directions, and ranges apart.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dllcopy.h"

namespace {

// A buffer of distinct bytes; moves nBytes from nFrom to nTo within it both
// ways and compares.
void ExpectMove(size_t nBytes, size_t nFrom, size_t nTo) {
    std::vector<unsigned char> vecBuffer(nBytes + 2 * 64 + 16);
    for (size_t i = 0; i < vecBuffer.size(); ++i) vecBuffer[i] = static_cast<unsigned char>(i * 7 + 1);
    std::vector<unsigned char> vecExpected = vecBuffer;
    const std::vector<unsigned char> vecPart(vecBuffer.begin() + nFrom, vecBuffer.begin() + nFrom + nBytes);
    for (size_t i = 0; i < nBytes; ++i) vecExpected[nTo + i] = vecPart[i];
    void* pAnswer = QXSTDIMPL::MoveBytes(vecBuffer.data() + nTo, vecBuffer.data() + nFrom, nBytes);
    EXPECT_EQ(pAnswer, vecBuffer.data() + nTo);
    ASSERT_EQ(vecBuffer, vecExpected) << nBytes << " bytes from " << nFrom << " to " << nTo;
}

TEST(DllCopyTest, MovesEveryLengthOverlappingOrNot) {
    std::vector<size_t> vecLengths;
    for (size_t n = 0; n <= 600; ++n) vecLengths.push_back(n);
    for (size_t n : {1000u, 4096u, 4099u, 70001u}) vecLengths.push_back(n);
    const size_t arrShifts[] = {0, 1, 2, 3, 7, 8, 15, 16, 17, 31, 33, 64};
    for (size_t n : vecLengths) {
        for (size_t nShift : arrShifts) {
            ExpectMove(n, 64, 64 + nShift);  // up, into the source itself when short
            ExpectMove(n, 64, 64 - nShift);  // down
        }
        // Apart: the target after the end of the source, and before it.
        std::vector<unsigned char> vecFrom(n + 3), vecTo(n + 5, 0xEE);
        for (size_t i = 0; i < vecFrom.size(); ++i) vecFrom[i] = static_cast<unsigned char>(i ^ 0x5A);
        QXSTDIMPL::MoveBytes(vecTo.data() + 1, vecFrom.data() + 3, n);
        EXPECT_EQ(vecTo[0], 0xEE);
        EXPECT_EQ(vecTo[n + 1], 0xEE) << n;
        ASSERT_TRUE(std::equal(vecFrom.begin() + 3, vecFrom.end(), vecTo.begin() + 1)) << n;
    }
}

TEST(DllCopyTest, WideLengthStopsAtTheFirstNulWhereverTheTextStarts) {
    // Texts at every unit of a 16-byte block and at an odd address, with
    // NULs before their start in the same block that must not count.
    alignas(16) unsigned char arrBuffer[160];
    for (size_t nAt = 0; nAt <= 17; ++nAt) {
        for (size_t n = 0; n <= 40; ++n) {
            std::memset(arrBuffer, 0, sizeof arrBuffer);
            wchar_t* sz = reinterpret_cast<wchar_t*>(arrBuffer + nAt);
            for (size_t i = 0; i < n; ++i) {
                const wchar_t c = static_cast<wchar_t>(i % 2 ? 0x0100 : L'x');  // a zero byte, not a NUL
                std::memcpy(&sz[i], &c, sizeof c);
            }
            EXPECT_EQ(QXSTDIMPL::WideLength(sz), n) << "at " << nAt;
        }
    }
}

}  // namespace
