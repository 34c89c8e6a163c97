#include "json.h"

#include <cstdint>

namespace QXTOOL {

namespace {

class Parser {
public:
    Parser(const std::string& strText, int nMaxDepth) : m_strText(strText), m_nMaxDepth(nMaxDepth) {}

    bool Parse(JsonValue& oValue, std::string& strError) {
        SkipSpace();
        if (m_nPos >= m_strText.size()) return Fail("the document is empty", strError);
        if (!Value(oValue, 0, strError)) return false;
        SkipSpace();
        if (m_nPos != m_strText.size()) return Fail("more text after the value", strError);
        return true;
    }

private:
    bool Fail(const std::string& strWhat, std::string& strError) {
        strError = strWhat + " at byte " + std::to_string(m_nPos);
        return false;
    }

    void SkipSpace() {
        while (m_nPos < m_strText.size()) {
            char c = m_strText[m_nPos];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
            ++m_nPos;
        }
    }

    bool Literal(const char* szWord) {
        size_t n = 0;
        while (szWord[n]) ++n;
        if (m_strText.compare(m_nPos, n, szWord) != 0) return false;
        m_nPos += n;
        return true;
    }

    bool Value(JsonValue& oValue, int nDepth, std::string& strError) {
        if (m_nPos >= m_strText.size()) return Fail("unexpected end of the text", strError);
        char c = m_strText[m_nPos];
        if (c == '{' || c == '[') {
            if (nDepth >= m_nMaxDepth) return Fail("nesting deeper than " + std::to_string(m_nMaxDepth), strError);
            return c == '{' ? Object(oValue, nDepth, strError) : Array(oValue, nDepth, strError);
        }
        if (c == '"') {
            oValue.m_eKind = JsonValue::STRING;
            return String(oValue.m_strText, strError);
        }
        if (c == '-' || (c >= '0' && c <= '9')) return Number(oValue, strError);
        if (Literal("true")) {
            oValue.m_eKind = JsonValue::BOOL;
            oValue.m_bValue = true;
            return true;
        }
        if (Literal("false")) {
            oValue.m_eKind = JsonValue::BOOL;
            oValue.m_bValue = false;
            return true;
        }
        if (Literal("null")) {
            oValue.m_eKind = JsonValue::NUL;
            return true;
        }
        return Fail("invalid value", strError);
    }

    bool Object(JsonValue& oValue, int nDepth, std::string& strError) {
        oValue.m_eKind = JsonValue::OBJECT;
        ++m_nPos;
        SkipSpace();
        if (m_nPos < m_strText.size() && m_strText[m_nPos] == '}') {
            ++m_nPos;
            return true;
        }
        for (;;) {
            SkipSpace();
            if (m_nPos >= m_strText.size() || m_strText[m_nPos] != '"') return Fail("a member name is missing", strError);
            std::string strName;
            if (!String(strName, strError)) return false;
            SkipSpace();
            if (m_nPos >= m_strText.size() || m_strText[m_nPos] != ':') return Fail("':' is missing", strError);
            ++m_nPos;
            SkipSpace();
            oValue.m_vecMembers.emplace_back(std::move(strName), JsonValue());
            if (!Value(oValue.m_vecMembers.back().second, nDepth + 1, strError)) return false;
            SkipSpace();
            if (m_nPos < m_strText.size() && m_strText[m_nPos] == ',') {
                ++m_nPos;
                continue;
            }
            if (m_nPos < m_strText.size() && m_strText[m_nPos] == '}') {
                ++m_nPos;
                return true;
            }
            return Fail("',' or '}' is missing", strError);
        }
    }

    bool Array(JsonValue& oValue, int nDepth, std::string& strError) {
        oValue.m_eKind = JsonValue::ARRAY;
        ++m_nPos;
        SkipSpace();
        if (m_nPos < m_strText.size() && m_strText[m_nPos] == ']') {
            ++m_nPos;
            return true;
        }
        for (;;) {
            SkipSpace();
            oValue.m_vecElements.emplace_back();
            if (!Value(oValue.m_vecElements.back(), nDepth + 1, strError)) return false;
            SkipSpace();
            if (m_nPos < m_strText.size() && m_strText[m_nPos] == ',') {
                ++m_nPos;
                continue;
            }
            if (m_nPos < m_strText.size() && m_strText[m_nPos] == ']') {
                ++m_nPos;
                return true;
            }
            return Fail("',' or ']' is missing", strError);
        }
    }

    static void AppendUtf8(std::string& str, uint32_t cp) {
        if (cp < 0x80) {
            str.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            str.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            str.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            str.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            str.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            str.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            str.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            str.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            str.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            str.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }

    bool Hex4(uint32_t& n) {
        if (m_nPos + 4 > m_strText.size()) return false;
        n = 0;
        for (int i = 0; i < 4; ++i) {
            char c = m_strText[m_nPos++];
            n <<= 4;
            if (c >= '0' && c <= '9') n |= static_cast<uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f') n |= static_cast<uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') n |= static_cast<uint32_t>(c - 'A' + 10);
            else return false;
        }
        return true;
    }

    bool String(std::string& strOut, std::string& strError) {
        ++m_nPos;
        for (;;) {
            if (m_nPos >= m_strText.size()) return Fail("a string is not closed", strError);
            unsigned char c = static_cast<unsigned char>(m_strText[m_nPos]);
            if (c == '"') {
                ++m_nPos;
                return true;
            }
            if (c < 0x20) return Fail("a control character inside a string", strError);
            if (c != '\\') {
                strOut.push_back(static_cast<char>(c));
                ++m_nPos;
                continue;
            }
            ++m_nPos;
            if (m_nPos >= m_strText.size()) return Fail("a string is not closed", strError);
            char e = m_strText[m_nPos++];
            switch (e) {
                case '"': strOut.push_back('"'); break;
                case '\\': strOut.push_back('\\'); break;
                case '/': strOut.push_back('/'); break;
                case 'b': strOut.push_back('\b'); break;
                case 'f': strOut.push_back('\f'); break;
                case 'n': strOut.push_back('\n'); break;
                case 'r': strOut.push_back('\r'); break;
                case 't': strOut.push_back('\t'); break;
                case 'u': {
                    uint32_t cp = 0;
                    if (!Hex4(cp)) return Fail("a bad \\u escape", strError);
                    if (cp >= 0xD800 && cp <= 0xDBFF && m_strText.compare(m_nPos, 2, "\\u") == 0) {
                        size_t nSave = m_nPos;
                        m_nPos += 2;
                        uint32_t cpLow = 0;
                        if (Hex4(cpLow) && cpLow >= 0xDC00 && cpLow <= 0xDFFF) {
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (cpLow - 0xDC00);
                        } else {
                            m_nPos = nSave;
                        }
                    }
                    // A lone surrogate has no UTF-8 form.
                    if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
                    AppendUtf8(strOut, cp);
                    break;
                }
                default:
                    --m_nPos;
                    return Fail("a bad escape", strError);
            }
        }
    }

    bool Digits() {
        size_t nStart = m_nPos;
        while (m_nPos < m_strText.size() && m_strText[m_nPos] >= '0' && m_strText[m_nPos] <= '9') ++m_nPos;
        return m_nPos > nStart;
    }

    bool Number(JsonValue& oValue, std::string& strError) {
        size_t nStart = m_nPos;
        if (m_strText[m_nPos] == '-') ++m_nPos;
        if (m_nPos < m_strText.size() && m_strText[m_nPos] == '0') {
            ++m_nPos;
        } else if (!Digits()) {
            return Fail("invalid number", strError);
        }
        if (m_nPos < m_strText.size() && m_strText[m_nPos] == '.') {
            ++m_nPos;
            if (!Digits()) return Fail("invalid number", strError);
        }
        if (m_nPos < m_strText.size() && (m_strText[m_nPos] == 'e' || m_strText[m_nPos] == 'E')) {
            ++m_nPos;
            if (m_nPos < m_strText.size() && (m_strText[m_nPos] == '+' || m_strText[m_nPos] == '-')) ++m_nPos;
            if (!Digits()) return Fail("invalid number", strError);
        }
        oValue.m_eKind = JsonValue::NUMBER;
        oValue.m_strText = m_strText.substr(nStart, m_nPos - nStart);
        return true;
    }

    const std::string& m_strText;
    int m_nMaxDepth;
    size_t m_nPos = 0;
};

void Indent(std::string& strOut, int nLevel) { strOut.append(static_cast<size_t>(nLevel) * 2, ' '); }

bool IsTypedScalar(const JsonValue& o) {
    if (o.m_eKind != JsonValue::OBJECT || o.m_vecMembers.size() != 2) return false;
    const auto& oType = o.m_vecMembers[0];
    const auto& oVal = o.m_vecMembers[1];
    return oType.first == "type" && oType.second.m_eKind == JsonValue::STRING && oVal.first == "value" &&
           oVal.second.m_eKind != JsonValue::OBJECT && oVal.second.m_eKind != JsonValue::ARRAY;
}

void Scalar(const JsonValue& o, std::string& strOut) {
    switch (o.m_eKind) {
        case JsonValue::NUL: strOut += "null"; break;
        case JsonValue::BOOL: strOut += o.m_bValue ? "true" : "false"; break;
        case JsonValue::NUMBER: strOut += o.m_strText; break;
        case JsonValue::STRING: strOut += JsonQuote(o.m_strText); break;
        default: break;
    }
}

void Pretty(const JsonValue& o, int nLevel, std::string& strOut) {
    if (IsTypedScalar(o)) {
        strOut += "{\"type\": " + JsonQuote(o.m_vecMembers[0].second.m_strText) + ", \"value\": ";
        Scalar(o.m_vecMembers[1].second, strOut);
        strOut += "}";
        return;
    }
    if (o.m_eKind == JsonValue::OBJECT) {
        if (o.m_vecMembers.empty()) {
            strOut += "{}";
            return;
        }
        strOut += "{\n";
        for (size_t i = 0; i < o.m_vecMembers.size(); ++i) {
            Indent(strOut, nLevel + 1);
            strOut += JsonQuote(o.m_vecMembers[i].first) + ": ";
            Pretty(o.m_vecMembers[i].second, nLevel + 1, strOut);
            strOut += i + 1 < o.m_vecMembers.size() ? ",\n" : "\n";
        }
        Indent(strOut, nLevel);
        strOut += "}";
        return;
    }
    if (o.m_eKind == JsonValue::ARRAY) {
        if (o.m_vecElements.empty()) {
            strOut += "[]";
            return;
        }
        // A short array of scalars stays on one line.
        std::string strInline;
        bool bInline = true;
        for (size_t i = 0; i < o.m_vecElements.size() && bInline; ++i) {
            const JsonValue& oElement = o.m_vecElements[i];
            bInline = oElement.m_eKind != JsonValue::ARRAY &&
                      (oElement.m_eKind != JsonValue::OBJECT || IsTypedScalar(oElement));
            if (i) strInline += ", ";
            Pretty(oElement, nLevel + 1, strInline);
            bInline = bInline && strInline.size() <= 72;
        }
        if (bInline) {
            strOut += "[" + strInline + "]";
            return;
        }
        strOut += "[\n";
        for (size_t i = 0; i < o.m_vecElements.size(); ++i) {
            Indent(strOut, nLevel + 1);
            Pretty(o.m_vecElements[i], nLevel + 1, strOut);
            strOut += i + 1 < o.m_vecElements.size() ? ",\n" : "\n";
        }
        Indent(strOut, nLevel);
        strOut += "]";
        return;
    }
    Scalar(o, strOut);
}

}  // namespace

bool ParseJson(const std::string& strText, JsonValue& oValue, std::string& strError, int nMaxDepth) {
    oValue = JsonValue();
    return Parser(strText, nMaxDepth).Parse(oValue, strError);
}

NumberClass ClassifyNumber(const std::string& strText, long long& nValue) {
    if (strText.find_first_of(".eE") != std::string::npos) return NUM_REAL;
    bool bNegative = !strText.empty() && strText[0] == '-';
    size_t nStart = bNegative ? 1 : 0;
    // Magnitudes beyond 64 bits are reals, as the library's reader takes them.
    if (strText.size() - nStart > 20) return NUM_REAL;
    uint64_t nMag = 0;
    for (size_t i = nStart; i < strText.size(); ++i) {
        uint64_t nDigit = static_cast<uint64_t>(strText[i] - '0');
        if (nMag > (UINT64_MAX - nDigit) / 10) return NUM_REAL;
        nMag = nMag * 10 + nDigit;
    }
    if (bNegative) {
        if (nMag <= 2147483648ull) {
            nValue = -static_cast<long long>(nMag);
            return NUM_INT32;
        }
        if (nMag <= 9223372036854775808ull) {
            nValue = static_cast<long long>(0 - nMag);
            return NUM_INT64;
        }
        return NUM_REAL;
    }
    nValue = static_cast<long long>(nMag);
    if (nMag <= 4294967295ull) return NUM_UINT32;
    if (nMag <= 9223372036854775807ull) return NUM_INT64;
    return NUM_UINT64_HIGH;
}

std::string JsonQuote(const std::string& strUtf8) {
    static const char HEX[] = "0123456789ABCDEF";
    std::string strOut("\"");
    for (unsigned char c : strUtf8) {
        switch (c) {
            case '"': strOut += "\\\""; break;
            case '\\': strOut += "\\\\"; break;
            case '\b': strOut += "\\b"; break;
            case '\t': strOut += "\\t"; break;
            case '\n': strOut += "\\n"; break;
            case '\f': strOut += "\\f"; break;
            case '\r': strOut += "\\r"; break;
            default:
                if (c < 0x20) {
                    strOut += "\\u00";
                    strOut.push_back(HEX[c >> 4]);
                    strOut.push_back(HEX[c & 0x0F]);
                } else {
                    strOut.push_back(static_cast<char>(c));
                }
        }
    }
    strOut += "\"";
    return strOut;
}

std::string PrettyJson(const JsonValue& oValue) {
    std::string strOut;
    Pretty(oValue, 0, strOut);
    return strOut;
}

}  // namespace QXTOOL
