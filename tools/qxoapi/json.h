// A small JSON tree of the tool's own, for what the library does not read:
// plain JSON (--from-plain), and the typed writer's text to indent it without
// changing a token (--pretty). Scalars keep their text as it stands in the
// input: numbers and strings (quotes and escapes included) are judged and
// decoded by the library, never here.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "qxstd/base.h"
#include "qxstd/streams.h"

namespace QXTOOL {

struct JsonValue {
    enum Kind { NUL, BOOL, NUMBER, STRING, OBJECT, ARRAY };
    Kind m_eKind = NUL;
    bool m_bValue = false;
    std::string m_strToken;  // NUMBER and STRING: the token as written
    std::vector<std::pair<std::string, JsonValue>> m_vecMembers;  // name tokens, in text order
    std::vector<JsonValue> m_vecElements;
};

// The bytes of a stream one at a time, read in blocks, with the line and
// column reached. Past nLimit bytes (0: no limit) it stops reading and
// raises ToolError(EXIT_REFUSED).
class ByteSource {
public:
    ByteSource(QXSTDSTM::SeqReadStream* pStream, uint32_t nLimit);
    // The byte at the position, or -1 at the end.
    int Peek() {
        if (m_nPos == m_strBlock.size()) Fill();
        return m_nPos < m_strBlock.size() ? static_cast<unsigned char>(m_strBlock[m_nPos]) : -1;
    }
    void Next();
    uint64_t Line() const { return m_nLine; }
    uint64_t Column() const { return m_nColumn; }

private:
    void Fill();

    QXSTD::CAutoPtr<QXSTDSTM::SeqReadStream> m_pStream;
    uint32_t m_nLimit;
    uint64_t m_nTotal = 0;
    std::string m_strBlock;
    size_t m_nPos = 0;
    uint64_t m_nLine = 1;
    uint64_t m_nColumn = 1;
    bool m_bEnd = false;
};

// Strict JSON (one value, no comments, no trailing commas), nesting at most
// nMaxDepth deep. On failure answers false with a message naming the line
// and column.
bool ParseJson(ByteSource& oSource, JsonValue& oValue, std::string& strError, int nMaxDepth = 512);
bool ParseJson(const std::string& strText, JsonValue& oValue, std::string& strError, int nMaxDepth = 512);

// Indented by nIndent spaces a level, "name": value. A typed object whose
// value is not a container stays on one line: {"type": "long", "value": 5}.
std::string PrettyJson(const JsonValue& oValue, int nIndent = 2);

}  // namespace QXTOOL
