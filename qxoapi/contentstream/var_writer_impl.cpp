#include "qxoapi/contentstream/var_writer_impl.h"

#include <cmath>
#include <exception>

#include "qxoapi/contentstream/contentstream_tools.h"
#include "qxoapi/contentstream/contentstream_writer.h"
#include "qxoapi/contentstream/nesting.h"
#include "qxoapi/errors.h"
#include "qxoapi/objmodel.h"
#include "qxstd/conv.h"
#include "qxstd/errors.h"

namespace {

const char* const SRC = "qxoapi/contentstream/var_writer_impl";

const QXSTD::int64 MAX_DATETIME = 0x7FFFFFFF;

using QXPAR::Value;

// Object and array levels the value opens: typed objects, arrays, and for a
// params value its typed object (below the root) and its container.
unsigned LevelsOf(Value* pValue, bool bRoot) {
    switch (pValue->GetType()) {
    case Value::LONG_T:
    case Value::DATETIME_T:
    case Value::DATE_T:
    case Value::BINARY_T:
    case Value::FLOAT_T:
    case Value::DOUBLE_T:
    case Value::ARRAY_T:
        return 1;
    case Value::PARAMS_T:
        return (bRoot ? 0u : 1u) + (static_cast<QXPAR::ParamsValue*>(pValue)->GetValue() ? 1u : 0u);
    default:
        return 0;
    }
}

QXOAPI::StreamSerializer* LookUpSerializer(QXOAPI::ContentStreamWriter* pStreamWriter) {
    QXOAPI::StreamSerializer* pSerializer = QXOAPI::GetInternal<QXOAPI::ContentStreamWriterInternal>(
        pStreamWriter, QXOAPI::CONTENT_STREAM_WRITER_INTERNAL, &QXOAPI::ContentStreamWriterInternal::GetSerializer,
        SRC, __LINE__);
    // A content stream writer of another make has no serializer to write
    // through: refuse it here rather than fail at the first write.
    QXSTD_Check(pSerializer != nullptr, "pStreamWriter", SRC, __LINE__);
    return pSerializer;
}

}  // namespace

namespace QXOAPI {

// ---- ValueTreeWriter ----

void ValueTreeWriter::CheckFinite(double d, const wchar_t* szName) {
    if (!std::isfinite(d))
        QXERR_throwError(ERR_MODULE, ERR_FORMAT, SRC, __LINE__, L"Value with name '%ls' is not a finite number", szName);
}

void ValueTreeWriter::CheckDateTime(QXSTD::int64 nSeconds, const wchar_t* szName) {
    // The platform's date-time is 32 bits wide; a larger number would go on
    // the wire as another date.
    if (nSeconds > MAX_DATETIME)
        QXERR_throwError(ERR_MODULE, ERR_FORMAT, SRC, __LINE__,
                         L"Value '%lld' with name '%ls' is out of the date-time range", nSeconds, szName);
}

void ValueTreeWriter::Check(Value* pValue, const wchar_t* szName, bool bRoot, unsigned nLevel) {
    if (!pValue) return;
    switch (pValue->GetType()) {
    case Value::FLOAT_T:
        CheckFinite(static_cast<QXPAR::FloatValue*>(pValue)->GetValue(), szName);
        break;
    case Value::DOUBLE_T:
        CheckFinite(static_cast<QXPAR::DoubleValue*>(pValue)->GetValue(), szName);
        break;
    case Value::DATETIME_T:
        CheckDateTime(static_cast<QXPAR::DateTimeValue*>(pValue)->GetValue(), szName);
        break;
    case Value::STRING_T:
    case Value::BOOL_T:
    case Value::INT_T:
    case Value::LONG_T:
    case Value::DATE_T:
    case Value::BINARY_T:
    case Value::PARAMS_T:
    case Value::ARRAY_T:
        break;
    default:
        // Writing nothing would leave a key without a value: text no reader takes.
        QXERR_throwError(ERR_MODULE, ERR_FORMAT, SRC, __LINE__, L"Value with name '%ls' has unknown type %d", szName,
                         pValue->GetType());
    }
    if (nLevel + LevelsOf(pValue, bRoot) > MAX_NESTING_LEVELS)
        QXERR_throwError(ERR_MODULE, ERR_FORMAT, SRC, __LINE__, L"Value with name '%ls' is nested deeper than %u levels",
                         szName, MAX_NESTING_LEVELS);
}

void ValueTreeWriter::WriteDateTimeText(StreamSerializer* pSerializer, QXSTD::int64 nSeconds,
                                        std::vector<char>& vecText) {
    if (nSeconds < 0) {
        pSerializer->String("");
        return;
    }
    FormatDateTime(static_cast<int32_t>(nSeconds), vecText);
    pSerializer->String(vecText.empty() ? "" : vecText.data());
}

void ValueTreeWriter::EncodeBase64(const void* pData, uint32_t nSize, std::string& strText) {
    strText.clear();
    if (nSize == 0) return;
    QXSTDCONV::base64_encode(pData, nSize, strText);
}

// The heads of the seven typed objects, as TypedHead writes them.
#define QXOAPI_TYPED_HEAD(name) "{\"type\":\"" name "\",\"value\""
#define QXOAPI_WRITE_HEAD(name) \
    m_pSerializer->TypedHead(QXOAPI_TYPED_HEAD(name), sizeof QXOAPI_TYPED_HEAD(name) - 1)

void ValueTreeWriter::Write(Value* pValue, const wchar_t* szName, bool bRoot, unsigned nLevel) {
    if (!pValue) {
        m_pSerializer->Null();
        return;
    }
    switch (pValue->GetType()) {
    case Value::STRING_T:
        m_pSerializer->String(static_cast<QXPAR::StringValue*>(pValue)->GetValue());
        break;
    case Value::BOOL_T:
        m_pSerializer->Bool(static_cast<QXPAR::BoolValue*>(pValue)->GetValue());
        break;
    case Value::INT_T:
        m_pSerializer->Int(static_cast<QXPAR::IntValue*>(pValue)->GetValue());
        break;
    case Value::LONG_T:
        QXOAPI_WRITE_HEAD("long");
        m_pSerializer->Int64(static_cast<QXPAR::LongValue*>(pValue)->GetValue());
        m_pSerializer->EndObject();
        break;
    case Value::DATETIME_T:
        QXOAPI_WRITE_HEAD("datetime");
        WriteDateTimeText(m_pSerializer, static_cast<QXPAR::DateTimeValue*>(pValue)->GetValue(), m_vecDateTime);
        m_pSerializer->EndObject();
        break;
    case Value::DATE_T:
        QXOAPI_WRITE_HEAD("date");
        m_pSerializer->String(static_cast<QXPAR::DateValue*>(pValue)->GetValue());
        m_pSerializer->EndObject();
        break;
    case Value::BINARY_T: {
        QXPAR::BinaryValue* pBinary = static_cast<QXPAR::BinaryValue*>(pValue);
        EncodeBase64(pBinary->GetData(), pBinary->GetSize(), m_strBase64);
        QXOAPI_WRITE_HEAD("binary");
        m_pSerializer->String(m_strBase64.c_str());
        m_pSerializer->EndObject();
        break;
    }
    case Value::FLOAT_T:
        QXOAPI_WRITE_HEAD("float");
        m_pSerializer->Double(static_cast<QXPAR::FloatValue*>(pValue)->GetValue());
        m_pSerializer->EndObject();
        break;
    case Value::DOUBLE_T:
        QXOAPI_WRITE_HEAD("double");
        m_pSerializer->Double(static_cast<QXPAR::DoubleValue*>(pValue)->GetValue());
        m_pSerializer->EndObject();
        break;
    case Value::PARAMS_T: {
        QXPAR::Params* pParams = static_cast<QXPAR::ParamsValue*>(pValue)->GetValue();
        if (!bRoot) {
            QXOAPI_WRITE_HEAD("params");
            ++nLevel;
        }
        if (pParams)
            WriteContainer(pParams, nLevel);
        else
            m_pSerializer->Null();
        if (!bRoot) m_pSerializer->EndObject();
        break;
    }
    case Value::ARRAY_T:
        WriteArray(static_cast<QXPAR::ArrayValue*>(pValue), nLevel);
        break;
    default:
        // Refused by Check before anything of it was written.
        (void)szName;
        break;
    }
}

void ValueTreeWriter::WriteContainer(QXPAR::Params* pParams, unsigned nLevel) {
    const unsigned nInner = nLevel + 1;
    m_pSerializer->StartObject();
    const std::vector<QXPAR::pooled_str_t>& vecNames = QXPAR::_GetParamsNames(pParams);
    for (size_t i = 0; i < vecNames.size(); ++i) {
        const wchar_t* szName = vecNames[i].c_str();
        QXSTD::CAutoPtr<Value> pMember;
        pParams->GetValue(szName, &pMember);
        Check(pMember, szName, false, nInner);
        m_pSerializer->Key(szName);
        Write(pMember, szName, false, nInner);
    }
    m_pSerializer->EndObject();
}

void ValueTreeWriter::WriteArray(QXPAR::ArrayValue* pArray, unsigned nLevel) {
    const unsigned nInner = nLevel + 1;
    m_pSerializer->StartArray();
    const uint32_t nSize = pArray->GetSize();
    for (uint32_t i = 0; i < nSize; ++i) {
        QXSTD::CAutoPtr<Value> pElement;
        pArray->GetAt(i, &pElement);
        Check(pElement, L"", false, nInner);
        Write(pElement, L"", false, nInner);
    }
    m_pSerializer->EndArray();
}

// ---- VarWriterImpl ----

VarWriterImpl::VarWriterImpl(ContentStreamWriter* pStreamWriter)
    : m_pStreamWriter(pStreamWriter), m_pSerializer(LookUpSerializer(pStreamWriter)), m_bStarted(false), m_bMemberBegun(false), m_bBroken(false) {
    QXOAPI_MEASURE(MODULE, "QXOAPI::VarWriterImpl::VarWriterImpl", 4);
}

// Neither finishes nor flushes: an unfinished document is not sent.
VarWriterImpl::~VarWriterImpl() { QXOAPI_MEASURE(MODULE, "QXOAPI::VarWriterImpl::~VarWriterImpl", 4); }

bool VarWriterImpl::QueryInterface(const char* szName, void** ppObject) {
    return AnswerInterface(static_cast<VarWriter*>(this), "QXOAPI::VarWriter", szName, ppObject, SRC, __LINE__);
}

VarWriterImpl::MemberGuard::MemberGuard(VarWriterImpl& rWriter, const wchar_t* szName)
    : m_rWriter(rWriter), m_nExceptions(std::uncaught_exceptions()) {
    rWriter.CheckMember(szName);
    rWriter.m_bMemberBegun = false;
}

VarWriterImpl::MemberGuard::~MemberGuard() {
    if (m_rWriter.m_bMemberBegun && std::uncaught_exceptions() > m_nExceptions) m_rWriter.m_bBroken = true;
}

void VarWriterImpl::CheckBroken() {
    // A member cut off half-way: closing the document now would make it look
    // complete without the data that failed.
    if (m_bBroken)
        QXERR_throwError(ERR_MODULE, ERR_FORMAT, SRC, __LINE__,
                         L"Document is incomplete: an earlier value failed while it was written");
}

void VarWriterImpl::CheckMember(const wchar_t* szName) {
    QXSTD_Check(szName != nullptr, "szName", SRC, __LINE__);
    CheckBroken();
    const bool bComplete = m_pSerializer->IsComplete();
    QXSTD::assertion_check(!bComplete, "!m_oStreamSerializer.IsComplete()", SRC, __LINE__);
    // A second root would make the text unreadable.
    if (bComplete)
        QXERR_throwError(ERR_MODULE, ERR_FORMAT, SRC, __LINE__, L"Document is complete, value '%ls' can't be added",
                         szName);
}

void VarWriterImpl::BeginMember(const wchar_t* szName) {
    m_bMemberBegun = true;
    if (!m_bStarted) {
        m_pSerializer->StartObject();
        m_bStarted = true;
    }
    m_pSerializer->Key(szName);
}

void VarWriterImpl::WriteBool(const wchar_t* szName, bool bValue) {
    MemberGuard oGuard(*this, szName);
    BeginMember(szName);
    m_pSerializer->Bool(bValue);
}

void VarWriterImpl::WriteBoolValue(const wchar_t* szName, QXPAR::BoolValue* pValue) {
    MemberGuard oGuard(*this, szName);
    BeginMember(szName);
    if (pValue)
        m_pSerializer->Bool(pValue->GetValue());
    else
        m_pSerializer->Null();
}

// `long` keeps its 32-bit meaning where it is wider.
void VarWriterImpl::WriteLong(const wchar_t* szName, long nValue) { WriteInt(szName, static_cast<int32_t>(nValue)); }

void VarWriterImpl::WriteULong(const wchar_t* szName, unsigned long nValue) {
    WriteUInt(szName, static_cast<uint32_t>(nValue));
}

void VarWriterImpl::WriteInt(const wchar_t* szName, int nValue) {
    MemberGuard oGuard(*this, szName);
    BeginMember(szName);
    m_pSerializer->Int(nValue);
}

void VarWriterImpl::WriteUInt(const wchar_t* szName, unsigned int nValue) {
    MemberGuard oGuard(*this, szName);
    BeginMember(szName);
    m_pSerializer->Uint(nValue);
}

void VarWriterImpl::WriteInt32(const wchar_t* szName, int32_t nValue) { WriteInt(szName, nValue); }

void VarWriterImpl::WriteUInt32(const wchar_t* szName, uint32_t nValue) { WriteUInt(szName, nValue); }

void VarWriterImpl::WriteIntValue(const wchar_t* szName, QXPAR::IntValue* pValue) {
    MemberGuard oGuard(*this, szName);
    BeginMember(szName);
    if (pValue)
        m_pSerializer->Int(pValue->GetValue());
    else
        m_pSerializer->Null();
}

void VarWriterImpl::WriteInt64(const wchar_t* szName, QXSTD::int64 nValue) {
    MemberGuard oGuard(*this, szName);
    BeginMember(szName);
    m_pSerializer->Int64(nValue);
}

void VarWriterImpl::WriteUInt64(const wchar_t* szName, QXSTD::uint64 nValue) {
    MemberGuard oGuard(*this, szName);
    BeginMember(szName);
    m_pSerializer->Uint64(nValue);
}

void VarWriterImpl::WriteLongValue(const wchar_t* szName, QXPAR::LongValue* pValue) {
    MemberGuard oGuard(*this, szName);
    BeginMember(szName);
    if (pValue)
        m_pSerializer->Int64(pValue->GetValue());
    else
        m_pSerializer->Null();
}

void VarWriterImpl::WriteString(const wchar_t* szName, const wchar_t* szValue) {
    MemberGuard oGuard(*this, szName);
    BeginMember(szName);
    if (szValue)
        m_pSerializer->String(szValue);
    else
        m_pSerializer->Null();
}

void VarWriterImpl::WriteStdString(const wchar_t* szName, const std::wstring& wstrValue) {
    WriteString(szName, wstrValue.c_str());
}

void VarWriterImpl::WriteStringValue(const wchar_t* szName, QXPAR::StringValue* pValue) {
    MemberGuard oGuard(*this, szName);
    BeginMember(szName);
    if (pValue)
        m_pSerializer->String(pValue->GetValue());
    else
        m_pSerializer->Null();
}

void VarWriterImpl::WriteDateTimeMember(const wchar_t* szName, QXSTD::int64 nSeconds) {
    ValueTreeWriter::CheckDateTime(nSeconds, szName);
    BeginMember(szName);
    ValueTreeWriter::WriteDateTimeText(m_pSerializer, nSeconds, m_vecDateTime);
}

void VarWriterImpl::WriteDateTime(const wchar_t* szName, QXSTD::int64 nSeconds) {
    MemberGuard oGuard(*this, szName);
    WriteDateTimeMember(szName, nSeconds);
}

void VarWriterImpl::WriteDateTimeRef(const wchar_t* szName, const QXPXG2::DateTimeRecord& oValue) {
    WriteDateTime(szName, oValue.m_nSeconds);
}

// Where `long` is wider than 32 bits its whole value goes to the range check
// rather than wrapping into another date.
void VarWriterImpl::WriteTime(const wchar_t* szName, const long& nSeconds) {
    WriteDateTime(szName, static_cast<QXSTD::int64>(nSeconds));
}

void VarWriterImpl::WriteDateTimeValue(const wchar_t* szName, QXPAR::DateTimeValue* pValue) {
    MemberGuard oGuard(*this, szName);
    if (pValue) {
        WriteDateTimeMember(szName, pValue->GetValue());
    } else {
        BeginMember(szName);
        m_pSerializer->Null();
    }
}

void VarWriterImpl::WriteRealMember(const wchar_t* szName, double dValue) {
    ValueTreeWriter::CheckFinite(dValue, szName);
    BeginMember(szName);
    m_pSerializer->Double(dValue);
}

void VarWriterImpl::WriteFloat(const wchar_t* szName, float fValue) { WriteDouble(szName, fValue); }

void VarWriterImpl::WriteFloatValue(const wchar_t* szName, QXPAR::FloatValue* pValue) {
    MemberGuard oGuard(*this, szName);
    if (pValue) {
        WriteRealMember(szName, pValue->GetValue());
    } else {
        BeginMember(szName);
        m_pSerializer->Null();
    }
}

void VarWriterImpl::WriteDouble(const wchar_t* szName, double dValue) {
    MemberGuard oGuard(*this, szName);
    WriteRealMember(szName, dValue);
}

void VarWriterImpl::WriteDoubleValue(const wchar_t* szName, QXPAR::DoubleValue* pValue) {
    MemberGuard oGuard(*this, szName);
    if (pValue) {
        WriteRealMember(szName, pValue->GetValue());
    } else {
        BeginMember(szName);
        m_pSerializer->Null();
    }
}

void VarWriterImpl::WriteBase64Member(const wchar_t* szName, const void* pData, uint32_t nSize) {
    // Encoded first, so that a failing conversion leaves nothing written.
    ValueTreeWriter::EncodeBase64(pData, nSize, m_strBase64);
    BeginMember(szName);
    if (m_strBase64.empty())
        m_pSerializer->Null();
    else
        m_pSerializer->String(m_strBase64.c_str());
}

void VarWriterImpl::WriteMemoryChunk(const wchar_t* szName, QXSTD::MemoryChunk* pValue) {
    MemberGuard oGuard(*this, szName);
    if (pValue)
        WriteBase64Member(szName, pValue->GetData(), pValue->GetSize());
    else
        WriteBase64Member(szName, nullptr, 0);
}

void VarWriterImpl::WriteBinaryValue(const wchar_t* szName, QXPAR::BinaryValue* pValue) {
    MemberGuard oGuard(*this, szName);
    if (pValue)
        WriteBase64Member(szName, pValue->GetData(), pValue->GetSize());
    else
        WriteBase64Member(szName, nullptr, 0);
}

void VarWriterImpl::WriteBinary(const wchar_t* szName, const QXPAR::binary_wrapper_t& oValue) {
    MemberGuard oGuard(*this, szName);
    // Bytes announced without a pointer to them cannot be read.
    QXSTD_Check(oValue.m_pData != nullptr || oValue.m_nSize == 0, "oValue", SRC, __LINE__);
    WriteBase64Member(szName, oValue.m_pData, oValue.m_nSize);
}

void VarWriterImpl::WriteParams(const wchar_t* szName, QXPAR::Params* pValue) {
    MemberGuard oGuard(*this, szName);
    BeginMember(szName);
    if (pValue)
        ValueTreeWriter(m_pSerializer).WriteContainer(pValue, 1);
    else
        m_pSerializer->Null();
}

void VarWriterImpl::WriteValue(const wchar_t* szName, QXPAR::Value* pValue) {
    MemberGuard oGuard(*this, szName);
    ValueTreeWriter::Check(pValue, szName, true, 1);
    BeginMember(szName);
    ValueTreeWriter(m_pSerializer).Write(pValue, szName, true, 1);
}

void VarWriterImpl::Finish() {
    if (m_pSerializer->IsComplete()) return;
    CheckBroken();
    if (!m_bStarted) {
        m_pSerializer->StartObject();
        m_bStarted = true;
    }
    m_pSerializer->EndObject();
}

}  // namespace QXOAPI
