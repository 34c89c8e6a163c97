/*
 * Writes named values as the members of one root object through the stream writer's serializer.
 * VarWriterImpl handles the root: the first member opens the object, later ones follow, and Finish
 * closes it and must be called for the document to be complete. ValueTreeWriter writes values of
 * run-time type and walks nested containers and arrays recursively. Both check a value before
 * writing its key, so that a refused value leaves no key without a value behind. A failure after
 * output has begun can't be undone, and m_bBroken then blocks further members and Finish.
 */
#include "qxoapi/contentstream/var_writer_impl.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "qxoapi/contentstream/contentstream_tools.h"
#include "qxoapi/contentstream/contentstream_writer.h"
#include "qxoapi/contentstream/nesting.h"
#include "qxoapi/objmodel.h"
#include "qxstd/conv.h"
#include "qxstd/errors.h"
#include "qxstd/params_walk.h"
#include "std/err/qxerrors.h"

namespace {

const char* const SRC = "qxoapi/contentstream/var_writer_impl";

const QXSTD::int64 MAX_DATETIME = 0x7FFFFFFF;

using QXPAR::Value;

// Object and array levels the value opens: typed objects, arrays, and for a
// params value its typed object (below the root) and its container.
unsigned LevelsOf(const QXOAPI::ValueTreeWriter::Item& oItem, bool bRoot) {
    switch (oItem.m_nType) {
    case Value::LONG_T:
    case Value::DATETIME_T:
    case Value::DATE_T:
    case Value::BINARY_T:
    case Value::FLOAT_T:
    case Value::DOUBLE_T:
    case Value::ARRAY_T:
        return 1;
    case Value::PARAMS_T:
        return (bRoot ? 0u : 1u) + (oItem.m_pParams ? 1u : 0u);
    default:
        return 0;
    }
}

// Whether a value below the root is written as an object: its typed object,
// or a params value's.
bool WritesObject(QXPAR::Value* pValue) {
    switch (pValue ? pValue->GetType() : 0) {
    case Value::LONG_T:
    case Value::DATETIME_T:
    case Value::DATE_T:
    case Value::BINARY_T:
    case Value::FLOAT_T:
    case Value::DOUBLE_T:
    case Value::PARAMS_T:
        return true;
    default:
        return false;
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

std::wstring ValueTreeWriter::NameText(const NameRef& oName) {
    if (oName.m_pUtf8) return QXSTD::Utf8ToWide(std::string(oName.m_pUtf8, oName.m_nLength).c_str());
    return oName.m_nLength == NAME_TO_ZERO ? std::wstring(oName.m_pWide) : std::wstring(oName.m_pWide, oName.m_nLength);
}

// Whether a member's UTF-8 name is that text.
template <size_t N>
bool NameIs(const QXPAR::MemberUtf8View& oMember, const char (&szName)[N]) {
    // N counts the literal's ending zero, so "type" has N = 5 and 4 bytes are compared. The length
    // test comes before memcmp and keeps it from reading past a shorter name.
    return oMember.m_pName && oMember.m_nBytes == N - 1 && std::memcmp(oMember.m_pName, szName, N - 1) == 0;
}

// The reader refuses such a container, or unwraps it when "type" is
// "params". It runs for every container written: a small one of this
// library's own is checked on the members its write takes next.
void ValueTreeWriter::CheckReadsBack(QXPAR::Params* pParams, const NameRef& oName, FirstMembers& oFirst) {
    oFirst.m_nCount = QXPAR::_GetParamsMembersUtf8(pParams, 0, oFirst.m_arrMembers, FirstMembers::BATCH);
    // A full batch may not be the whole container, so the decision is left to the search by name,
    // as it is for a container of another make. A count below BATCH means the members at hand are
    // complete.
    if (oFirst.m_nCount == QXPAR::NOT_OWN_CONTAINER || oFirst.m_nCount == FirstMembers::BATCH)
        return CheckReadsBackByName(pParams, oName);
    bool bType = false;
    for (uint32_t i = 0; i < oFirst.m_nCount; ++i) {
        const QXPAR::MemberUtf8View& m = oFirst.m_arrMembers[i];
        if (NameIs(m, "type")) {
            bType = true;
        } else if (NameIs(m, "value")) {
            // The order of the members decides. "type" followed by a "value" holding a LONG_T is
            // refused; the same two with "value" first pass, as does a "type" followed by a
            // "value" holding a string. The search ends at "value", because a "type" after it no
            // longer matters.
            if (bType && WritesObject(m.m_pValue)) RaiseReadsAsTyped(oName);
            return;
        }
    }
}

// Reaches the same verdict as the batch check with lookups by name. The two cheap questions come
// first: without a "type", or with a "value" that isn't written as an object, the order is
// irrelevant and the names needn't be walked.
void ValueTreeWriter::CheckReadsBackByName(QXPAR::Params* pParams, const NameRef& oName) {
    if (!pParams->HasValue(L"type")) return;
    QXSTD::CAutoPtr<Value> pMember;
    pParams->GetValue(L"value", &pMember);
    if (!WritesObject(pMember)) return;
    // Whichever of the two names comes first settles it: "value" first is accepted, "type" first
    // leaves the loop and raises.
    for (const QXPAR::pooled_str_t& wstrName : QXPAR::_GetParamsNames(pParams)) {
        if (wstrName == L"value") return;
        if (wstrName == L"type") break;
    }
    RaiseReadsAsTyped(oName);
}

void ValueTreeWriter::RaiseReadsAsTyped(const NameRef& oName) {
    QXERR_throwError(ERR_MODULE, ERR_FORMAT, SRC, __LINE__,
                     L"Params with name '%ls' can't be written: its member 'type' before an object 'value' would "
                     L"read back as a typed value",
                     NameText(oName).c_str());
}

void ValueTreeWriter::CheckFinite(double d, const NameRef& oName) {
    if (!std::isfinite(d))
        QXERR_throwError(ERR_MODULE, ERR_FORMAT, SRC, __LINE__, L"Value with name '%ls' is not a finite number",
                         NameText(oName).c_str());
}

// There is no lower limit: negative seconds are accepted as the unset time, which DateTimeText
// turns into an empty text. 2147483647 is the last number that passes and 2147483648 raises.
void ValueTreeWriter::CheckDateTime(QXSTD::int64 nSeconds, const NameRef& oName) {
    // The platform's date-time is 32 bits wide; a larger number would go on
    // the wire as another date.
    if (nSeconds > MAX_DATETIME)
        QXERR_throwError(ERR_MODULE, ERR_FORMAT, SRC, __LINE__,
                         L"Value '%lld' with name '%ls' is out of the date-time range", nSeconds,
                         NameText(oName).c_str());
}

// A null pointer is fine as long as no bytes are announced.
void ValueTreeWriter::CheckBytes(const void* pData, uint32_t nSize) {
    QXSTD_Check(pData != nullptr || nSize == 0, "pData", SRC, __LINE__);
}

// Inline: it runs once for every value written.
__attribute__((always_inline)) inline ValueTreeWriter::Item ValueTreeWriter::Inspect(Value* pValue,
                                                                                   const NameRef& oName, bool bRoot,
                                                                                   unsigned nLevel,
                                                                                   FirstMembers& oFirst) {
    // Inspect writes nothing, which is what allows it to run before the key. It looks at this one
    // value and not at its descendants; those are inspected when the walk reaches them. The item
    // borrows pValue and, for params, the address of oFirst, so both must outlive the Write that
    // uses it. Number, real and byte fields are filled just for the types that use them.
    Item oItem;
    oItem.m_pValue = pValue;
    oItem.m_nType = 0;
    oItem.m_pParams = nullptr;
    // A null value keeps type 0, which Write puts out as null. It opens no level, so the depth
    // check below isn't needed for it.
    if (!pValue) return oItem;
    oItem.m_nType = pValue->GetType();
    switch (oItem.m_nType) {
    case Value::FLOAT_T:
        oItem.m_dReal = static_cast<QXPAR::FloatValue*>(pValue)->GetValue();
        CheckFinite(oItem.m_dReal, oName);
        break;
    case Value::DOUBLE_T:
        oItem.m_dReal = static_cast<QXPAR::DoubleValue*>(pValue)->GetValue();
        CheckFinite(oItem.m_dReal, oName);
        break;
    case Value::DATETIME_T:
        oItem.m_nNumber = static_cast<QXPAR::DateTimeValue*>(pValue)->GetValue();
        CheckDateTime(oItem.m_nNumber, oName);
        break;
    case Value::LONG_T:
        oItem.m_nNumber = static_cast<QXPAR::LongValue*>(pValue)->GetValue();
        break;
    case Value::PARAMS_T:
        oItem.m_pParams = static_cast<QXPAR::ParamsValue*>(pValue)->GetValue();
        oItem.m_pFirst = &oFirst;
        if (oItem.m_pParams) CheckReadsBack(oItem.m_pParams, oName, oFirst);
        break;
    case Value::BINARY_T: {
        QXPAR::BinaryValue* pBinary = static_cast<QXPAR::BinaryValue*>(pValue);
        oItem.m_oBytes.m_pData = pBinary->GetData();
        oItem.m_oBytes.m_nSize = pBinary->GetSize();
        CheckBytes(oItem.m_oBytes.m_pData, oItem.m_oBytes.m_nSize);
        break;
    }
    case Value::STRING_T:
    case Value::BOOL_T:
    case Value::INT_T:
    case Value::DATE_T:
    case Value::ARRAY_T:
        break;
    default:
        // Writing nothing would leave a key without a value: text no reader takes.
        QXERR_throwError(ERR_MODULE, ERR_FORMAT, SRC, __LINE__, L"Value with name '%ls' has unknown type %d",
                         NameText(oName).c_str(), oItem.m_nType);
    }
    // nLevel is the number of levels already open around the value. For a filled params value
    // inside a container at level 2 the sum is 2 + 2 = 4, which matches Write: the typed object is
    // level 3 and the container level 4.
    if (nLevel + LevelsOf(oItem, bRoot) > MAX_NESTING_LEVELS)
        QXERR_throwError(ERR_MODULE, ERR_FORMAT, SRC, __LINE__, L"Value with name '%ls' is nested deeper than %u levels",
                         NameText(oName).c_str(), MAX_NESTING_LEVELS);
    return oItem;
}

size_t ValueTreeWriter::DateTimeText(QXSTD::int64 nSeconds, char* pText) {
    // Returns the length, which is 0 for a negative time, and in that case leaves pText unwritten;
    // callers must therefore use the length and not look for an ending zero. The cast keeps the
    // value because CheckDateTime has limited it before.
    return nSeconds < 0 ? 0 : FormatDateTimeText(static_cast<int32_t>(nSeconds), pText);
}

// Takes an item that Inspect has passed, so the switch has no default: an unknown type was refused
// there. Integers, date-times, bytes and reals use the checked copies in the item, so what is
// written is exactly what was checked.
void ValueTreeWriter::Write(const Item& oItem, bool bRoot, unsigned nLevel) {
    Value* const pValue = oItem.m_pValue;
    switch (oItem.m_nType) {
    case 0:
        m_pSerializer->Null();
        break;
    case Value::STRING_T:
        m_pSerializer->String(static_cast<QXPAR::StringValue*>(pValue));
        break;
    case Value::BOOL_T:
        m_pSerializer->Bool(static_cast<QXPAR::BoolValue*>(pValue)->GetValue());
        break;
    case Value::INT_T:
        m_pSerializer->Int(static_cast<QXPAR::IntValue*>(pValue)->GetValue());
        break;
    case Value::LONG_T:
        m_pSerializer->TypedInt64(oItem.m_nNumber);
        break;
    case Value::DATETIME_T: {
        char arrText[DATETIME_TEXT_BYTES];
        m_pSerializer->TypedString(StreamSerializer::TYPED_DATETIME, arrText, DateTimeText(oItem.m_nNumber, arrText));
        break;
    }
    case Value::DATE_T: {
        const char* szDate = static_cast<QXPAR::DateValue*>(pValue)->GetValue();
        m_pSerializer->TypedString(StreamSerializer::TYPED_DATE, szDate, std::strlen(szDate));
        break;
    }
    case Value::BINARY_T:
        m_pSerializer->TypedBase64(oItem.m_oBytes.m_pData, oItem.m_oBytes.m_nSize);
        break;
    case Value::FLOAT_T:
        m_pSerializer->TypedDouble(StreamSerializer::TYPED_FLOAT, oItem.m_dReal);
        break;
    case Value::DOUBLE_T:
        m_pSerializer->TypedDouble(StreamSerializer::TYPED_DOUBLE, oItem.m_dReal);
        break;
    case Value::PARAMS_T:
        // At the root the container is written bare, just as WriteParams does. Below the root it
        // sits inside a typed object, which TypedHead opens and the EndObject after the content
        // closes; nLevel is raised for it so that the members are counted from the right depth.
        if (!bRoot) {
            m_pSerializer->TypedHead(StreamSerializer::TYPED_PARAMS);
            ++nLevel;
        }
        if (oItem.m_pParams)
            WriteContainer(oItem.m_pParams, nLevel, *oItem.m_pFirst);
        else
            m_pSerializer->Null();
        if (!bRoot) m_pSerializer->EndObject();
        break;
    case Value::ARRAY_T:
        WriteArray(static_cast<QXPAR::ArrayValue*>(pValue), nLevel);
        break;
    }
}

void ValueTreeWriter::WriteContainer(QXPAR::Params* pParams, unsigned nLevel, FirstMembers& oFirst) {
    const unsigned nInner = nLevel + 1;
    m_pSerializer->StartObject();
    // The fallback starts again at the first member, so WriteOwnMembers may answer false just for
    // a container it has written nothing of.
    if (!WriteOwnMembers(pParams, nInner, oFirst)) WriteMembersByName(pParams, nInner);
    m_pSerializer->EndObject();
}

// A few members at a time, the first batch the one the check read: the
// frames stay small however deep the tree.
bool ValueTreeWriter::WriteOwnMembers(QXPAR::Params* pParams, unsigned nInner, FirstMembers& oBatch) {
    const uint32_t BATCH = FirstMembers::BATCH;
    for (uint32_t nFrom = 0;; nFrom += BATCH) {
        // The first batch is already in oBatch, read by CheckReadsBack for this same container, so
        // reading starts with the second one. A caller that skips that check would pass an
        // unfilled batch.
        if (nFrom) oBatch.m_nCount = QXPAR::_GetParamsMembersUtf8(pParams, nFrom, oBatch.m_arrMembers, BATCH);
        const uint32_t n = oBatch.m_nCount;
        if (n == QXPAR::NOT_OWN_CONTAINER) return false;
        for (uint32_t i = 0; i < n; ++i) {
            const QXPAR::MemberUtf8View& m = oBatch.m_arrMembers[i];
            if (m.m_pName) {
                WriteMember(m.m_pValue, NameRef(m.m_pName, m.m_nBytes), nInner);
                continue;
            }
            // A name that only its wide form holds.
            const QXPAR::pooled_str_t& wstrName = QXPAR::_GetParamsNames(pParams)[nFrom + i];
            WriteMember(m.m_pValue, NameRef(wstrName.data(), wstrName.size()), nInner);
        }
        // A short batch is the last one. A container whose size is an exact multiple of BATCH
        // needs one more round, which brings no members and ends here.
        if (n < BATCH) return true;
    }
}

void ValueTreeWriter::WriteMember(QXPAR::Value* pValue, const NameRef& oName, unsigned nInner) {
    // Each member has its own FirstMembers on the stack. The caller's batch is still being walked,
    // and a nested container would overwrite it if the two were shared.
    FirstMembers oFirst;
    // Inspection comes before the key: if it raises, this member has put nothing into the output.
    const Item oItem = Inspect(pValue, oName, false, nInner, oFirst);
    if (oName.m_pUtf8)
        m_pSerializer->Key(oName.m_pUtf8, oName.m_nLength);
    else
        m_pSerializer->Key(oName.m_pWide, oName.m_nLength);
    Write(oItem, false, nInner);
}

// Used for containers the batch call doesn't know. pMember holds its value until the value is
// written, and the key is passed with its length instead of relying on an ending zero.
void ValueTreeWriter::WriteMembersByName(QXPAR::Params* pParams, unsigned nInner) {
    const std::vector<QXPAR::pooled_str_t>& vecNames = QXPAR::_GetParamsNames(pParams);
    for (const QXPAR::pooled_str_t& wstrName : vecNames) {
        QXSTD::CAutoPtr<Value> pMember;
        pParams->GetValue(wstrName.c_str(), &pMember);
        FirstMembers oFirst;
        const Item oItem = Inspect(pMember, wstrName.c_str(), false, nInner, oFirst);
        m_pSerializer->Key(wstrName.data(), wstrName.size());
        Write(oItem, false, nInner);
    }
}

void ValueTreeWriter::WriteArray(QXPAR::ArrayValue* pArray, unsigned nLevel) {
    const unsigned nInner = nLevel + 1;
    m_pSerializer->StartArray();
    uint32_t nSize = 0;
    const NameRef oNoName(L"");  // elements have none
    FirstMembers oFirst;         // each element's, until it is written
    // When the items can be reached directly they are walked in place; a null answer falls back to
    // GetSize and GetAt, where pElement holds each element while it is written. Sharing one oFirst
    // is possible because an element is written completely before the next is inspected, and a
    // nested array has its own.
    if (Value* const* ppItems = QXPAR::_GetArrayItems(pArray, &nSize)) {
        for (uint32_t i = 0; i < nSize; ++i) Write(Inspect(ppItems[i], oNoName, false, nInner, oFirst), false, nInner);
    } else {
        nSize = pArray->GetSize();
        for (uint32_t i = 0; i < nSize; ++i) {
            QXSTD::CAutoPtr<Value> pElement;
            pArray->GetAt(i, &pElement);
            Write(Inspect(pElement, oNoName, false, nInner, oFirst), false, nInner);
        }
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

// Called before a member is added and before Finish, so a broken document can be neither continued
// nor closed.
void VarWriterImpl::CheckBroken() {
    // A member cut off half-way: closing the document now would make it look
    // complete without the data that failed.
    if (m_bBroken)
        QXERR_throwError(ERR_MODULE, ERR_FORMAT, SRC, __LINE__,
                         L"Document is incomplete: an earlier value failed while it was written");
}

void VarWriterImpl::CheckMember(const wchar_t* szName) {
    QXSTD_Check(szName != nullptr, "szName", SRC, __LINE__);
    // The broken check precedes the completeness check because a Finish that raised leaves both
    // states set, and the earlier failure is the one worth reporting.
    CheckBroken();
    const bool bComplete = m_pSerializer->IsComplete();
    // The assertion reports the misuse; the explicit error after it still stops the call if
    // assertion_check returns.
    QXSTD::assertion_check(!bComplete, "!m_oStreamSerializer.IsComplete()", SRC, __LINE__);
    // A second root would make the text unreadable.
    if (bComplete)
        QXERR_throwError(ERR_MODULE, ERR_FORMAT, SRC, __LINE__, L"Document is complete, value '%ls' can't be added",
                         szName);
}

void VarWriterImpl::BeginMember(const wchar_t* szName) {
    // Set before the first output, so it already stands if StartObject or Key raises. Checks that
    // may refuse a value belong before BeginMember, where nothing has been written yet.
    m_bMemberBegun = true;
    if (!m_bStarted) {
        m_pSerializer->StartObject();
        m_bStarted = true;
    }
    m_pSerializer->Key(szName);
}

void VarWriterImpl::WriteBool(const wchar_t* szName, bool bValue) {
    WriteKeyed(szName, [&] { m_pSerializer->Bool(bValue); });
}

void VarWriterImpl::WriteBoolValue(const wchar_t* szName, QXPAR::BoolValue* pValue) {
    WriteValueOrNull(szName, pValue, [&](auto* p) { m_pSerializer->Bool(p->GetValue()); });
}

// `long` keeps its 32-bit meaning where it is wider.
void VarWriterImpl::WriteLong(const wchar_t* szName, long nValue) { WriteInt(szName, static_cast<int32_t>(nValue)); }

// The upper bits are dropped where `long` is wider: 4294967297 is written as 1.
void VarWriterImpl::WriteULong(const wchar_t* szName, unsigned long nValue) {
    WriteUInt(szName, static_cast<uint32_t>(nValue));
}

void VarWriterImpl::WriteInt(const wchar_t* szName, int nValue) {
    WriteKeyed(szName, [&] { m_pSerializer->Int(nValue); });
}

void VarWriterImpl::WriteUInt(const wchar_t* szName, unsigned int nValue) {
    WriteKeyed(szName, [&] { m_pSerializer->Uint(nValue); });
}

void VarWriterImpl::WriteInt32(const wchar_t* szName, int32_t nValue) { WriteInt(szName, nValue); }

void VarWriterImpl::WriteUInt32(const wchar_t* szName, uint32_t nValue) { WriteUInt(szName, nValue); }

void VarWriterImpl::WriteIntValue(const wchar_t* szName, QXPAR::IntValue* pValue) {
    WriteValueOrNull(szName, pValue, [&](auto* p) { m_pSerializer->Int(p->GetValue()); });
}

void VarWriterImpl::WriteInt64(const wchar_t* szName, QXSTD::int64 nValue) {
    WriteKeyed(szName, [&] { m_pSerializer->Int64(nValue); });
}

void VarWriterImpl::WriteUInt64(const wchar_t* szName, QXSTD::uint64 nValue) {
    WriteKeyed(szName, [&] { m_pSerializer->Uint64(nValue); });
}

// Written as a plain number. The same value inside a params container or an array, or passed to
// WriteValue, becomes a typed object instead.
void VarWriterImpl::WriteLongValue(const wchar_t* szName, QXPAR::LongValue* pValue) {
    WriteValueOrNull(szName, pValue, [&](auto* p) { m_pSerializer->Int64(p->GetValue()); });
}

void VarWriterImpl::WriteString(const wchar_t* szName, const wchar_t* szValue) {
    WriteValueOrNull(szName, szValue, [&](auto* p) { m_pSerializer->String(p); });
}

void VarWriterImpl::WriteStdString(const wchar_t* szName, const std::wstring& wstrValue) {
    // c_str() is never null, so an empty string is written as an empty text and not as null. The
    // text passed on ends at the first zero character.
    WriteString(szName, wstrValue.c_str());
}

void VarWriterImpl::WriteStringValue(const wchar_t* szName, QXPAR::StringValue* pValue) {
    WriteValueOrNull(szName, pValue, [&](auto* p) { m_pSerializer->String(p); });
}

// Meant to run inside a wrapper such as WriteMember. The range check precedes BeginMember, and a
// negative time becomes an empty text, which VarReaderImpl reads back as -1. The length is passed
// along because arrText isn't filled in that case.
void VarWriterImpl::WriteDateTimeMember(const wchar_t* szName, QXSTD::int64 nSeconds) {
    ValueTreeWriter::CheckDateTime(nSeconds, szName);
    BeginMember(szName);
    char arrText[DATETIME_TEXT_BYTES];
    m_pSerializer->String(arrText, ValueTreeWriter::DateTimeText(nSeconds, arrText));
}

void VarWriterImpl::WriteDateTime(const wchar_t* szName, QXSTD::int64 nSeconds) {
    WriteMember(szName, [&] {
        WriteDateTimeMember(szName, nSeconds);
    });
}

// Just the whole seconds are written; the record's fraction is not part of the text.
void VarWriterImpl::WriteDateTimeRef(const wchar_t* szName, const QXPXG2::DateTimeRecord& oValue) {
    WriteDateTime(szName, oValue.m_nSeconds);
}

// Where `long` is wider than 32 bits its whole value goes to the range check
// rather than wrapping into another date.
void VarWriterImpl::WriteTime(const wchar_t* szName, const long& nSeconds) {
    WriteDateTime(szName, static_cast<QXSTD::int64>(nSeconds));
}

void VarWriterImpl::WriteDateTimeValue(const wchar_t* szName, QXPAR::DateTimeValue* pValue) {
    WriteCheckedOrNull(szName, pValue, [&](auto v) { WriteDateTimeMember(szName, v); });
}

// NaN and the infinities are refused before the key is written. Both float and double members end
// up here.
void VarWriterImpl::WriteRealMember(const wchar_t* szName, double dValue) {
    ValueTreeWriter::CheckFinite(dValue, szName);
    BeginMember(szName);
    m_pSerializer->Double(dValue);
}

// The float is widened to double and takes the same path, so 0.1f is handed on as about
// 0.10000000149 and not as 0.1.
void VarWriterImpl::WriteFloat(const wchar_t* szName, float fValue) { WriteDouble(szName, fValue); }

void VarWriterImpl::WriteFloatValue(const wchar_t* szName, QXPAR::FloatValue* pValue) {
    WriteCheckedOrNull(szName, pValue, [&](auto v) { WriteRealMember(szName, v); });
}

void VarWriterImpl::WriteDouble(const wchar_t* szName, double dValue) {
    WriteMember(szName, [&] {
        WriteRealMember(szName, dValue);
    });
}

void VarWriterImpl::WriteDoubleValue(const wchar_t* szName, QXPAR::DoubleValue* pValue) {
    WriteCheckedOrNull(szName, pValue, [&](auto v) { WriteRealMember(szName, v); });
}

void VarWriterImpl::WriteBase64Member(const wchar_t* szName, const void* pData, uint32_t nSize) {
    ValueTreeWriter::CheckBytes(pData, nSize);
    BeginMember(szName);
    // No bytes are written as null, so an empty chunk and a missing one can't be told apart when
    // the document is read.
    if (nSize == 0)
        m_pSerializer->Null();
    else
        m_pSerializer->Base64(pData, nSize);
}

void VarWriterImpl::WriteMemoryChunk(const wchar_t* szName, QXSTD::MemoryChunk* pValue) {
    WriteMember(szName, [&] {
        if (pValue)
            WriteBase64Member(szName, pValue->GetData(), pValue->GetSize());
        else
            WriteBase64Member(szName, nullptr, 0);
    });
}

void VarWriterImpl::WriteBinaryValue(const wchar_t* szName, QXPAR::BinaryValue* pValue) {
    WriteMember(szName, [&] {
        if (pValue)
            WriteBase64Member(szName, pValue->GetData(), pValue->GetSize());
        else
            WriteBase64Member(szName, nullptr, 0);
    });
}

void VarWriterImpl::WriteBinary(const wchar_t* szName, const QXPAR::binary_wrapper_t& oValue) {
    WriteMember(szName, [&] {
        // Bytes announced without a pointer to them cannot be read.
        QXSTD_Check(oValue.m_pData != nullptr || oValue.m_nSize == 0, "oValue", SRC, __LINE__);
        WriteBase64Member(szName, oValue.m_pData, oValue.m_nSize);
    });
}

void VarWriterImpl::WriteParams(const wchar_t* szName, QXPAR::Params* pValue) {
    WriteMember(szName, [&] {
        ValueTreeWriter::FirstMembers oFirst;
        // Runs before BeginMember so that a refused container leaves no key behind. It also fills
        // oFirst, which WriteContainer takes as its first batch, so the container must not change
        // between the two calls.
        if (pValue) ValueTreeWriter::CheckReadsBack(pValue, szName, oFirst);
        BeginMember(szName);
        if (pValue)
            ValueTreeWriter(m_pSerializer).WriteContainer(pValue, 1, oFirst);
        else
            m_pSerializer->Null();
    });
}

void VarWriterImpl::WriteValue(const wchar_t* szName, QXPAR::Value* pValue) {
    WriteMember(szName, [&] {
        ValueTreeWriter::FirstMembers oFirst;
        // bRoot must be the same here and in Write below, or the counted depth would differ from
        // the levels written. A nested value that is refused later raises after the key is out,
        // unlike a refusal by this call.
        const ValueTreeWriter::Item oItem = ValueTreeWriter::Inspect(pValue, szName, true, 1, oFirst);
        BeginMember(szName);
        ValueTreeWriter(m_pSerializer).Write(oItem, true, 1);
    });
}

void VarWriterImpl::Finish() {
    CheckBroken();
    // Makes a second Finish after a successful one do nothing. It has to follow CheckBroken, since
    // a failed Finish can leave the serializer complete as well.
    if (m_pSerializer->IsComplete()) return;
    // Broken until the document has reached the stream whole: a Finish that
    // raised leaves the serializer complete, and a second one must not
    // report that as success.
    m_bBroken = true;
    // Without a single member the root was never opened, so it is opened here and an empty object
    // is written.
    if (!m_bStarted) {
        m_pSerializer->StartObject();
        m_bStarted = true;
    }
    m_pSerializer->EndObject();
    m_bBroken = false;
}

}  // namespace QXOAPI
