/*
 * Parses JSON into a tree of JsonValue nodes and prints such a tree with indentation, keeping
 * names, strings and numbers as the exact text they had in the input. Parser is a recursive
 * descent that looks one byte ahead with Peek and moves on with Next. ByteSource feeds it from a
 * stream in blocks, counts lines and columns and enforces the input limit. A syntax error ends the
 * parse with false and a message giving the position, while passing the limit throws ToolError.
 * Printer copies the kept tokens unchanged and chooses only the white space around them.
 */
#include "json.h"

#include "cli.h"
#include "qxoapi/streams.h"

namespace QXTOOL {

namespace {

const uint32_t BLOCK = 64 * 1024;

// Takes an int because Peek is negative at the end of the input; that value falls outside all
// three ranges.
bool IsHex(int c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsDigit(int c) { return c >= '0' && c <= '9'; }

class Parser {
public:
    Parser(ByteSource& oSource, int nMaxDepth) : m_oSource(oSource), m_nMaxDepth(nMaxDepth) {}

    // Exactly one value may stand in the text, with white space around it: "1 2" fails at the 2.
    // After a failure oValue may hold the part parsed so far, so use it only when the answer is
    // true.
    bool Parse(JsonValue& oValue, std::string& strError) {
        SkipSpace();
        if (Peek() < 0) return Fail("the document is empty", strError);
        if (!Value(oValue, 0, strError)) return false;
        SkipSpace();
        if (Peek() >= 0) return Fail("more text after the value", strError);
        return true;
    }

private:
    int Peek() { return m_oSource.Peek(); }
    // The cast keeps c from being negative, so the end of the input never matches.
    bool Is(char c) { return Peek() == static_cast<unsigned char>(c); }
    // Takes the byte into the token.
    void Take(std::string& strToken) {
        // The caller must have looked at the byte first: at the end of the input there is none to
        // take.
        strToken.push_back(static_cast<char>(Peek()));
        m_oSource.Next();
    }

    bool Fail(const std::string& strWhat, std::string& strError) {
        // The position is that of the next byte not yet consumed, which is why the checks come
        // before the byte is taken. For trux it points at the x.
        strError = strWhat + " at line " + std::to_string(m_oSource.Line()) + ", column " +
                   std::to_string(m_oSource.Column());
        return false;
    }

    void SkipSpace() {
        while (Is(' ') || Is('\t') || Is('\n') || Is('\r')) m_oSource.Next();
    }

    // Does not look past the word. In nullx the x is left for the caller, which reports it as more
    // text or as a missing comma or bracket.
    bool Literal(const char* szWord) {
        for (const char* p = szWord; *p; ++p) {
            if (!Is(*p)) return false;
            m_oSource.Next();
        }
        return true;
    }

    bool Value(JsonValue& oValue, int nDepth, std::string& strError) {
        const int c = Peek();
        if (c < 0) return Fail("unexpected end of the text", strError);
        if (c == '{' || c == '[') {
            // nDepth counts the containers around this value, and the test bounds the recursion
            // and with it the stack. With a limit of 2, [[1]] passes and [[[1]]] fails at the
            // third bracket.
            if (nDepth >= m_nMaxDepth) return Fail("nesting deeper than " + std::to_string(m_nMaxDepth), strError);
            return c == '{' ? Object(oValue, nDepth, strError) : Array(oValue, nDepth, strError);
        }
        if (c == '"') {
            oValue.m_eKind = JsonValue::STRING;
            return String(oValue.m_strToken, strError);
        }
        if (c == '-' || IsDigit(c)) return Number(oValue, strError);
        // Any other byte is tried as null as well, so a stray x or ] fails at its first letter as
        // an invalid value.
        const char* szWord = c == 't' ? "true" : c == 'f' ? "false" : "null";
        if (!Literal(szWord)) return Fail("invalid value", strError);
        oValue.m_eKind = c == 'n' ? JsonValue::NUL : JsonValue::BOOL;
        oValue.m_bValue = c == 't';
        return true;
    }

    // The members or elements of a container after its opening bracket.
    template <class F>
    bool Items(char cClose, F fnItem, std::string& strError) {
        // Skips the opening bracket, which Value has already seen.
        m_oSource.Next();
        SkipSpace();
        // An empty container is accepted only here, before the first item. After a comma the loop
        // goes straight to fnItem, so [1,] fails on the closing bracket.
        if (Is(cClose)) {
            m_oSource.Next();
            return true;
        }
        for (;;) {
            SkipSpace();
            if (!fnItem()) return false;
            SkipSpace();
            if (Is(',')) {
                m_oSource.Next();
                continue;
            }
            if (Is(cClose)) {
                m_oSource.Next();
                return true;
            }
            return Fail(std::string("',' or '") + cClose + "' is missing", strError);
        }
    }

    bool Object(JsonValue& oValue, int nDepth, std::string& strError) {
        oValue.m_eKind = JsonValue::OBJECT;
        return Items(
            '}',
            [&] {
                if (!Is('"')) return Fail("a member name is missing", strError);
                std::string strName;
                if (!String(strName, strError)) return false;
                SkipSpace();
                if (!Is(':')) return Fail("':' is missing", strError);
                m_oSource.Next();
                SkipSpace();
                // The member is added before its value is parsed, so the value is built in place.
                // The reference stays good because the nested call grows only the vectors of the
                // new value. Repeated names are all kept, in their order.
                oValue.m_vecMembers.emplace_back(std::move(strName), JsonValue());
                return Value(oValue.m_vecMembers.back().second, nDepth + 1, strError);
            },
            strError);
    }

    bool Array(JsonValue& oValue, int nDepth, std::string& strError) {
        oValue.m_eKind = JsonValue::ARRAY;
        return Items(
            ']',
            [&] {
                oValue.m_vecElements.emplace_back();
                return Value(oValue.m_vecElements.back(), nDepth + 1, strError);
            },
            strError);
    }

    // Checks the escapes and control characters; the text itself is the
    // library's to decode.
    bool String(std::string& strToken, std::string& strError) {
        // Takes the opening quote, which the caller has checked. The token keeps quotes and
        // escapes as written: "a\n" is stored as its five bytes, so it can be printed again
        // without encoding it.
        Take(strToken);
        for (;;) {
            const int c = Peek();
            if (c < 0) return Fail("a string is not closed", strError);
            if (c < 0x20) return Fail("a control character inside a string", strError);
            Take(strToken);
            if (c == '"') return true;
            if (c != '\\') continue;
            // The byte after a backslash is consumed here, so an escaped quote never reaches the
            // test above that ends the string.
            const int e = Peek();
            static const std::string SIMPLE("\"\\/bfnrt");
            if (e >= 0 && SIMPLE.find(static_cast<char>(e)) != std::string::npos) {
                Take(strToken);
            } else if (e == 'u') {
                Take(strToken);
                for (int i = 0; i < 4; ++i) {
                    if (!IsHex(Peek())) return Fail("a bad \\u escape", strError);
                    Take(strToken);
                }
            } else {
                return Fail("a bad escape", strError);
            }
        }
    }

    bool Digits(std::string& strToken) {
        // The token may already hold a sign, a point or earlier digits, so only its growth shows
        // that a digit was found. That is how "1." and "1e+" are refused.
        const size_t nStart = strToken.size();
        while (IsDigit(Peek())) Take(strToken);
        return strToken.size() > nStart;
    }

    bool Number(JsonValue& oValue, std::string& strError) {
        // The number stays text and is never converted, so 2.0 keeps its zero and a long integer
        // loses no digits.
        std::string& strToken = oValue.m_strToken;
        oValue.m_eKind = JsonValue::NUMBER;
        if (Is('-')) Take(strToken);
        // After a leading zero no further digit is taken. In 01 the 1 is left over, and the caller
        // refuses it.
        if (Is('0'))
            Take(strToken);
        else if (!Digits(strToken))
            return Fail("invalid number", strError);
        if (Is('.')) {
            Take(strToken);
            if (!Digits(strToken)) return Fail("invalid number", strError);
        }
        if (Is('e') || Is('E')) {
            Take(strToken);
            if (Is('+') || Is('-')) Take(strToken);
            if (!Digits(strToken)) return Fail("invalid number", strError);
        }
        return true;
    }

    ByteSource& m_oSource;
    int m_nMaxDepth;
};

class Printer {
public:
    explicit Printer(int nIndent) : m_nIndent(nIndent) {}

    // nLevel is the level of the line the value starts on: its members go one level deeper and its
    // closing bracket comes back to it. The typed scalar is tested first because it is an object
    // too and would otherwise be spread over several lines.
    void Print(const JsonValue& o, int nLevel) {
        if (IsTypedScalar(o)) {
            m_strOut += "{\"type\": " + o.m_vecMembers[0].second.m_strToken + ", \"value\": ";
            Scalar(o.m_vecMembers[1].second);
            m_strOut += "}";
        } else if (o.m_eKind == JsonValue::OBJECT) {
            Object(o, nLevel);
        } else if (o.m_eKind == JsonValue::ARRAY) {
            Array(o, nLevel);
        } else {
            Scalar(o);
        }
    }
    std::string& Text() { return m_strOut; }

private:
    // Matches an object of exactly the members type and value, in that order, such as
    // {"type":"int","value":5}. The names are compared with their quotes because the parser keeps
    // them. A container as the value does not match, so it gets the indented form.
    static bool IsTypedScalar(const JsonValue& o) {
        if (o.m_eKind != JsonValue::OBJECT || o.m_vecMembers.size() != 2) return false;
        const auto& oType = o.m_vecMembers[0];
        const auto& oValue = o.m_vecMembers[1];
        return oType.first == "\"type\"" && oType.second.m_eKind == JsonValue::STRING && oValue.first == "\"value\"" &&
               oValue.second.m_eKind != JsonValue::OBJECT && oValue.second.m_eKind != JsonValue::ARRAY;
    }

    void Scalar(const JsonValue& o) {
        switch (o.m_eKind) {
            // Null and bool have no token from the parser, so their words are written here;
            // strings and numbers are copied from theirs.
            case JsonValue::NUL: m_strOut += "null"; break;
            case JsonValue::BOOL: m_strOut += o.m_bValue ? "true" : "false"; break;
            default: m_strOut += o.m_strToken; break;
        }
    }

    void Indent(int nLevel) { m_strOut.append(static_cast<size_t>(nLevel) * static_cast<size_t>(m_nIndent), ' '); }

    // With two spaces a level, {"a":1} becomes three lines: the brace, the member indented by two,
    // and the closing brace at the level of the object itself.
    void Object(const JsonValue& o, int nLevel) {
        if (o.m_vecMembers.empty()) {
            m_strOut += "{}";
            return;
        }
        m_strOut += "{\n";
        for (size_t i = 0; i < o.m_vecMembers.size(); ++i) {
            Indent(nLevel + 1);
            m_strOut += o.m_vecMembers[i].first + ": ";
            Print(o.m_vecMembers[i].second, nLevel + 1);
            m_strOut += i + 1 < o.m_vecMembers.size() ? ",\n" : "\n";
        }
        Indent(nLevel);
        m_strOut += "}";
    }

    void Array(const JsonValue& o, int nLevel) {
        if (o.m_vecElements.empty()) {
            m_strOut += "[]";
            return;
        }
        // A short array of scalars stays on one line. A container is never
        // tried on one line: printing it twice at every level would double
        // the work with each level of nesting.
        Printer oInline(m_nIndent);
        bool bInline = true;
        // The loop stops at the first container or once the text is too long, so a big array costs
        // little before it falls back to one element a line.
        for (size_t i = 0; i < o.m_vecElements.size() && bInline; ++i) {
            const JsonValue& oElement = o.m_vecElements[i];
            bInline = oElement.m_eKind != JsonValue::ARRAY &&
                      (oElement.m_eKind != JsonValue::OBJECT || IsTypedScalar(oElement));
            if (!bInline) break;
            if (i) oInline.m_strOut += ", ";
            oInline.Print(oElement, nLevel + 1);
            // The 72 counts the elements and the separators between them, not the brackets, the
            // indentation or a member name before the array.
            bInline = oInline.m_strOut.size() <= 72;
        }
        if (bInline) {
            m_strOut += "[" + oInline.m_strOut + "]";
            return;
        }
        m_strOut += "[\n";
        for (size_t i = 0; i < o.m_vecElements.size(); ++i) {
            Indent(nLevel + 1);
            Print(o.m_vecElements[i], nLevel + 1);
            m_strOut += i + 1 < o.m_vecElements.size() ? ",\n" : "\n";
        }
        Indent(nLevel);
        m_strOut += "]";
    }

    int m_nIndent;
    std::string m_strOut;
};

}  // namespace

ByteSource::ByteSource(QXSTDSTM::SeqReadStream* pStream, uint32_t nLimit) : m_pStream(pStream), m_nLimit(nLimit) {}

void ByteSource::Next() {
    // The byte is looked at before the position moves, since a newline starts a new line. Columns
    // count bytes, so a two-byte UTF-8 letter moves the column by two.
    if (Peek() == '\n') {
        ++m_nLine;
        m_nColumn = 1;
    } else {
        ++m_nColumn;
    }
    ++m_nPos;
}

void ByteSource::Fill() {
    m_strBlock.clear();
    m_nPos = 0;
    // Once the stream has ended it is not read again; the block stays empty.
    if (m_bEnd) return;
    // One byte past the limit is enough to know it is passed.
    uint64_t nWant = BLOCK;
    // With a limit of 100 the first read asks for 101 bytes: if 101 arrive the limit is passed,
    // and if 100 arrive the next read asks for one more. The sum is made in 64 bits, so the
    // largest 32-bit limit does not wrap to 0. The result is at least 1, because a total above the
    // limit has already thrown.
    if (m_nLimit && nWant > m_nLimit + 1ull - m_nTotal) nWant = m_nLimit + 1ull - m_nTotal;
    m_strBlock.resize(static_cast<size_t>(nWant));
    const int32_t nRead = m_pStream->Read(static_cast<uint32_t>(nWant), &m_strBlock[0]);
    // A short read only makes a smaller block; the input ends when a read brings nothing.
    m_strBlock.resize(nRead > 0 ? static_cast<size_t>(nRead) : 0);
    m_bEnd = nRead <= 0;
    m_nTotal += m_strBlock.size();
    // A limit of 0 means no limit. This leaves the parser as an exception, not as a false answer
    // with a position.
    if (m_nLimit && m_nTotal > m_nLimit)
        throw ToolError(EXIT_REFUSED, "the input is longer than --limit " + std::to_string(m_nLimit) + " bytes");
}

bool ParseJson(ByteSource& oSource, JsonValue& oValue, std::string& strError, int nMaxDepth) {
    // The parser appends to members, elements and tokens, so a value used before must be emptied
    // first.
    oValue = JsonValue();
    return Parser(oSource, nMaxDepth).Parse(oValue, strError);
}

bool ParseJson(const std::string& strText, JsonValue& oValue, std::string& strError, int nMaxDepth) {
    QXSTD::CAutoPtr<QXSTDSTM::SeqReadStream> pStream(QXOAPI::MemoryReadStream::Create(strText).get());
    // The text is already in memory, so it is read without a limit; pStream holds the stream while
    // the source reads from it.
    ByteSource oSource(pStream, 0);
    return ParseJson(oSource, oValue, strError, nMaxDepth);
}

std::string PrettyJson(const JsonValue& oValue, int nIndent) {
    Printer oPrinter(nIndent);
    // Starts at level 0, so the closing bracket stands at the left edge. No newline follows the
    // last character.
    oPrinter.Print(oValue, 0);
    return std::move(oPrinter.Text());
}

}  // namespace QXTOOL
