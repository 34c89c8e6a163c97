#include "document.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>

#include "cli.h"
#include "json.h"
#include "memstream.h"
#include "qxstd/conv.h"
#include "qxstd/errors.h"

namespace QXTOOL {

namespace {

// No member name can be this: the platform's UTF-8 conversion never yields
// a lone surrogate. Reading it parses the document and finds nothing, so
// only a refusal of the document itself can raise.
const wchar_t PROBE_NAME[] = {static_cast<wchar_t>(0xD800), 0};

struct ScannedMember {
    std::string m_strName;  // UTF-8, escapes decoded
    RootKind m_eKind = RK_NULL;
    bool m_bHigh64 = false;  // an integer above the signed 64-bit range
};

// The root object's member names and the kinds of their values, from the
// text. Only run on a document the library has accepted, so it need not
// judge the text; it only has to find what the library found.
class RootScanner {
public:
    explicit RootScanner(const std::string& strText) {
        // The reader skips zero bytes between the characters it takes.
        m_strText.reserve(strText.size());
        for (char c : strText)
            if (c != '\0') m_strText.push_back(c);
    }

    std::vector<ScannedMember> Scan() {
        std::vector<ScannedMember> vec;
        SkipSpace();
        if (!Is('{')) return vec;
        ++m_nPos;
        for (;;) {
            SkipSpace();
            if (!Is('"')) break;
            ScannedMember oMember;
            oMember.m_strName = String();
            SkipSpace();
            if (!Is(':')) break;
            ++m_nPos;
            SkipSpace();
            oMember.m_eKind = ValueKind(oMember.m_bHigh64);
            vec.push_back(std::move(oMember));
            SkipSpace();
            if (!Is(',')) break;
            ++m_nPos;
        }
        return vec;
    }

private:
    bool Is(char c) const { return m_nPos < m_strText.size() && m_strText[m_nPos] == c; }

    void SkipSpace() {
        while (m_nPos < m_strText.size() &&
               (m_strText[m_nPos] == ' ' || m_strText[m_nPos] == '\t' || m_strText[m_nPos] == '\n' ||
                m_strText[m_nPos] == '\r'))
            ++m_nPos;
    }

    // A string token at the position, decoded, through ParseJson of just
    // that token.
    std::string String() {
        size_t nStart = m_nPos++;
        while (m_nPos < m_strText.size() && m_strText[m_nPos] != '"') {
            if (m_strText[m_nPos] == '\\') ++m_nPos;
            ++m_nPos;
        }
        ++m_nPos;
        JsonValue oValue;
        std::string strError;
        if (!ParseJson(m_strText.substr(nStart, m_nPos - nStart), oValue, strError)) return std::string();
        return oValue.m_strText;
    }

    void SkipContainer() {
        int nDepth = 0;
        while (m_nPos < m_strText.size()) {
            char c = m_strText[m_nPos];
            if (c == '"') {
                String();
                continue;
            }
            ++m_nPos;
            if (c == '{' || c == '[') ++nDepth;
            if ((c == '}' || c == ']') && --nDepth == 0) return;
        }
    }

    RootKind ValueKind(bool& bHigh64) {
        if (m_nPos >= m_strText.size()) return RK_NULL;
        char c = m_strText[m_nPos];
        if (c == '"') {
            String();
            return RK_STRING;
        }
        if (c == '{' || c == '[') {
            SkipContainer();
            return c == '{' ? RK_PARAMS : RK_ARRAY;
        }
        size_t nStart = m_nPos;
        static const std::string DELIMITERS(",}] \t\r\n");
        while (m_nPos < m_strText.size() && DELIMITERS.find(m_strText[m_nPos]) == std::string::npos) ++m_nPos;
        std::string strToken = m_strText.substr(nStart, m_nPos - nStart);
        if (strToken == "true" || strToken == "false") return RK_BOOL;
        if (strToken == "null") return RK_NULL;
        long long n = 0;
        switch (ClassifyNumber(strToken, n)) {
            case NUM_UINT32: return RK_UINT;
            case NUM_INT32: return RK_INT;
            case NUM_INT64: return RK_INT64;
            case NUM_UINT64_HIGH: bHigh64 = true; return RK_INT64;
            default: return RK_DOUBLE;
        }
    }

    std::string m_strText;
    size_t m_nPos = 0;
};

[[noreturn]] void ScanMismatch(const std::wstring& wstrName) {
    throw ToolError(EXIT_INTERNAL, "the tool's scan of the root names does not match the library's reading of '" +
                                       Narrow(wstrName) + "'");
}

bool IsPlainName(const std::string& str) {
    if (str.empty() || str[0] == '[') return false;
    for (unsigned char c : str)
        if (c <= 0x20 || c == 0x7F || c == '"' || c == '\\' || c == ':' || c == '(' || c == ')') return false;
    return true;
}

std::string Label(const std::wstring& wstrName) {
    std::string str = Narrow(wstrName);
    return IsPlainName(str) ? str : JsonQuote(str);
}

void Line(std::string& strOut, int nIndent, const std::string& strLabel, const std::string& strType,
          const std::string& strValue) {
    strOut.append(static_cast<size_t>(nIndent) * 2, ' ');
    strOut += strLabel + " (" + strType + ")";
    if (!strValue.empty()) strOut += ": " + strValue;
    strOut += "\n";
}

std::string Plural(size_t n, const char* szOne, const char* szMany) {
    return std::to_string(n) + " " + (n == 1 ? szOne : szMany);
}

std::string Base64(const void* pData, size_t nSize) {
    std::string str;
    if (pData && nSize) QXSTDCONV::base64_encode(pData, nSize, str);
    return str;
}

void DescribeValue(QXPAR::Value* pValue, const std::string& strLabel, int nIndent, std::string& strOut);

void DescribeParams(QXPAR::Params* pParams, int nIndent, std::string& strOut) {
    std::vector<QXPAR::pooled_str_t> vecNames;
    QXPAR::GetParamsNames(pParams, vecNames);
    for (const auto& wstrName : vecNames) {
        QXSTD::CAutoPtr<QXPAR::Value> pMember;
        pParams->GetValue(wstrName.c_str(), &pMember);
        DescribeValue(pMember, Label(wstrName), nIndent, strOut);
    }
}

void DescribeArray(QXPAR::ArrayValue* pArray, int nIndent, std::string& strOut) {
    for (uint32_t i = 0; i < pArray->GetSize(); ++i) {
        QXSTD::CAutoPtr<QXPAR::Value> pElement;
        pArray->GetAt(i, &pElement);
        DescribeValue(pElement, "[" + std::to_string(i) + "]", nIndent, strOut);
    }
}

std::string DateTimeText(long long nSeconds) {
    std::string str = FormatDateTime(nSeconds);
    if (str.empty()) return nSeconds < 0 ? "unset" : "not representable (" + std::to_string(nSeconds) + ")";
    return str + " (" + std::to_string(nSeconds) + ")";
}

void DescribeValue(QXPAR::Value* pValue, const std::string& strLabel, int nIndent, std::string& strOut) {
    if (!pValue) {
        Line(strOut, nIndent, strLabel, "no value", "");
        return;
    }
    switch (pValue->GetType()) {
        case QXPAR::Value::STRING_T:
            Line(strOut, nIndent, strLabel, "string",
                 JsonQuote(Narrow(static_cast<QXPAR::StringValue*>(pValue)->GetValue())));
            break;
        case QXPAR::Value::BOOL_T:
            Line(strOut, nIndent, strLabel, "bool", static_cast<QXPAR::BoolValue*>(pValue)->GetValue() ? "true" : "false");
            break;
        case QXPAR::Value::INT_T:
            Line(strOut, nIndent, strLabel, "int", std::to_string(static_cast<QXPAR::IntValue*>(pValue)->GetValue()));
            break;
        case QXPAR::Value::LONG_T:
            Line(strOut, nIndent, strLabel, "long", std::to_string(static_cast<QXPAR::LongValue*>(pValue)->GetValue()));
            break;
        case QXPAR::Value::DATETIME_T:
            Line(strOut, nIndent, strLabel, "datetime",
                 DateTimeText(static_cast<QXPAR::DateTimeValue*>(pValue)->GetValue()));
            break;
        case QXPAR::Value::DATE_T:
            Line(strOut, nIndent, strLabel, "date", JsonQuote(static_cast<QXPAR::DateValue*>(pValue)->GetValue()));
            break;
        case QXPAR::Value::BINARY_T: {
            QXPAR::BinaryValue* pBinary = static_cast<QXPAR::BinaryValue*>(pValue);
            std::string strText = Plural(pBinary->GetSize(), "byte", "bytes");
            std::string strBase64 = Base64(pBinary->GetData(), pBinary->GetSize());
            if (!strBase64.empty()) strText += " " + strBase64;
            Line(strOut, nIndent, strLabel, "binary", strText);
            break;
        }
        case QXPAR::Value::FLOAT_T:
            Line(strOut, nIndent, strLabel, "float", FormatFloat(static_cast<QXPAR::FloatValue*>(pValue)->GetValue()));
            break;
        case QXPAR::Value::DOUBLE_T:
            Line(strOut, nIndent, strLabel, "double",
                 FormatDouble(static_cast<QXPAR::DoubleValue*>(pValue)->GetValue()));
            break;
        case QXPAR::Value::PARAMS_T: {
            QXPAR::Params* pParams = static_cast<QXPAR::ParamsValue*>(pValue)->GetValue();
            if (!pParams) {
                Line(strOut, nIndent, strLabel, "params", "no container");
                break;
            }
            Line(strOut, nIndent, strLabel, "params", Plural(pParams->GetCount(), "member", "members"));
            DescribeParams(pParams, nIndent + 1, strOut);
            break;
        }
        case QXPAR::Value::ARRAY_T: {
            QXPAR::ArrayValue* pArray = static_cast<QXPAR::ArrayValue*>(pValue);
            Line(strOut, nIndent, strLabel, "array", Plural(pArray->GetSize(), "element", "elements"));
            DescribeArray(pArray, nIndent + 1, strOut);
            break;
        }
        default:
            Line(strOut, nIndent, strLabel, "type " + std::to_string(pValue->GetType()), "");
    }
}

// --from-plain: plain JSON values into platform values.

[[noreturn]] void RefusePlain(const std::string& strWhat) {
    throw ToolError(EXIT_REFUSED, "the plain JSON has no typed form: " + strWhat);
}

double RealOf(const std::string& strNumber, const std::string& strPath) {
    double d = std::strtod(strNumber.c_str(), nullptr);
    if (!std::isfinite(d)) RefusePlain("the number " + strNumber + " at " + strPath + " does not fit a double");
    return d;
}

QXSTD::CAutoPtr<QXPAR::Value> PlainValue(const JsonValue& oValue, const std::string& strPath);

QXSTD::CAutoPtr<QXPAR::Params> PlainParams(const JsonValue& oObject, const std::string& strPath) {
    QXSTD::CAutoPtr<QXPAR::Params> pParams;
    QXPAR_CreateParams(&pParams);
    for (const auto& oMember : oObject.m_vecMembers) {
        std::string strMemberPath = strPath.empty() ? oMember.first : strPath + "." + oMember.first;
        if (oMember.second.m_eKind == JsonValue::NUL)
            RefusePlain("the member " + strMemberPath + " is null, and a container cannot hold a null member");
        QXSTD::CAutoPtr<QXPAR::Value> pValue = PlainValue(oMember.second, strMemberPath);
        pParams->AddValue(Widen(oMember.first).c_str(), pValue);
    }
    return pParams;
}

QXSTD::CAutoPtr<QXPAR::ArrayValue> PlainArray(const JsonValue& oArray, const std::string& strPath) {
    QXSTD::CAutoPtr<QXPAR::ValuesFactory> pFactory;
    QXPAR_CreateValuesFactory(&pFactory);
    QXSTD::CAutoPtr<QXPAR::ArrayValue> pArray;
    pFactory->CreateArrayValue(&pArray);
    pArray->Resize(static_cast<uint32_t>(oArray.m_vecElements.size()));
    for (size_t i = 0; i < oArray.m_vecElements.size(); ++i) {
        const JsonValue& oElement = oArray.m_vecElements[i];
        if (oElement.m_eKind == JsonValue::NUL) continue;  // an element without a value
        QXSTD::CAutoPtr<QXPAR::Value> pValue = PlainValue(oElement, strPath + "[" + std::to_string(i) + "]");
        pArray->SetAt(static_cast<uint32_t>(i), pValue);
    }
    return pArray;
}

template <class T>
QXSTD::CAutoPtr<QXPAR::Value> AsValue(QXSTD::CAutoPtr<T>& p) {
    return QXSTD::CAutoPtr<QXPAR::Value>(p.get());
}

QXSTD::CAutoPtr<QXPAR::Value> PlainValue(const JsonValue& oValue, const std::string& strPath) {
    switch (oValue.m_eKind) {
        case JsonValue::BOOL: {
            QXSTD::CAutoPtr<QXPAR::BoolValue> p;
            QXPAR::CreateValue(oValue.m_bValue, &p);
            return AsValue(p);
        }
        case JsonValue::STRING: {
            QXSTD::CAutoPtr<QXPAR::StringValue> p;
            QXPAR::CreateValue(Widen(oValue.m_strText).c_str(), &p);
            return AsValue(p);
        }
        case JsonValue::NUMBER: {
            long long n = 0;
            NumberClass eClass = ClassifyNumber(oValue.m_strText, n);
            if (eClass == NUM_UINT64_HIGH)
                RefusePlain("the integer " + oValue.m_strText + " at " + strPath + " does not fit a 64-bit long");
            if (eClass == NUM_REAL) {
                QXSTD::CAutoPtr<QXPAR::DoubleValue> p;
                QXPAR::CreateValue(RealOf(oValue.m_strText, strPath), &p);
                return AsValue(p);
            }
            if (n >= INT32_MIN && n <= INT32_MAX) {
                QXSTD::CAutoPtr<QXPAR::IntValue> p;
                QXPAR::CreateValue(static_cast<int32_t>(n), &p);
                return AsValue(p);
            }
            QXSTD::CAutoPtr<QXPAR::LongValue> p;
            QXPAR::CreateValue(static_cast<QXSTD::int64>(n), &p);
            return AsValue(p);
        }
        case JsonValue::OBJECT: {
            QXSTD::CAutoPtr<QXPAR::Params> pParams = PlainParams(oValue, strPath);
            QXSTD::CAutoPtr<QXPAR::ParamsValue> p;
            QXPAR::CreateValue(pParams.get(), &p);
            return AsValue(p);
        }
        case JsonValue::ARRAY: {
            QXSTD::CAutoPtr<QXPAR::ArrayValue> p = PlainArray(oValue, strPath);
            return AsValue(p);
        }
        default:
            return QXSTD::CAutoPtr<QXPAR::Value>();
    }
}

// Members of an object once each, at the place of their first appearance
// with their last value, as a container and the reader's index keep them.
std::vector<std::pair<std::string, const JsonValue*>> UniqueMembers(const JsonValue& oObject) {
    std::vector<std::pair<std::string, const JsonValue*>> vec;
    std::map<std::wstring, size_t> mapIndex;
    for (const auto& oMember : oObject.m_vecMembers) {
        std::wstring wstrName = Widen(oMember.first);
        auto it = mapIndex.find(wstrName);
        if (it != mapIndex.end()) {
            vec[it->second].second = &oMember.second;
        } else {
            mapIndex[wstrName] = vec.size();
            vec.emplace_back(oMember.first, &oMember.second);
        }
    }
    return vec;
}

}  // namespace

const char* RootKindName(RootKind eKind) {
    switch (eKind) {
        case RK_NULL: return "null";
        case RK_BOOL: return "bool";
        case RK_INT: return "int";
        case RK_UINT: return "uint";
        case RK_INT64: return "int64";
        case RK_DOUBLE: return "double";
        case RK_STRING: return "string";
        case RK_PARAMS: return "params";
        case RK_ARRAY: return "array";
    }
    return "?";
}

LibraryDocument::LibraryDocument(std::string strText) : m_strText(std::move(strText)) {
    QXSTD::CAutoPtr<QXSTDSTM::SeqReadStream> pStream;
    pStream.Attach(new StringReadStream(m_strText));
    QXSTD::CAutoPtr<QXOAPI::ContentStreamReader> pStreamReader;
    QXOAPI_CreateContentStreamReader(pStream, &pStreamReader);
    QXOAPI_CreateVarReader(pStreamReader, &m_pReader);
}

void LibraryDocument::Parse() {
    bool bIgnored = false;
    m_pReader->ReadBool(PROBE_NAME, &bIgnored);

    std::map<std::wstring, size_t> mapIndex;
    m_vecMembers.clear();
    for (ScannedMember& oScanned : RootScanner(m_strText).Scan()) {
        std::wstring wstrName = Widen(oScanned.m_strName);
        auto it = mapIndex.find(wstrName);
        if (it == mapIndex.end()) {
            mapIndex[wstrName] = m_vecMembers.size();
            m_vecMembers.emplace_back();
            m_vecMembers.back().m_wstrName = wstrName;
            it = mapIndex.find(wstrName);
        }
        m_vecMembers[it->second].m_eKind = oScanned.m_eKind;
        m_vecMembers[it->second].m_bHigh64 = oScanned.m_bHigh64;
    }
    for (RootMember& oMember : m_vecMembers) Verify(oMember);
}

void LibraryDocument::Verify(RootMember& oMember) {
    const wchar_t* szName = oMember.m_wstrName.c_str();
    try {
        switch (oMember.m_eKind) {
            case RK_NULL: {
                const wchar_t* sz = PROBE_NAME;
                m_pReader->ReadString(szName, &sz);
                if (sz) ScanMismatch(oMember.m_wstrName);
                break;
            }
            case RK_BOOL: {
                // Two reads with opposite starting values tell a member
                // that is there from one that is not.
                bool b1 = false, b2 = true;
                m_pReader->ReadBool(szName, &b1);
                m_pReader->ReadBool(szName, &b2);
                if (b1 != b2) ScanMismatch(oMember.m_wstrName);
                oMember.m_bValue = b1;
                break;
            }
            case RK_INT: {
                int n1 = 0, n2 = 1;
                m_pReader->ReadInt(szName, &n1);
                m_pReader->ReadInt(szName, &n2);
                if (n1 != n2) ScanMismatch(oMember.m_wstrName);
                oMember.m_nValue = n1;
                break;
            }
            case RK_UINT: {
                unsigned int n1 = 0, n2 = 1;
                m_pReader->ReadUInt(szName, &n1);
                m_pReader->ReadUInt(szName, &n2);
                if (n1 != n2) ScanMismatch(oMember.m_wstrName);
                oMember.m_nValue = n1;
                break;
            }
            case RK_INT64: {
                QXSTD::int64 n1 = 0, n2 = 1;
                m_pReader->ReadInt64(szName, &n1);
                m_pReader->ReadInt64(szName, &n2);
                if (n1 != n2) ScanMismatch(oMember.m_wstrName);
                oMember.m_nValue = n1;
                break;
            }
            case RK_DOUBLE: {
                double d1 = 0, d2 = 1;
                m_pReader->ReadDouble(szName, &d1);
                m_pReader->ReadDouble(szName, &d2);
                if (!(d1 == d2 || (std::isnan(d1) && std::isnan(d2)))) ScanMismatch(oMember.m_wstrName);
                oMember.m_dValue = d1;
                break;
            }
            case RK_STRING: {
                const wchar_t* sz = nullptr;
                m_pReader->ReadString(szName, &sz);
                if (!sz) ScanMismatch(oMember.m_wstrName);
                oMember.m_wstrText = sz;
                break;
            }
            case RK_PARAMS:
                m_pReader->ReadParams(szName, &oMember.m_pParams);
                if (!oMember.m_pParams) ScanMismatch(oMember.m_wstrName);
                break;
            case RK_ARRAY:
                m_pReader->ReadArray(szName, &oMember.m_pArray);
                if (!oMember.m_pArray) ScanMismatch(oMember.m_wstrName);
                break;
        }
    } catch (QXERR::Error* pError) {
        pError->Release();
        ScanMismatch(oMember.m_wstrName);
    }
}

std::string DescribeDocument(const LibraryDocument& oDocument) {
    const std::vector<RootMember>& vec = oDocument.Members();
    std::string strOut = "document: " + Plural(vec.size(), "root member", "root members") + "\n";
    for (const RootMember& o : vec) {
        std::string strLabel = Label(o.m_wstrName);
        const char* szKind = RootKindName(o.m_eKind);
        switch (o.m_eKind) {
            case RK_NULL: Line(strOut, 0, strLabel, szKind, "null"); break;
            case RK_BOOL: Line(strOut, 0, strLabel, szKind, o.m_bValue ? "true" : "false"); break;
            case RK_INT:
            case RK_UINT: Line(strOut, 0, strLabel, szKind, std::to_string(o.m_nValue)); break;
            case RK_INT64:
                Line(strOut, 0, strLabel, szKind,
                     o.m_bHigh64 ? std::to_string(static_cast<QXSTD::uint64>(o.m_nValue)) + " (as signed " +
                                       std::to_string(o.m_nValue) + ")"
                                 : std::to_string(o.m_nValue));
                break;
            case RK_DOUBLE: Line(strOut, 0, strLabel, szKind, FormatDouble(o.m_dValue)); break;
            case RK_STRING: Line(strOut, 0, strLabel, szKind, JsonQuote(Narrow(o.m_wstrText))); break;
            case RK_PARAMS:
                Line(strOut, 0, strLabel, szKind, Plural(o.m_pParams->GetCount(), "member", "members"));
                DescribeParams(o.m_pParams, 1, strOut);
                break;
            case RK_ARRAY:
                Line(strOut, 0, strLabel, szKind, Plural(o.m_pArray->GetSize(), "element", "elements"));
                DescribeArray(o.m_pArray, 1, strOut);
                break;
        }
    }
    return strOut;
}

DocumentWriter::DocumentWriter() {
    m_pStream.Attach(new StringWriteStream());
    QXSTD::CAutoPtr<QXOAPI::ContentStreamWriter> pStreamWriter;
    QXOAPI_CreateContentStreamWriter(m_pStream, &pStreamWriter);
    QXOAPI_CreateVarWriter(pStreamWriter, &m_pWriter);
}

std::string DocumentWriter::Finish() {
    m_pWriter->Finish();
    return static_cast<StringWriteStream*>(m_pStream.get())->Text();
}

std::string WriteBack(const LibraryDocument& oDocument) {
    DocumentWriter oWriter;
    for (const RootMember& o : oDocument.Members()) {
        const wchar_t* szName = o.m_wstrName.c_str();
        switch (o.m_eKind) {
            case RK_NULL: oWriter->WriteString(szName, nullptr); break;
            case RK_BOOL: oWriter->WriteBool(szName, o.m_bValue); break;
            case RK_INT: oWriter->WriteInt(szName, static_cast<int>(o.m_nValue)); break;
            case RK_UINT: oWriter->WriteUInt(szName, static_cast<unsigned int>(o.m_nValue)); break;
            case RK_INT64:
                if (o.m_bHigh64)
                    oWriter->WriteUInt64(szName, static_cast<QXSTD::uint64>(o.m_nValue));
                else
                    oWriter->WriteInt64(szName, o.m_nValue);
                break;
            case RK_DOUBLE: oWriter->WriteDouble(szName, o.m_dValue); break;
            case RK_STRING: oWriter->WriteStdString(szName, o.m_wstrText); break;
            case RK_PARAMS: oWriter->WriteParams(szName, o.m_pParams); break;
            case RK_ARRAY: oWriter->WriteValue(szName, o.m_pArray.get()); break;
        }
    }
    return oWriter.Finish();
}

std::string PlainToTyped(const std::string& strText) {
    JsonValue oRoot;
    std::string strError;
    bool bBlank = strText.find_first_not_of(" \t\r\n") == std::string::npos;
    if (!bBlank) {
        if (!ParseJson(strText, oRoot, strError))
            throw ToolError(EXIT_REFUSED, "the plain JSON is not valid: " + strError);
        if (oRoot.m_eKind != JsonValue::OBJECT)
            RefusePlain("the top-level value must be an object, since every value is a member of the root");
    }
    DocumentWriter oWriter;
    for (const auto& oMember : UniqueMembers(oRoot)) {
        std::wstring wstrName = Widen(oMember.first);
        const wchar_t* szName = wstrName.c_str();
        const JsonValue& oValue = *oMember.second;
        switch (oValue.m_eKind) {
            case JsonValue::NUL: oWriter->WriteString(szName, nullptr); break;
            case JsonValue::BOOL: oWriter->WriteBool(szName, oValue.m_bValue); break;
            case JsonValue::STRING: oWriter->WriteStdString(szName, Widen(oValue.m_strText)); break;
            case JsonValue::NUMBER: {
                long long n = 0;
                switch (ClassifyNumber(oValue.m_strText, n)) {
                    case NUM_UINT32: oWriter->WriteUInt(szName, static_cast<unsigned int>(n)); break;
                    case NUM_INT32: oWriter->WriteInt(szName, static_cast<int>(n)); break;
                    case NUM_INT64: oWriter->WriteInt64(szName, n); break;
                    case NUM_UINT64_HIGH: oWriter->WriteUInt64(szName, static_cast<QXSTD::uint64>(n)); break;
                    case NUM_REAL: oWriter->WriteDouble(szName, RealOf(oValue.m_strText, oMember.first)); break;
                }
                break;
            }
            case JsonValue::OBJECT: {
                QXSTD::CAutoPtr<QXPAR::Params> pParams = PlainParams(oValue, oMember.first);
                oWriter->WriteParams(szName, pParams);
                break;
            }
            case JsonValue::ARRAY: {
                QXSTD::CAutoPtr<QXPAR::ArrayValue> pArray = PlainArray(oValue, oMember.first);
                oWriter->WriteValue(szName, pArray.get());
                break;
            }
        }
    }
    return oWriter.Finish();
}

std::string PrettyTyped(const std::string& strCompact) {
    JsonValue oValue;
    std::string strError;
    // The writer's own text always parses; if it ever did not, it is shown
    // as it is rather than lost. Each level of params the library reads is
    // two levels of JSON.
    if (!ParseJson(strCompact, oValue, strError, 2 * 512 + 8)) return strCompact;
    return PrettyJson(oValue);
}

QXSTD::CAutoPtr<QXPAR::Params> ParseTypedParams(const std::string& strText, const std::string& strWhat) {
    // Checked here first, so that the text can only ever be the one value of
    // the document it is placed in below.
    JsonValue oValue;
    std::string strError;
    if (!ParseJson(strText, oValue, strError)) Usage(strWhat + " is not valid JSON: " + strError);
    if (oValue.m_eKind != JsonValue::OBJECT) Usage(strWhat + " must be a JSON object");

    LibraryDocument oDocument("{\"v\":" + strText + "}");
    QXSTD::CAutoPtr<QXPAR::Params> pParams;
    try {
        oDocument.Parse();
        oDocument.Reader()->ReadParams(L"v", &pParams);
    } catch (QXERR::Error* pError) {
        QXSTD::CAutoPtr<QXERR::Error> pHeld;
        pHeld.Attach(pError);
        Usage(strWhat + " is refused by the library:\n" + DescribeError(pError, false));
    }
    if (!pParams) Usage(strWhat + " must be a JSON object");
    return pParams;
}

std::string FormatDouble(double d) {
    char arrBuffer[40];
    for (int nPrecision = 1; nPrecision <= 17; ++nPrecision) {
        std::snprintf(arrBuffer, sizeof(arrBuffer), "%.*g", nPrecision, d);
        if (std::strtod(arrBuffer, nullptr) == d) break;
    }
    return arrBuffer;
}

std::string FormatFloat(float f) {
    char arrBuffer[40];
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
    size_t n = std::strftime(arrBuffer, sizeof(arrBuffer), "%Y-%m-%dT%H:%M:%SZ", &oTm);
    return std::string(arrBuffer, n);
}

}  // namespace QXTOOL
