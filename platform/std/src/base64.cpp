// base64 with the standard alphabet and '=' padding.
//
// Decoding is strict: every character must be in the alphabet, the length a
// multiple of 4, padding only as the last one or two characters, and the
// bits that padding leaves over must be zero, so that each byte sequence has
// exactly one text. The position in the error is 0-based: the offending
// character, the first padding character when padding is misplaced, or the
// length itself when the text stops inside a group.

#include <cstring>
#include <string>
#include <vector>

#include "qxstd/conv.h"
#include "qxstd/errors.h"

namespace {

const char* const kFile = "platform/std/base64";
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const signed char kInvalid = -1;
const signed char kPad = -2;

struct DecodeTable {
    signed char m_arrValues[256];
    DecodeTable() {
        for (signed char& c : m_arrValues) c = kInvalid;
        for (int i = 0; i < 64; ++i) m_arrValues[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
        m_arrValues[static_cast<unsigned char>('=')] = kPad;
    }
};
const DecodeTable g_oTable;

[[noreturn]] void RaiseAt(size_t nPosition, int nLine) {
    QXERR_throwError(L"QXSTD", QXSTD_ERR_BASE64, kFile, nLine, L"Text is not valid base64 at position %u",
                     static_cast<unsigned>(nPosition));
}

inline uint32_t At(const unsigned char* p, size_t i) { return static_cast<uint32_t>(g_oTable.m_arrValues[p[i]]); }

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
    size_t nLength = std::strlen(szText);

    size_t nFirstPad = nLength;
    for (size_t i = 0; i < nLength; ++i) {
        signed char c = g_oTable.m_arrValues[p[i]];
        if (c == kInvalid) RaiseAt(i, __LINE__);
        if (c == kPad && nFirstPad == nLength) nFirstPad = i;
    }
    if (nLength % 4 != 0) RaiseAt(nLength, __LINE__);
    if (nFirstPad < nLength) {
        if (nFirstPad + 2 < nLength) RaiseAt(nFirstPad, __LINE__);
        for (size_t i = nFirstPad; i < nLength; ++i)
            if (p[i] != '=') RaiseAt(nFirstPad, __LINE__);
    }
    size_t nPad = nLength - nFirstPad;
    if (nPad == 2 && (At(p, nLength - 3) & 0x0F) != 0) RaiseAt(nLength - 3, __LINE__);
    if (nPad == 1 && (At(p, nLength - 2) & 0x03) != 0) RaiseAt(nLength - 2, __LINE__);
    if (nLength == 0) return;

    try {
        vecBytes.resize(nLength / 4 * 3 - nPad);
    } catch (const std::exception&) {
        QXERR_throwError(L"QXSTD", QXSTD_ERR_NO_MEMORY, kFile, __LINE__, nullptr);
    }
    uint8_t* pOut = vecBytes.data();
    size_t nFull = nPad ? nLength - 4 : nLength;
    size_t i = 0;
    for (; i < nFull; i += 4) {
        uint32_t v = (At(p, i) << 18) | (At(p, i + 1) << 12) | (At(p, i + 2) << 6) | At(p, i + 3);
        *pOut++ = static_cast<uint8_t>(v >> 16);
        *pOut++ = static_cast<uint8_t>(v >> 8);
        *pOut++ = static_cast<uint8_t>(v);
    }
    if (nPad) {
        uint32_t v = (At(p, i) << 18) | (At(p, i + 1) << 12);
        *pOut++ = static_cast<uint8_t>(v >> 16);
        if (nPad == 1) {
            v |= At(p, i + 2) << 6;
            *pOut++ = static_cast<uint8_t>(v >> 8);
        }
    }
}

}  // namespace QXSTDCONV
