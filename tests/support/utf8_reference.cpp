/*
 * Decodes UTF-8 by the definition and makes the texts to try decoders on. For each character,
 * DecodeOne checks the bytes and gives the code point, which AppendWide stores as one or two wide
 * units; a zero byte, the end of the text or an ill-formed character stops the loop. RandomUtf8Mix
 * joins encoded random characters, edge sequences and zero bytes, drawing from the caller's
 * generator, so a generator in the same state repeats the text.
 */
#include "support/utf8_reference.h"

#include <cstdint>

namespace test_support {

namespace {

// The bytes a lead byte announces, 0 for a byte that leads nothing.
size_t AnnouncedBytes(unsigned char c) {
    if (c < 0x80) return 1;
    // 0x80 to 0xBF are continuation bytes and cannot start a character.
    if (c < 0xC0) return 0;
    if (c < 0xE0) return 2;
    if (c < 0xF0) return 3;
    // 0xF5 to 0xF7 pass here as leads of four bytes; DecodeOne turns them down by value, as F5 80
    // 80 80 gives 0x140000.
    if (c < 0xF8) return 4;
    return 0;
}

// The code point of the character at p, or -1 when it is not well-formed.
int64_t DecodeOne(const unsigned char* p, size_t nLeft, size_t* pnBytes) {
    const size_t n = AnnouncedBytes(p[0]);
    // Tested before the continuation bytes are read, so nothing past nLeft is touched: E2 82 at
    // the end of a text announces three bytes with two left.
    if (n == 0 || n > nLeft) return -1;
    static const unsigned char arrLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    // The smallest code point that needs each length; anything below it is overlong. C0 80 gives
    // 0, less than the 0x80 of two bytes.
    static const uint32_t arrSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    uint32_t cp = p[0] & arrLeadBits[n];
    for (size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) return -1;
        // E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    if (cp < arrSmallest[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
    *pnBytes = n;
    return cp;
}

void AppendWide(std::wstring& wstr, uint32_t cp) {
    if (sizeof(wchar_t) == 2 && cp > 0xFFFF) {
        // 0x1F600 becomes D83D DE00. The low half needs no subtraction, because 0x10000 has no
        // bits among the lowest ten.
        wstr += static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10));
        wstr += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
    } else {
        wstr += static_cast<wchar_t>(cp);
    }
}

std::string Encode(uint32_t cp) {
    std::string str;
    if (cp < 0x80) {
        str += static_cast<char>(cp);
    } else if (cp < 0x800) {
        str += static_cast<char>(0xC0 | (cp >> 6));
        str += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        str += static_cast<char>(0xE0 | (cp >> 12));
        str += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        str += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        str += static_cast<char>(0xF0 | (cp >> 18));
        str += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        str += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        str += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return str;
}

// A well-formed character of nBytes bytes, any one of them.
std::string RandomCharacter(std::mt19937& rng, int nBytes) {
    static const uint32_t arrFrom[] = {0, 1, 0x80, 0x800, 0x10000};
    static const uint32_t arrTo[] = {0, 0x7F, 0x7FF, 0xFFFF, 0x10FFFF};
    for (;;) {
        // nBytes must be 1 to 4; entry 0 only fills the place. One-byte characters start at 1, so
        // a zero byte never comes from here.
        const uint32_t cp = std::uniform_int_distribution<uint32_t>(arrFrom[nBytes], arrTo[nBytes])(rng);
        // Surrogates lie within the three-byte range alone, so only that length ever draws again.
        if (cp < 0xD800 || cp > 0xDFFF) return Encode(cp);
    }
}

}  // namespace

Utf8Decoded DecodeUtf8Plainly(const char* pText, size_t nLength) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(pText);
    Utf8Decoded oOut;
    size_t i = 0;
    while (i < nLength && p[i] != 0) {
        size_t nBytes = 0;
        const int64_t cp = DecodeOne(p + i, nLength - i, &nBytes);
        if (cp < 0) {
            oOut.m_bStoppedOnBad = true;
            break;
        }
        AppendWide(oOut.m_wstrText, static_cast<uint32_t>(cp));
        i += nBytes;
    }
    // After a bad character this is the offset of its first byte, not of the byte that failed.
    oOut.m_nBytes = i;
    return oOut;
}

const std::vector<std::string>& Utf8EdgeSequences() {
    static const std::vector<std::string> vec = {
        // well-formed, at the edges
        "\xC2\x80", "\xDF\xBF", "\xE0\xA0\x80", "\xED\x9F\xBF", "\xEE\x80\x80", "\xEF\xBF\xBF", "\xF0\x90\x80\x80",
        "\xF4\x8F\xBF\xBF", "\xE1\x80\x80", "\xEC\xBF\xBF", "\xF1\x80\x80\x80", "\xF3\xBF\xBF\xBF",
        // overlong
        "\xC0\x80", "\xC1\xBF", "\xE0\x80\x80", "\xE0\x9F\xBF", "\xF0\x80\x80\x80", "\xF0\x8F\xBF\xBF",
        // surrogates, beyond U+10FFFF, bytes that never occur
        "\xED\xA0\x80", "\xED\xBF\xBF", "\xF4\x90\x80\x80", "\xF7\xBF\xBF\xBF", "\xF5\x80\x80\x80", "\xF8\x88\x80\x80\x80",
        "\xFE", "\xFF",
        // stray continuation bytes, truncated characters, a lead before a zero
        "\x80", "\xBF", "\xC3", "\xE2\x82", "\xF0\x9F\x98", "\xC3\xA9\xA9", std::string("\xC3\0", 2),
        std::string("\xE2\x82\0", 3), "\xE2\x41\x82", "\xF0\x9F\x98\x41"};
    return vec;
}

std::string RandomUtf8Mix(std::mt19937& rng, size_t nPieces) {
    std::string str;
    std::uniform_int_distribution<int> oKind(0, 99);
    for (size_t i = 0; i < nPieces; ++i) {
        const int nKind = oKind(rng);
        if (nKind < 35) {
            str += std::string(std::uniform_int_distribution<size_t>(0, 20)(rng), "abcdefgh"[nKind % 8]);
        } else if (nKind < 85) {
            // one character, or a run of them in one script
            const int nBytes = 2 + nKind % 3;
            // 35 to 59 give a single character and 60 to 84 a run; the length comes from the
            // remainder, so 61 means a run of three-byte characters.
            const size_t nRun = nKind < 60 ? 1 : std::uniform_int_distribution<size_t>(2, 12)(rng);
            for (size_t k = 0; k < nRun; ++k) str += RandomCharacter(rng, nBytes);
        } else if (nKind < 97) {
            str += RandomCharacter(rng, 1);
        } else if (nKind < 99) {
            const std::vector<std::string>& vecEdges = Utf8EdgeSequences();
            str += vecEdges[std::uniform_int_distribution<size_t>(0, vecEdges.size() - 1)(rng)];
        } else {
            str += '\0';
        }
    }
    return str;
}

}  // namespace test_support
