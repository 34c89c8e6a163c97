// A small JSON tree of the tool's own, for what the library does not do:
// reading plain JSON (--from-plain), and indenting the typed writer's text
// without changing a token of it (--pretty). Numbers keep their text.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace QXTOOL {

struct JsonValue {
    enum Kind { NUL, BOOL, NUMBER, STRING, OBJECT, ARRAY };
    Kind m_eKind = NUL;
    bool m_bValue = false;
    std::string m_strText;  // a number's text, or a string's UTF-8 (escapes decoded)
    std::vector<std::pair<std::string, JsonValue>> m_vecMembers;  // in text order
    std::vector<JsonValue> m_vecElements;
};

// Strict JSON (one value, no comments, no trailing commas), nesting at most
// nMaxDepth deep. On failure answers false with a message naming the byte
// offset.
bool ParseJson(const std::string& strText, JsonValue& oValue, std::string& strError, int nMaxDepth = 512);

// A number's class as the library's reader sees it.
enum NumberClass { NUM_UINT32, NUM_INT32, NUM_INT64, NUM_UINT64_HIGH, NUM_REAL };
// For NUM_INT32, NUM_UINT32, NUM_INT64 and NUM_UINT64_HIGH the value is in
// nValue (NUM_UINT64_HIGH: its 64 bits).
NumberClass ClassifyNumber(const std::string& strText, long long& nValue);

// A string as the library's writer escapes it, in quotes.
std::string JsonQuote(const std::string& strUtf8);

// Indented by two spaces, "name": value. A typed object whose value is not a
// container stays on one line: {"type": "long", "value": 5}.
std::string PrettyJson(const JsonValue& oValue);

}  // namespace QXTOOL
