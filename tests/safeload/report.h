// The line format shared by the child program and the tests that read its
// report.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace safeload_test {

// Wide text as one line of ASCII: CR, LF, the backslash and everything
// outside printable ASCII are escaped, so that texts compare exactly.
inline std::string EscapeText(const wchar_t* pwsz) {
    std::string str;
    for (; *pwsz; ++pwsz) {
        // wchar_t is 16 bits on Windows and 32 on Linux: both fit.
        uint32_t c = static_cast<uint32_t>(*pwsz);
        if (c == L'\r') {
            str += "\\r";
        } else if (c == L'\n') {
            str += "\\n";
        } else if (c >= 0x20 && c < 0x7F && c != L'\\') {
            str += static_cast<char>(c);
        } else {
            char sz[16];
            std::snprintf(sz, sizeof(sz), "\\u{%X}", static_cast<unsigned>(c));
            str += sz;
        }
    }
    return str;
}

inline std::string ExceptionLine(unsigned long nCode, unsigned long nFlags, unsigned long nParams,
                                 const std::string& strText) {
    char sz[80];
    std::snprintf(sz, sizeof(sz), "exception %08lX flags %lu params %lu text ", nCode, nFlags, nParams);
    return sz + strText;
}

}  // namespace safeload_test
