// UTF-8 decoded the plain way, one character at a time from its definition,
// and texts that mix well-formed characters of every length with hostile
// bytes: the yardstick of the fast scanners and decoders.
#pragma once

#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace test_support {

struct Utf8Decoded {
    size_t m_nBytes = 0;           // where decoding stopped
    bool m_bStoppedOnBad = false;  // at a byte that starts no well-formed character
    std::wstring m_wstrText;       // the characters before, as wide units
};

// Decodes up to nLength bytes or the first zero byte, whichever comes first,
// stopping early at the first byte that starts no well-formed character.
Utf8Decoded DecodeUtf8Plainly(const char* p, size_t nLength);

// Well-formed sequences right at the edges of what is allowed, and
// ill-formed ones: overlong forms, surrogates, values beyond U+10FFFF, bytes
// that never occur, stray continuation bytes and truncated characters.
const std::vector<std::string>& Utf8EdgeSequences();

// A text of about nPieces pieces: ASCII runs, characters of two to four
// bytes (runs of them too), and now and then an edge sequence or a zero
// byte.
std::string RandomUtf8Mix(std::mt19937& rng, size_t nPieces);

}  // namespace test_support
