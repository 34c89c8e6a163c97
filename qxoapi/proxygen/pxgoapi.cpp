/*
 * Passes typed WriteVar and ReadVar calls on to a codec writer or reader and adds a trace line to
 * the transfer. Writes trace first and then forward the value; reads fetch first, because the
 * trace shows what arrived. The bSensitive flag changes only the trace, never what is transferred.
 * Counted objects are read into a local holder and handed on through StoreAdded, while plain
 * values are read straight into the caller's place. The factories at the end check their arguments
 * and build the sets, and the listing look-up goes from a set back to the reader beneath it.
 */
#include "qxoapi/proxygen/pxgoapi.h"

#include <string>

#include "common/bin2hex.h"
#include "qxoapi/objmodel.h"
#include "qxoapi/pxgoapi.h"
#include "qxstd/conv.h"
#include "qxstd/errors.h"
#include "qxstd/trace.h"

namespace {

const char* const SRC = "qxoapi/proxygen/pxgoapi";
// TraceOn asks for the level of this module and the trace calls write under it; the two must name
// the same one, or the check would answer for another module's setting.
const wchar_t* const PXG_MODULE = L"QXOAPIPXG";
// Serves both as the threshold in TraceOn and as the level of the lines written, so that a line is
// prepared exactly when that level is enabled.
const int TRACE_LEVEL = 4;
// Has a place for the name alone, so a sensitive value cannot be slipped in through this format.
const wchar_t* const SENSITIVE_FORMAT = L"%ls=User sensitive data";

// Texts, hex and logged containers cost; they are built only when the trace
// will be written.
bool TraceOn() { return QXSTD::GetModuleTraceLevel(PXG_MODULE) >= TRACE_LEVEL; }

// The format is printf-style and the arguments go through with the types they have here, so each
// caller must cast to what its specifier expects, such as double for %f or a 32-bit integer for
// %d. It does not ask TraceOn: the callers that use it directly pass values already at hand, with
// nothing costly to build.
template <class... A>
void TraceValue(const wchar_t* szFormat, const A&... args) {
    QXOAPI::Trace(TRACE_LEVEL, PXG_MODULE, szFormat, args...);
}

void TraceSensitive(const wchar_t* szName) { TraceValue(SENSITIVE_FORMAT, szName); }

// Callers pass a temporary; it lives until this call returns, which covers the use of its c_str()
// below.
void TraceText(const wchar_t* szName, const std::wstring& wstrText) {
    TraceValue(L"%ls=%ls", szName, wstrText.c_str());
}

// Logs a container holding the one member under the parameter's name.
void LogMember(const wchar_t* szName, QXPAR::Value* pMember) {
    // The logging call takes a whole container, so a single value is wrapped in one that lives
    // only for this line.
    QXSTD::CAutoPtr<QXPAR::Params> pLog;
    QXPAR_CreateParams(&pLog);
    pLog->AddValue(szName, pMember);
    QXPARLOG_LogParams2(TRACE_LEVEL, PXG_MODULE, pLog);
}

// A container is not itself a Value, so it is first wrapped as a ParamsValue that LogMember can
// add under the name.
void LogParams(const wchar_t* szName, QXPAR::Params* pValue) {
    QXSTD::CAutoPtr<QXPAR::ParamsValue> pMember;
    QXPAR::CreateValue(pValue, &pMember);
    LogMember(szName, pMember);
}

// The four reads of counted objects hand the caller its own reference.
template <class T>
void StoreAdded(T** ppPlace, T* pObject) {
    // A caller may pass a null place to ignore the result; the object is then released with the
    // local holder in the calling read. Otherwise the count goes up by one here and down by one
    // when that holder ends, which leaves the caller one reference to release. An absent object is
    // stored as null, overwriting whatever pointer the place held without releasing it.
    if (!ppPlace) return;
    *ppPlace = pObject;
    if (pObject) pObject->AddRef();
}

}  // namespace

namespace QXOAPIPXG {

// ---------------------------------------------------------------- writing

VarWriteSetImpl::VarWriteSetImpl(QXOAPI::VarWriter* pPxgWriteData) : m_pWriteData(pPxgWriteData) {
    QXSTD_Check(pPxgWriteData != nullptr, "pPxgWriteData", SRC, __LINE__);
}

VarWriteSetImpl::~VarWriteSetImpl() {}

// A null array is forwarded like any other value, and how it is encoded is left to the writer;
// only the trace treats it apart.
void VarWriteSetImpl::WriteVar(const wchar_t* szName, QXPAR::ArrayValue* pValue, bool bSensitive) {
    if (bSensitive) {
        TraceSensitive(szName);
    } else if (TraceOn()) {
        if (pValue) {
            LogMember(szName, pValue);
        } else {
            // A text stands in for the missing array, so that the log shows a null apart from an
            // array with no elements.
            QXSTD::CAutoPtr<QXPAR::StringValue> pNull;
            QXPAR::CreateValue(L"<null>", &pNull);
            LogMember(szName, pNull);
        }
    }
    m_pWriteData->WriteValue(szName, pValue);
}

void VarWriteSetImpl::WriteVar(const wchar_t* szName, QXPAR::Params* pValue, bool bSensitive) {
    if (bSensitive)
        TraceSensitive(szName);
    else if (TraceOn())
        LogParams(szName, pValue);
    m_pWriteData->WriteParams(szName, pValue);
}

// The trace takes its text from m_nSeconds alone, while the writer gets the whole record.
void VarWriteSetImpl::WriteVar(const wchar_t* szName, const QXPXG2::DateTimeRecord& oValue, bool bSensitive) {
    if (bSensitive)
        TraceSensitive(szName);
    else if (TraceOn())
        TraceText(szName, QXSTD::Time2Str(oValue.m_nSeconds));
    m_pWriteData->WriteDateTimeRef(szName, oValue);
}

// A null chunk is traced as the name with nothing after the equals sign, and the null itself still
// goes to the writer.
void VarWriteSetImpl::WriteVar(const wchar_t* szName, QXSTD::MemoryChunk* pValue, bool bSensitive) {
    if (bSensitive)
        TraceSensitive(szName);
    else if (TraceOn())
        TraceText(szName, pValue ? QXCOMMON::bin2hex(pValue) : std::wstring());
    m_pWriteData->WriteMemoryChunk(szName, pValue);
}

void VarWriteSetImpl::WriteVar(const wchar_t* szName, QXPAR::BinaryValue* pValue, bool bSensitive) {
    if (bSensitive)
        TraceSensitive(szName);
    else if (TraceOn())
        TraceText(szName, QXCOMMON::bin2hex(pValue));
    m_pWriteData->WriteBinaryValue(szName, pValue);
}

// The size goes along with the pointer, so a zero byte inside the data does not end the hex text
// early.
void VarWriteSetImpl::WriteVar(const wchar_t* szName, const QXPAR::binary_wrapper_t& oValue, bool bSensitive) {
    if (bSensitive)
        TraceSensitive(szName);
    else if (TraceOn())
        TraceText(szName, QXCOMMON::bin2hex(oValue.m_pData, oValue.m_nSize));
    m_pWriteData->WriteBinary(szName, oValue);
}

void VarWriteSetImpl::WriteVar(const wchar_t* szName, const wchar_t* szValue, bool bSensitive) {
    if (bSensitive)
        TraceSensitive(szName);
    else
        TraceValue(L"%ls=%ls", szName, szValue);
    m_pWriteData->WriteString(szName, szValue);
}

// The cast to double serves the trace's %f only; the writer is given the float itself, through its
// own call for that type.
void VarWriteSetImpl::WriteVar(const wchar_t* szName, float fValue, bool bSensitive) {
    if (bSensitive)
        TraceSensitive(szName);
    else
        TraceValue(L"%ls=%f", szName, static_cast<double>(fValue));
    m_pWriteData->WriteFloat(szName, fValue);
}

// %f prints six decimals, so 0.0000001 is traced as 0.000000 although the writer receives it in
// full. A trace is therefore no proof of the exact number sent.
void VarWriteSetImpl::WriteVar(const wchar_t* szName, double dValue, bool bSensitive) {
    if (bSensitive)
        TraceSensitive(szName);
    else
        TraceValue(L"%ls=%f", szName, dValue);
    m_pWriteData->WriteDouble(szName, dValue);
}

// The 64-bit types have overloads apart from long and unsigned long, so the static type of the
// caller's argument decides which width is written.
void VarWriteSetImpl::WriteVar(const wchar_t* szName, QXSTD::uint64 nValue, bool bSensitive) {
    if (bSensitive)
        TraceSensitive(szName);
    else
        TraceValue(L"%ls=%llu", szName, nValue);
    m_pWriteData->WriteUInt64(szName, nValue);
}

void VarWriteSetImpl::WriteVar(const wchar_t* szName, QXSTD::int64 nValue, bool bSensitive) {
    if (bSensitive)
        TraceSensitive(szName);
    else
        TraceValue(L"%ls=%lld", szName, nValue);
    m_pWriteData->WriteInt64(szName, nValue);
}

// `long` is 64 bits wide on Linux; it keeps its 32-bit meaning (and type
// code) here as in the writer.
void VarWriteSetImpl::WriteVar(const wchar_t* szName, unsigned long nValue, bool bSensitive) {
    // The trace shows the low 32 bits: where long has 64 bits, 4294967297 appears as 1. The writer
    // is handed the uncut number and does its own narrowing.
    if (bSensitive)
        TraceSensitive(szName);
    else
        TraceValue(L"%ls=%u", szName, static_cast<uint32_t>(nValue));
    m_pWriteData->WriteULong(szName, nValue);
}

// Cut to 32 bits for the trace like its unsigned counterpart, but with a sign: where long has 64
// bits, 4294967295 appears as -1.
void VarWriteSetImpl::WriteVar(const wchar_t* szName, long nValue, bool bSensitive) {
    if (bSensitive)
        TraceSensitive(szName);
    else
        TraceValue(L"%ls=%d", szName, static_cast<int32_t>(nValue));
    m_pWriteData->WriteLong(szName, nValue);
}

void VarWriteSetImpl::WriteVar(const wchar_t* szName, bool bValue, bool bSensitive) {
    if (bSensitive)
        TraceSensitive(szName);
    else
        TraceValue(L"%ls=%u", szName, static_cast<int32_t>(bValue ? 1 : 0));
    m_pWriteData->WriteBool(szName, bValue);
}

// ---------------------------------------------------------------- reading

VarReadSetImpl::VarReadSetImpl(QXOAPI::VarReader* pReadData) : m_pReadData(pReadData) {}

VarReadSetImpl::~VarReadSetImpl() {}

// An absent array is stored as null and, unless marked sensitive, leaves no trace line, whereas
// the write side logs a null one as "<null>". A sensitive one is named in the trace whether or not
// it was there.
void VarReadSetImpl::ReadVar(const wchar_t* szName, QXPAR::ArrayValue** ppValue, bool bSensitive) {
    QXSTD::CAutoPtr<QXPAR::ArrayValue> pRead;
    m_pReadData->ReadArray(szName, &pRead);
    StoreAdded(ppValue, pRead.get());
    if (bSensitive)
        TraceSensitive(szName);
    else if (pRead && TraceOn())
        LogMember(szName, pRead);
}

void VarReadSetImpl::ReadVar(const wchar_t* szName, QXPAR::Params** ppValue, bool bSensitive) {
    QXSTD::CAutoPtr<QXPAR::Params> pRead;
    m_pReadData->ReadParams(szName, &pRead);
    StoreAdded(ppValue, pRead.get());
    if (bSensitive)
        TraceSensitive(szName);
    else if (TraceOn())
        LogParams(szName, pRead);
}

void VarReadSetImpl::ReadVar(const wchar_t* szName, QXPXG2::DateTimeRecord* pValue, bool bSensitive) {
    // Unlike the counted objects, a record has no meaning for a null place: the reader fills it
    // directly and the trace then reads it back, so null is refused before either happens.
    QXSTD_Check(pValue != nullptr, "pValue", SRC, __LINE__);
    m_pReadData->ReadDateTimeRef(szName, pValue);
    if (bSensitive)
        TraceSensitive(szName);
    else if (TraceOn())
        TraceText(szName, QXSTD::Time2Str(pValue->m_nSeconds));
}

// The trace works from the local holder, not from the caller's place, so the bytes are logged even
// when the caller passed null to ignore them.
void VarReadSetImpl::ReadVar(const wchar_t* szName, QXSTD::MemoryChunk** ppValue, bool bSensitive) {
    QXSTD::CAutoPtr<QXSTD::MemoryChunk> pRead;
    m_pReadData->ReadMemoryChunk(szName, &pRead);
    StoreAdded(ppValue, pRead.get());
    if (bSensitive)
        TraceSensitive(szName);
    else if (TraceOn())
        TraceText(szName, pRead ? QXCOMMON::bin2hex(pRead.get()) : std::wstring());
}

void VarReadSetImpl::ReadVar(const wchar_t* szName, QXPAR::BinaryValue** ppValue, bool bSensitive) {
    QXSTD::CAutoPtr<QXPAR::BinaryValue> pRead;
    m_pReadData->ReadBinaryValue(szName, &pRead);
    StoreAdded(ppValue, pRead.get());
    if (bSensitive)
        TraceSensitive(szName);
    else if (TraceOn())
        TraceText(szName, QXCOMMON::bin2hex(pRead.get()));
}

// The wrapper comes by reference, so there is no null place to refuse; the trace uses the pointer
// and size that the reader has just filled in.
void VarReadSetImpl::ReadVar(const wchar_t* szName, QXPAR::binary_wrapper_t& oValue, bool bSensitive) {
    m_pReadData->ReadBinary(szName, oValue);
    if (bSensitive)
        TraceSensitive(szName);
    else if (TraceOn())
        TraceText(szName, QXCOMMON::bin2hex(oValue.m_pData, oValue.m_nSize));
}

// The places of the reads below go to the reader unchanged, so an absent
// member leaves the caller's value; a null place is refused rather than
// written through.
void VarReadSetImpl::ReadVar(const wchar_t* szName, const wchar_t** pszValue, bool bSensitive) {
    // The set makes no copy of the text: the caller gets the pointer the reader stores, so its
    // lifetime is the reader's matter. The place itself must hold a valid text or pointer
    // beforehand, because the trace reads it afterwards even if the member was absent.
    QXSTD_Check(pszValue != nullptr, "pszValue", SRC, __LINE__);
    m_pReadData->ReadString(szName, pszValue);
    if (bSensitive)
        TraceSensitive(szName);
    else
        TraceValue(L"%ls=%ls", szName, *pszValue);
}

// Set the place before calling. If it holds 2.5 and the member is absent, 2.5 stays and is also
// what the trace prints, so a trace line does not show that the answer held the member.
void VarReadSetImpl::ReadVar(const wchar_t* szName, float* pValue, bool bSensitive) {
    QXSTD_Check(pValue != nullptr, "pValue", SRC, __LINE__);
    m_pReadData->ReadFloat(szName, pValue);
    if (bSensitive)
        TraceSensitive(szName);
    else
        TraceValue(L"%ls=%f", szName, static_cast<double>(*pValue));
}

void VarReadSetImpl::ReadVar(const wchar_t* szName, double* pValue, bool bSensitive) {
    QXSTD_Check(pValue != nullptr, "pValue", SRC, __LINE__);
    m_pReadData->ReadDouble(szName, pValue);
    if (bSensitive)
        TraceSensitive(szName);
    else
        TraceValue(L"%ls=%f", szName, *pValue);
}

void VarReadSetImpl::ReadVar(const wchar_t* szName, QXSTD::uint64* pValue, bool bSensitive) {
    QXSTD_Check(pValue != nullptr, "pValue", SRC, __LINE__);
    m_pReadData->ReadUInt64(szName, pValue);
    if (bSensitive)
        TraceSensitive(szName);
    else
        TraceValue(L"%ls=%llu", szName, *pValue);
}

void VarReadSetImpl::ReadVar(const wchar_t* szName, QXSTD::int64* pValue, bool bSensitive) {
    QXSTD_Check(pValue != nullptr, "pValue", SRC, __LINE__);
    m_pReadData->ReadInt64(szName, pValue);
    if (bSensitive)
        TraceSensitive(szName);
    else
        TraceValue(L"%ls=%lld", szName, *pValue);
}

// The trace narrows the result as the write side does, so both ends of a call print the same
// number for it.
void VarReadSetImpl::ReadVar(const wchar_t* szName, unsigned long* pValue, bool bSensitive) {
    QXSTD_Check(pValue != nullptr, "pValue", SRC, __LINE__);
    m_pReadData->ReadULong(szName, pValue);
    if (bSensitive)
        TraceSensitive(szName);
    else
        TraceValue(L"%ls=%u", szName, static_cast<uint32_t>(*pValue));
}

void VarReadSetImpl::ReadVar(const wchar_t* szName, long* pValue, bool bSensitive) {
    QXSTD_Check(pValue != nullptr, "pValue", SRC, __LINE__);
    m_pReadData->ReadLong(szName, pValue);
    if (bSensitive)
        TraceSensitive(szName);
    else
        TraceValue(L"%ls=%d", szName, static_cast<int32_t>(*pValue));
}

void VarReadSetImpl::ReadVar(const wchar_t* szName, bool* pValue, bool bSensitive) {
    QXSTD_Check(pValue != nullptr, "pValue", SRC, __LINE__);
    m_pReadData->ReadBool(szName, pValue);
    if (bSensitive)
        TraceSensitive(szName);
    else
        TraceValue(L"%ls=%u", szName, static_cast<int32_t>(*pValue ? 1 : 0));
}

}  // namespace QXOAPIPXG

// ---------------------------------------------------------------- factories

void QXPXGOAPI_CreateVarWriteSet(QXOAPI::VarWriter* pWriteData, QXPXG2::VarWriteSet** ppVarWriteSet) {
    QXSTD_Check(pWriteData != nullptr, "pWriteData", SRC, __LINE__);
    QXSTD_ChkOutPtr(ppVarWriteSet, "ppVarWriteSet", SRC, __LINE__);
    // Stored only once complete: a failed construction leaves the place as it was.
    *ppVarWriteSet = new QXSTD::RcClassImpl<QXOAPIPXG::VarWriteSetImpl, 1>(pWriteData);
}

void QXPXGOAPI_CreateVarReadSet(QXOAPI::VarReader* pReadData, QXPXG2::VarReadSet** ppVarReadSet) {
    // The set's constructor does not test its reader, so a null one is stopped here, before an
    // object is made that would fail at its first read.
    QXSTD_Check(pReadData != nullptr, "pReadData", SRC, __LINE__);
    QXSTD_ChkOutPtr(ppVarReadSet, "ppVarReadSet", SRC, __LINE__);
    *ppVarReadSet = new QXSTD::RcClassImpl<QXOAPIPXG::VarReadSetImpl, 1>(pReadData);
}

// False comes back for a null set, a set of another class and a reader that offers no listing. The
// result is cleared first because in the first two cases nothing else would write to it.
bool QXPXGOAPI_GetVarListing(QXPXG2::VarReadSet* pSet, QXOAPI::VarListing** ppListing) {
    QXSTD_ChkOutPtr(ppListing, "ppListing", SRC, __LINE__);
    *ppListing = nullptr;
    // The set's interface has no look-up of its own; only a set of this
    // library is known to stand on a reader.
    auto* pOwn = dynamic_cast<QXOAPIPXG::VarReadSetImpl*>(pSet);
    // The order matters: a failed cast gives null, and && then skips the call through it.
    return pOwn && pOwn->Reader()->QueryInterface("QXOAPI::VarListing", reinterpret_cast<void**>(ppListing));
}
