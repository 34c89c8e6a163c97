// base64 with the standard alphabet and '=' padding.
//
// Decoding is strict: every character must be in the alphabet, the length a
// multiple of 4, padding only as the last one or two characters, and the
// bits that padding leaves over must be zero, so that each byte sequence has
// exactly one text. The position in the error is 0-based: the offending
// character, the first padding character when padding is misplaced, or the
// length itself when the text stops inside a group.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "qxstd/conv.h"
#include "qxstd/errors.h"

namespace {

const char* const kFile = "platform/std/base64";
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of each character as it stands in its group of four, shifted
// into place, so that a group is four looks and three ORs; a character
// outside the alphabet ('=' too) sets the top bit, gathered over the whole
// text and looked at once.
const uint32_t kOutside = 0x80000000u;
struct DecodeTables {
    uint32_t m_arrShifted[4][256];
    DecodeTables() {
        for (auto& arrTable : m_arrShifted)
            for (uint32_t& n : arrTable) n = kOutside;
        for (uint32_t i = 0; i < 64; ++i) {
            const unsigned char c = static_cast<unsigned char>(kAlphabet[i]);
            for (int k = 0; k < 4; ++k) m_arrShifted[k][c] = i << (18 - 6 * k);
        }
    }
};
const DecodeTables g_oTables;

[[noreturn]] void RaiseAt(size_t nPosition, int nLine) {
    QXERR_throwError(L"QXSTD", QXSTD_ERR_BASE64, kFile, nLine, L"Text is not valid base64 at position %u",
                     static_cast<unsigned>(nPosition));
}

bool IsPad(unsigned char c) { return c == '='; }
bool InAlphabet(unsigned char c) { return g_oTables.m_arrShifted[3][c] != kOutside; }

// Where a text that is not base64 goes wrong first; called only for such
// a text, and always raises.
[[noreturn]] void RaiseFirstFault(const unsigned char* p, size_t nLength) {
    size_t nFirstPad = nLength;
    for (size_t i = 0; i < nLength; ++i) {
        if (!InAlphabet(p[i]) && !IsPad(p[i])) RaiseAt(i, __LINE__);
        if (IsPad(p[i]) && nFirstPad == nLength) nFirstPad = i;
    }
    if (nLength % 4 != 0) RaiseAt(nLength, __LINE__);
    if (nFirstPad + 2 < nLength) RaiseAt(nFirstPad, __LINE__);
    for (size_t i = nFirstPad; i < nLength; ++i)
        if (!IsPad(p[i])) RaiseAt(nFirstPad, __LINE__);
    // Padding in place: the character before it has bits left over.
    RaiseAt(nLength - 1 - (nLength - nFirstPad), __LINE__);
}

uint32_t Group(const unsigned char* p) {
    return g_oTables.m_arrShifted[0][p[0]] | g_oTables.m_arrShifted[1][p[1]] | g_oTables.m_arrShifted[2][p[2]] |
           g_oTables.m_arrShifted[3][p[3]];
}

}  // namespace

namespace QXSTDCONV {

void base64_encode(const void* pBytes, size_t nSize, std::string& strText) {
    QXSTD_Check(pBytes != nullptr || nSize == 0, "pBytes", kFile, __LINE__);
    const unsigned char* p = static_cast<const unsigned char*>(pBytes);
    strText.resize((nSize + 2) / 3 * 4);
    char* pOut = nSize ? &strText[0] : nullptr;
    size_t i = 0;
    for (; i + 3 <= nSize; i += 3) {
        uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8) | p[i + 2];
        *pOut++ = kAlphabet[v >> 18];
        *pOut++ = kAlphabet[(v >> 12) & 63];
        *pOut++ = kAlphabet[(v >> 6) & 63];
        *pOut++ = kAlphabet[v & 63];
    }
    if (nSize - i == 1) {
        uint32_t v = uint32_t(p[i]) << 16;
        *pOut++ = kAlphabet[v >> 18];
        *pOut++ = kAlphabet[(v >> 12) & 63];
        *pOut++ = '=';
        *pOut++ = '=';
    } else if (nSize - i == 2) {
        uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8);
        *pOut++ = kAlphabet[v >> 18];
        *pOut++ = kAlphabet[(v >> 12) & 63];
        *pOut++ = kAlphabet[(v >> 6) & 63];
        *pOut++ = '=';
    }
}

void base64_decode(const char* szText, std::vector<uint8_t>& vecBytes) {
    vecBytes.clear();
    if (!szText) return;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(szText);
    const size_t nLength = std::strlen(szText);
    if (nLength % 4 != 0) RaiseFirstFault(p, nLength);
    if (nLength == 0) return;
    // The last group may end in padding: as many '=' as bytes it lacks, and
    // the bits they leave over zero.
    const size_t nPad = IsPad(p[nLength - 1]) ? (IsPad(p[nLength - 2]) ? 2 : 1) : 0;
    try {
        vecBytes.resize(nLength / 4 * 3 - nPad);
    } catch (const std::exception&) {
        QXERR_throwError(L"QXSTD", QXSTD_ERR_NO_MEMORY, kFile, __LINE__, nullptr);
    }
    uint8_t* pOut = vecBytes.data();
    uint32_t nSeen = 0;
    const size_t nLast = nLength - 4;
    for (size_t i = 0; i < nLast; i += 4, pOut += 3) {
        const uint32_t v = Group(p + i);
        nSeen |= v;
        pOut[0] = static_cast<uint8_t>(v >> 16);
        pOut[1] = static_cast<uint8_t>(v >> 8);
        pOut[2] = static_cast<uint8_t>(v);
    }
    // The last group with its padding read as 'A', whose bits are zero.
    unsigned char arrLast[4] = {p[nLast], p[nLast + 1], p[nLast + 2], p[nLast + 3]};
    for (size_t k = 4 - nPad; k < 4; ++k) arrLast[k] = 'A';
    const uint32_t v = Group(arrLast);
    nSeen |= v;
    const uint32_t nLeftOver = nPad == 2 ? v & 0xFFFF : nPad == 1 ? v & 0xFF : 0;
    if ((nSeen & kOutside) != 0 || nLeftOver != 0) {
        vecBytes.clear();
        RaiseFirstFault(p, nLength);
    }
    const uint8_t arrBytes[3] = {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    std::memcpy(pOut, arrBytes, 3 - nPad);
}

}  // namespace QXSTDCONV
