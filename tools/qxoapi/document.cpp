/*
 * Shows documents read through the library as text and writes them back through its typed writer.
 * A LibraryDocument layers a content stream reader and a value reader over the bytes and reaches
 * the root members through the reader's listing, which DescribeDocument and WriteBack walk by
 * index. TreeWriter prints a value and recurses into params and arrays; nulls and longs above 2^63
 * - 1 are settled at the root, where the listing tells them apart. Strings and doubles get their
 * text by writing a one-member document and cutting the value out, so they match the library's own
 * form.
 */
#include "document.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "cli.h"
#include "json.h"
#include "qxstd/conv.h"
#include "qxstd/errors.h"

namespace QXTOOL {

namespace {

// A name is shown bare only when it cannot be mistaken for the tree's own marks: "[0]" is the
// label of an element, and the kind stands in brackets before a colon. So size stays bare, while
// "a b" and the empty name are quoted.
bool IsPlainName(const std::string& str) {
    if (str.empty() || str[0] == '[') return false;
    // The bytes are read as unsigned so that UTF-8 bytes from 0x80 up do not turn negative and
    // fail the <= 0x20 test.
    for (unsigned char c : str)
        if (c <= 0x20 || c == 0x7F || c == '"' || c == '\\' || c == ':' || c == '(' || c == ')') return false;
    return true;
}

std::string Label(const std::wstring& wstrName) {
    std::string str = Narrow(wstrName);
    return IsPlainName(str) ? str : QuoteText(wstrName);
}

std::string Plural(size_t n, const char* szOne, const char* szMany) {
    return std::to_string(n) + " " + (n == 1 ? szOne : szMany);
}

// Null data or a zero size gives an empty text, which BinaryText takes as nothing to add after the
// byte count.
std::string Base64(const void* pData, size_t nSize) {
    std::string str;
    if (pData && nSize) QXSTDCONV::base64_encode(pData, nSize, str);
    return str;
}

// The text of a one-member document the library writes, without the
// member's name: the library's own form of the value.
template <class F>
std::string WrittenForm(F fnWrite) {
    // fnWrite must write exactly one member, named v, or the cut below misses the value.
    DocumentWriter oWriter;
    fnWrite(oWriter.Get());
    const std::string strDocument = oWriter.Finish();
    // The prefix is five characters, sizeof counting the closing NUL as a sixth. For {"v":2.0},
    // nine characters long, the cut is substr(5, 3), which leaves 2.0 and drops the closing brace.
    const size_t nPrefix = sizeof("{\"v\":") - 1;
    return strDocument.substr(nPrefix, strDocument.size() - nPrefix - 1);
}

// The value of a long above 2^63 - 1: its bits, unsigned.
QXSTD::uint64 Unsigned64(QXPAR::Value* pValue) {
    // The cast works modulo 2^64, so a stored -1 comes out as 18446744073709551615.
    return static_cast<QXSTD::uint64>(static_cast<QXPAR::LongValue*>(pValue)->GetValue());
}

std::string DateTimeText(long long nSeconds) {
    std::string str = FormatDateTime(nSeconds);
    // FormatDateTime answers an empty text in two cases, and the sign separates them: -1 gives
    // "unset", while a time that cannot be converted is shown with its number.
    if (str.empty()) return nSeconds < 0 ? "unset" : "not representable (" + std::to_string(nSeconds) + ")";
    return str + " (" + std::to_string(nSeconds) + ")";
}

std::string BinaryText(QXPAR::BinaryValue* pBinary) {
    std::string strText = Plural(pBinary->GetSize(), "byte", "bytes");
    std::string strBase64 = Base64(pBinary->GetData(), pBinary->GetSize());
    return strBase64.empty() ? strText : strText + " " + strBase64;
}

// The value's text on its line; containers say how much they hold.
std::string ValueText(QXPAR::Value* pValue) {
    // Each cast below relies on the type tag naming the real class. A type without a case gives an
    // empty text, and TreeWriter::Line then leaves out the colon.
    switch (pValue->GetType()) {
        case QXPAR::Value::STRING_T: return QuoteText(static_cast<QXPAR::StringValue*>(pValue)->GetValue());
        case QXPAR::Value::BOOL_T: return static_cast<QXPAR::BoolValue*>(pValue)->GetValue() ? "true" : "false";
        case QXPAR::Value::INT_T: return std::to_string(static_cast<QXPAR::IntValue*>(pValue)->GetValue());
        case QXPAR::Value::LONG_T: return std::to_string(static_cast<QXPAR::LongValue*>(pValue)->GetValue());
        case QXPAR::Value::DATETIME_T: return DateTimeText(static_cast<QXPAR::DateTimeValue*>(pValue)->GetValue());
        case QXPAR::Value::DATE_T: return QuoteText(Widen(static_cast<QXPAR::DateValue*>(pValue)->GetValue()));
        case QXPAR::Value::BINARY_T: return BinaryText(static_cast<QXPAR::BinaryValue*>(pValue));
        case QXPAR::Value::FLOAT_T: return FormatFloat(static_cast<QXPAR::FloatValue*>(pValue)->GetValue());
        case QXPAR::Value::DOUBLE_T: return FormatDouble(static_cast<QXPAR::DoubleValue*>(pValue)->GetValue());
        case QXPAR::Value::PARAMS_T: {
            QXPAR::Params* pParams = static_cast<QXPAR::ParamsValue*>(pValue)->GetValue();
            return pParams ? Plural(pParams->GetCount(), "member", "members") : "no container";
        }
        case QXPAR::Value::ARRAY_T:
            return Plural(static_cast<QXPAR::ArrayValue*>(pValue)->GetSize(), "element", "elements");
        default: return std::string();
    }
}

// The typed tree, one line a value: "label (kind): value", indented by
// depth; on a terminal the kinds in colour.
class TreeWriter {
public:
    explicit TreeWriter(bool bColour) : m_bColour(bColour) {}

    // Line(1, "size", "int", "5") gives "  size (int): 5" without colour.
    void Line(int nIndent, const std::string& strLabel, const std::string& strKind, const std::string& strValue) {
        m_strOut.append(static_cast<size_t>(nIndent) * 2, ' ');
        // Code 36 is cyan and 0 resets, so the colour covers the kind alone and does not run on
        // into the value.
        m_strOut += strLabel + " " + (m_bColour ? "\x1b[36m(" + strKind + ")\x1b[0m" : "(" + strKind + ")");
        if (!strValue.empty()) m_strOut += ": " + strValue;
        m_strOut += "\n";
    }

    // Prints the value's own line first and then its content one level deeper, so a parent stands
    // above its children. A null pointer still gets a line, so the member or element does not
    // vanish from the report.
    void Value(QXPAR::Value* pValue, const std::string& strLabel, int nIndent) {
        if (!pValue) {
            Line(nIndent, strLabel, "no value", "");
            return;
        }
        const int32_t nType = pValue->GetType();
        Line(nIndent, strLabel, KindName(nType), ValueText(pValue));
        // A params value may hold no container; ValueText has then already said so, and there is
        // nothing to descend into.
        if (nType == QXPAR::Value::PARAMS_T && static_cast<QXPAR::ParamsValue*>(pValue)->GetValue())
            Params(static_cast<QXPAR::ParamsValue*>(pValue)->GetValue(), nIndent + 1);
        if (nType == QXPAR::Value::ARRAY_T) Array(static_cast<QXPAR::ArrayValue*>(pValue), nIndent + 1);
    }

    // Given by reference so that DescribeDocument can put the heading in before the first line and
    // move the text out at the end.
    std::string& Text() { return m_strOut; }

private:
    void Params(QXPAR::Params* pParams, int nIndent) {
        std::vector<QXPAR::pooled_str_t> vecNames;
        QXPAR::GetParamsNames(pParams, vecNames);
        for (const auto& wstrName : vecNames) {
            // Declared inside the loop so that each pass hands the getter an empty pointer.
            QXSTD::CAutoPtr<QXPAR::Value> pMember;
            pParams->GetValue(wstrName.c_str(), &pMember);
            Value(pMember, Label(wstrName), nIndent);
        }
    }

    void Array(QXPAR::ArrayValue* pArray, int nIndent) {
        for (uint32_t i = 0; i < pArray->GetSize(); ++i) {
            QXSTD::CAutoPtr<QXPAR::Value> pElement;
            pArray->GetAt(i, &pElement);
            Value(pElement, "[" + std::to_string(i) + "]", nIndent);
        }
    }

    bool m_bColour;
    std::string m_strOut;
};

}  // namespace

const char* KindName(int32_t nKind) {
    // The kind number is the index, so the order of the names is fixed and a new kind needs its
    // name at its own number. 11 gives "array", 12 is past the end and gives "unknown".
    static const char* const NAMES[] = {"null",  "string", "bool",  "int",    "long",  "datetime",
                                        "date",  "binary", "float", "double", "params", "array"};
    if (nKind < 0 || nKind >= static_cast<int32_t>(sizeof(NAMES) / sizeof(NAMES[0]))) return "unknown";
    return NAMES[nKind];
}

LibraryDocument::LibraryDocument(QXSTDSTM::SeqReadStream* pStream) {
    QXSTD::CAutoPtr<QXOAPI::ContentStreamReader> pStreamReader;
    QXOAPI_CreateContentStreamReader(pStream, &pStreamReader);
    QXOAPI_CreateVarReader(pStreamReader, &m_pReader);
    m_pReader->QueryInterface("QXOAPI::VarListing", reinterpret_cast<void**>(&m_pListing));
    // The other members go through m_pListing without testing it, so an object without a listing
    // must not come into being.
    if (!m_pListing) throw ToolError(EXIT_INTERNAL, "the library's reader does not list its members");
}

LibraryDocument::LibraryDocument(const std::string& strText)
    : LibraryDocument(QXOAPI::MemoryReadStream::Create(strText).get()) {}

QXSTD::CAutoPtr<QXPAR::Value> LibraryDocument::Value(uint32_t n) const {
    QXSTD::CAutoPtr<QXPAR::Value> pValue;
    m_pListing->GetValue(n, &pValue);
    return pValue;
}

std::string DescribeDocument(const LibraryDocument& oDocument, bool bColour) {
    TreeWriter oTree(bColour);
    // Count makes the same call as Parse, so a refused document raises the library's error here if
    // it was not parsed before.
    oTree.Text() = "document: " + Plural(oDocument.Count(), "root member", "root members") + "\n";
    for (uint32_t i = 0; i < oDocument.Count(); ++i) {
        const std::string strLabel = Label(oDocument.Name(i));
        // Both special cases come before TreeWriter::Value, which would print a long above 2^63 -
        // 1 as the negative number its bits make when signed.
        if (oDocument.Kind(i) == QXOAPI::VarListing::NULL_KIND)
            oTree.Line(0, strLabel, "null", "null");
        else if (oDocument.IsUnsigned64(i))
            oTree.Line(0, strLabel, "long", std::to_string(Unsigned64(oDocument.Value(i))));
        else
            oTree.Value(oDocument.Value(i), strLabel, 0);
    }
    // Text() answers a reference, so without the move the whole report would be copied.
    return std::move(oTree.Text());
}

DocumentWriter::DocumentWriter() : m_pStream(QXOAPI::MemoryWriteStream::Create()) {
    QXSTD::CAutoPtr<QXOAPI::ContentStreamWriter> pStreamWriter;
    QXOAPI_CreateContentStreamWriter(m_pStream, &pStreamWriter);
    QXOAPI_CreateVarWriter(pStreamWriter, &m_pWriter);
}

std::string DocumentWriter::Finish() {
    // The writer must finish before the bytes are taken, or the text would lack the end of the
    // document.
    m_pWriter->Finish();
    return m_pStream->TakeBytes();
}

// The unsigned flag is tested before the kind, because such a value is a long too and WriteInt64
// would write 18446744073709551615 as -1. Every kind not named here, null included, goes to
// WriteValue.
void WriteMember(QXOAPI::VarWriter* pWriter, const wchar_t* szName, int32_t nKind, QXPAR::Value* pValue,
                 bool bUnsigned64) {
    // Longs and doubles are plain numbers at the root; the rest as values.
    if (bUnsigned64)
        pWriter->WriteUInt64(szName, Unsigned64(pValue));
    else if (nKind == QXPAR::Value::LONG_T)
        pWriter->WriteInt64(szName, static_cast<QXPAR::LongValue*>(pValue)->GetValue());
    else if (nKind == QXPAR::Value::DOUBLE_T)
        pWriter->WriteDouble(szName, static_cast<QXPAR::DoubleValue*>(pValue)->GetValue());
    else
        pWriter->WriteValue(szName, pValue);
}

std::string WriteBack(const LibraryDocument& oDocument) {
    DocumentWriter oWriter;
    for (uint32_t i = 0; i < oDocument.Count(); ++i)
        WriteMember(oWriter.Get(), oDocument.Name(i).c_str(), oDocument.Kind(i), oDocument.Value(i),
                    oDocument.IsUnsigned64(i));
    return oWriter.Finish();
}

std::string PrettyTyped(const std::string& strCompact, int nIndent) {
    // The depth allowed below is 1032, so 512 levels of params at two JSON levels each, 1024 in
    // all, still fit.
    JsonValue oValue;
    std::string strError;
    // The writer's own text always parses; if it ever did not, it is shown
    // as it is rather than lost. Each level of params the library reads is
    // two levels of JSON.
    if (!ParseJson(strCompact, oValue, strError, 2 * 512 + 8)) return strCompact;
    return PrettyJson(oValue, nIndent);
}

QXSTD::CAutoPtr<QXPAR::Params> ParseTypedParams(const std::string& strText, const std::string& strWhat) {
    // Checked here first, so that the text can only ever be the one value of
    // the document it is placed in below.
    JsonValue oValue;
    std::string strError;
    // Without this check a text such as {},"w":{} would become a second member of the document
    // built below; here it fails as more text after the value. Usage does not return, so the code
    // after it sees valid JSON only.
    if (!ParseJson(strText, oValue, strError)) Usage(strWhat + " is not valid JSON: " + strError);
    if (oValue.m_eKind != JsonValue::OBJECT) Usage(strWhat + " must be a JSON object");

    LibraryDocument oDocument("{\"v\":" + strText + "}");
    QXSTD::CAutoPtr<QXPAR::Params> pParams;
    try {
        oDocument.Reader()->ReadParams(L"v", &pParams);
    } catch (QXERR::Error* pError) {
        // The library throws its errors as pointers. pHeld takes this one over so that it is
        // released when Usage leaves the block by throwing.
        QXSTD::CAutoPtr<QXERR::Error> pHeld;
        pHeld.Attach(pError);
        Usage(strWhat + " is refused by the library:\n" + DescribeError(pError, false));
    }
    // Covers a read that raises nothing but leaves no container.
    if (!pParams) Usage(strWhat + " must be a JSON object");
    return pParams;
}

std::string QuoteText(const std::wstring& wstrText) {
    return WrittenForm([&](QXOAPI::VarWriter* p) { p->WriteStdString(L"v", wstrText); });
}

std::string FormatDouble(double d) {
    return WrittenForm([&](QXOAPI::VarWriter* p) { p->WriteDouble(L"v", d); });
}

std::string FormatFloat(float f) {
    // The shortest text that reads back to the same float: the writer
    // widens floats to doubles, which shows digits the float never had.
    char arrBuffer[40];
    // Nine significant digits tell any two floats apart, so a finite value matches by the last
    // pass at the latest. 0.1f already stops at one digit with 0.1. A NaN equals nothing and keeps
    // the text of the last pass. Unlike FormatDouble, 2 comes out as "2".
    for (int nPrecision = 1; nPrecision <= 9; ++nPrecision) {
        std::snprintf(arrBuffer, sizeof(arrBuffer), "%.*g", nPrecision, static_cast<double>(f));
        if (std::strtof(arrBuffer, nullptr) == f) break;
    }
    return arrBuffer;
}

std::string FormatDateTime(long long nSeconds) {
    if (nSeconds < 0) return std::string();
    struct tm oTm = {};
    if (!QXSTD_gmtime(nSeconds, &oTm)) return std::string();
    char arrBuffer[32];
    // strftime answers 0 when the text does not fit, which gives the empty string that stands for
    // an unrepresentable time. With a four-digit year the text is 20 characters long.
    size_t n = std::strftime(arrBuffer, sizeof(arrBuffer), "%Y-%m-%dT%H:%M:%SZ", &oTm);
    return std::string(arrBuffer, n);
}

}  // namespace QXTOOL
