// Checks UTF-8 text and counts its wide units in one pass, so that a text
// value kept as UTF-8 knows its wide length without being widened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace QXSTDIMPL {

// The bytes of the well-formed character of two to four bytes at p, nLeft
// bytes before the end; 0 when it is none (overlong forms, surrogates and
// values beyond U+10FFFF are none).
inline size_t Utf8SequenceBytes(const unsigned char* p, size_t nLeft) {
    const unsigned c = p[0];
    if (c >= 0xC2 && c <= 0xDF) return nLeft >= 2 && (p[1] & 0xC0) == 0x80 ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (nLeft < 3 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) return 0;
        if ((c == 0xE0 && p[1] < 0xA0) || (c == 0xED && p[1] > 0x9F)) return 0;
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (nLeft < 4 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80 || (p[3] & 0xC0) != 0x80) return 0;
        if ((c == 0xF0 && p[1] < 0x90) || (c == 0xF4 && p[1] > 0x8F)) return 0;
        return 4;
    }
    return 0;
}

// The text runs to nLength bytes or to its first zero byte, whichever comes
// first: *pnBytes receives where it ends, *pnUnits its wide units (a
// character beyond U+FFFF is two where wchar_t has 16 bits). False when a
// byte before that end starts no well-formed character.
inline bool ScanUtf8(const char* szText, size_t nLength, size_t* pnBytes, size_t* pnUnits) {
    const unsigned char* const pBegin = reinterpret_cast<const unsigned char*>(szText);
    const unsigned char* const pEnd = pBegin + nLength;
    const unsigned char* p = pBegin;
    size_t nUnits = 0;
    while (p < pEnd) {
        if (pEnd - p >= 8) {
            uint64_t w;
            std::memcpy(&w, p, sizeof w);
            const uint64_t nStop = (w | ((w - 0x0101010101010101ull) & ~w)) & 0x8080808080808080ull;
            if (nStop == 0) {
                p += 8;
                nUnits += 8;
                continue;
            }
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
            // Text that mixes ASCII with other characters: the ASCII before
            // the first other byte of the word at once. A borrow can only
            // mark bytes above a byte really marked.
            const size_t nAscii = static_cast<size_t>(__builtin_ctzll(nStop) >> 3);
            p += nAscii;
            nUnits += nAscii;
#endif
        }
        const unsigned c = *p;
        if (c == 0) break;
        if (c < 0x80) {
            ++p;
            ++nUnits;
            continue;
        }
        // Text in other scripts runs on in characters of several bytes.
        do {
            const size_t nBytes = Utf8SequenceBytes(p, static_cast<size_t>(pEnd - p));
            if (nBytes == 0) return false;
            p += nBytes;
            nUnits += (nBytes == 4 && sizeof(wchar_t) == 2) ? 2 : 1;
        } while (p < pEnd && *p >= 0x80);
    }
    *pnBytes = static_cast<size_t>(p - pBegin);
    *pnUnits = nUnits;
    return true;
}

}  // namespace QXSTDIMPL
