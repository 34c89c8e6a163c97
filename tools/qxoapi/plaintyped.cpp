/*
 * Turns plain JSON into the typed form in three stages: the text is parsed into a tree, the
 * library decodes the tree's number, string and name tokens, and a walk over the tree writes the
 * root members and builds containers for what lies below them. The decoded tokens are found again
 * by the address of their string in the tree, so the tree must stay alive and unchanged until the
 * walk is over. A refusal leaves by exception from whatever depth it arises, so a caller never
 * gets half a document.
 */
#include "plaintyped.h"

#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "cli.h"
#include "document.h"
#include "qxoapi/qxoapi.h"

namespace QXTOOL {

namespace {

// Being noreturn lets callers such as TokenValues::Get end on it without a return value.
[[noreturn]] void Refuse(const std::string& strWhat) {
    throw ToolError(EXIT_REFUSED, "the plain JSON has no typed form: " + strWhat);
}

// Only reads the error; the caller still has to release it.
std::string RefusalText(QXERR::Error* pError) {
    return Narrow(pError->GetModule()) + " " + std::to_string(pError->GetCode()) + " " + Narrow(pError->GetMessage());
}

// The values of the plain document's tokens (numbers, strings and names),
// as the library reads them. All of them go into one document read once; if
// the library refuses it, each token is read alone so that the refusal names
// the token's path.
class TokenValues {
public:
    // Gives each token a member named by its index. The plain {"a":5,"b":"x"} yields the tokens
    // "a", 5, "b" and "x", and the batch {"0":"a","1":5,"2":"b","3":"x"}. The index in m_mapIndex
    // is thus also the member's position, which Get passes to Value and Kind.
    explicit TokenValues(const JsonValue& oRoot) {
        Collect(oRoot);
        std::string strBatch = "{";
        for (size_t i = 0; i < m_vecTokens.size(); ++i)
            strBatch += (i ? ",\"" : "\"") + std::to_string(i) + "\":" + *m_vecTokens[i];
        strBatch += "}";
        // The tool's --limit was applied to the plain text already.
        QXOAPI_SetContentStreamReaderLimit(0);
        m_pBatch.reset(new LibraryDocument(strBatch));
        try {
            // Parsing here brings a refusal out inside this try block and not later in Get, where
            // the batch is taken as good.
            m_pBatch->Parse();
        } catch (QXERR::Error* pError) {
            // The error is dropped because it concerns the batch and says nothing of a path. The
            // empty m_pBatch tells Get to read tokens singly, and Get then raises the refusal with
            // its path.
            pError->Release();
            m_pBatch.reset();
        }
    }

    // The kind and value of the token; a refused token names the path.
    int32_t Get(const std::string& strToken, const std::string& strPath, QXSTD::CAutoPtr<QXPAR::Value>& pValue) {
        if (m_pBatch) {
            // Looks up by address, so strToken must be the tree's own string; a copy with the same
            // text is not found and at() throws. Equal tokens in two places have an entry each.
            const uint32_t n = m_mapIndex.at(&strToken);
            pValue = m_pBatch->Value(n);
            return m_pBatch->Kind(n);
        }
        LibraryDocument oAlone("{\"v\":" + strToken + "}");
        try {
            pValue = oAlone.Value(0);
            return oAlone.Kind(0);
        } catch (QXERR::Error* pError) {
            // Holds the error while its text is built; the exception from Refuse then releases it
            // on the way out.
            QXSTD::CAutoPtr<QXERR::Error> pHeld;
            pHeld.Attach(pError);
            Refuse(strToken + " at " + strPath + " is refused by the library: " + RefusalText(pError));
        }
    }

    // The cast relies on a name token being a quoted string. The result is a copy, made before
    // pValue lets go of the value.
    std::wstring Name(const std::string& strToken, const std::string& strPath) {
        QXSTD::CAutoPtr<QXPAR::Value> pValue;
        Get(strToken, strPath, pValue);
        return static_cast<QXPAR::StringValue*>(pValue.get())->GetValue();
    }

private:
    void Add(const std::string& strToken) {
        m_mapIndex.emplace(&strToken, static_cast<uint32_t>(m_vecTokens.size()));
        m_vecTokens.push_back(&strToken);
    }
    // Visits names as well as values, since escapes in names need decoding too. Null, true and
    // false carry no token and are left out.
    void Collect(const JsonValue& o) {
        if (o.m_eKind == JsonValue::NUMBER || o.m_eKind == JsonValue::STRING) Add(o.m_strToken);
        for (const auto& oMember : o.m_vecMembers) {
            Add(oMember.first);
            Collect(oMember.second);
        }
        for (const JsonValue& oElement : o.m_vecElements) Collect(oElement);
    }

    std::vector<const std::string*> m_vecTokens;
    std::unordered_map<const std::string*, uint32_t> m_mapIndex;
    std::unique_ptr<LibraryDocument> m_pBatch;
};

class Converter {
public:
    Converter(const JsonValue& oRoot, NullPolicy ePolicy) : m_oTokens(oRoot), m_ePolicy(ePolicy) {}

    // Members of an object once each, at the place of their first
    // appearance with their last value, as a container keeps them.
    std::vector<std::pair<std::wstring, const JsonValue*>> Members(const JsonValue& oObject, const std::string& strPath) {
        std::vector<std::pair<std::wstring, const JsonValue*>> vec;
        std::map<std::wstring, size_t> mapIndex;
        for (const auto& oMember : oObject.m_vecMembers) {
            std::wstring wstrName = m_oTokens.Name(oMember.first, strPath);
            auto it = mapIndex.find(wstrName);
            if (it != mapIndex.end()) {
                vec[it->second].second = &oMember.second;
            } else {
                // The size before the append is the new member's index. The map copies the name
                // first, because the next line moves it away.
                mapIndex[wstrName] = vec.size();
                vec.emplace_back(std::move(wstrName), &oMember.second);
            }
        }
        return vec;
    }

    // A scalar's kind and value; an integer above the signed 64-bit range
    // is told by its sign.
    int32_t Scalar(const JsonValue& o, const std::string& strPath, QXSTD::CAutoPtr<QXPAR::Value>& pValue,
                   bool& bHigh64) {
        const int32_t nKind = m_oTokens.Get(o.m_strToken, strPath, pValue);
        // An unsigned value from 2^63 up comes back as a negative long: 9223372036854775808 reads
        // as -9223372036854775808. Its token has no minus sign, which sets it apart from a number
        // that is truly negative.
        bHigh64 = nKind == QXPAR::Value::LONG_T && o.m_strToken[0] != '-' &&
                  static_cast<QXPAR::LongValue*>(pValue.get())->GetValue() < 0;
        return nKind;
    }

    // Builds the value of anything below the root, and of root members that are neither scalar
    // tokens nor objects. Null gives an empty pointer. The recursion through Params and Array goes
    // no deeper than ParseJson allowed.
    QXSTD::CAutoPtr<QXPAR::Value> Nested(const JsonValue& o, const std::string& strPath) {
        switch (o.m_eKind) {
            case JsonValue::BOOL: {
                QXSTD::CAutoPtr<QXPAR::BoolValue> p;
                QXPAR::CreateValue(o.m_bValue, &p);
                return p.get();
            }
            case JsonValue::NUMBER:
            case JsonValue::STRING: {
                QXSTD::CAutoPtr<QXPAR::Value> pValue;
                bool bHigh64 = false;
                Scalar(o, strPath, pValue, bHigh64);
                // A nested value has no place for the flag that Root passes on with its member, so
                // the number would turn negative without notice.
                if (bHigh64) Refuse("the integer " + o.m_strToken + " at " + strPath + " does not fit a 64-bit long");
                return pValue;
            }
            case JsonValue::OBJECT: {
                QXSTD::CAutoPtr<QXPAR::Params> pParams = Params(o, strPath);
                QXSTD::CAutoPtr<QXPAR::ParamsValue> p;
                QXPAR::CreateValue(pParams.get(), &p);
                return p.get();
            }
            case JsonValue::ARRAY: return Array(o, strPath).get();
            default: return QXSTD::CAutoPtr<QXPAR::Value>();
        }
    }

    QXSTD::CAutoPtr<QXPAR::Params> Params(const JsonValue& oObject, const std::string& strPath) {
        QXSTD::CAutoPtr<QXPAR::Params> pParams;
        QXPAR_CreateParams(&pParams);
        for (const auto& oMember : Members(oObject, strPath)) {
            // Paths grow as the walk descends, so a refusal can name a place such as a.b[2].c.
            const std::string strMemberPath = strPath + "." + Narrow(oMember.first);
            if (oMember.second->m_eKind == JsonValue::NUL) {
                // The policy covers members of objects below the root only; Root writes a null
                // member, and Array keeps a null element's place.
                if (m_ePolicy == NULLS_DROP) continue;
                Refuse("the member " + strMemberPath +
                       " is null, and a container cannot hold a null member (--nulls=drop leaves such members out)");
            }
            QXSTD::CAutoPtr<QXPAR::Value> pValue = Nested(*oMember.second, strMemberPath);
            pParams->AddValue(oMember.first.c_str(), pValue);
        }
        return pParams;
    }

    QXSTD::CAutoPtr<QXPAR::ArrayValue> Array(const JsonValue& oArray, const std::string& strPath) {
        // Created at the first array and shared by later ones.
        if (!m_pFactory) QXPAR_CreateValuesFactory(&m_pFactory);
        QXSTD::CAutoPtr<QXPAR::ArrayValue> pArray;
        m_pFactory->CreateArrayValue(&pArray);
        // The full size is set first, so that skipped elements keep their index: [1,null,3] gets
        // three places, and the middle one stays unset.
        pArray->Resize(static_cast<uint32_t>(oArray.m_vecElements.size()));
        for (size_t i = 0; i < oArray.m_vecElements.size(); ++i) {
            // A null element is an element without a value.
            if (oArray.m_vecElements[i].m_eKind == JsonValue::NUL) continue;
            QXSTD::CAutoPtr<QXPAR::Value> pValue =
                Nested(oArray.m_vecElements[i], strPath + "[" + std::to_string(i) + "]");
            pArray->SetAt(static_cast<uint32_t>(i), pValue);
        }
        return pArray;
    }

    void Root(const JsonValue& oRoot, QXOAPI::VarWriter* pWriter) {
        for (const auto& oMember : Members(oRoot, "")) {
            const std::string strPath = Narrow(oMember.first);
            const wchar_t* szName = oMember.first.c_str();
            const JsonValue& o = *oMember.second;
            if (o.m_eKind == JsonValue::NUMBER || o.m_eKind == JsonValue::STRING) {
                QXSTD::CAutoPtr<QXPAR::Value> pValue;
                bool bHigh64 = false;
                const int32_t nKind = Scalar(o, strPath, pValue, bHigh64);
                // The root keeps such an integer whole: ReadUInt64 gives it back.
                WriteMember(pWriter, szName, nKind, pValue, bHigh64);
            } else if (o.m_eKind == JsonValue::OBJECT) {
                pWriter->WriteParams(szName, Params(o, strPath));
            } else {
                // Null, booleans and arrays arrive here. Null is written as kind 0 with an empty
                // value, the others as kind -1 with the value that Nested built.
                WriteMember(pWriter, szName, o.m_eKind == JsonValue::NUL ? 0 : -1, Nested(o, strPath), false);
            }
        }
    }

private:
    TokenValues m_oTokens;
    NullPolicy m_ePolicy;
    QXSTD::CAutoPtr<QXPAR::ValuesFactory> m_pFactory;
};

}  // namespace

std::string PlainToTyped(ByteSource& oSource, NullPolicy ePolicy) {
    // Blank input is the empty document, as the library reads it.
    while (oSource.Peek() == ' ' || oSource.Peek() == '\t' || oSource.Peek() == '\n' || oSource.Peek() == '\r')
        oSource.Next();
    // Peek answers -1 only at the end, so nothing but blanks was read.
    if (oSource.Peek() < 0) return "{}";
    JsonValue oRoot;
    std::string strError;
    if (!ParseJson(oSource, oRoot, strError)) throw ToolError(EXIT_REFUSED, "the plain JSON is not valid: " + strError);
    if (oRoot.m_eKind != JsonValue::OBJECT)
        Refuse("the top-level value must be an object, since every value is a member of the root");
    // The converter keeps addresses into oRoot, so it is made after parsing has filled the tree,
    // and from the same tree that Root walks.
    Converter oConverter(oRoot, ePolicy);
    DocumentWriter oWriter;
    oConverter.Root(oRoot, oWriter.Get());
    return oWriter.Finish();
}

}  // namespace QXTOOL
