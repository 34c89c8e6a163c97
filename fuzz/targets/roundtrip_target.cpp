// A document that reads is written back member by member through the typed
// value writer, in the write operation that matches each member's kind, and
// must read again to an equal tree. What the writer gives for that second
// tree must be the very same text: writing is a fixed point after one pass.
#include <cmath>
#include <cstring>

#include "qxoapi/contentstream/contentstream_reader.h"
#include "qxstd/testing.h"
#include "support.h"
#include "targets.h"

namespace QXHARDEN {

namespace {

// Both pointers are kept because they serve different ends: the typed reads go through m_pReader,
// while HandlerOf and IsParsed ask m_pContent for the parser behind it. m_pReader is built on
// m_pContent and, as the later member, is destroyed first.
struct Document {
    QXSTD::CAutoPtr<QXOAPI::ContentStreamReader> m_pContent;
    QXSTD::CAutoPtr<QXOAPI::VarReader> m_pReader;
};

// Builds the chain from text to stream to content reader to typed reader. A caller must make a
// first read before it trusts IsParsed or the root kinds, as RoundTrip does with its throwaway
// ReadBool.
Document Open(const std::string& strText) {
    Document o;
    QXSTD::CAutoPtr<MemoryReadStream> pStream = MakeReadStream(strText);
    QXOAPI_CreateContentStreamReader(pStream, &o.m_pContent);
    QXOAPI_CreateVarReader(o.m_pContent, &o.m_pReader);
    return o;
}

// Writes every root member of a parsed document; answers the text.
std::string WriteBack(Document& oDoc, const std::vector<std::wstring>& vecNames) {
    QXSTD::CAutoPtr<StringWriteStream> pOut;
    pOut.Attach(new StringWriteStream());
    QXSTD::CAutoPtr<QXOAPI::ContentStreamWriter> pContent;
    QXOAPI_CreateContentStreamWriter(pOut, &pContent);
    QXSTD::CAutoPtr<QXOAPI::VarWriter> w;
    QXOAPI_CreateVarWriter(pContent, &w);
    QXOAPI::VarReader* r = oDoc.m_pReader;
    QXOAPI::SaxHandler& oHandler = HandlerOf(oDoc.m_pContent);
    // The order of vecNames is the order of the written text. The two passes in RoundTrip can only
    // be compared as text because both are given the same order.
    for (const std::wstring& wstrName : vecNames) {
        const wchar_t* sz = wstrName.c_str();
        // The kind the parser stored picks the read and the write together, so a number goes out
        // through the call for its own width. A 32-bit unsigned value such as 4294967295 would not
        // fit the signed 32-bit call.
        switch (oHandler.FindRoot(sz).m_eKind) {
            // A name the handler does not hold writes nothing. RoundTrip drops the same names when
            // it builds vecWritten; the two must agree or its check of the member names fails.
            case QXOAPI::JK_NONE: break;
            // A null has no typed value to read, so it is written as a container pointer that is
            // null. CompareMember then expects JK_NULL again.
            case QXOAPI::JK_NULL: w->WriteParams(sz, nullptr); break;
            case QXOAPI::JK_BOOL: {
                bool b = false;
                r->ReadBool(sz, &b);
                w->WriteBool(sz, b);
                break;
            }
            case QXOAPI::JK_INT: {
                int32_t n = 0;
                r->ReadInt32(sz, &n);
                w->WriteInt32(sz, n);
                break;
            }
            case QXOAPI::JK_UINT: {
                uint32_t n = 0;
                r->ReadUInt32(sz, &n);
                w->WriteUInt32(sz, n);
                break;
            }
            case QXOAPI::JK_INT64: {
                QXSTD::int64 n = 0;
                r->ReadInt64(sz, &n);
                w->WriteInt64(sz, n);
                break;
            }
            case QXOAPI::JK_DOUBLE: {
                double d = 0;
                r->ReadDouble(sz, &d);
                w->WriteDouble(sz, d);
                break;
            }
            case QXOAPI::JK_STRING: {
                std::wstring wstr;
                r->ReadStdString(sz, wstr);
                w->WriteStdString(sz, wstr);
                break;
            }
            case QXOAPI::JK_PARAMS: {
                QXSTD::CAutoPtr<QXPAR::Params> p;
                r->ReadParams(sz, &p);
                w->WriteParams(sz, p);
                break;
            }
            case QXOAPI::JK_ARRAY: {
                QXSTD::CAutoPtr<QXPAR::ArrayValue> p;
                r->ReadArray(sz, &p);
                w->WriteValue(sz, p);
                break;
            }
        }
    }
    // The text is taken only after Finish, so that whatever the writer still puts out at its end
    // is part of it.
    w->Finish();
    return pOut->m_strText;
}

// Empty when the member reads the same from both documents. An integer may
// change its kind (a 64-bit pattern above 2^63 comes back as a negative
// number, which may fit 32 bits) but not its 64-bit value.
std::string CompareMember(Document& oA, Document& oB, const std::wstring& wstrName) {
    const wchar_t* sz = wstrName.c_str();
    QXOAPI::JsonKind eA = HandlerOf(oA.m_pContent).FindRoot(sz).m_eKind;
    QXOAPI::JsonKind eB = HandlerOf(oB.m_pContent).FindRoot(sz).m_eKind;
    std::string strWhere = "member '" + Narrow(wstrName) + "'";
    // The three integer kinds form one group, and any change of kind outside it is a fault at
    // once. Inside it the integer case below decides: a first kind of JK_INT64 may come back as
    // any of the three, but JK_INT and JK_UINT must stay what they were, except for a JK_INT of 0.
    bool bIntA = eA == QXOAPI::JK_INT || eA == QXOAPI::JK_UINT || eA == QXOAPI::JK_INT64;
    bool bIntB = eB == QXOAPI::JK_INT || eB == QXOAPI::JK_UINT || eB == QXOAPI::JK_INT64;
    if (eA != eB && !(bIntA && bIntB))
        return strWhere + ": kind " + std::to_string(eA) + " came back as " + std::to_string(eB);
    switch (eA) {
        case QXOAPI::JK_NONE:
        case QXOAPI::JK_NULL: return {};
        case QXOAPI::JK_BOOL: {
            // The two variables start with different values, so that reads which leave both
            // untouched show up as a difference and not as a match. The integer, double and string
            // cases do the same.
            bool a = false, b = true;
            oA.m_pReader->ReadBool(sz, &a);
            oB.m_pReader->ReadBool(sz, &b);
            return a == b ? std::string() : strWhere + ": bool differs";
        }
        case QXOAPI::JK_INT:
        case QXOAPI::JK_UINT:
        case QXOAPI::JK_INT64: {
            // Both sides are read as 64 bits whatever their kind, which makes them comparable. For
            // example, 18446744073709551615 has the signed value -1; written as -1 it may come
            // back as JK_INT, and both reads still give -1.
            QXSTD::int64 a = 0, b = 1;
            oA.m_pReader->ReadInt64(sz, &a);
            oB.m_pReader->ReadInt64(sz, &b);
            // -0 is read as a signed 0 and written as 0.
            if (eA != QXOAPI::JK_INT64 && eA != eB && !(a == 0 && eA == QXOAPI::JK_INT))
                return strWhere + ": 32-bit kind changed";
            return a == b ? std::string() : strWhere + ": " + std::to_string(a) + " came back as " + std::to_string(b);
        }
        case QXOAPI::JK_DOUBLE: {
            double a = 0, b = 1;
            oA.m_pReader->ReadDouble(sz, &a);
            oB.m_pReader->ReadDouble(sz, &b);
            // The numbers are wrapped as values to get the comparison CompareValues uses for
            // doubles inside trees: NaN matches NaN, and 0.0 does not match -0.0. A plain == would
            // decide both the other way.
            QXSTD::CAutoPtr<QXPAR::DoubleValue> pA, pB;
            QXPAR::CreateValue(a, &pA);
            QXPAR::CreateValue(b, &pB);
            return CompareValues(pA, pB, strWhere);
        }
        case QXOAPI::JK_STRING: {
            std::wstring a, b = L"x";
            oA.m_pReader->ReadStdString(sz, a);
            oB.m_pReader->ReadStdString(sz, b);
            return a == b ? std::string() : strWhere + ": text differs";
        }
        case QXOAPI::JK_PARAMS: {
            QXSTD::CAutoPtr<QXPAR::Params> pA, pB;
            oA.m_pReader->ReadParams(sz, &pA);
            oB.m_pReader->ReadParams(sz, &pB);
            return CompareParams(pA, pB, strWhere);
        }
        case QXOAPI::JK_ARRAY: {
            QXSTD::CAutoPtr<QXPAR::ArrayValue> pA, pB;
            oA.m_pReader->ReadArray(sz, &pA);
            oB.m_pReader->ReadArray(sz, &pB);
            return CompareValues(pA, pB, strWhere);
        }
    }
    return {};
}

// A container with a member "type" and a member "value" that is written as
// an object (a long, date-time, date, binary, float, double or params value)
// does not come back: reading takes the written "value" for the content of
// a typed object and refuses it or keeps it wrapped. The format cannot carry
// such a container (see the FormatLimits test); the round trip leaves it out.
bool HoldsTypedLookalike(QXPAR::Value* pValue) {
    // Searches depth first and stops at the first hit; a missing value holds nothing. The
    // recursion goes as deep as the tree is nested.
    if (!pValue) return false;
    if (pValue->GetType() == QXPAR::Value::ARRAY_T) {
        QXPAR::ArrayValue* pArray = static_cast<QXPAR::ArrayValue*>(pValue);
        for (uint32_t i = 0; i < pArray->GetSize(); ++i) {
            QXSTD::CAutoPtr<QXPAR::Value> pElement;
            pArray->GetAt(i, &pElement);
            if (HoldsTypedLookalike(pElement)) return true;
        }
        return false;
    }
    if (pValue->GetType() != QXPAR::Value::PARAMS_T) return false;
    QXPAR::Params* pParams = static_cast<QXPAR::ParamsValue*>(pValue)->GetValue();
    if (!pParams) return false;
    QXSTD::CAutoPtr<QXPAR::Value> pInner;
    pParams->GetValue(L"value", &pInner);
    // Only the presence of "type" counts, not what it holds, while "value" must exist and be of a
    // type written as an object. A "value" of 5 held as an int is therefore no hit, but the same
    // number held as a long is.
    if (pParams->HasValue(L"type") && pInner) {
        int32_t nType = pInner->GetType();
        if (nType != QXPAR::Value::STRING_T && nType != QXPAR::Value::BOOL_T && nType != QXPAR::Value::INT_T &&
            nType != QXPAR::Value::ARRAY_T)
            return true;
    }
    // A container that is no hit itself may still hold one further down, so each member is
    // searched, "value" included.
    for (const QXPAR::pooled_str_t& wstrName : pParams->GetNames()) {
        QXSTD::CAutoPtr<QXPAR::Value> pMember;
        pParams->GetValue(wstrName.c_str(), &pMember);
        if (HoldsTypedLookalike(pMember)) return true;
    }
    return false;
}

// Looks into root members that are objects or arrays, since a scalar cannot hold a container. The
// root's own "type" and "value" are not tested as a pair, because the root is written member by
// member and not as a container value.
bool DocumentHoldsTypedLookalike(Document& oDoc, const std::vector<std::wstring>& vecNames) {
    QXOAPI::SaxHandler& oHandler = HandlerOf(oDoc.m_pContent);
    for (const std::wstring& wstrName : vecNames) {
        QXSTD::CAutoPtr<QXPAR::Value> pTree;
        switch (oHandler.FindRoot(wstrName.c_str()).m_eKind) {
            case QXOAPI::JK_PARAMS: {
                QXSTD::CAutoPtr<QXPAR::Params> p;
                oDoc.m_pReader->ReadParams(wstrName.c_str(), &p);
                QXSTD::CAutoPtr<QXPAR::ParamsValue> pValue;
                QXPAR::CreateValue(p.get(), &pValue);
                // pTree needs a reference of its own: p and pValue end with this block, but the
                // tree is searched after the switch.
                pTree = pValue.get();
                break;
            }
            case QXOAPI::JK_ARRAY: {
                QXSTD::CAutoPtr<QXPAR::ArrayValue> p;
                oDoc.m_pReader->ReadArray(wstrName.c_str(), &p);
                pTree = p.get();
                break;
            }
            default: break;
        }
        if (HoldsTypedLookalike(pTree)) return true;
    }
    return false;
}

// An empty answer means no fault, which includes inputs that take no part. The order matters: each
// step relies on what the one before it has shown, from reading through writing and rereading to
// the comparison of the two texts.
std::string RoundTrip(const std::string& strInput) {
    Document oFirst = Open(strInput);
    // Only a document that reads takes part.
    Caught oParse = Catch([&] {
        // The member name and the result do not matter; the call is there to make the reader work
        // through the text. What it raises is caught and set aside, and IsParsed alone decides
        // whether the input takes part.
        bool b = false;
        oFirst.m_pReader->ReadBool(L"", &b);
    });
    if (!IsParsed(oFirst.m_pContent)) return {};

    std::vector<std::wstring> vecNames = RootNames(strInput);
    if (DocumentHoldsTypedLookalike(oFirst, vecNames)) return {};
    std::string strSecond;
    // From here on an error is a fault, unlike in the first parse: a document that was read must
    // also be writable.
    Caught oWrite = Catch([&] { strSecond = WriteBack(oFirst, vecNames); });
    if (oWrite.m_bRaised) return "writing back raised " + oWrite.Text();

    Document oSecond = Open(strSecond);
    Caught oReread = Catch([&] {
        bool b = false;
        oSecond.m_pReader->ReadBool(L"", &b);
    });
    if (!IsParsed(oSecond.m_pContent)) return "the written text does not read: " + oReread.Text() + "\n" + strSecond;

    // The second document holds exactly the members that were there.
    std::vector<std::wstring> vecWritten;
    for (const std::wstring& wstrName : vecNames)
        if (HandlerOf(oFirst.m_pContent).FindRoot(wstrName.c_str()).m_eKind != QXOAPI::JK_NONE)
            vecWritten.push_back(wstrName);
    // The vectors are compared in order, so members that come back as b, a after a, b are a fault
    // too.
    if (RootNames(strSecond) != vecWritten) return "the written text holds other members:\n" + strSecond;

    for (const std::wstring& wstrName : vecWritten) {
        std::string str;
        Caught oCompare = Catch([&] { str = CompareMember(oFirst, oSecond, wstrName); });
        if (oCompare.m_bRaised) return "reading back '" + Narrow(wstrName) + "' raised " + oCompare.Text();
        if (!str.empty()) return str + "\nwritten: " + strSecond;
    }

    std::string strThird;
    // vecWritten equals the root names of strSecond by the check above, so this pass covers the
    // whole second document.
    Caught oAgain = Catch([&] { strThird = WriteBack(oSecond, vecWritten); });
    if (oAgain.m_bRaised) return "writing the second tree raised " + oAgain.Text();
    // The second text is compared with the third and not with the input, which may be spelled
    // differently. An input of -0 is written as 0, and only that 0 has to stay the same in the
    // next pass.
    if (strThird != strSecond) return "writing is no fixed point:\n" + strSecond + "\n" + strThird;
    return {};
}

}  // namespace

// Counts the library's live objects around the whole round trip. The work sits in a function of
// its own so that its smart pointers are gone before the second count.
std::string FuzzRoundTrip(const uint8_t* pData, size_t nSize) {
    int32_t nLive = QXSTD_TestLiveObjects();
    // The string is built from pointer and length, so zero bytes in the input are kept and do not
    // end it.
    std::string strFault = RoundTrip(std::string(reinterpret_cast<const char*>(pData), nSize));
    int32_t nLiveAfter = QXSTD_TestLiveObjects();
    // The count is reported only when nothing else went wrong, so it never hides the first fault.
    // A drop counts as well: 12 before and 11 after is reported as -1.
    if (strFault.empty() && nLiveAfter != nLive)
        strFault = "objects left alive: " + std::to_string(nLiveAfter - nLive);
    return strFault;
}

}  // namespace QXHARDEN
