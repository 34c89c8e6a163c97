/*
 * Answers typed reads of a document's root members, by name or by position in a listing. A read by
 * name goes through Handler, which checks the arguments and gives the parser's SaxHandler; the
 * handler looks the member up and reports null and absent through two separate flags. The scalar
 * reads use those flags to decide whether to touch the caller's variable, while the object reads
 * build a new value and swap it in with StoreNew. The listing calls share a cached vector of
 * distinct names, and GetValue combines GetName, GetKind and ListedValue to turn a position into a
 * platform value.
 */
#include "qxoapi/contentstream/var_reader_impl.h"

#include <cstring>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "qxoapi/contentstream/contentstream_reader.h"
#include "qxoapi/contentstream/contentstream_tools.h"
#include "qxoapi/objmodel.h"
#include "qxstd/conv.h"
#include "qxstd/errors.h"
#include "std/conv/qxconv_uf8.h"
#include "std/err/qxerrors.h"

namespace QXOAPI {

namespace {

const char* const SRC = "qxoapi/contentstream/var_reader_impl";

// Releases what *pp held and stores nothing.
template <class T>
void Clear(T** pp) {
    // The caller's pointer is set to null before the old object is released, so code run by that
    // release can't find the dying object through *pp.
    T* pOld = *pp;
    *pp = nullptr;
    if (pOld) pOld->Release();
}

// Hands the new object's one reference to the caller, releasing what *pp
// held. The object is made before anything is released, so a failed creation
// leaves the caller's pointer as it was.
template <class T>
void StoreNew(T** pp, QXSTD::CAutoPtr<T>& pNew) {
    // The old object is released last, once *pp already holds the new one. An empty pNew is
    // allowed and stores null, which GetValue relies on for a null member.
    T* pOld = *pp;
    *pp = pNew.Detach();
    if (pOld) pOld->Release();
}

// A root date-time: the date-time text or a date text; null or the empty
// text is the unset time.
QXSTD::int64 SecondsOf(const wchar_t* szText, const wchar_t* szName) {
    if (!szText || !*szText) return -1;
    // -1 is taken as the failure mark of both parsers, so a text that isn't a date-time gets a
    // second try as a plain date, and the error is raised when that fails too. The same -1 is the
    // unset time returned above for null or empty text.
    int32_t nSeconds = ParseDateTime(szText);
    if (nSeconds == -1) nSeconds = ParseDate(szText);
    if (nSeconds == -1)
        QXERR_throwError(ERR_MODULE, ERR_FORMAT, SRC, __LINE__, L"Time format is not valid:'%ls' Value name: %ls", szText,
                         szName);
    return nSeconds;
}

}  // namespace

// The counted m_pStreamReader keeps the stream reader alive, because m_pParser points inside it
// without a reference of its own. m_pParser may come out null here; construction still succeeds,
// and Handler or Listing refuses the first use instead.
VarReaderImpl::VarReaderImpl(ContentStreamReader* pStreamReader)
    : m_pStreamReader(pStreamReader),
      m_pParser(GetInternal<ContentStreamReaderInternal, StreamParser>(
          pStreamReader, CONTENT_STREAM_READER_INTERNAL, &ContentStreamReaderInternal::GetParser, SRC, __LINE__)) {
    QXOAPI_MEASURE(MODULE, "QXOAPI::VarReaderImpl::VarReaderImpl", 4);
}

VarReaderImpl::~VarReaderImpl() { QXOAPI_MEASURE(MODULE, "QXOAPI::VarReaderImpl::~VarReaderImpl", 4); }

// The class has two interface bases whose addresses inside the object can differ, so the pointer
// must be cast to the right base before it becomes a void pointer. A null szName skips the strcmp
// and is left to AnswerInterface on the VarReader branch.
bool VarReaderImpl::QueryInterface(const char* szName, void** ppObject) {
    if (szName && std::strcmp(szName, "QXOAPI::VarListing") == 0)
        return AnswerInterface(static_cast<VarListing*>(this), "QXOAPI::VarListing", szName, ppObject, SRC, __LINE__);
    return AnswerInterface(static_cast<VarReader*>(this), "QXOAPI::VarReader", szName, ppObject, SRC, __LINE__);
}

// Common entry of the reads by name: it checks the name, the result pointer and the parser, in
// that order, before the handler is reached. pResult is a plain const void* since it is compared
// and never written, which lets one method serve each result type. nLine is the calling line, so a
// failed check is reported where the read was made.
SaxHandler& VarReaderImpl::Handler(const wchar_t* szName, const void* pResult, int nLine) {
    QXSTD_Check(szName != nullptr, "szName", SRC, nLine);
    QXSTD_ChkOutPtr(pResult, "pValue", SRC, nLine);
    // A reader built on an object that is no content stream reader of this
    // library has no document to read.
    QXSTD_Check(m_pParser != nullptr, "pStreamReader", SRC, nLine);
    return m_pParser->GetHandler();
}

// Folds the handler's two flags into one answer. The callers pass a local variable and copy it on
// true, so a null or absent member leaves their own result as it was, whatever GetInt stored.
bool VarReaderImpl::ReadInt32Member(const wchar_t* szName, int32_t* pValue) {
    bool bIsNull = false, bNotFound = false;
    Handler(szName, pValue, __LINE__).GetInt(szName, pValue, &bIsNull, &bNotFound);
    return !bIsNull && !bNotFound;
}

bool VarReaderImpl::ReadInt64Member(const wchar_t* szName, QXSTD::int64* pValue) {
    bool bIsNull = false, bNotFound = false;
    Handler(szName, pValue, __LINE__).GetInt64(szName, pValue, &bIsNull, &bNotFound);
    return !bIsNull && !bNotFound;
}

// Null and absent differ here, unlike in the integer helpers: a null member counts as found and
// gives -1, the unset time, while an absent one returns false with *pSeconds untouched. A text
// that is neither a date-time nor a date raises before anything is stored.
bool VarReaderImpl::ReadSeconds(const wchar_t* szName, QXSTD::int64* pSeconds) {
    const wchar_t* szText = nullptr;
    bool bIsNull = false, bNotFound = false;
    Handler(szName, pSeconds, __LINE__).GetString(szName, &szText, &bIsNull, &bNotFound);
    if (bNotFound) return false;
    *pSeconds = bIsNull ? -1 : SecondsOf(szText, szName);
    return true;
}

// --- bool ---

void VarReaderImpl::ReadBool(const wchar_t* szName, bool* pValue) {
    bool bIsNull = false, bNotFound = false;
    Handler(szName, pValue, __LINE__).GetBool(szName, pValue, &bIsNull, &bNotFound);
}

// Pattern of the object reads: null clears the caller's pointer, absent leaves it alone, and a
// found value is built completely before StoreNew replaces the old object. A creation that raises
// therefore costs the caller nothing.
void VarReaderImpl::ReadBoolValue(const wchar_t* szName, QXPAR::BoolValue** ppValue) {
    bool b = false, bIsNull = false, bNotFound = false;
    Handler(szName, ppValue, __LINE__).GetBool(szName, &b, &bIsNull, &bNotFound);
    if (bIsNull) return Clear(ppValue);
    if (bNotFound) return;
    QXSTD::CAutoPtr<QXPAR::BoolValue> pNew;
    QXPAR::CreateValue(b, &pNew);
    StoreNew(ppValue, pNew);
}

// --- 32-bit integers: `long` keeps its 32-bit meaning where it is wider ---

void VarReaderImpl::ReadLong(const wchar_t* szName, long* pValue) {
    int32_t n = 0;
    // The caller's pointer has to be checked here, because ReadInt32Member is given &n and so
    // Handler would see a valid pointer even if pValue were null. The other reads that go through
    // a local variable repeat this check for the same reason.
    QXSTD_ChkOutPtr(pValue, "pValue", SRC, __LINE__);
    if (ReadInt32Member(szName, &n)) *pValue = n;
}

void VarReaderImpl::ReadULong(const wchar_t* szName, unsigned long* pValue) {
    int32_t n = 0;
    QXSTD_ChkOutPtr(pValue, "pValue", SRC, __LINE__);
    // The cast goes through uint32_t so that a `long` of 64 bits isn't sign-extended: a member of
    // -1 gives 4294967295 on each platform, not 18446744073709551615 where `long` is wider.
    if (ReadInt32Member(szName, &n)) *pValue = static_cast<uint32_t>(n);
}

void VarReaderImpl::ReadInt(const wchar_t* szName, int* pValue) {
    int32_t n = 0;
    QXSTD_ChkOutPtr(pValue, "pValue", SRC, __LINE__);
    if (ReadInt32Member(szName, &n)) *pValue = n;
}

void VarReaderImpl::ReadUInt(const wchar_t* szName, unsigned int* pValue) {
    int32_t n = 0;
    QXSTD_ChkOutPtr(pValue, "pValue", SRC, __LINE__);
    if (ReadInt32Member(szName, &n)) *pValue = static_cast<uint32_t>(n);
}

void VarReaderImpl::ReadInt32(const wchar_t* szName, int32_t* pValue) {
    int32_t n = 0;
    QXSTD_ChkOutPtr(pValue, "pValue", SRC, __LINE__);
    if (ReadInt32Member(szName, &n)) *pValue = n;
}

void VarReaderImpl::ReadUInt32(const wchar_t* szName, uint32_t* pValue) {
    int32_t n = 0;
    QXSTD_ChkOutPtr(pValue, "pValue", SRC, __LINE__);
    if (ReadInt32Member(szName, &n)) *pValue = static_cast<uint32_t>(n);
}

void VarReaderImpl::ReadIntValue(const wchar_t* szName, QXPAR::IntValue** ppValue) {
    int32_t n = 0;
    bool bIsNull = false, bNotFound = false;
    Handler(szName, ppValue, __LINE__).GetInt(szName, &n, &bIsNull, &bNotFound);
    if (bIsNull) return Clear(ppValue);
    if (bNotFound) return;
    QXSTD::CAutoPtr<QXPAR::IntValue> pNew;
    QXPAR::CreateValue(n, &pNew);
    StoreNew(ppValue, pNew);
}

// --- 64-bit integers ---

void VarReaderImpl::ReadInt64(const wchar_t* szName, QXSTD::int64* pValue) {
    QXSTD::int64 n = 0;
    QXSTD_ChkOutPtr(pValue, "pValue", SRC, __LINE__);
    if (ReadInt64Member(szName, &n)) *pValue = n;
}

void VarReaderImpl::ReadUInt64(const wchar_t* szName, QXSTD::uint64* pValue) {
    QXSTD::int64 n = 0;
    QXSTD_ChkOutPtr(pValue, "pValue", SRC, __LINE__);
    // The 64 bits are reinterpreted, not checked for range: a stored -1 comes out as
    // 18446744073709551615.
    if (ReadInt64Member(szName, &n)) *pValue = static_cast<QXSTD::uint64>(n);
}

void VarReaderImpl::ReadLongValue(const wchar_t* szName, QXPAR::LongValue** ppValue) {
    QXSTD::int64 n = 0;
    bool bIsNull = false, bNotFound = false;
    Handler(szName, ppValue, __LINE__).GetInt64(szName, &n, &bIsNull, &bNotFound);
    if (bIsNull) return Clear(ppValue);
    if (bNotFound) return;
    QXSTD::CAutoPtr<QXPAR::LongValue> pNew;
    QXPAR::CreateValue(n, &pNew);
    StoreNew(ppValue, pNew);
}

// --- texts ---

void VarReaderImpl::ReadString(const wchar_t* szName, const wchar_t** pszValue) {
    const wchar_t* szText = nullptr;
    bool bIsNull = false, bNotFound = false;
    Handler(szName, pszValue, __LINE__).GetString(szName, &szText, &bIsNull, &bNotFound);
    if (bIsNull)
        *pszValue = nullptr;
    else if (!bNotFound)
        *pszValue = szText;
}

// A std::wstring can't express null, so a null member leaves the old text in place, where
// ReadString would store a null pointer.
void VarReaderImpl::ReadStdString(const wchar_t* szName, std::wstring& wstrValue) {
    const wchar_t* szText = nullptr;
    bool bIsNull = false, bNotFound = false;
    Handler(szName, &wstrValue, __LINE__).GetString(szName, &szText, &bIsNull, &bNotFound);
    if (!bIsNull && !bNotFound) wstrValue = szText ? szText : L"";
}

void VarReaderImpl::ReadStringValue(const wchar_t* szName, QXPAR::StringValue** ppValue) {
    const wchar_t* szText = nullptr;
    bool bIsNull = false, bNotFound = false;
    Handler(szName, ppValue, __LINE__).GetString(szName, &szText, &bIsNull, &bNotFound);
    if (bIsNull) return Clear(ppValue);
    if (bNotFound) return;
    QXSTD::CAutoPtr<QXPAR::StringValue> pNew;
    QXPAR::CreateValue(szText, &pNew);
    StoreNew(ppValue, pNew);
}

// --- date-times ---

void VarReaderImpl::ReadDateTime(const wchar_t* szName, QXSTD::int64* pSeconds) {
    QXSTD::int64 nSeconds = 0;
    QXSTD_ChkOutPtr(pSeconds, "pSeconds", SRC, __LINE__);
    if (ReadSeconds(szName, &nSeconds)) *pSeconds = nSeconds;
}

void VarReaderImpl::ReadDateTimeRef(const wchar_t* szName, QXPXG2::DateTimeRecord* pValue) {
    QXSTD_ChkOutPtr(pValue, "pValue", SRC, __LINE__);
    // The record's present seconds are the starting value, so the answer of ReadSeconds can be
    // ignored: an absent member writes the same seconds back, and a null one writes -1. The
    // fraction is set to 0 in either case, since the parsed text supplies whole seconds.
    QXSTD::int64 nSeconds = pValue->m_nSeconds;
    ReadSeconds(szName, &nSeconds);
    pValue->m_nSeconds = nSeconds;
    pValue->m_nFraction = 0;
}

void VarReaderImpl::ReadTime(const wchar_t* szName, long* pSeconds) {
    QXSTD_ChkOutPtr(pSeconds, "pSeconds", SRC, __LINE__);
    // The starting value is cut to 32 bits, which is why it may be stored back only after
    // ReadSeconds has replaced it. The unset time passes the later casts unchanged: -1 becomes
    // 0xFFFFFFFF as uint32_t and -1 again as int32_t.
    QXSTD::int64 nSeconds = static_cast<int32_t>(*pSeconds);
    // Only a found member is stored back, so that a `long` wider than 32
    // bits keeps all of its value when the member is absent.
    if (ReadSeconds(szName, &nSeconds)) *pSeconds = static_cast<int32_t>(static_cast<uint32_t>(nSeconds));
}

void VarReaderImpl::ReadDateTimeValue(const wchar_t* szName, QXPAR::DateTimeValue** ppValue) {
    const wchar_t* szText = nullptr;
    bool bIsNull = false, bNotFound = false;
    Handler(szName, ppValue, __LINE__).GetString(szName, &szText, &bIsNull, &bNotFound);
    if (bIsNull) return Clear(ppValue);
    if (bNotFound) return;
    QXSTD::CAutoPtr<QXPAR::DateTimeValue> pNew;
    QXPAR::CreateValue(SecondsOf(szText, szName), &pNew);
    StoreNew(ppValue, pNew);
}

// --- reals ---

void VarReaderImpl::ReadFloat(const wchar_t* szName, float* pValue) {
    double d = 0;
    bool bIsNull = false, bNotFound = false;
    Handler(szName, pValue, __LINE__).GetDouble(szName, &d, &bIsNull, &bNotFound);
    if (!bIsNull && !bNotFound) *pValue = NarrowToFloat(d);
}

void VarReaderImpl::ReadFloatValue(const wchar_t* szName, QXPAR::FloatValue** ppValue) {
    double d = 0;
    bool bIsNull = false, bNotFound = false;
    Handler(szName, ppValue, __LINE__).GetDouble(szName, &d, &bIsNull, &bNotFound);
    if (bIsNull) return Clear(ppValue);
    if (bNotFound) return;
    QXSTD::CAutoPtr<QXPAR::FloatValue> pNew;
    QXPAR::CreateValue(NarrowToFloat(d), &pNew);
    StoreNew(ppValue, pNew);
}

void VarReaderImpl::ReadDouble(const wchar_t* szName, double* pValue) {
    double d = 0;
    bool bIsNull = false, bNotFound = false;
    Handler(szName, pValue, __LINE__).GetDouble(szName, &d, &bIsNull, &bNotFound);
    if (!bIsNull && !bNotFound) *pValue = d;
}

void VarReaderImpl::ReadDoubleValue(const wchar_t* szName, QXPAR::DoubleValue** ppValue) {
    double d = 0;
    bool bIsNull = false, bNotFound = false;
    Handler(szName, ppValue, __LINE__).GetDouble(szName, &d, &bIsNull, &bNotFound);
    if (bIsNull) return Clear(ppValue);
    if (bNotFound) return;
    QXSTD::CAutoPtr<QXPAR::DoubleValue> pNew;
    QXPAR::CreateValue(d, &pNew);
    StoreNew(ppValue, pNew);
}

// --- bytes ---

void VarReaderImpl::ReadMemoryChunk(const wchar_t* szName, QXSTD::MemoryChunk** ppValue) {
    const wchar_t* szText = nullptr;
    bool bIsNull = false, bNotFound = false;
    Handler(szName, ppValue, __LINE__).GetString(szName, &szText, &bIsNull, &bNotFound);
    if (bIsNull) return Clear(ppValue);
    if (bNotFound) return;
    if (!szText || !*szText) return Clear(ppValue);

    std::vector<uint8_t> vecBytes;
    {
        // The inner scope ends the life of the UTF-8 copy before the chunk is allocated, so a
        // large member doesn't hold that copy in memory as well as the decoded vector and the
        // chunk.
        QXSTD_CW2UTF8 szBase64(szText);
        QXSTDCONV::base64_decode(szBase64.c_str(), vecBytes);
    }
    QXSTD::CAutoPtr<QXSTD::MemoryChunk> pChunk;
    QXSTD_AllocMemoryChunk(static_cast<uint32_t>(vecBytes.size()), &pChunk);
    if (!pChunk) QXERR_throwError(ERR_MODULE, ERR_NO_MEMORY, SRC, __LINE__, nullptr);
    if (!vecBytes.empty()) {
        void* pData = pChunk->GetData();
        // The chunk's own size is compared before the copy, so memcpy can't run past a chunk that
        // came out smaller than requested. A larger one is accepted.
        if (!pData || pChunk->GetSize() < vecBytes.size()) QXERR_throwError(ERR_MODULE, ERR_NO_MEMORY, SRC, __LINE__, nullptr);
        std::memcpy(pData, vecBytes.data(), vecBytes.size());
    }
    StoreNew(ppValue, pChunk);
}

// Reads into a local chunk, which starts empty, so null, absent and empty members look alike here
// and each leaves *ppValue as it was. oBytes merely points into that chunk, so pChunk has to stay
// alive until CreateValue has returned.
void VarReaderImpl::ReadBinaryValue(const wchar_t* szName, QXPAR::BinaryValue** ppValue) {
    QXSTD_ChkOutPtr(ppValue, "ppValue", SRC, __LINE__);
    QXSTD::CAutoPtr<QXSTD::MemoryChunk> pChunk;
    ReadMemoryChunk(szName, &pChunk);
    if (!pChunk) return;
    QXPAR::binary_wrapper_t oBytes;
    oBytes.m_pData = pChunk->GetData();
    oBytes.m_nSize = pChunk->GetSize();
    QXSTD::CAutoPtr<QXPAR::BinaryValue> pNew;
    QXPAR::CreateValue(oBytes, &pNew);
    StoreNew(ppValue, pNew);
}

// Hands out a bare pointer and size, which stay valid while m_mapChunks holds the chunk: until the
// same name is read again with bytes in it, or the reader is destroyed. A null, absent or empty
// member changes neither oValue nor the map, so a pointer given out earlier under that name
// remains good. ReadMemoryChunk has already refused a null name before szName is used as a key.
void VarReaderImpl::ReadBinary(const wchar_t* szName, QXPAR::binary_wrapper_t& oValue) {
    QXSTD::CAutoPtr<QXSTD::MemoryChunk> pChunk;
    ReadMemoryChunk(szName, &pChunk);
    if (!pChunk) return;
    // The reader keeps the bytes; reading the name again releases the
    // earlier ones.
    m_mapChunks[szName] = pChunk.get();
    oValue.m_pData = pChunk->GetData();
    oValue.m_nSize = pChunk->GetSize();
}

// --- containers: the builder's own, shared ---

void VarReaderImpl::ReadParams(const wchar_t* szName, QXPAR::Params** ppValue) {
    Handler(szName, ppValue, __LINE__).GetParams(szName, ppValue);
}

void VarReaderImpl::ReadArray(const wchar_t* szName, QXPAR::ArrayValue** ppValue) {
    Handler(szName, ppValue, __LINE__).GetArray(szName, ppValue);
}

// --- the listing ---

const std::vector<const wchar_t*>& VarReaderImpl::Listing() {
    QXSTD_Check(m_pParser != nullptr, "pStreamReader", SRC, __LINE__);
    const RootIndex& oIndex = m_pParser->GetHandler().GetRootIndex();
    if (m_bListed) return m_vecListing;
    // A repeated name is listed where it first occurs.
    std::unordered_set<std::wstring_view> setSeen;
    std::vector<const wchar_t*> vec;
    for (size_t i = 0; i < oIndex.GetEntryCount(); ++i)
        if (setSeen.insert(oIndex.GetEntryName(i)).second) vec.push_back(oIndex.GetEntryName(i));
    // The list is filled in a local vector and swapped in before m_bListed is set, so an exception
    // in the loop leaves the cache empty and the next call starts again.
    m_vecListing.swap(vec);
    m_bListed = true;
    return m_vecListing;
}

// Range check shared by the calls that take a position. Valid positions run from 0 to the number
// of distinct names minus one, so an empty document refuses even 0.
const wchar_t* VarReaderImpl::ListedName(uint32_t nIndex, int nLine) {
    const std::vector<const wchar_t*>& vec = Listing();
    QXSTD_Check(nIndex < vec.size(), "nIndex", SRC, nLine);
    return vec[nIndex];
}

uint32_t VarReaderImpl::GetCount() { return static_cast<uint32_t>(Listing().size()); }

const wchar_t* VarReaderImpl::GetName(uint32_t nIndex) { return ListedName(nIndex, __LINE__); }

int32_t VarReaderImpl::GetKind(uint32_t nIndex) {
    // ListedName comes first because it runs Listing, which checks m_pParser; the line below uses
    // that pointer without a check.
    const wchar_t* szName = ListedName(nIndex, __LINE__);
    SaxHandler& oHandler = m_pParser->GetHandler();
    QXSTD::int64 n = 0;
    bool bIsNull = false, bNotFound = false;
    switch (oHandler.FindRoot(szName).m_eKind) {
        case JK_BOOL: return QXPAR::Value::BOOL_T;
        case JK_INT: return QXPAR::Value::INT_T;
        case JK_UINT:
            // An unsigned number has no fixed kind, so its value decides: 2147483647 still fits a
            // signed 32-bit integer and is INT_T, while 2147483648 is LONG_T.
            oHandler.GetInt64(szName, &n, &bIsNull, &bNotFound);
            return n <= INT32_MAX ? QXPAR::Value::INT_T : QXPAR::Value::LONG_T;
        case JK_INT64: return QXPAR::Value::LONG_T;
        case JK_DOUBLE: return QXPAR::Value::DOUBLE_T;
        case JK_STRING: return QXPAR::Value::STRING_T;
        case JK_PARAMS: return QXPAR::Value::PARAMS_T;
        case JK_ARRAY: return QXPAR::Value::ARRAY_T;
        default: return NULL_KIND;
    }
}

namespace {

template <class TValue, class T>
QXSTD::CAutoPtr<QXPAR::Value> MadeValue(const T& value) {
    QXSTD::CAutoPtr<TValue> p;
    QXPAR::CreateValue(value, &p);
    return QXSTD::CAutoPtr<QXPAR::Value>(p.get());
}

}  // namespace

// Expects nKind to be what GetKind gave for this same name, and the listing to have been made
// already. The null and absent flags are therefore not looked at: the name is known to exist, and
// a null member arrives as NULL_KIND and falls to the default, which returns an empty pointer.
QXSTD::CAutoPtr<QXPAR::Value> VarReaderImpl::ListedValue(const wchar_t* szName, int32_t nKind) {
    SaxHandler& oHandler = m_pParser->GetHandler();
    bool bIsNull = false, bNotFound = false, b = false;
    QXSTD::int64 n = 0;
    double d = 0;
    const wchar_t* szText = nullptr;
    switch (nKind) {
        case QXPAR::Value::BOOL_T:
            oHandler.GetBool(szName, &b, &bIsNull, &bNotFound);
            return MadeValue<QXPAR::BoolValue>(b);
        case QXPAR::Value::INT_T:
            oHandler.GetInt64(szName, &n, &bIsNull, &bNotFound);
            // GetKind answers INT_T for an unsigned number up to INT32_MAX, so narrowing such a
            // value to 32 bits loses nothing.
            return MadeValue<QXPAR::IntValue>(static_cast<int32_t>(n));
        case QXPAR::Value::LONG_T:
            oHandler.GetInt64(szName, &n, &bIsNull, &bNotFound);
            return MadeValue<QXPAR::LongValue>(n);
        case QXPAR::Value::DOUBLE_T:
            oHandler.GetDouble(szName, &d, &bIsNull, &bNotFound);
            return MadeValue<QXPAR::DoubleValue>(d);
        case QXPAR::Value::STRING_T:
            oHandler.GetString(szName, &szText, &bIsNull, &bNotFound);
            return MadeValue<QXPAR::StringValue>(szText);
        case QXPAR::Value::PARAMS_T: {
            QXSTD::CAutoPtr<QXPAR::Params> pParams;
            oHandler.GetParams(szName, &pParams);
            // A params container has to be wrapped in a ParamsValue to be handed out as a value,
            // whereas the array below is a value itself and is returned without a wrapper.
            return MadeValue<QXPAR::ParamsValue>(pParams.get());
        }
        case QXPAR::Value::ARRAY_T: {
            QXSTD::CAutoPtr<QXPAR::ArrayValue> pArray;
            oHandler.GetArray(szName, &pArray);
            return QXSTD::CAutoPtr<QXPAR::Value>(pArray.get());
        }
        default: return QXSTD::CAutoPtr<QXPAR::Value>();
    }
}

// The position is checked in the argument calls and the value is complete before StoreNew runs, so
// a bad index or a failed read leaves *ppValue unchanged. For a null member pNew is empty: the old
// object is released and null is stored.
void VarReaderImpl::GetValue(uint32_t nIndex, QXPAR::Value** ppValue) {
    QXSTD_ChkOutPtr(ppValue, "ppValue", SRC, __LINE__);
    QXSTD::CAutoPtr<QXPAR::Value> pNew = ListedValue(GetName(nIndex), GetKind(nIndex));
    StoreNew(ppValue, pNew);
}

bool VarReaderImpl::IsUnsigned64(uint32_t nIndex) {
    return m_pParser->GetHandler().IsUnsignedRoot(ListedName(nIndex, __LINE__));
}

}  // namespace QXOAPI
