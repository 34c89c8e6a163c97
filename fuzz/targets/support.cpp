/*
 * Provides in-memory streams that can run short or fail at a chosen point, a list of a JSON text's
 * root names made apart from the library's reader, a look into the reader's parser state, and
 * functions that describe, compare and check value trees. The tree functions recurse through
 * containers and arrays, each pair calling the other. Comparisons and checks answer an empty
 * string when all is well; otherwise they stop at the first fault and name the path to it, which
 * grows by one step per level. Values fetched on the way are held by smart pointers for the length
 * of one step.
 */
#include "support.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "qxoapi/contentstream/contentstream_reader.h"
#include "qxoapi/contentstream/rapidjson.h"
#include "std/conv/qxconv_uf8.h"

namespace QXHARDEN {

// The module name marks errors from both streams. The text belongs to the read stream alone, since
// the write stream puts the number of the failing write into its own message.
const wchar_t* const STREAM_FAILURE_MODULE = L"HARDEN";
const wchar_t* const STREAM_FAILURE_TEXT = L"input stream failed";

namespace {

// Interfaces are told apart by the text of their names. One pointer answers for both the base and
// the stream's own interface, so the own interface must share its address with its QXBaseQI part.
// An unknown name gives false and a null pointer.
bool AnswerQI(const char* szName, const char* szOwn, QXSTD::QXBaseQI* pThis, void** ppObject) {
    if (std::strcmp(szName, "QXSTD::QXBaseQI") == 0 || std::strcmp(szName, szOwn) == 0) {
        *ppObject = pThis;
        // This reference belongs to the caller, who has to release it.
        pThis->AddRef();
        return true;
    }
    *ppObject = nullptr;
    return false;
}

}  // namespace

bool MemoryReadStreamImpl::QueryInterface(const char* szName, void** ppObject) {
    return AnswerQI(szName, "QXSTDSTM::SeqReadStream", this, ppObject);
}

int32_t MemoryReadStreamImpl::Read(uint32_t nCount, void* pBuffer) {
    // Counted before anything can fail, so a read that raises is in the number too.
    ++m_nReads;
    // m_nEndAt cuts the text short without changing it. With 10 bytes of text, m_nEndAt 8 and
    // m_nChunk 3, large reads answer 3, 3, 2 and then 0 for the end.
    size_t nEnd = m_strText.size() < m_nEndAt ? m_strText.size() : m_nEndAt;
    // The test before the subtraction keeps the unsigned difference from wrapping when the
    // position is at or past the end.
    size_t n = m_nPos < nEnd ? nEnd - m_nPos : 0;
    if (n > nCount) n = nCount;
    if (n > m_nChunk) n = m_nChunk;
    // Raises when the byte at m_nFailAt lies in the range about to be handed out. With m_nFailAt 5
    // and chunks of 3, the first read gives bytes 0 to 2 and the second raises for 3 to 5. Nothing
    // of that range is copied and m_nPos stays at 3, so trying again fails again. A position at or
    // past the end never triggers, as n is 0 there.
    if (m_nFailAt >= m_nPos && m_nFailAt < m_nPos + n)
        QXERR_throwError(STREAM_FAILURE_MODULE, STREAM_FAILURE_CODE, "fuzz/targets/support", __LINE__, L"%ls",
                         STREAM_FAILURE_TEXT);
    if (n) std::memcpy(pBuffer, m_strText.data() + m_nPos, n);
    m_nPos += n;
    return static_cast<int32_t>(n);
}

// nChunk is the most bytes one read hands out, which lets a target split the text at any place. It
// must be above 0, because with 0 the first read would already look like the end.
QXSTD::CAutoPtr<MemoryReadStream> MakeReadStream(const std::string& strText, uint32_t nChunk) {
    QXSTD::CAutoPtr<MemoryReadStream> p;
    p.Attach(new MemoryReadStream(strText));
    p->m_nChunk = nChunk;
    return p;
}

bool StringWriteStreamImpl::QueryInterface(const char* szName, void** ppObject) {
    return AnswerQI(szName, "QXSTDSTM::SeqWriteStream", this, ppObject);
}

int32_t StringWriteStreamImpl::Write(uint32_t nCount, const void* pBytes) {
    ++m_nWrites;
    // Writes are numbered from 1, so 1 fails the first one. The failing write adds nothing to
    // m_strText, and later writes go through again because only this one number matches.
    if (m_nWrites == m_nFailAtWrite)
        QXERR_throwError(STREAM_FAILURE_MODULE, STREAM_FAILURE_CODE, "fuzz/targets/support", __LINE__,
                         L"output stream failed at write %u", m_nWrites);
    m_strText.append(static_cast<const char*>(pBytes), nCount);
    return static_cast<int32_t>(nCount);
}

// The text is passed as a C string, so anything after an embedded zero character is left out.
std::string Narrow(const std::wstring& wstr) { return QXSTD::WideToUtf8(wstr.c_str()); }

std::string Caught::Text() const {
    if (!m_bRaised) return "nothing raised";
    if (!m_bPlatformError) return "exception: " + m_strOther;
    return Narrow(m_wstrModule) + " " + std::to_string(m_nCode) + " " + Narrow(m_wstrMessage);
}

namespace {

// Records the keys at depth 1. Iterative parsing: deep input costs no stack.
class RootNameCollector : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, RootNameCollector> {
public:
    explicit RootNameCollector(std::vector<std::wstring>& vecNames) : m_vecNames(vecNames) {}
    // The base class sends the events not handled here, such as strings, numbers and null, to this
    // method. Answering true lets the parse go on.
    bool Default() { return true; }
    bool StartObject() {
        // Arrays count as levels just like objects. In {"a":{"b":1},"c":2} only a and c are at
        // depth 1, and in [{"a":1}] the key is at depth 2, so nothing is recorded.
        ++m_nDepth;
        return true;
    }
    bool EndObject(rapidjson::SizeType) {
        --m_nDepth;
        return true;
    }
    bool StartArray() {
        ++m_nDepth;
        return true;
    }
    bool EndArray(rapidjson::SizeType) {
        --m_nDepth;
        return true;
    }
    bool Key(const char* sz, rapidjson::SizeType nLength, bool) {
        if (m_nDepth != 1) return true;
        QXSTD_CUTF82W wsz(sz, nLength);
        std::wstring wstr(wsz.c_str());
        // A repeated key keeps its first place and is listed once. Names are compared after
        // conversion, in the form in which they are stored.
        for (const std::wstring& w : m_vecNames)
            if (w == wstr) return true;
        m_vecNames.push_back(wstr);
        return true;
    }

private:
    // The names go straight into the caller's vector, so those found so far survive when the parse
    // ends in an exception.
    std::vector<std::wstring>& m_vecNames;
    int m_nDepth = 0;
};

}  // namespace

// Lists the root names in order of first appearance. Malformed text is no error here: the parse
// result is not looked at, and the names seen before the fault are returned.
std::vector<std::wstring> RootNames(const std::string& strJson) {
    std::vector<std::wstring> vecNames;
    // The library reads a zero byte as no character at all; so does this.
    std::string strText;
    // Dropping the zeros also matters for the StringStream below, which takes a zero as the end of
    // the text. A key made of a, a zero byte and b is listed as ab.
    strText.reserve(strJson.size());
    for (char c : strJson)
        if (c) strText += c;
    try {
        rapidjson::Reader oReader;
        rapidjson::StringStream oStream(strText.c_str());
        RootNameCollector oCollector(vecNames);
        // With the stop flag the parse ends after the root value, so text behind it is no error
        // and adds no names.
        oReader.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseStopWhenDoneFlag>(oStream, oCollector);
    } catch (QXERR::Error* pError) {
        pError->Release();  // a RapidJSON assertion: the names so far stand
    }
    return vecNames;
}

// The reader must answer to the internal interface, as the pointer is used without a test. The
// handler is returned by reference while pInternal is released on return, so the caller has to
// keep pReader alive for as long as it uses the handler.
QXOAPI::SaxHandler& HandlerOf(QXOAPI::ContentStreamReader* pReader) {
    QXSTD::CAutoPtr<QXOAPI::ContentStreamReaderInternal> pInternal;
    pReader->QueryInterface("QXOAPI::ContentStreamReaderInternal", reinterpret_cast<void**>(&pInternal));
    return pInternal->GetParser()->GetHandler();
}

bool IsParsed(QXOAPI::ContentStreamReader* pReader) {
    QXSTD::CAutoPtr<QXOAPI::ContentStreamReaderInternal> pInternal;
    pReader->QueryInterface("QXOAPI::ContentStreamReaderInternal", reinterpret_cast<void**>(&pInternal));
    return pInternal->GetParser()->IsParsed();
}

namespace {

// Stricter than == for zeros, where the sign has to match, and looser for NaN, where any NaN
// equals any other. Floats are widened to double on the way in, which loses nothing.
bool SameReal(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return a == b && std::signbit(a) == std::signbit(b);
}

std::string Real(double d) {
    char sz[40];
    // 17 significant digits tell any two different doubles apart, so a reported pair never looks
    // the same when the values differ; 0.1 shows as 0.10000000000000001. The longest result has 24
    // characters and fits the buffer.
    std::snprintf(sz, sizeof sz, "%.17g", d);
    return sz;
}

}  // namespace

std::string Describe(QXPAR::Value* pValue) {
    if (!pValue) return "none";
    switch (pValue->GetType()) {
        case QXPAR::Value::STRING_T:
            return "string \"" + Narrow(static_cast<QXPAR::StringValue*>(pValue)->GetValue()) + "\"";
        case QXPAR::Value::BOOL_T: return static_cast<QXPAR::BoolValue*>(pValue)->GetValue() ? "true" : "false";
        case QXPAR::Value::INT_T: return "int " + std::to_string(static_cast<QXPAR::IntValue*>(pValue)->GetValue());
        case QXPAR::Value::LONG_T: return "long " + std::to_string(static_cast<QXPAR::LongValue*>(pValue)->GetValue());
        case QXPAR::Value::DATETIME_T:
            return "datetime " + std::to_string(static_cast<QXPAR::DateTimeValue*>(pValue)->GetValue());
        case QXPAR::Value::DATE_T: return std::string("date \"") + static_cast<QXPAR::DateValue*>(pValue)->GetValue() + "\"";
        case QXPAR::Value::BINARY_T: {
            QXPAR::BinaryValue* p = static_cast<QXPAR::BinaryValue*>(pValue);
            std::string str = "binary ";
            const uint8_t* pBytes = static_cast<const uint8_t*>(p->GetData());
            for (uint32_t i = 0; i < p->GetSize(); ++i) {
                char sz[4];
                // Two digits for each byte, leading zero included, keep the bytes apart: 1 and 16
                // give 0110.
                std::snprintf(sz, sizeof sz, "%02x", pBytes[i]);
                str += sz;
            }
            return str;
        }
        case QXPAR::Value::FLOAT_T: return "float " + Real(static_cast<QXPAR::FloatValue*>(pValue)->GetValue());
        case QXPAR::Value::DOUBLE_T: return "double " + Real(static_cast<QXPAR::DoubleValue*>(pValue)->GetValue());
        // A value that wraps no container becomes "params null" through the other overload, which
        // differs from "none" for a missing value.
        case QXPAR::Value::PARAMS_T: return Describe(static_cast<QXPAR::ParamsValue*>(pValue)->GetValue());
        case QXPAR::Value::ARRAY_T: {
            QXPAR::ArrayValue* p = static_cast<QXPAR::ArrayValue*>(pValue);
            std::string str = "array[";
            for (uint32_t i = 0; i < p->GetSize(); ++i) {
                QXSTD::CAutoPtr<QXPAR::Value> pElement;
                p->GetAt(i, &pElement);
                // Elements without a value stay visible: an int 1 followed by an empty place gives
                // array[int 1,none].
                str += (i ? "," : "") + Describe(pElement);
            }
            return str + "]";
        }
        default: return "type " + std::to_string(pValue->GetType());
    }
}

// Members appear in the order of GetNames, for example params{a:int 1,b:true}. Calls back into the
// overload for values, so nested containers are written out in full.
std::string Describe(QXPAR::Params* pParams) {
    if (!pParams) return "params null";
    std::string str = "params{";
    bool bFirst = true;
    for (const QXPAR::pooled_str_t& wstrName : pParams->GetNames()) {
        QXSTD::CAutoPtr<QXPAR::Value> pMember;
        pParams->GetValue(wstrName.c_str(), &pMember);
        str += (bFirst ? "" : ",") + Narrow(wstrName) + ":" + Describe(pMember);
        bFirst = false;
    }
    return str + "}";
}

std::string CompareValues(QXPAR::Value* pA, QXPAR::Value* pB, const std::string& strPath) {
    // Two missing values are equal; one alone is a difference.
    if (!pA || !pB) return (pA || pB) ? strPath + ": one side has no value" : std::string();
    // This check must come first, since the casts below look only at the type of pA. It also makes
    // an int 5 and a long 5 differ although the numbers agree.
    if (pA->GetType() != pB->GetType())
        return strPath + ": type " + std::to_string(pA->GetType()) + " against " + std::to_string(pB->GetType());
    switch (pA->GetType()) {
        case QXPAR::Value::STRING_T:
            // One side is made a std::wstring so that the characters are compared and not two
            // pointers.
            if (std::wstring(static_cast<QXPAR::StringValue*>(pA)->GetValue()) !=
                static_cast<QXPAR::StringValue*>(pB)->GetValue())
                return strPath + ": strings differ";
            return {};
        case QXPAR::Value::BOOL_T:
            return static_cast<QXPAR::BoolValue*>(pA)->GetValue() == static_cast<QXPAR::BoolValue*>(pB)->GetValue()
                       ? std::string()
                       : strPath + ": bools differ";
        case QXPAR::Value::INT_T:
            return static_cast<QXPAR::IntValue*>(pA)->GetValue() == static_cast<QXPAR::IntValue*>(pB)->GetValue()
                       ? std::string()
                       : strPath + ": ints differ";
        case QXPAR::Value::LONG_T:
            return static_cast<QXPAR::LongValue*>(pA)->GetValue() == static_cast<QXPAR::LongValue*>(pB)->GetValue()
                       ? std::string()
                       : strPath + ": longs differ";
        case QXPAR::Value::DATETIME_T:
            return static_cast<QXPAR::DateTimeValue*>(pA)->GetValue() ==
                           static_cast<QXPAR::DateTimeValue*>(pB)->GetValue()
                       ? std::string()
                       : strPath + ": date-times differ";
        case QXPAR::Value::DATE_T:
            return std::strcmp(static_cast<QXPAR::DateValue*>(pA)->GetValue(),
                               static_cast<QXPAR::DateValue*>(pB)->GetValue()) == 0
                       ? std::string()
                       : strPath + ": dates differ";
        case QXPAR::Value::BINARY_T: {
            QXPAR::BinaryValue* a = static_cast<QXPAR::BinaryValue*>(pA);
            QXPAR::BinaryValue* b = static_cast<QXPAR::BinaryValue*>(pB);
            // The sizes are compared first, so memcmp never runs past the shorter block. It is
            // skipped for size 0, where the data pointers need not be valid.
            if (a->GetSize() != b->GetSize() || (a->GetSize() && std::memcmp(a->GetData(), b->GetData(), a->GetSize())))
                return strPath + ": bytes differ";
            return {};
        }
        case QXPAR::Value::FLOAT_T: {
            float a = static_cast<QXPAR::FloatValue*>(pA)->GetValue();
            float b = static_cast<QXPAR::FloatValue*>(pB)->GetValue();
            return SameReal(a, b) ? std::string() : strPath + ": floats " + Real(a) + " and " + Real(b);
        }
        case QXPAR::Value::DOUBLE_T: {
            double a = static_cast<QXPAR::DoubleValue*>(pA)->GetValue();
            double b = static_cast<QXPAR::DoubleValue*>(pB)->GetValue();
            return SameReal(a, b) ? std::string() : strPath + ": doubles " + Real(a) + " and " + Real(b);
        }
        case QXPAR::Value::PARAMS_T:
            return CompareParams(static_cast<QXPAR::ParamsValue*>(pA)->GetValue(),
                                 static_cast<QXPAR::ParamsValue*>(pB)->GetValue(), strPath);
        case QXPAR::Value::ARRAY_T: {
            QXPAR::ArrayValue* a = static_cast<QXPAR::ArrayValue*>(pA);
            QXPAR::ArrayValue* b = static_cast<QXPAR::ArrayValue*>(pB);
            if (a->GetSize() != b->GetSize()) return strPath + ": array sizes differ";
            for (uint32_t i = 0; i < a->GetSize(); ++i) {
                QXSTD::CAutoPtr<QXPAR::Value> pElemA, pElemB;
                a->GetAt(i, &pElemA);
                b->GetAt(i, &pElemB);
                // The index becomes part of the path, so a nested fault reads like member
                // 'a'[2].b: ints differ.
                std::string str = CompareValues(pElemA, pElemB, strPath + "[" + std::to_string(i) + "]");
                if (!str.empty()) return str;
            }
            return {};
        }
        default:
            // Two values of the same unknown type are reported and not taken as equal. A type
            // added to the library therefore shows up here until it gets a case of its own.
            return strPath + ": unknown type " + std::to_string(pA->GetType());
    }
}

std::string CompareParams(QXPAR::Params* pA, QXPAR::Params* pB, const std::string& strPath) {
    if (!pA || !pB) return (pA || pB) ? strPath + ": one side holds no container" : std::string();
    const std::vector<QXPAR::pooled_str_t>& vecA = pA->GetNames();
    const std::vector<QXPAR::pooled_str_t>& vecB = pB->GetNames();
    // The order of the names counts as well as the names. Once the lists are equal, vecA alone can
    // drive the lookups on both sides.
    if (vecA != vecB) return strPath + ": member names differ";
    for (const QXPAR::pooled_str_t& wstrName : vecA) {
        QXSTD::CAutoPtr<QXPAR::Value> pValueA, pValueB;
        pA->GetValue(wstrName.c_str(), &pValueA);
        pB->GetValue(wstrName.c_str(), &pValueB);
        std::string str = CompareValues(pValueA, pValueB, strPath + "." + Narrow(wstrName));
        if (!str.empty()) return str;
    }
    return {};
}

namespace {

// Declared ahead because CheckContainer and CheckValue call each other.
std::string CheckValue(QXPAR::Value* pValue, unsigned nDepthLeft, const std::string& strPath);

std::string CheckContainer(QXPAR::Params* pParams, unsigned nDepthLeft, const std::string& strPath) {
    // nDepthLeft is the number of levels still allowed, this one included. With 2, {"a":{"b":1}}
    // passes: the root has 2, the inner container 1, and the scalar b needs none. One more
    // container inside would arrive with 0 and fail, even if empty.
    if (nDepthLeft == 0) return strPath + ": deeper than the nesting limit";
    for (const QXPAR::pooled_str_t& wstrName : pParams->GetNames()) {
        std::string strMember = strPath + "." + Narrow(wstrName);
        QXSTD::CAutoPtr<QXPAR::Value> pValue;
        pParams->GetValue(wstrName.c_str(), &pValue);
        // A name that is listed must have a value. Array elements are treated differently:
        // CheckValue accepts an empty one.
        if (!pValue) return strMember + ": member without value";
        std::string str = CheckValue(pValue, nDepthLeft - 1, strMember);
        if (!str.empty()) return str;
    }
    return {};
}

std::string CheckValue(QXPAR::Value* pValue, unsigned nDepthLeft, const std::string& strPath) {
    if (!pValue) return {};
    if (pValue->GetType() == QXPAR::Value::PARAMS_T) {
        QXPAR::Params* pParams = static_cast<QXPAR::ParamsValue*>(pValue)->GetValue();
        // A value that wraps no container uses up no level, so it passes even with nothing left.
        return pParams ? CheckContainer(pParams, nDepthLeft, strPath) : std::string();
    }
    if (pValue->GetType() == QXPAR::Value::ARRAY_T) {
        // Tested here and not at the top of the method, because scalars are allowed at depth 0 and
        // only arrays and containers open a level.
        if (nDepthLeft == 0) return strPath + ": deeper than the nesting limit";
        QXPAR::ArrayValue* pArray = static_cast<QXPAR::ArrayValue*>(pValue);
        for (uint32_t i = 0; i < pArray->GetSize(); ++i) {
            QXSTD::CAutoPtr<QXPAR::Value> pElement;
            pArray->GetAt(i, &pElement);
            std::string str = CheckValue(pElement, nDepthLeft - 1, strPath + "[" + std::to_string(i) + "]");
            if (!str.empty()) return str;
        }
    }
    return {};
}

}  // namespace

// A null tree passes, so a caller that needs a container has to test for it on its own. Paths
// start empty, which makes a fault read like .a[0].b.
std::string CheckReadTree(QXPAR::Params* pParams, unsigned nDepthLeft) {
    return pParams ? CheckContainer(pParams, nDepthLeft, "") : std::string();
}

// Goes in through CheckValue because an array is itself a value. The outer array uses up the first
// level, and a null pointer passes.
std::string CheckReadArray(QXPAR::ArrayValue* pArray, unsigned nDepthLeft) {
    return CheckValue(pArray, nDepthLeft, "");
}

}  // namespace QXHARDEN
