/*
 * Turns JSON parser events into root members that can be read by name, building nested values as
 * platform containers while they arrive. Open objects and arrays have frames on m_stackValues. A
 * scalar directly under the root goes into the pool of its kind and is indexed by RootIndex; a
 * deeper one goes into the open container, or into the pending members of an open typed object. A
 * key waits in m_wstrCurKey until the value after it takes and clears it. A nested object is
 * converted by its "type" and "value" members when it closes, and only then placed in its parent.
 * The getters run the parse if it is still due, then look the name up.
 */
#include "qxoapi/contentstream/sax_handler.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <cwchar>
#include <exception>
#include <limits>
#include <utility>
#include <vector>

#include "qxoapi/contentstream/contentstream_tools.h"
#include "qxoapi/contentstream/nesting.h"
#include "qxoapi/contentstream/stream_parser.h"
#include "qxoapi/objmodel.h"
#include "qxoapi/trace_bodies.h"
#include "qxstd/conv.h"
#include "qxstd/errors.h"
#include "qxstd/params_walk.h"
#include "qxstd/trace.h"
#include "std/err/qxerrors.h"

namespace QXOAPI {

namespace {

const char* const SRC = "qxoapi/contentstream/sax_handler";
const int TRACE_LEVEL = 5;
const int32_t MEASURE_LEVEL = 5;
const char* const MEASURE_CHECK = "QXOAPI::`anonymous-namespace'::CheckContainer";
const char* const MEASURE_CONVERT = "QXOAPI::`anonymous-namespace'::ConvertValue";
const char* const MEASURE_REPLACE = "QXOAPI::`anonymous-namespace'::ReplaceValueInContainer";

// Ordinal order of the code units; only has to agree between sort and search.
int CompareText(const wchar_t* a, const wchar_t* b) {
    // The units are compared as unsigned 32-bit numbers, so the order does not depend on whether
    // wchar_t is signed. Equal texts meet at their NULs and give 0; a text that begins the other
    // sorts first, because its NUL is the smaller unit.
    for (;; ++a, ++b) {
        uint32_t ca = static_cast<uint32_t>(*a), cb = static_cast<uint32_t>(*b);
        if (ca != cb) return ca < cb ? -1 : 1;
        if (ca == 0) return 0;
    }
}

// Compares exactly n units and gives NUL no special meaning, so it suits names whose length is
// kept beside them. With n of 0 the texts count as equal.
bool SameUnits(const wchar_t* a, const wchar_t* b, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// Whether a NUL-terminated text is the given one; the texts compared are
// short, and a loop beats a call.
template <size_t N>
bool IsText(const wchar_t* szText, const wchar_t (&szExpected)[N]) {
    // N includes the literal's NUL, so the text must end where the literal does: for L"value" N is
    // 6, and "values" fails at index 5. A shorter text fails at its own NUL, before anything
    // behind it is read.
    for (size_t i = 0; i < N; ++i)
        if (szText[i] != szExpected[i]) return false;
    return true;
}

// Whether a text of known length is the given one.
template <class C, size_t N>
bool IsText(const C* pText, size_t nLength, const char (&szExpected)[N]) {
    // Here the literal's NUL is left out, because the text need not have one: "type" has N of 5
    // and can only match four units.
    if (nLength != N - 1) return false;
    // Both sides are widened to 32 bits, so one template serves UTF-8 bytes and wide units. A byte
    // from 0x80 on can never equal an ASCII character of the literal, whether char is signed or
    // not.
    for (size_t i = 0; i < nLength; ++i)
        if (static_cast<uint32_t>(pText[i]) != static_cast<unsigned char>(szExpected[i])) return false;
    return true;
}

// Takes over the reference of a value made as its own class.
template <class T>
QXSTD::CAutoPtr<QXPAR::Value> AsValue(QXSTD::CAutoPtr<T>& p) {
    // The reference moves from one pointer to the other without being counted again. Afterwards p
    // is empty and the result is the one to release it.
    QXSTD::CAutoPtr<QXPAR::Value> pValue;
    pValue.Attach(p.Detach());
    return pValue;
}

// A new value of type V made from a, as a plain value.
template <class V, class A>
QXSTD::CAutoPtr<QXPAR::Value> MakeValue(A a) {
    QXSTD::CAutoPtr<V> p;
    QXPAR::CreateValue(a, &p);
    return AsValue(p);
}

// The text of a value, empty unless it is a string value.
const wchar_t* TextOf(QXPAR::Value* pValue) {
    // The type is tested before the cast, so no other class is read as a string value. The text
    // belongs to the value and is only borrowed by the caller.
    if (pValue && pValue->GetType() == QXPAR::Value::STRING_T) return static_cast<QXPAR::StringValue*>(pValue)->GetValue();
    return L"";
}

// The cast is unchecked: a caller must have found the type PARAMS_T first. The container is
// borrowed from the value and can be null, which the callers test for.
QXPAR::Params* ParamsOf(QXPAR::Value* pValue) { return static_cast<QXPAR::ParamsValue*>(pValue)->GetValue(); }

// The text of the member "type" of a container, empty unless a string.
std::wstring TypeTextOf(QXPAR::Params* pParams) {
    QXSTD::CAutoPtr<QXPAR::Value> pType;
    pParams->GetValue(L"type", &pType);
    // The text is copied into the result before pType gives up its reference, so the answer does
    // not depend on the container afterwards.
    return TextOf(pType);
}

// The caller passes its own line, so that the error names the place that noticed the failure and
// not this helper.
[[noreturn]] void RaiseNoMemory(int nLine) { QXERR_throwError(ERR_MODULE, ERR_NO_MEMORY, SRC, nLine, nullptr); }

[[noreturn]] void RaiseNullInParams(const wchar_t* szName, int nLine) {
    QXERR_throwError(ERR_MODULE, ERR_FORMAT, SRC, nLine, L"Null value is not allowed inside params container. Value name: %ls",
                     szName);
}

// The factory holds no state of its own: one serves a whole document.
QXSTD::CAutoPtr<QXPAR::ArrayValue> CreateArrayValue(QXSTD::CAutoPtr<QXPAR::ValuesFactory>& pFactory) {
    // The factory is made for the first array and kept in the caller's pointer. If the factory or
    // the array cannot be had, the answer is null, which StartArray turns into the out-of-memory
    // error.
    if (!pFactory) QXPAR_CreateValuesFactory(&pFactory);
    QXSTD::CAutoPtr<QXPAR::ArrayValue> pArray;
    if (pFactory) pFactory->CreateArrayValue(&pArray);
    return pArray;
}

// Whether a value goes into a params container under that name: a null
// "value" is left out, any other null refused.
bool TakesParamsMember(QXPAR::Params* pParams, QXPAR::Value* pValue, const wchar_t* szName, size_t nLength) {
    QXSTD::assertion_check(nLength != 0, "!wstrName.empty()", SRC, __LINE__);
    if (!pValue) {
        // A null "value" means that its typed object has no value.
        if (IsText(szName, L"value")) return false;
        RaiseNullInParams(szName, __LINE__);
    }
    // Reached only for a value that would really be stored, since a null has returned or raised
    // above. A params value without its container is reported as lack of memory.
    if (!pParams) RaiseNoMemory(__LINE__);
    return true;
}

// A value into a params container or an array: the container takes over
// the caller's reference, which stays the caller's when this raises.
__attribute__((always_inline)) inline void AdoptIntoContainer(QXPAR::Value* pContainer, QXPAR::Value* pValue,
                                                            const wchar_t* szName, size_t nLength) {
    QXSTD_Check(pContainer != nullptr, "pContainer", SRC, __LINE__);
    // The kind of container decides how the value is added: params take it under its name after
    // the null test, an array takes it without looking at the name.
    switch (pContainer->GetType()) {
        case QXPAR::Value::PARAMS_T: {
            QXPAR::Params* pParams = ParamsOf(pContainer);
            if (TakesParamsMember(pParams, pValue, szName, nLength))
                QXPAR::_AdoptParamsMember(pParams, szName, static_cast<uint32_t>(nLength), pValue);
            return;
        }
        // A null passes on to the array as it is; the refusal of nulls concerns only members of
        // params containers.
        case QXPAR::Value::ARRAY_T: QXPAR::_AdoptArrayItem(static_cast<QXPAR::ArrayValue*>(pContainer), pValue); return;
        default:
            QXSTD::debug_break_and_throw_assert(SRC, __LINE__, "pContainer is params or array");
    }
}

// Raised by ConvertTypedObject when the "value" of a typed object is of a kind that its "type"
// does not accept.
[[noreturn]] void RaiseWrongKind(const wchar_t* szType, const wchar_t* szName, int nLine) {
    QXERR_throwError(ERR_MODULE, ERR_FORMAT, SRC, nLine, L"Incorrect type '%ls' used to value with name: %ls", szType,
                     szName);
}

// A bare long or double may stand directly in an object only when that
// object is a "long", "float" or "double" typed object.
void CheckContainer(QXPAR::Value* pContainer) {
    // The plain tests repeat what the assertions ask, so that even where an assertion returns, no
    // value of another kind is read as a container.
    QXSTD::assertion_check(pContainer != nullptr, "pContainer", SRC, __LINE__);
    if (!pContainer) return;
    bool bIsParams = pContainer->GetType() == QXPAR::Value::PARAMS_T;
    QXSTD::assertion_check(bIsParams, "pContainer->GetType() == QXPAR::Value::PARAMS_T", SRC, __LINE__);
    QXPAR::Params* pParams = bIsParams ? ParamsOf(pContainer) : nullptr;
    if (!pParams) return;

    const std::wstring wstrType = TypeTextOf(pParams);
    // In a container whose "type" is "long", a "value" of 5000000000 passes; the same number under
    // "id" in a container without a type raises and is named in the error. Ints never need a type.
    const bool bLongAllowed = wstrType == L"long";
    const bool bRealAllowed = wstrType == L"float" || wstrType == L"double";
    for (const QXPAR::pooled_str_t& wstrName : QXPAR::_GetParamsNames(pParams)) {
        QXSTD::CAutoPtr<QXPAR::Value> pValue;
        pParams->GetValue(wstrName.c_str(), &pValue);
        // The name was just listed by the container itself, so a missing value is treated as a
        // failure to get memory and not as an absent member.
        if (!pValue) RaiseNoMemory(__LINE__);
        int32_t nType = pValue->GetType();
        if (nType == QXPAR::Value::LONG_T && !bLongAllowed)
            QXERR_throwError(ERR_MODULE, ERR_FORMAT, SRC, __LINE__,
                             L"Value '%lld' with name '%ls' is too big for paramInt type, you MUST specify paramLong type "
                             L"for this value",
                             static_cast<QXPAR::LongValue*>(pValue.get())->GetValue(), wstrName.c_str());
        if (nType == QXPAR::Value::DOUBLE_T && !bRealAllowed)
            QXERR_throwError(ERR_MODULE, ERR_FORMAT, SRC, __LINE__,
                             L"Value '%f' with name '%ls' is float type, you MUST specify paramFloat or paramDouble type "
                             L"for this value",
                             static_cast<QXPAR::DoubleValue*>(pValue.get())->GetValue(), wstrName.c_str());
    }
}

}  // namespace

float NarrowToFloat(double d) {
    // Halfway between the largest float and 2^128: from here on the nearest
    // float is infinity (the tie goes to even, which is infinity too).
    const double dOverflow = static_cast<double>(FLT_MAX) + 0x1p103;
    // Values between FLT_MAX and the halfway point are answered as FLT_MAX by hand, because
    // casting a double outside the range of float is undefined. So 3.4028235e38, slightly above
    // FLT_MAX, gives FLT_MAX, while 1e39 gives infinity. A NaN fails all four comparisons and goes
    // through the cast.
    if (d >= dOverflow) return std::numeric_limits<float>::infinity();
    if (d <= -dOverflow) return -std::numeric_limits<float>::infinity();
    if (d > FLT_MAX) return FLT_MAX;
    if (d < -FLT_MAX) return -FLT_MAX;
    return static_cast<float>(d);
}

// Supplies the kind names for conversion errors. JK_NONE and JK_NULL fall to the empty text; the
// getters answer those two before they could raise such an error.
const wchar_t* GetJsonKindName(int32_t nKind) {
    switch (nKind) {
        case JK_BOOL: return L"bool";
        case JK_INT: return L"int";
        case JK_UINT: return L"uint";
        case JK_INT64: return L"int64";
        case JK_DOUBLE: return L"double";
        case JK_STRING: return L"string";
        case JK_PARAMS: return L"params";
        case JK_ARRAY: return L"array";
        default: return L"";
    }
}

// --- TextPool, RootIndex ---

namespace {

// Appends the text and its NUL; answers its length.
template <size_t N>
size_t AppendWide(InlineBuffer<wchar_t, N>& vecText, const wchar_t* szText, size_t nLength) {
    // Room for the text and its NUL is made in one step, so the push of the NUL needs no second
    // growth. The length answered leaves the NUL out.
    vecText.Reserve(nLength + 1);
    vecText.Append(szText, nLength);
    vecText.push_back(L'\0');
    return nLength;
}

// Room for the units of nLength bytes of UTF-8 and a NUL appended.
template <size_t N>
wchar_t* ExtendForUtf8(InlineBuffer<wchar_t, N>& vecText, size_t nLength) {
    // A byte never yields more than one unit (four bytes yield at most two).
    if (nLength > SIZE_MAX / sizeof(wchar_t) - 1) detail::ConvNoMemory(__LINE__);
    // A failure to grow is caught here and reported by the conversion helpers' own out-of-memory
    // path, as is the size that would overflow above.
    try {
        // The extra unit is for the NUL. This is room for the worst case, so each caller cuts the
        // buffer back to the units really written; the pointer holds only until the buffer grows
        // again.
        return vecText.Extend(nLength + 1);
    } catch (const std::exception&) {
        detail::ConvNoMemory(__LINE__);
    }
}

// UTF-8 from an ill-formed byte on, by the platform's conversion, appended
// without a NUL.
template <size_t N>
__attribute__((noinline)) void AppendRest(InlineBuffer<wchar_t, N>& vecText, const char* szRest, size_t nRest) {
    const size_t nBase = vecText.size();
    ExtendForUtf8(vecText, nRest);
    size_t nRoom = nRest + 1;
    // The count answered includes the NUL. If it exceeds the room, the buffer grows by the
    // difference and the conversion runs once more: 3 bytes give room for 4 units, and an answer
    // of 6 adds 2 units and repeats. The address is asked for again then, as the growth may have
    // moved the text.
    size_t nNeeded = QXSTD_Utf8ToWideHelperN(vecText.data() + nBase, szRest, nRest, nRoom);
    if (nNeeded > nRoom) {
        try {
            vecText.Extend(nNeeded - nRoom);
        } catch (const std::exception&) {
            detail::ConvNoMemory(__LINE__);
        }
        nRoom = nNeeded;
        nNeeded = QXSTD_Utf8ToWideHelperN(vecText.data() + nBase, szRest, nRest, nRoom);
    }
    // One unit is taken off for the NUL, so an answer of 5 keeps 4 units. An answer of 0, or one
    // still beyond the room, keeps nothing of the rest and leaves the buffer as long as it was on
    // entry.
    vecText.Truncate(nBase + ((nNeeded > 0 && nNeeded <= nRoom) ? nNeeded - 1 : 0));
}

// The well-formed beginning of a UTF-8 text appended, without a NUL;
// answers the bytes it took. It stops at the first NUL or ill-formed byte.
template <size_t N>
size_t AppendWellFormed(InlineBuffer<wchar_t, N>& vecText, const char* szText, size_t nLength) {
    const size_t nBase = vecText.size();
    wchar_t* const p = ExtendForUtf8(vecText, nLength);
    // Two counts run side by side: n is the units written and nDone the bytes read. They differ
    // outside ASCII, where "é" is two bytes but one unit.
    size_t n = 0;
    const size_t nDone = detail::WidenUtf8(p, szText, nLength, n);
    vecText.Truncate(nBase + n);
    return nDone;
}

// The text of UTF-8, which ends after nLength bytes or at its first NUL,
// appended with its NUL; answers its length. Well-formed text is decoded
// here; what follows the first ill-formed byte goes to the platform.
template <size_t N>
size_t AppendUtf8(InlineBuffer<wchar_t, N>& vecText, const char* szText, size_t nLength) {
    const size_t nBase = vecText.size();
    wchar_t* p = ExtendForUtf8(vecText, nLength);
    size_t n = 0;
    const size_t nDone = detail::WidenUtf8(p, szText, nLength, n);
    // Stopping early on a byte other than NUL means that it is ill-formed: the decoded beginning
    // stays, and the platform converts from that byte on. Stopping on a NUL ends the text, so the
    // five bytes "ab", NUL, "cd" give a length of 2.
    if (nDone < nLength && szText[nDone] != 0) {
        vecText.Truncate(nBase + n);
        AppendRest(vecText, szText + nDone, nLength - nDone);
        vecText.push_back(L'\0');
        return vecText.size() - nBase - 1;
    }
    p[n] = L'\0';
    // Room was taken for a unit per byte. Characters of several bytes, or an early NUL, leave part
    // of it unused, which goes back here so that the next text follows directly.
    vecText.Truncate(nBase + n + 1);
    return n;
}

}  // namespace

// Puts a text where its size suits: short ones stand one behind another in m_vecChars, and one of
// OWN_BLOCK or more gets a block of its own, which growth of the shared buffer never has to copy.
// The answer is the text's index in the order of adding, so the size of the pool before a call is
// the index that call will give.
template <class F>
uint32_t TextPool::Put(size_t nLength, F fnAppend) {
    Text oText;
    if (nLength < OWN_BLOCK) {
        oText.m_nBlock = 0;
        // The start is noted before the append moves the end, and as an offset, because the shared
        // buffer may move when it grows.
        oText.m_nAt = m_vecChars.size();
        oText.m_nLength = fnAppend(m_vecChars);
    } else {
        m_vecBlocks.emplace_back(new Block);
        // Blocks are numbered from 1, since 0 stands for the shared buffer: after the first block
        // is added the size is 1, and that is its number.
        oText.m_nBlock = static_cast<uint32_t>(m_vecBlocks.size());
        oText.m_nAt = 0;
        oText.m_nLength = fnAppend(*m_vecBlocks.back());
    }
    m_vecTexts.push_back(oText);
    return static_cast<uint32_t>(m_vecTexts.size() - 1);
}

uint32_t TextPool::Add(const wchar_t* szText, size_t nLength) {
    return Put(nLength, [&](auto& vecText) { return AppendWide(vecText, szText, nLength); });
}

uint32_t TextPool::AddUtf8(const char* szText, size_t nLength) {
    // If pieces of this text came before, the bytes given here are its last piece and complete it;
    // otherwise they are the whole text.
    if (m_pPieces) return EndPieces(szText, nLength);
    return Put(nLength, [&](auto& vecText) { return AppendUtf8(vecText, szText, nLength); });
}

void TextPool::AddUtf8Piece(const char* szText, size_t nLength) {
    if (!m_pPieces) m_pPieces.reset(new Block);
    // A NUL ended the text in an earlier piece. Later pieces are dropped, just as AppendUtf8
    // ignores what follows a NUL in a text given whole.
    if (m_bPiecesCut) return;
    // Once a byte could not be decoded, everything after it is gathered raw, for EndPieces to
    // convert together. That also mends a character split between pieces: if "é" is cut after its
    // first byte, that byte waits here and the next piece brings the second.
    if (!m_vecPiecesRest.empty()) {
        m_vecPiecesRest.Append(szText, nLength);
        return;
    }
    const size_t nDone = AppendWellFormed(*m_pPieces, szText, nLength);
    if (nDone == nLength) return;
    if (szText[nDone] == 0)
        m_bPiecesCut = true;
    else
        m_vecPiecesRest.Append(szText + nDone, nLength - nDone);
}

uint32_t TextPool::EndPieces(const char* szText, size_t nLength) {
    // The last piece takes the same way as those before it, so the rules for a NUL and for
    // ill-formed bytes apply to it too.
    AddUtf8Piece(szText, nLength);
    if (!m_vecPiecesRest.empty()) AppendRest(*m_pPieces, m_vecPiecesRest.data(), m_vecPiecesRest.size());
    m_pPieces->push_back(L'\0');
    // The number is the size plus 1 because the block is added only on the next line. A text that
    // came in pieces has a block of its own whatever its length, so it starts at 0, and its length
    // is the block's without the NUL.
    Text oText = {static_cast<uint32_t>(m_vecBlocks.size() + 1), 0, m_pPieces->size() - 1};
    m_vecBlocks.push_back(std::move(m_pPieces));
    m_vecTexts.push_back(oText);
    // The raw rest and the mark of a NUL go back to their starting state, or the next text in
    // pieces would be taken as the end of this one. The block itself has already moved out of
    // m_pPieces.
    m_vecPiecesRest.Truncate(0);
    m_bPiecesCut = false;
    return static_cast<uint32_t>(m_vecTexts.size() - 1);
}

void WideBuffer::AssignUtf8(const char* szText, size_t nLength) {
    m_vecText.Truncate(0);
    AppendUtf8(m_vecText, szText, nLength);
}

// Fills in the wide form of a name held as UTF-8 and notes that it is there. It can be const
// because both members only cache another form of the same name.
__attribute__((noinline)) void KeyBuffer::Widen() const {
    m_oWide.AssignUtf8(m_pUtf8, m_nUtf8);
    m_bWide = true;
}

// Appends without looking for an earlier entry of the same name; Find and BuildTable let the last
// one win. The first unit is kept in the entry as a quick test for Find. A table built before does
// not know the new entry, so it is marked for rebuilding.
void RootIndex::Set(const wchar_t* szName, size_t nLength, RootSlot oSlot) {
    Entry oEntry;
    oEntry.m_nName = m_oNames.Add(szName, nLength);
    oEntry.m_chFirst = m_oNames.Get(oEntry.m_nName)[0];
    oEntry.m_oSlot = oSlot;
    m_vecEntries.push_back(oEntry);
    m_bTableBuilt = false;
}

// The product wraps at 32 bits, as unsigned arithmetic does. The length must leave out the NUL in
// BuildTable and in Find alike, or the two would start probing at different slots for one name.
uint32_t RootIndex::Hash(const wchar_t* szName, size_t nLength) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < nLength; ++i) {
        h ^= static_cast<uint32_t>(szName[i]);
        h *= 16777619u;
    }
    return h;
}

void RootIndex::BuildTable() {
    // The number of slots is a power of two, so that the mask can replace a division, and at least
    // twice the number of entries: 100 entries need 200 and get 256. At least half the slots thus
    // stay free, which is what ends the probing for an unknown name.
    size_t nSlots = 64;
    while (nSlots < m_vecEntries.size() * 2) nSlots *= 2;
    m_vecTable.assign(nSlots, 0);
    const size_t nMask = nSlots - 1;
    // In document order, so that a later occurrence of a name takes the
    // slot of the earlier one.
    for (size_t i = 0; i < m_vecEntries.size(); ++i) {
        const uint32_t nName = m_vecEntries[i].m_nName;
        const wchar_t* szName = m_oNames.Get(nName);
        for (size_t k = Hash(szName, m_oNames.GetLength(nName)) & nMask;; k = (k + 1) & nMask) {
            // A slot holds the index of an entry plus 1, so that 0 can mean a free slot. An
            // occupied slot with another name sends the search on to the next one, wrapping round
            // at the end of the table.
            const uint32_t nSlot = m_vecTable[k];
            if (nSlot == 0 || CompareText(m_oNames.Get(m_vecEntries[nSlot - 1].m_nName), szName) == 0) {
                m_vecTable[k] = static_cast<uint32_t>(i + 1);
                break;
            }
        }
    }
    m_bTableBuilt = true;
}

RootSlot RootIndex::Find(const wchar_t* szName) {
    RootSlot oNone = {JK_NONE, 0};
    // A call's few parameters are found faster by looking at each, from the
    // last: the last of equal names is the one that counts.
    if (m_vecEntries.size() <= LINEAR_FIND) {
        // The first unit kept in the entry rules out most other names without fetching their text
        // from the pool.
        for (size_t i = m_vecEntries.size(); i-- > 0;) {
            const Entry& oEntry = m_vecEntries[i];
            if (oEntry.m_chFirst == szName[0] && CompareText(m_oNames.Get(oEntry.m_nName), szName) == 0)
                return oEntry.m_oSlot;
        }
        return oNone;
    }
    if (!m_bTableBuilt) BuildTable();
    const size_t nMask = m_vecTable.size() - 1;
    // Follows the same path of slots as BuildTable did. A free slot proves the name absent,
    // because BuildTable would have used it for that name.
    for (size_t k = Hash(szName, std::wcslen(szName)) & nMask;; k = (k + 1) & nMask) {
        const uint32_t nSlot = m_vecTable[k];
        if (nSlot == 0) return oNone;
        const Entry& oEntry = m_vecEntries[nSlot - 1];
        if (CompareText(m_oNames.Get(oEntry.m_nName), szName) == 0) return oEntry.m_oSlot;
    }
}

size_t RootIndex::size() {
    if (m_vecEntries.size() <= LINEAR_FIND) {
        // Names once each.
        size_t n = 0;
        // An entry counts only when no later one has the same name: for a, b, a the first entry is
        // skipped and the answer is 2.
        for (size_t i = 0; i < m_vecEntries.size(); ++i) {
            bool bLater = false;
            for (size_t j = i + 1; j < m_vecEntries.size() && !bLater; ++j)
                bLater = CompareText(m_oNames.Get(m_vecEntries[i].m_nName), m_oNames.Get(m_vecEntries[j].m_nName)) == 0;
            if (!bLater) ++n;
        }
        return n;
    }
    if (!m_bTableBuilt) BuildTable();
    size_t n = 0;
    // Equal names share one slot, so the filled slots are the distinct names.
    for (uint32_t nSlot : m_vecTable)
        if (nSlot) ++n;
    return n;
}

// --- SaxHandler: events ---

SaxHandler::SaxHandler(StreamParser* pParser) : m_pParser(pParser) {}

SaxHandler::~SaxHandler() = default;

// Records the current key as a root member whose value has the index nSlot in the pool of its
// kind. Several callers add the value to the pool just after this call, so they must pass the
// pool's size from before the push.
void SaxHandler::SetRoot(JsonKind eKind, uint32_t nSlot) {
    QXSTD::assertion_check(!m_wstrCurKey.empty(), "!m_wstrCurKey.empty()", SRC, __LINE__);
    RootSlot oSlot = {eKind, nSlot};
    m_mapRoot.Set(m_wstrCurKey.data(), m_wstrCurKey.size(), oSlot);
}

void SaxHandler::AddNested(QXPAR::Value* pValue, bool bNeedsCheck) {
    // Callers have already dealt with the root and with typed frames, so the top is an array or a
    // params container. For params the UTF-8 route is tried first; a null is not taken there and
    // comes to TakesParamsMember, which drops it under "value" and raises under any other name.
    // Only bare longs and doubles come with bNeedsCheck, so a container that received none is not
    // walked when it closes.
    StackEntry& oTop = m_stackValues.back();
    // An open object's frame holds its container.
    if (oTop.m_eKind != F_PARAMS)
        AdoptIntoContainer(oTop.m_pValue, pValue, m_wstrCurKey.c_str(), m_wstrCurKey.size());
    else if (!AdoptUnderUtf8Key(m_wstrCurKey, oTop.m_pParams, pValue) &&
             TakesParamsMember(oTop.m_pParams, pValue, m_wstrCurKey.c_str(), m_wstrCurKey.size()))
        QXPAR::_AdoptParamsMember(oTop.m_pParams, m_wstrCurKey.c_str(), static_cast<uint32_t>(m_wstrCurKey.size()),
                                  pValue);
    // Arrays are never checked: only an object remembers its bare numbers.
    if (bNeedsCheck && oTop.m_eKind == F_PARAMS) oTop.m_bCheckPending = true;
}

bool SaxHandler::AdoptUnderUtf8Key(const KeyBuffer& oKey, QXPAR::Params* pParams, QXPAR::Value* pValue) {
    // The name must have a UTF-8 form that is neither empty nor begins with a NUL, and there must
    // be both a value and a container. On false the callers use the wide name with the same value,
    // and its checks apply.
    size_t nBytes = 0;
    const char* pKey = oKey.Utf8(&nBytes);
    return pKey && nBytes != 0 && *pKey != 0 && pValue && pParams &&
           QXPAR::_AdoptParamsMemberUtf8(pParams, pKey, nBytes, pValue);
}

void SaxHandler::GiveToParent(QXSTD::CAutoPtr<QXPAR::Value> pValue) {
    // Used for a container that must be in its parent before its content arrives: an array, or the
    // content of a params typed object. In a typed object it becomes a pending member, elsewhere
    // it is adopted at once.
    StackEntry& oParent = m_stackValues.back();
    if (oParent.m_eKind == F_TYPED) {
        SetPendingMember(M_VALUE).m_pValue = std::move(pValue);
        return;
    }
    if (oParent.m_eKind != F_PARAMS || !AdoptUnderUtf8Key(m_wstrCurKey, oParent.m_pParams, pValue))
        AdoptIntoContainer(oParent.m_pValue, pValue, m_wstrCurKey.c_str(), std::wcslen(m_wstrCurKey.c_str()));
    // Given up only after the container has adopted it: if the adoption raises, pValue still owns
    // the value and releases it.
    pValue.Detach();
}

int32_t SaxHandler::TraceLevel() const {
    // With a parser this is the level noted at the last read of the stream, which costs no call to
    // the platform. A handler without a parser has to ask each time.
    return m_pParser ? m_pParser->TraceLevel() : QXSTD::GetModuleTraceLevel(MODULE);
}

namespace {
// Out of line: an event without its trace costs only the test of the level.
template <class... A>
__attribute__((noinline)) void WriteTrace(const wchar_t* szFormat, const A&... args) {
    QXSTD::TypedArgs<A...> oArgs(args...);
    QXSTD_TRACING::TraceCommonNew(TRACE_LEVEL, MODULE, szFormat, oArgs.Types(), oArgs.Values(), oArgs.Count());
}
}  // namespace

template <class... A>
inline void SaxHandler::TraceEvent(const wchar_t* szFormat, const A&... args) {
    if (TraceLevel() >= TRACE_LEVEL) WriteTrace(szFormat, args...);
}

// The name is widened only for a trace that is written.
inline void SaxHandler::TraceKeyEvent(const wchar_t* szFormat) {
    if (TraceLevel() >= TRACE_LEVEL) WriteTrace(szFormat, m_wstrCurKey.c_str());
}

// Which members are sensitive is known only when they are read, after the
// parse: until then no value may reach a trace unless asked for.
template <class V>
inline void SaxHandler::TraceValue(const wchar_t* szKind, const wchar_t* szFormat, const V& value) {
    // The level is tested first, so that the question about whole bodies, and the widening of the
    // name, arise only for a trace that is written.
    if (TraceLevel() < TRACE_LEVEL) return;
    if (TracesWholeBodies())
        WriteTrace(szFormat, value, m_wstrCurKey.c_str());
    else
        WriteTrace(L"SAX: %ls value with name:'%ls' (value left out)", szKind, m_wstrCurKey.c_str());
}

// A measured scope, as QXOAPI_MEASURE makes one, that asks the platform
// only while measuring may be on.
class SaxHandler::MeasuredScope {
public:
    // Where measuring is known to be off, neither the platform nor the record is touched. If the
    // platform declines to start, that is noted, so the scopes that follow skip the question until
    // the stream is read again.
    MeasuredScope(SaxHandler& oHandler, const char* szFunction) : m_szFunction(szFunction), m_bStarted(false) {
        if (oHandler.MeasuringKnownOff()) return;
        for (uint32_t& n : m_arrRecord) n = 0;
        m_arrRecord[0] = 3;
        m_bStarted = QXDBG_StartMeasureA(MODULE, m_szFunction, MEASURE_LEVEL, m_arrRecord);
        if (!m_bStarted) oHandler.NoteMeasuringOff();
    }
    ~MeasuredScope() {
        // Only a measurement that was started is ended, both on a normal exit and when an
        // exception leaves the scope. In the other case the record may never have been filled.
        if (m_bStarted) QXDBG_EndMeasureA(MODULE, m_szFunction, MEASURE_LEVEL, m_arrRecord);
    }
    MeasuredScope(const MeasuredScope&) = delete;
    MeasuredScope& operator=(const MeasuredScope&) = delete;

private:
    uint32_t m_arrRecord[8];  // 32 bytes handed to the platform
    const char* m_szFunction;
    bool m_bStarted;
};

// The note holds only for the read count at which it was made: noted at count 3, it no longer
// counts once the stream has been read a fourth time, and the platform is asked anew. Without a
// parser there is no such count, and the answer is always false.
bool SaxHandler::MeasuringKnownOff() const {
    return m_bMeasuringOff && m_pParser && m_nMeasuringOffRead == m_pParser->ReadCount();
}

void SaxHandler::NoteMeasuringOff() {
    if (!m_pParser) return;
    m_bMeasuringOff = true;
    m_nMeasuringOffRead = m_pParser->ReadCount();
}

namespace {
// Bytes of ASCII without a NUL: a name that is its own member form.
bool IsPlainAscii(const char* pText, size_t nLength) {
    // A short name is looked at in two overlapping words.
    if (nLength >= 4 && nLength < 8) {
        // For a length of 5 the words cover bytes 0 to 3 and 1 to 4, so every byte is seen without
        // a loop. The copies are made with memcpy because the text need not be aligned.
        uint32_t a, b;
        std::memcpy(&a, pText, 4);
        std::memcpy(&b, pText + nLength - 4, 4);
        return detail::IsAscii4(a) && detail::IsAscii4(b);
    }
    size_t i = 0;
    for (; i + 8 <= nLength; i += 8) {
        uint64_t w;
        std::memcpy(&w, pText + i, 8);
        if (!detail::IsAscii8(w)) return false;
    }
    // Handles the bytes that do not fill a word. Subtracting 1 turns a NUL into the largest
    // unsigned number, so one comparison refuses both ends: 0x7F gives 0x7E and passes, 0x80 gives
    // 0x7F and fails.
    for (; i < nLength; ++i)
        if (static_cast<unsigned char>(pText[i]) - 1u >= 0x7Fu) return false;
    return true;
}

// Whether every unit of a wide text is, or with its partner makes, a
// character that UTF-8 holds.
bool IsWellFormedWide(const wchar_t* pText, size_t nLength) {
    for (size_t i = 0; i < nLength; ++i) {
        const uint32_t c = static_cast<uint32_t>(pText[i]);
        // Surrogate pairs are accepted only where wchar_t has 16 bits. The subtraction wraps for
        // units below 0xDC00, so the single comparison admits just 0xDC00 to 0xDFFF. With wider
        // units a surrogate is refused wherever it stands.
        if (sizeof(wchar_t) == 2 && c >= 0xD800 && c <= 0xDBFF && i + 1 < nLength &&
            static_cast<uint32_t>(pText[i + 1]) - 0xDC00u < 0x400u) {
            // The second half of the pair was tested with the first; looked at alone it would be
            // refused.
            ++i;
        } else if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
            return false;
        }
    }
    return true;
}
}  // namespace

// Brings a name into the form in which the members of typed objects are compared. Plain ASCII is
// used as it stands. Other names go through their wide form and back, so that a name given as
// UTF-8 and the same name given wide end up with equal bytes. The answer only borrows its text, so
// it must be used before the key or m_vecNameForm changes.
SaxHandler::MemberName SaxHandler::NameOf(const KeyBuffer& oName) {
    size_t nBytes = 0;
    const char* pName = oName.Utf8(&nBytes);
    if (pName && IsPlainAscii(pName, nBytes)) return MemberName{pName, nullptr, nBytes};
    // Any other name as its wide form makes it.
    return NameOfWide(oName.data(), oName.size());
}

__attribute__((noinline)) SaxHandler::MemberName SaxHandler::NameOfWide(const wchar_t* pName, size_t nLength) {
    // UTF-8 cannot hold such a name, so it keeps its wide units. FindMember then compares it only
    // with names that are wide too.
    if (!IsWellFormedWide(pName, nLength)) return MemberName{nullptr, pName, nLength};
    // The first call, without room, only asks for the size, and that includes the NUL. For "é" it
    // is 3, and the name's length is then answered as 2.
    const size_t nNeeded = QXSTD_WideToUtf8HelperN(nullptr, pName, nLength, 0);
    m_vecNameForm.Truncate(0);
    char* p = m_vecNameForm.Extend(nNeeded);
    QXSTD_WideToUtf8HelperN(p, pName, nLength, nNeeded);
    return MemberName{p, nullptr, nNeeded - 1};
}

SaxHandler::Member* SaxHandler::FindMember(const StackEntry& oEntry, const MemberName& oName) {
    const bool bWide = oName.m_pUtf8 == nullptr;
    // The members of all open typed objects share one list, and the search runs from the entry's
    // first member to the end of it. It is therefore right only for the innermost typed object,
    // whose members come last. The length and the form are compared first, which also keeps both
    // texts within their bounds.
    for (size_t i = oEntry.m_nFirstMember; i < m_vecMembers.size(); ++i) {
        Member& m = m_vecMembers[i];
        if (m.m_nNameLength != oName.m_nLength || m.m_bNameWide != bWide) continue;
        if (bWide ? SameUnits(m_vecMemberText.At(m.m_nName), oName.m_pWide, oName.m_nLength)
                  : std::memcmp(m_vecMemberNames.data() + m.m_nName, oName.m_pUtf8, oName.m_nLength) == 0)
            return &m;
    }
    return nullptr;
}

std::wstring SaxHandler::MemberWideName(const Member& oMember) const {
    // Makes the name readable for error texts, whichever of the two buffers holds it.
    if (oMember.m_bNameWide) return std::wstring(m_vecMemberText.At(oMember.m_nName), oMember.m_nNameLength);
    QXSTD_CUTF82W wszName(m_vecMemberNames.data() + oMember.m_nName, oMember.m_nNameLength);
    return std::wstring(wszName.c_str(), wszName.length());
}

const wchar_t* SaxHandler::MemberText(const Member* pMember) const {
    // A missing member, or one that is not a string, gives the empty text, which ClassifyType
    // takes for no known type. The pointer leads into m_vecMemberText and holds only until that
    // buffer changes.
    return pMember && pMember->m_eKind == M_STRING ? m_vecMemberText.At(pMember->m_nText) : L"";
}

// What AddValue does to a container: a name it holds keeps its place and
// takes the new value.
SaxHandler::Member& SaxHandler::SetTypedMember(StackEntry& oEntry, MemberKind eKind, const MemberName& oName,
                                               bool bCheckName) {
    const size_t nLength = oName.m_nLength;
    if (bCheckName) QXSTD::assertion_check(nLength != 0, "!wstrName.empty()", SRC, __LINE__);
    Member* pMember = FindMember(oEntry, oName);
    if (!pMember) {
        const bool bWide = oName.m_pUtf8 == nullptr;
        // A new member's name goes into the buffer of its form, and the member keeps the offset,
        // since the buffers may move as they grow.
        size_t nName = m_vecMemberNames.size();
        if (bWide)
            nName = m_vecMemberText.Push(oName.m_pWide, nLength);
        else
            CopyName(m_vecMemberNames.Extend(nLength), oName.m_pUtf8, nLength);
        const uint32_t nIndex = static_cast<uint32_t>(m_vecMembers.size());
        m_vecMembers.emplace_back(static_cast<uint32_t>(nName), static_cast<uint32_t>(nLength), bWide);
        pMember = &m_vecMembers.back();
        // The places of "type" and "value" are noted when they first appear, which spares a later
        // search. A repeated name is found above and keeps its place, so the note stays right.
        if (!bWide && IsText(oName.m_pUtf8, nLength, "type")) oEntry.m_nTypeMember = nIndex;
        if (!bWide && IsText(oName.m_pUtf8, nLength, "value")) oEntry.m_nValueMember = nIndex;
    }
    // A repeated name takes the new kind: after "value" came as 1 and then as "a" there is one
    // member, a string. The old object is released here, while an old number or text may stay
    // behind unread, because m_eKind says which field counts. The caller fills that field through
    // the reference before the list can grow.
    pMember->m_eKind = eKind;
    pMember->m_pValue.Reset();
    return *pMember;
}

namespace {
[[noreturn]] void RaiseRootMissed(int nLine) {
    QXERR_throwError(ERR_MODULE, ERR_FORMAT, SRC, nLine, L"%ls",
                     L"Root is missed. All data must be placed in the root, i.e. framed by curly braces - {}");
}
}  // namespace

void SaxHandler::Null() {
    TraceKeyEvent(L"SAX: Null value with name:'%ls'");
    // The depth decides the case, as in the other scalar events. Depth 0 is a value outside the
    // root and raises, depth 1 is a root member, and anything deeper belongs to the open frame.
    size_t d = m_stackValues.size();
    if (d == 0) RaiseRootMissed(__LINE__);
    if (d == 1) {
        // A null has no pool; its kind in the index is all that the getters need.
        SetRoot(JK_NULL, 0);
    } else if (m_stackValues.back().m_eKind == F_TYPED) {
        // Nothing is stored for a null "value". Unless an earlier "value" stands,
        // ConvertTypedObject finds none and raises for every type except "params".
        QXSTD::assertion_check(!m_wstrCurKey.empty(), "!wstrName.empty()", SRC, __LINE__);
        // A null "value" means that its typed object has no value.
        if (!m_wstrCurKey.Is("value")) RaiseNullInParams(m_wstrCurKey.c_str(), __LINE__);
    } else {
        AddNested(nullptr, false);
    }
    // The value has used the key. BeforeKey expects it to be empty at the next key, and the
    // elements of an array rely on having no name.
    m_wstrCurKey.clear();
}

void SaxHandler::Bool(bool b) {
    TraceValue(L"Bool", L"SAX: Bool value:%d with name:'%ls'", b ? 1 : 0);
    size_t d = m_stackValues.size();
    if (d == 0) RaiseRootMissed(__LINE__);
    if (d == 1) {
        // The slot is the pool's size before the push, and so the index that the value gets on the
        // next line.
        SetRoot(JK_BOOL, static_cast<uint32_t>(m_vecBools.size()));
        m_vecBools.push_back(b);
    } else if (m_stackValues.back().m_eKind == F_TYPED) {
        SetPendingMember(M_BOOL).m_bBool = b;
    } else {
        QXSTD::CAutoPtr<QXPAR::BoolValue> p;
        QXPAR::CreateValue(b, &p);
        AddNested(p, false);
    }
    m_wstrCurKey.clear();
}

void SaxHandler::Int(int32_t n) {
    TraceValue(L"Int", L"SAX: Int value:%d with name:'%ls'", n);
    size_t d = m_stackValues.size();
    if (d == 0) RaiseRootMissed(__LINE__);
    if (d == 1) {
        SetRoot(JK_INT, static_cast<uint32_t>(m_vecInts.size()));
        m_vecInts.push_back(n);
    } else if (m_stackValues.back().m_eKind == F_TYPED) {
        SetPendingMember(M_INT).m_nInt = n;
    } else {
        QXSTD::CAutoPtr<QXPAR::IntValue> p;
        QXPAR::CreateValue(n, &p);
        AddNested(p, false);
    }
    m_wstrCurKey.clear();
}

void SaxHandler::Uint(uint32_t n) {
    TraceValue(L"Uint", L"SAX: Uint value:%d with name:'%ls'", static_cast<int32_t>(n));
    size_t d = m_stackValues.size();
    if (d == 0) RaiseRootMissed(__LINE__);
    if (d == 1) {
        // The bits share the pool of signed integers, and the kind JK_UINT records how to read
        // them. 3000000000 is stored as -1294967296, and GetInt64 turns it back into 3000000000.
        SetRoot(JK_UINT, static_cast<uint32_t>(m_vecInts.size()));
        m_vecInts.push_back(static_cast<int32_t>(n));
    } else if (m_stackValues.back().m_eKind == F_TYPED) {
        StackEntry& oTop = m_stackValues.back();
        // The limit is the largest 32-bit signed integer: 2147483647 becomes an int that needs no
        // type, 2147483648 a long that does.
        if (n <= 0x7FFFFFFFu) {
            SetPendingMember(M_INT).m_nInt = static_cast<int32_t>(n);
        } else {
            SetPendingMember(M_LONG).m_nLong = n;
            // Whether the long is allowed cannot be decided yet, because "type" may still follow
            // "value". EndObject makes the check when all members are known.
            oTop.m_bCheckPending = true;
        }
    } else if (n <= 0x7FFFFFFFu) {
        QXSTD::CAutoPtr<QXPAR::IntValue> p;
        QXPAR::CreateValue(static_cast<int32_t>(n), &p);
        AddNested(p, false);
    } else {
        QXSTD::CAutoPtr<QXPAR::LongValue> p;
        QXPAR::CreateValue(static_cast<QXSTD::int64>(n), &p);
        // The same split holds inside containers. Under a name the long marks its container for
        // the check at closing; as an array element it is accepted as it is.
        AddNested(p, true);
    }
    m_wstrCurKey.clear();
}

void SaxHandler::Int64(QXSTD::int64 n, bool bAbove63Bits) {
    TraceValue(L"Int64", L"SAX: Int64 value:%lld with name:'%ls'", n);
    size_t d = m_stackValues.size();
    if (d == 0) RaiseRootMissed(__LINE__);
    if (d == 1) {
        // Kept as any 64-bit integer, its slot marked.
        if (bAbove63Bits) m_vecUnsignedInt64s.push_back(static_cast<uint32_t>(m_vecInt64s.size()));
        // Slots are handed out in rising order, so the list of marked slots is sorted without
        // further work. IsUnsignedRoot depends on that for its binary search.
        SetRoot(JK_INT64, static_cast<uint32_t>(m_vecInt64s.size()));
        m_vecInt64s.push_back(n);
    } else if (m_stackValues.back().m_eKind == F_TYPED) {
        StackEntry& oTop = m_stackValues.back();
        SetPendingMember(M_LONG).m_nLong = n;
        oTop.m_bCheckPending = true;
    } else {
        QXSTD::CAutoPtr<QXPAR::LongValue> p;
        QXPAR::CreateValue(n, &p);
        AddNested(p, true);
    }
    m_wstrCurKey.clear();
}

void SaxHandler::Double(double dValue) {
    TraceValue(L"Double", L"SAX: Double value:%g with name:'%ls'", dValue);
    size_t d = m_stackValues.size();
    if (d == 0) RaiseRootMissed(__LINE__);
    if (d == 1) {
        SetRoot(JK_DOUBLE, static_cast<uint32_t>(m_vecDoubles.size()));
        m_vecDoubles.push_back(dValue);
    } else if (m_stackValues.back().m_eKind == F_TYPED) {
        StackEntry& oTop = m_stackValues.back();
        SetPendingMember(M_DOUBLE).m_dDouble = dValue;
        oTop.m_bCheckPending = true;
    } else {
        QXSTD::CAutoPtr<QXPAR::DoubleValue> p;
        QXPAR::CreateValue(dValue, &p);
        // Marked for the check like a long: bare in an object it needs the type "float" or
        // "double", while an array takes it without one.
        AddNested(p, true);
    }
    m_wstrCurKey.clear();
}

void SaxHandler::String(const wchar_t* szText, size_t nLength) {
    TraceValue(L"String", L"SAX: String value:'%ls' with name:'%ls'", szText);
    size_t d = m_stackValues.size();
    if (d == 0) RaiseRootMissed(__LINE__);
    if (d == 1) {
        // The pool answers its size before the text is added, and that is the index the next line
        // gives to it.
        SetRoot(JK_STRING, m_vecStrings.size());
        m_vecStrings.Add(szText, nLength);
    } else if (m_stackValues.back().m_eKind == F_TYPED) {
        Member& m = SetPendingMember(M_STRING);
        // The member keeps an offset into m_vecMemberText. Pushing the text there does not move m,
        // which lies in m_vecMembers.
        m.m_nText = static_cast<uint32_t>(m_vecMemberText.Push(szText, nLength));
    } else {
        QXSTD::CAutoPtr<QXPAR::StringValue> p;
        QXPAR::CreateValue(szText, static_cast<uint32_t>(nLength), &p);
        AddNested(p, false);
    }
    m_wstrCurKey.clear();
}

void SaxHandler::Number(const JsonNumber& oNumber) {
    switch (oNumber.m_eKind) {
        case JsonNumber::INT: Int(oNumber.m_nInt); break;
        case JsonNumber::UINT: Uint(oNumber.m_nUint); break;
        case JsonNumber::INT64: Int64(oNumber.m_nInt64); break;
        // A number above the signed range arrives in the signed field; the flag lets Int64
        // remember the slot when it is a root member.
        case JsonNumber::UINT64: Int64(oNumber.m_nInt64, true); break;
        case JsonNumber::DOUBLE: Double(oNumber.m_dValue); break;
        // TypedScalar turns such a number away before it gets here, so meeting one means that a
        // caller left out that test.
        case JsonNumber::TOO_BIG: QXSTD::debug_break_and_throw_assert(SRC, __LINE__, "a number within the double range");
    }
}

void SaxHandler::Key(const wchar_t* szName, size_t nLength) {
    BeforeKey();
    m_wstrCurKey.Assign(szName, nLength);
}

void SaxHandler::KeyUtf8(const char* szName, size_t nLength) {
    BeforeKey();
    m_wstrCurKey.AssignUtf8(szName, nLength);
}

void SaxHandler::BeforeKey() {
    // A key still present means that the previous member never received a value. The test has to
    // come before the new name is assigned, which is why both key events begin here.
    QXSTD::assertion_check(m_wstrCurKey.empty(), "m_wstrCurKey.empty()", SRC, __LINE__);
    if (!m_stackValues.empty()) {
        StackEntry& oTop = m_stackValues.back();
        // A merged typed object whose content has closed receives another key. It can no longer be
        // treated as its content alone, so its "type" and "value" are entered as real members
        // first, and the new one then joins or replaces them.
        if (oTop.m_bMerged && oTop.m_eKind == F_TYPED) ListMergedMembers(oTop);
    }
}

void SaxHandler::StringUtf8(const char* szText, size_t nLength) {
    // A root member's text is widened straight into its pool: a long answer
    // is then held wide once, not twice.
    if (m_stackValues.size() == 1) {
        // The text enters the pool before the trace, so that the trace can show the pooled form
        // without widening it again. The index it gets is then recorded under the current key.
        const uint32_t nSlot = m_vecStrings.AddUtf8(szText, nLength);
        TraceValue(L"String", L"SAX: String value:'%ls' with name:'%ls'", m_vecStrings.Get(nSlot));
        SetRoot(JK_STRING, nSlot);
        m_wstrCurKey.clear();
        return;
    }
    // This short way writes no trace, so it is open only when none is due. Typed objects are
    // excluded because they keep their strings as wide pending members.
    if (m_stackValues.size() > 1 && m_stackValues.back().m_eKind != F_TYPED && TraceLevel() < TRACE_LEVEL &&
        AddNestedUtf8(szText, nLength))
        return;
    m_oText.AssignUtf8(szText, nLength);
    String(m_oText.c_str(), m_oText.size());
}

bool SaxHandler::AddNestedUtf8(const char* szText, size_t nLength) {
    QXSTD::CAutoPtr<QXPAR::StringValue> p;
    // On false nothing was added and the key still stands, so StringUtf8 can go on with the wide
    // form as if this had not been tried.
    if (!QXPAR::_CreateUtf8Value(szText, nLength, &p)) return false;
    AddNested(p, false);
    m_wstrCurKey.clear();
    return true;
}

void SaxHandler::CheckNesting() {
    // The parser recurses once per level: refusing here keeps deep input
    // from exhausting the stack.
    if (Depth() >= MAX_NESTING_LEVELS)
        QXERR_throwError(ERR_MODULE, ERR_FORMAT, SRC, __LINE__, L"Value with name '%ls' is nested deeper than %u levels",
                         m_wstrCurKey.c_str(), MAX_NESTING_LEVELS);
}

namespace {
// A new container and the params value that holds its only reference;
// *ppParams is borrowed from the value.
QXSTD::CAutoPtr<QXPAR::ParamsValue> CreateParamsValue(QXPAR::Params** ppParams) {
    QXSTD::CAutoPtr<QXPAR::Params> pParams;
    QXPAR_CreateParams(&pParams);
    if (!pParams) RaiseNoMemory(__LINE__);
    QXSTD::CAutoPtr<QXPAR::ParamsValue> pValue;
    QXPAR::_AdoptParamsValue(pParams.get(), &pValue);
    // Tested while pParams still holds its reference, which is given up only once there is a value
    // to take it.
    if (!pValue) RaiseNoMemory(__LINE__);
    *ppParams = pParams.Detach();  // now the value's reference
    return pValue;
}
}  // namespace

void SaxHandler::StartObject() {
    TraceKeyEvent(L"SAX: Start object with name:'%ls'");
    size_t d = m_stackValues.size();
    if (d == 0) {
        // The root has no container of its own: its members go to the pools and the index. The
        // frame only brings the depth to 1, by which the events recognise root members.
        PushEntry(F_ROOT, nullptr, nullptr);
        return;
    }
    CheckNesting();
    if (d == 1) {
        QXPAR::Params* pParams = nullptr;
        QXSTD::CAutoPtr<QXPAR::ParamsValue> pValue = CreateParamsValue(&pParams);
        SetRoot(JK_PARAMS, static_cast<uint32_t>(m_vecParams.size()));
        m_vecParams.push_back(QXSTD::CAutoPtr<QXPAR::Params>(pParams));
        PushEntry(F_PARAMS, pValue.get(), pParams);
        // The pool of root members keeps the container, not the params value around it. The frame
        // holds that value, because EndObject may still pass it to CheckContainer.
        m_stackValues.back().m_pOwned = AsValue(pValue);
    } else {
        StartNestedObject();
    }
    // PushEntry has stored the name for messages and for closing, so the key can be emptied for
    // the first member inside.
    m_wstrCurKey.clear();
}

// Answers null when the object has no "type", and an empty text when there is one that is not a
// string; EndNestedObject treats the first as no restriction and the second as a wrong type. The
// text is borrowed from the members or from the container.
const wchar_t* SaxHandler::ContainerType(const StackEntry& oEntry, size_t nEnd) {
    if (oEntry.m_eKind == F_TYPED) {
        // Its own members end before nEnd, where those of an object inside
        // it begin.
        const Member* pType = oEntry.m_nTypeMember < nEnd ? TypeMember(oEntry) : nullptr;
        return pType ? MemberText(pType) : nullptr;
    }
    // Frames of arrays and of the root carry no params container, so they have no type.
    if (!oEntry.m_pParams) return nullptr;
    QXSTD::CAutoPtr<QXPAR::Value> pType;
    oEntry.m_pParams->GetValue(L"type", &pType);
    // The container keeps holding the value, and with it its text.
    return pType ? TextOf(pType) : nullptr;
}

void SaxHandler::StartNestedObject() {
    StackEntry& oParent = m_stackValues.back();
    // The member "value" of an object whose "type" is "params" is the
    // content of that typed object: a container that stays. The type cannot
    // change while the object is open.
    bool bContent = false;
    // "type" must have come before "value" for this to apply. In the other order the inner object
    // is opened as a typed object of its own, and has to convert by its own "type".
    if (oParent.m_eKind != F_ARRAY && m_wstrCurKey.Is("value")) {
        const wchar_t* szType = ContainerType(oParent);
        bContent = szType && IsText(szType, L"params");
    }
    if (bContent) {
        QXPAR::Params* pParams = nullptr;
        QXSTD::CAutoPtr<QXPAR::ParamsValue> pValue = CreateParamsValue(&pParams);
        // The pointer is taken before the value moves to the parent, which owns it from then on.
        // The frame only borrows it while the content is being filled.
        QXPAR::Value* const pOpened = pValue.get();
        GiveToParent(AsValue(pValue));
        PushEntry(F_PARAMS, pOpened, pParams);
        return;
    }
    // A typed object becomes its value when it closes; that value goes
    // where the object would have been added now, and the container checks
    // the name as it would now.
    if (oParent.m_eKind != F_ARRAY)
        QXSTD::assertion_check(!m_wstrCurKey.empty(), "!wstrName.empty()", SRC, __LINE__);
    // A typed frame has no container: its members gather in m_vecMembers until EndObject converts
    // them.
    PushEntry(F_TYPED, nullptr, nullptr);
}

void SaxHandler::StartArray() {
    TraceKeyEvent(L"SAX: Start array with name:'%ls'");
    size_t d = m_stackValues.size();
    if (d == 0)
        QXERR_throwError(ERR_MODULE, ERR_FORMAT, SRC, __LINE__, L"%ls",
                         L"Array value as root are not permitted. Place array in the root - {}.");
    CheckNesting();
    QXSTD::CAutoPtr<QXPAR::ArrayValue> pArray = CreateArrayValue(m_pValuesFactory);
    if (!pArray) RaiseNoMemory(__LINE__);
    // The array goes to its holder while it is still empty and is filled through this borrowed
    // pointer. That is why EndArray has nothing left to place.
    QXPAR::ArrayValue* const pOpened = pArray.get();
    if (d == 1) {
        SetRoot(JK_ARRAY, static_cast<uint32_t>(m_vecArrays.size()));
        m_vecArrays.push_back(std::move(pArray));
    } else {
        GiveToParent(AsValue(pArray));
    }
    PushEntry(F_ARRAY, pOpened, nullptr);
    m_wstrCurKey.clear();
}

namespace {
enum { T_LONG, T_DATETIME, T_DATE, T_BINARY, T_FLOAT, T_DOUBLE, T_PARAMS, T_COUNT };

// The type of a typed object by its text, wide or UTF-8, T_COUNT for no
// type of the format.
template <class C>
int ClassifyType(const C* pType, size_t nLength) {
    // Asked first, since a text of no length need not have a first unit to read.
    if (nLength == 0) return T_COUNT;
    // The first unit leaves at most three texts to compare. The match is exact and case-sensitive:
    // "Date" is not a type of the format.
    switch (static_cast<uint32_t>(pType[0])) {
        case 'l': return IsText(pType, nLength, "long") ? T_LONG : T_COUNT;
        case 'd':
            if (IsText(pType, nLength, "double")) return T_DOUBLE;
            if (IsText(pType, nLength, "datetime")) return T_DATETIME;
            return IsText(pType, nLength, "date") ? T_DATE : T_COUNT;
        case 'b': return IsText(pType, nLength, "binary") ? T_BINARY : T_COUNT;
        case 'f': return IsText(pType, nLength, "float") ? T_FLOAT : T_COUNT;
        case 'p': return IsText(pType, nLength, "params") ? T_PARAMS : T_COUNT;
        default: return T_COUNT;
    }
}

int ClassifyType(const wchar_t* szType) { return ClassifyType(szType, detail::WideLength(szType)); }
}  // namespace

// Does for the pending members of a typed object what CheckContainer does for a container, with
// the same error texts. It must run before the conversion, which takes the members apart.
void SaxHandler::CheckTypedObject(const StackEntry& oEntry, int nType) {
    MeasuredScope oMeasure(*this, MEASURE_CHECK);
    const bool bLongAllowed = nType == T_LONG;
    const bool bRealAllowed = nType == T_FLOAT || nType == T_DOUBLE;
    for (size_t i = oEntry.m_nFirstMember; i < m_vecMembers.size(); ++i) {
        const Member& m = m_vecMembers[i];
        bool bLong = m.m_eKind == M_LONG, bReal = m.m_eKind == M_DOUBLE;
        QXSTD::int64 nLong = m.m_nLong;
        double dReal = m.m_dDouble;
        // A member that is already an object, such as a converted typed object, is judged by the
        // type of its platform value. A LongValue inside is treated like a bare long.
        if (m.m_eKind == M_VALUE) {
            const int32_t nType = m.m_pValue->GetType();
            bLong = nType == QXPAR::Value::LONG_T;
            bReal = nType == QXPAR::Value::DOUBLE_T;
            if (bLong) nLong = static_cast<QXPAR::LongValue*>(m.m_pValue.get())->GetValue();
            if (bReal) dReal = static_cast<QXPAR::DoubleValue*>(m.m_pValue.get())->GetValue();
        }
        if (bLong && !bLongAllowed)
            QXERR_throwError(ERR_MODULE, ERR_FORMAT, SRC, __LINE__,
                             L"Value '%lld' with name '%ls' is too big for paramInt type, you MUST specify paramLong type "
                             L"for this value",
                             nLong, MemberWideName(m).c_str());
        if (bReal && !bRealAllowed)
            QXERR_throwError(ERR_MODULE, ERR_FORMAT, SRC, __LINE__,
                             L"Value '%f' with name '%ls' is float type, you MUST specify paramFloat or paramDouble type "
                             L"for this value",
                             dReal, MemberWideName(m).c_str());
    }
}

// Builds the platform value that replaces a closing typed object. The errors have an order: no
// "type", an unknown type, no "value", and last a "value" of the wrong kind. The members stay on
// the list, except that a params content is moved out; the caller drops them afterwards.
QXSTD::CAutoPtr<QXPAR::Value> SaxHandler::ConvertTypedObject(const StackEntry& oEntry, int nType,
                                                           const KeyBuffer& oName) {
    const Member* pType = TypeMember(oEntry);
    if (!pType)
        QXERR_throwError(ERR_MODULE, ERR_FORMAT, SRC, __LINE__, L"Field 'type' is not found for the value with name: %ls",
                         oName.c_str());
    Member* pInner = oEntry.m_nValueMember != NO_MEMBER ? &m_vecMembers[oEntry.m_nValueMember] : nullptr;
    const wchar_t* szType = MemberText(pType);
    if (nType == T_COUNT)
        QXERR_throwError(ERR_MODULE, ERR_FORMAT, SRC, __LINE__, L"Used unrecognized type '%ls' to value with name: %ls",
                         szType, oName.c_str());

    // Only "params" may do without a value. For the other types an absent "value" and a null one
    // look the same here, since a null leaves no member.
    if (nType != T_PARAMS && !pInner)
        QXERR_throwError(ERR_MODULE, ERR_FORMAT, SRC, __LINE__, L"Null is not allowed to value with type '%ls' and name: %ls",
                         szType, oName.c_str());

    // The kind of the member "value" as the platform's value type.
    int32_t nInnerType = 0;
    // Bare scalars and finished objects are brought to one set of type codes, so that each case
    // below tests a single number. Without a "value" the code stays 0, and only the params case
    // can be reached like that.
    if (pInner) {
        switch (pInner->m_eKind) {
            case M_BOOL: nInnerType = QXPAR::Value::BOOL_T; break;
            case M_INT: nInnerType = QXPAR::Value::INT_T; break;
            case M_LONG: nInnerType = QXPAR::Value::LONG_T; break;
            case M_DOUBLE: nInnerType = QXPAR::Value::DOUBLE_T; break;
            case M_STRING: nInnerType = QXPAR::Value::STRING_T; break;
            case M_VALUE: nInnerType = pInner->m_pValue->GetType(); break;
        }
    }
    // Tells the cases below where the number is kept: in the platform object, or in the member's
    // own field.
    const bool bInnerObject = pInner && pInner->m_eKind == M_VALUE;

    QXSTD::CAutoPtr<QXPAR::Value> pNew;
    switch (nType) {
        case T_LONG: {
            // Small numbers arrive as ints, so "long" accepts both widths: 5 is widened from an
            // int, 5000000000 is already a long. A real such as 5.0 is refused.
            QXSTD::int64 n = 0;
            if (nInnerType == QXPAR::Value::INT_T)
                n = bInnerObject ? static_cast<QXPAR::IntValue*>(pInner->m_pValue.get())->GetValue() : pInner->m_nInt;
            else if (nInnerType == QXPAR::Value::LONG_T)
                n = bInnerObject ? static_cast<QXPAR::LongValue*>(pInner->m_pValue.get())->GetValue() : pInner->m_nLong;
            else
                RaiseWrongKind(szType, oName.c_str(), __LINE__);
            pNew = MakeValue<QXPAR::LongValue>(n);
            break;
        }
        case T_DATETIME: {
            if (nInnerType != QXPAR::Value::STRING_T) RaiseWrongKind(szType, oName.c_str(), __LINE__);
            const wchar_t* szText = MemberText(pInner);
            // -1 serves two purposes, as the value of an empty datetime and as ParseDateTime's
            // sign of failure. The empty text is kept away from the parser, so only a text that
            // was really parsed can raise.
            QXSTD::int64 nSeconds = -1;
            if (*szText) {
                nSeconds = ParseDateTime(szText);
                if (nSeconds == -1)
                    QXERR_throwError(ERR_MODULE, ERR_FORMAT, SRC, __LINE__, L"Bad datetime format: '%ls' Value name: %ls",
                                     szText, oName.c_str());
            }
            pNew = MakeValue<QXPAR::DateTimeValue>(nSeconds);
            break;
        }
        case T_DATE: {
            if (nInnerType != QXPAR::Value::STRING_T) RaiseWrongKind(szType, oName.c_str(), __LINE__);
            QXSTD_CW2UTF8 szDate(MemberText(pInner));
            pNew = MakeValue<QXPAR::DateValue>(szDate.c_str());
            break;
        }
        case T_BINARY: {
            if (nInnerType != QXPAR::Value::STRING_T) RaiseWrongKind(szType, oName.c_str(), __LINE__);
            // The UTF-8 text is a temporary that lives until the end of this statement, and so
            // through the decoding.
            pNew = BinaryFromBase64(QXSTD_CW2UTF8(MemberText(pInner)).c_str());
            break;
        }
        case T_FLOAT:
        case T_DOUBLE: {
            // An integer is not taken for a real: a "value" of 1 raises under "double", while 1.0
            // converts.
            if (nInnerType != QXPAR::Value::DOUBLE_T) RaiseWrongKind(szType, oName.c_str(), __LINE__);
            const double d =
                bInnerObject ? static_cast<QXPAR::DoubleValue*>(pInner->m_pValue.get())->GetValue() : pInner->m_dDouble;
            if (nType == T_FLOAT) {
                pNew = MakeValue<QXPAR::FloatValue>(NarrowToFloat(d));
            } else {
                pNew = MakeValue<QXPAR::DoubleValue>(d);
            }
            break;
        }
        default: {  // T_PARAMS
            if (pInner) {
                if (nInnerType != QXPAR::Value::PARAMS_T) RaiseWrongKind(szType, oName.c_str(), __LINE__);
                // A params value holding the same container: the one made for
                // the content serves, since nothing else holds it.
                pNew = std::move(pInner->m_pValue);
                break;
            }
            // A params object without a "value" becomes a params value that holds no container,
            // not a missing value.
            pNew = MakeValue<QXPAR::ParamsValue>(static_cast<QXPAR::Params*>(nullptr));
            break;
        }
    }
    if (!pNew) RaiseNoMemory(__LINE__);
    return pNew;
}

bool SaxHandler::TakesTypedScalar() const {
    // Tells whether a whole typed scalar may be handed over at once in the current place: inside a
    // root member, so at least two frames are open, and below the nesting limit. Otherwise it must
    // come as single events, which raise the proper errors.
    if (m_stackValues.size() < 2 || Depth() >= MAX_NESTING_LEVELS) return false;
    if (m_stackValues.back().m_eKind == F_ARRAY) return true;
    // Under the name "value" an object may be the content of a params typed object, or an error.
    // Only the events sort that out, so the short way is closed there.
    return !m_wstrCurKey.empty() && !m_wstrCurKey.Is("value");
}

bool SaxHandler::TypedScalar(const TypedScalarText& oText) {
    // For a string this stays unused, because LeanTypedValue turns to the text before it looks at
    // the number.
    JsonNumber oNumber = {JsonNumber::DOUBLE, 0, 0, 0, 0.0};
    if (!oText.m_bString) {
        oNumber = ReadJsonNumber(oText.m_pValue, oText.m_nValueLength);
        // The refusal comes before any event or change of state, so the caller can still deal with
        // the text in another way.
        if (oNumber.m_eKind == JsonNumber::TOO_BIG) return false;
    }
    // Without traces and measurements, a typed object that converts is its
    // value alone: no check can fail, and nothing else shows its events.
    if (TraceLevel() < TRACE_LEVEL && MeasuringKnownOff()) {
        QXSTD::CAutoPtr<QXPAR::Value> pNew =
            LeanTypedValue(ClassifyType(oText.m_pType, oText.m_nTypeLength), oText, oNumber);
        if (pNew) {
            // No frame was opened, so the top of the stack is already the parent, and the name is
            // still the current key.
            PlaceConverted(pNew, m_wstrCurKey);
            m_wstrCurKey.clear();
            return true;
        }
    }
    // Reached when traces or measurements may be on, or when the direct conversion declined. It
    // has placed nothing by then, so the events start from the same state and raise whatever error
    // is due.
    ReplayTypedScalar(oText, oNumber);
    return true;
}

void SaxHandler::ReplayTypedScalar(const TypedScalarText& oText, const JsonNumber& oNumber) {
    // Sends the events of an object with "type" first and "value" second, so checks, traces and
    // errors come out as for any typed object. The count given to EndObject is not read there.
    StartObject();
    KeyUtf8("type", 4);
    StringUtf8(oText.m_pType, oText.m_nTypeLength);
    KeyUtf8("value", 5);
    if (oText.m_bString)
        StringUtf8(oText.m_pValue, oText.m_nValueLength);
    else
        Number(oNumber);
    EndObject(2);
}

// Stands for the beginning of a params typed object up to and including the opening brace of its
// content. The short way must fit two levels, hence the + 1: with a limit of 100, a depth of 98 is
// merged, while at 99 the events are replayed and the second StartObject raises the nesting error.
void SaxHandler::TypedParamsPrefix() {
    // Without traces and measurements the typed object and its content
    // share the content's frame while the content is open: none of the
    // events up to here could refuse anything, or show.
    if (TraceLevel() >= TRACE_LEVEL || !MeasuringKnownOff() || Depth() + 1 >= MAX_NESTING_LEVELS) {
        StartObject();
        KeyUtf8("type", 4);
        String(L"params", 6);
        KeyUtf8("value", 5);
        StartObject();
        return;
    }
    QXPAR::Params* pParams = nullptr;
    QXSTD::CAutoPtr<QXPAR::ParamsValue> pValue = CreateParamsValue(&pParams);
    PushEntry(F_PARAMS, pValue.get(), pParams);
    // Unlike the content opened by StartNestedObject, this value is not yet in any parent. The
    // frame owns it until the outer object closes and EndNestedObject places it.
    m_stackValues.back().m_pOwned = AsValue(pValue);
    m_stackValues.back().m_bMerged = true;
    // Counts the open level that has no frame of its own; CloseMergedContent takes it off again.
    ++m_nMergedContents;
    m_wstrCurKey.clear();
}

void SaxHandler::CloseMergedContent(StackEntry& oEntry) {
    // What the content's conversion would time; it has nothing to do.
    { MeasuredScope oMeasure(*this, MEASURE_CONVERT); }
    --m_nMergedContents;
    // The inner brace has closed but the outer one has not, so the same frame now stands for the
    // outer typed object. It keeps the finished content in m_pOwned. The next event is either
    // EndObject, which places the content, or a key, which leads to ListMergedMembers.
    oEntry.m_eKind = F_TYPED;
    oEntry.m_pParams = nullptr;
    // EndObject has just made the check for the content; the mark must not count again for the
    // outer object.
    oEntry.m_bCheckPending = false;
}

void SaxHandler::ListMergedMembers(StackEntry& oEntry) {
    oEntry.m_bMerged = false;
    // The shared lists end here, so the members entered next are the first of this frame. From now
    // on it is an ordinary typed object, and DropMembers cuts back to these marks.
    oEntry.m_nFirstMember = static_cast<uint32_t>(m_vecMembers.size());
    oEntry.m_nFirstText = static_cast<uint32_t>(m_vecMemberText.size());
    oEntry.m_nFirstName = static_cast<uint32_t>(m_vecMemberNames.size());
    Member& oType = SetTypedMember(oEntry, M_STRING, MemberName{"type", nullptr, 4});
    oType.m_nText = static_cast<uint32_t>(m_vecMemberText.Push(L"params", 6));
    // The content moves from the frame to the member "value". The borrowed pointer is cleared on
    // the next line, because the frame no longer owns what it points to.
    SetTypedMember(oEntry, M_VALUE, MemberName{"value", nullptr, 5}).m_pValue = std::move(oEntry.m_pOwned);
    oEntry.m_pValue = nullptr;
}

QXSTD::CAutoPtr<QXPAR::Value> SaxHandler::LeanTypedValue(int nType, const TypedScalarText& oText,
                                                         const JsonNumber& oNumber) {
    if (oText.m_bString) return LeanTypedString(nType, oText.m_pValue, oText.m_nValueLength);
    QXSTD::CAutoPtr<QXPAR::Value> pNew;
    // An answer of null means that the number does not fit the type. The error is not raised here:
    // TypedScalar replays the events, which raise it with the usual text.
    const bool bReal = oNumber.m_eKind == JsonNumber::DOUBLE;
    if (nType == T_DOUBLE && bReal) {
        pNew = MakeValue<QXPAR::DoubleValue>(oNumber.m_dValue);
    } else if (nType == T_FLOAT && bReal) {
        pNew = MakeValue<QXPAR::FloatValue>(NarrowToFloat(oNumber.m_dValue));
    } else if (nType == T_LONG && !bReal) {
        // The 64-bit kinds use this field as it is, the smaller kinds overwrite n from their own.
        // The unsigned field widens without a sign, so 3000000000 stays positive.
        QXSTD::int64 n = oNumber.m_nInt64;
        if (oNumber.m_eKind == JsonNumber::INT) n = oNumber.m_nInt;
        if (oNumber.m_eKind == JsonNumber::UINT) n = oNumber.m_nUint;
        pNew = MakeValue<QXPAR::LongValue>(n);
    } else {
        return pNew;
    }
    if (!pNew) RaiseNoMemory(__LINE__);
    return pNew;
}

QXSTD::CAutoPtr<QXPAR::Value> SaxHandler::LeanTypedString(int nType, const char* pText, size_t nLength) {
    QXSTD::CAutoPtr<QXPAR::Value> pNew;
    // The types left out here take no string. Null sends the caller to the events, which raise the
    // error.
    if (nType != T_DATETIME && nType != T_DATE && nType != T_BINARY) return pNew;
    // ASCII text is the same as UTF-8 and as wide text.
    for (size_t i = 0; i < nLength; ++i)
        if (static_cast<unsigned char>(pText[i]) >= 0x80) return pNew;
    // The text comes with a length, but the date and base64 functions below take it up to its NUL.
    // The copy in the scratch buffer provides one.
    m_vecNarrow.Truncate(0);
    m_vecNarrow.Append(pText, nLength);
    m_vecNarrow.push_back('\0');
    const char* szText = m_vecNarrow.data();
    if (nType == T_DATETIME) {
        // As in ConvertTypedObject, an empty text keeps -1 as its value, while -1 from the parser
        // is a failure and goes back as null.
        QXSTD::int64 nSeconds = -1;
        if (nLength) {
            nSeconds = ParseDateTime(QXSTD_CUTF82W(szText, nLength).c_str(), nLength);
            // Its error is the one of the events.
            if (nSeconds == -1) return pNew;
        }
        pNew = MakeValue<QXPAR::DateTimeValue>(nSeconds);
    } else if (nType == T_DATE) {
        pNew = MakeValue<QXPAR::DateValue>(szText);
    } else {
        pNew = BinaryFromBase64(szText);
    }
    if (!pNew) RaiseNoMemory(__LINE__);
    return pNew;
}

QXSTD::CAutoPtr<QXPAR::Value> SaxHandler::BinaryFromBase64(const char* szBase64) {
    // The scratch buffer still holds the bytes of the last call. An empty text is not decoded at
    // all, so without this line it would bring those bytes back.
    m_vecBytes.clear();
    if (*szBase64) QXSTDCONV::base64_decode(szBase64, m_vecBytes);
    QXPAR::binary_wrapper_t oBytes;
    // An empty result is passed as a null pointer with size 0. Otherwise the wrapper only points
    // into m_vecBytes, which stays unchanged until the value is made.
    oBytes.m_pData = m_vecBytes.empty() ? nullptr : m_vecBytes.data();
    oBytes.m_nSize = static_cast<uint32_t>(m_vecBytes.size());
    return MakeValue<QXPAR::BinaryValue>(oBytes);
}

void SaxHandler::DropMembers(const StackEntry& oEntry) {
    // Cuts the three shared lists back to where they stood when the frame opened. This removes
    // exactly the entry's members only while no typed object inside it is still open.
    m_vecMembers.erase(m_vecMembers.begin() + oEntry.m_nFirstMember, m_vecMembers.end());
    m_vecMemberText.Truncate(oEntry.m_nFirstText);
    m_vecMemberNames.Truncate(oEntry.m_nFirstName);
}

void SaxHandler::PlaceConverted(QXSTD::CAutoPtr<QXPAR::Value>& pValue, const KeyBuffer& oName) {
    // Puts the finished value where its typed object stood. The closing frame must already be off
    // the stack, since the top is taken for the parent.
    MeasuredScope oMeasure(*this, MEASURE_REPLACE);
    StackEntry& oParent = m_stackValues.back();
    switch (oParent.m_eKind) {
        case F_ARRAY:
            // The object was the last element when it opened, and nothing
            // was added since.
            QXPAR::_AdoptArrayItem(static_cast<QXPAR::ArrayValue*>(oParent.m_pValue), pValue);
            pValue.Detach();
            return;
        case F_PARAMS: {
            // In each case the reference is given up only after the container has taken it, so an
            // error on the way does not lose the value.
            if (AdoptUnderUtf8Key(oName, oParent.m_pParams, pValue)) {
                pValue.Detach();
                return;
            }
            const wchar_t* szName = oName.c_str();
            QXSTD::assertion_check(*szName != 0, "!wstrName.empty()", SRC, __LINE__);
            const size_t nLength = std::wcslen(szName);
            // The wide route serves names that the UTF-8 one did not take. Repeated names are left
            // to the container, as they are for bare scalars.
            QXPAR::_AdoptParamsMember(oParent.m_pParams, szName, static_cast<uint32_t>(nLength), pValue);
            pValue.Detach();
            return;
        }
        case F_TYPED: PlaceIntoTyped(oParent, pValue, oName); return;
        default:
            QXSTD::debug_break_and_throw_assert(SRC, __LINE__, "pContainer is params or array");
    }
}

// Out of line: the hot placements into arrays and containers stay lean.
__attribute__((noinline)) void SaxHandler::PlaceIntoTyped(StackEntry& oParent, QXSTD::CAutoPtr<QXPAR::Value>& pValue,
                                                          const KeyBuffer& oName) {
    QXSTD::assertion_check(!oName.empty(), "!wstrName.empty()", SRC, __LINE__);
    // The name was checked on the line above, so the check inside is switched off. The value
    // becomes a pending member, to be judged when the parent closes.
    SetTypedMember(oParent, M_VALUE, NameOf(oName), false).m_pValue = std::move(pValue);
}

void SaxHandler::EndNestedObject(StackEntry& oClosing) {
    MeasuredScope oMeasure(*this, MEASURE_CONVERT);
    StackEntry& oParent = m_stackValues.back();
    // An object under the name "value" needs a look at its parent. If the parent has no "type",
    // this is an ordinary member and is converted like any other.
    if (m_oClosingName.Is("value")) {
        bool bInParams = oParent.m_eKind != F_ARRAY;
        QXSTD::assertion_check(bInParams, "pContainer->GetType() == QXPAR::Value::PARAMS_T", SRC, __LINE__);

        // The parent's own members end where those of the closing object
        // begin.
        const wchar_t* szType = bInParams ? ContainerType(oParent, oClosing.m_nFirstMember) : nullptr;
        // With a type, the only object allowed as "value" is the content of "params"; it has been
        // in its parent since it opened, so nothing is placed. An object as the "value" of a
        // "long", for example, raises.
        if (szType) {
            // The content of a params typed object: converted with it.
            if (IsText(szType, L"params") && oClosing.m_eKind == F_PARAMS) return;
            QXERR_throwError(ERR_MODULE, ERR_FORMAT, SRC, __LINE__,
                             L"Incorrect type '%ls' used to params container. Fault value name: %ls", szType,
                             m_oClosingName.c_str());
        }
    }
    if (oClosing.m_eKind != F_TYPED) {
        // Only the content of a params typed object opens a container here.
        QXSTD::debug_break_and_throw_assert(SRC, __LINE__, "pParams");
    }
    // A merged typed object that closes with its two members is its content.
    QXSTD::CAutoPtr<QXPAR::Value> pNew =
        oClosing.m_bMerged ? std::move(oClosing.m_pOwned)
                           : ConvertTypedObject(oClosing, ClassifyType(MemberText(TypeMember(oClosing))), m_oClosingName);
    // Comes after the conversion, which reads the members, and before the placing: FindMember
    // searches to the end of the list, so the parent's members must be the last ones again.
    DropMembers(oClosing);
    PlaceConverted(pNew, m_oClosingName);
}

void SaxHandler::EndObject(uint32_t) {
    TraceEvent(L"SAX: End object");
    QXSTD::assertion_check(!m_stackValues.empty(), "m_stackValues.size() > 0", SRC, __LINE__);
    if (m_stackValues.empty()) return;
    StackEntry& oTop = m_stackValues.back();
    // The check of the closing object's own bare numbers comes before its
    // conversion, so a typed object's "value" is checked against its "type".
    if (oTop.m_bCheckPending) {
        if (oTop.m_eKind == F_TYPED)
            CheckTypedObject(oTop, ClassifyType(MemberText(TypeMember(oTop))));
        else if (oTop.m_pValue) {
            // CheckTypedObject opens its measured scope itself, so only the container's check
            // needs one here.
            MeasuredScope oMeasure(*this, MEASURE_CHECK);
            CheckContainer(oTop.m_pValue);
        }
    }
    // The brace closes only the inner of two levels that share this frame. The frame stays on the
    // stack as the outer typed object, and nothing is converted yet.
    if (oTop.m_bMerged && oTop.m_eKind == F_PARAMS) {
        CloseMergedContent(oTop);
        return;
    }
    // The frame is moved out and popped first, so that the top of the stack is the parent while
    // the object is converted and placed. The copy keeps an owned value alive until the end of
    // this method.
    StackEntry oClosing = std::move(oTop);
    m_stackValues.pop_back();
    // Objects inside a root member are typed objects; a root member object
    // and the root itself are not converted. The name stays in the buffer of
    // names until the conversion is done.
    if (m_stackValues.size() >= 2) {
        // The loaded name may point into the buffer that DropName cuts, so the order of load,
        // conversion and drop must stay.
        LoadName(oClosing);
        EndNestedObject(oClosing);
    }
    DropName(oClosing);
    QXSTD::assertion_check((m_stackValues.size() == 0 && oClosing.m_eKind == F_ROOT) || m_stackValues.size() > 0,
                           "(m_stackValues.size() == 0 && pValue == NULL) || m_stackValues.size() > 0", SRC, __LINE__);
}

void SaxHandler::EndArray(uint32_t) {
    TraceEvent(L"SAX: End array");
    QXSTD::assertion_check(!m_stackValues.empty(), "m_stackValues.size() > 0", SRC, __LINE__);
    if (m_stackValues.empty()) return;
    // The array was given to its parent or pool in StartArray and its elements were added
    // directly, so only the name and the frame go.
    DropName(m_stackValues.back());
    m_stackValues.pop_back();
    QXSTD::assertion_check(m_stackValues.size() > 0, "m_stackValues.size() > 0", SRC, __LINE__);
}

void SaxHandler::PushEntry(FrameKind eKind, QXPAR::Value* pValue, QXPAR::Params* pParams) {
    StackEntry oEntry;
    size_t nBytes = 0;
    const char* pKey = m_wstrCurKey.Utf8(&nBytes);
    // No name (the root, an array element) is the empty UTF-8 one.
    oEntry.m_bNameUtf8 = pKey != nullptr || m_wstrCurKey.empty();
    if (oEntry.m_bNameUtf8) {
        // Names of open frames are stacked in one of two buffers, by form. The frame keeps the
        // offset, which stays right when the buffer moves and marks the point to cut back to.
        oEntry.m_nName = m_vecNames8.size();
        oEntry.m_nNameLength = pKey ? nBytes : 0;
        m_vecNames8.Append(pKey, oEntry.m_nNameLength);
    } else {
        oEntry.m_nNameLength = m_wstrCurKey.size();
        oEntry.m_nName = m_wstrNames.Push(m_wstrCurKey.c_str(), oEntry.m_nNameLength);
    }
    oEntry.m_pValue = pValue;
    oEntry.m_pParams = pParams;
    // These marks record where the shared member lists stand now. Members added later belong to
    // this frame or to one inside it.
    oEntry.m_nFirstMember = static_cast<uint32_t>(m_vecMembers.size());
    oEntry.m_nFirstText = static_cast<uint32_t>(m_vecMemberText.size());
    oEntry.m_nFirstName = static_cast<uint32_t>(m_vecMemberNames.size());
    oEntry.m_nTypeMember = NO_MEMBER;
    oEntry.m_nValueMember = NO_MEMBER;
    oEntry.m_eKind = eKind;
    oEntry.m_bCheckPending = false;
    oEntry.m_bMerged = false;
    m_stackValues.push_back(std::move(oEntry));
}

void SaxHandler::LoadName(const StackEntry& oEntry) {
    // A UTF-8 name is only borrowed from m_vecNames8, so that buffer must not change while
    // m_oClosingName is in use.
    if (oEntry.m_bNameUtf8)
        m_oClosingName.BorrowUtf8(m_vecNames8.data() + oEntry.m_nName, oEntry.m_nNameLength);
    else
        m_oClosingName.Assign(m_wstrNames.At(oEntry.m_nName), oEntry.m_nNameLength);
}

void SaxHandler::DropName(const StackEntry& oEntry) {
    // Frames close in the reverse order of opening, so the entry's name is the last in its buffer,
    // and cutting at its start removes nothing else.
    if (oEntry.m_bNameUtf8)
        m_vecNames8.Truncate(oEntry.m_nName);
    else
        m_wstrNames.Truncate(oEntry.m_nName);
}

// --- SaxHandler: read side ---

void SaxHandler::EnsureParsed() {
    // The parse runs at the first read, not at construction. A handler without a parser answers
    // from the events it has been given.
    if (m_pParser && !m_pParser->IsParsed()) m_pParser->Parse();
}

RootSlot SaxHandler::Lookup(const wchar_t* szName) {
    QXSTD_Check(szName != nullptr, "szName", SRC, __LINE__);
    // An unknown name gives the kind JK_NONE, which the getters report in their own way instead of
    // raising here.
    return m_mapRoot.Find(szName);
}

void SaxHandler::RaiseConversion(const wchar_t* szFormat, const wchar_t* szName, JsonKind eKind) {
    QXERR_throwError(ERR_MODULE, ERR_FORMAT, SRC, __LINE__, szFormat, szName, GetJsonKindName(eKind));
}

void SaxHandler::GetBool(const wchar_t* szName, bool* pValue, bool* pbIsNull, bool* pbNotFound) {
    EnsureParsed();
    // The scope begins after the parse, so that a first read does not count the whole parse as its
    // own time.
    QXOAPI_MEASURE(MODULE, "QXOAPI::SaxHandler::GetBool", 5);
    *pbIsNull = false;
    *pbNotFound = false;
    // Absent and null are told by separate flags, and in both cases *pValue is left untouched. The
    // other getters with these flags do the same.
    RootSlot oSlot = Lookup(szName);
    switch (oSlot.m_eKind) {
        case JK_NONE: *pbNotFound = true; return;
        case JK_NULL: *pbIsNull = true; return;
        case JK_BOOL: *pValue = m_vecBools[oSlot.m_nSlot]; return;
        // Integers of each width count as true unless they are 0. Reals, strings, containers and
        // arrays raise.
        case JK_INT:
        case JK_UINT: *pValue = m_vecInts[oSlot.m_nSlot] != 0; return;
        case JK_INT64: *pValue = m_vecInt64s[oSlot.m_nSlot] != 0; return;
        default: RaiseConversion(L"Impossible convert value '%ls' with type '%ls' to 'bool'", szName, oSlot.m_eKind);
    }
}

void SaxHandler::GetInt(const wchar_t* szName, int32_t* pValue, bool* pbIsNull, bool* pbNotFound) {
    EnsureParsed();
    QXOAPI_MEASURE(MODULE, "QXOAPI::SaxHandler::GetInt", 5);
    *pbIsNull = false;
    *pbNotFound = false;
    RootSlot oSlot = Lookup(szName);
    switch (oSlot.m_eKind) {
        case JK_NONE: *pbNotFound = true; return;
        case JK_NULL: *pbIsNull = true; return;
        // A 64-bit integer is not cut down to fit: it falls to the error below.
        case JK_INT:
        case JK_UINT: *pValue = m_vecInts[oSlot.m_nSlot]; return;
        default: RaiseConversion(L"Impossible convert value '%ls' with type '%ls' to 'int'", szName, oSlot.m_eKind);
    }
}

void SaxHandler::GetInt64(const wchar_t* szName, QXSTD::int64* pValue, bool* pbIsNull, bool* pbNotFound) {
    EnsureParsed();
    QXOAPI_MEASURE(MODULE, "QXOAPI::SaxHandler::GetInt64", 5);
    *pbIsNull = false;
    *pbNotFound = false;
    RootSlot oSlot = Lookup(szName);
    switch (oSlot.m_eKind) {
        case JK_NONE: *pbNotFound = true; return;
        case JK_NULL: *pbIsNull = true; return;
        case JK_INT: *pValue = m_vecInts[oSlot.m_nSlot]; return;
        // The cast back to unsigned comes before the widening. A stored -1 thus gives 4294967295
        // and not -1.
        case JK_UINT: *pValue = static_cast<uint32_t>(m_vecInts[oSlot.m_nSlot]); return;
        // A number above the signed range comes out in this same signed field; IsUnsignedRoot
        // tells a caller that its bits are to be read as unsigned.
        case JK_INT64: *pValue = m_vecInt64s[oSlot.m_nSlot]; return;
        default: RaiseConversion(L"Impossible convert value '%ls' with type '%ls' to 'int64'", szName, oSlot.m_eKind);
    }
}

bool SaxHandler::IsUnsignedRoot(const wchar_t* szName) {
    EnsureParsed();
    RootSlot oSlot = Lookup(szName);
    // The slot number means something only within the pool of its kind, so the kind is tested
    // first. The search needs the ascending order in which Int64 adds the slots.
    return oSlot.m_eKind == JK_INT64 &&
           std::binary_search(m_vecUnsignedInt64s.begin(), m_vecUnsignedInt64s.end(), oSlot.m_nSlot);
}

void SaxHandler::GetDouble(const wchar_t* szName, double* pValue, bool* pbIsNull, bool* pbNotFound) {
    EnsureParsed();
    QXOAPI_MEASURE(MODULE, "QXOAPI::SaxHandler::GetDouble", 5);
    *pbIsNull = false;
    *pbNotFound = false;
    RootSlot oSlot = Lookup(szName);
    // Integers are not converted: a root member written as 1 raises here, while 1.0 is read.
    switch (oSlot.m_eKind) {
        case JK_NONE: *pbNotFound = true; return;
        case JK_NULL: *pbIsNull = true; return;
        case JK_DOUBLE: *pValue = m_vecDoubles[oSlot.m_nSlot]; return;
        default:
            RaiseConversion(L"Impossible convert value '%ls' with type '%ls' to 'float/double'", szName, oSlot.m_eKind);
    }
}

void SaxHandler::GetString(const wchar_t* szName, const wchar_t** pszValue, bool* pbIsNull, bool* pbNotFound) {
    EnsureParsed();
    QXOAPI_MEASURE(MODULE, "QXOAPI::SaxHandler::GetString", 5);
    *pbIsNull = false;
    *pbNotFound = false;
    RootSlot oSlot = Lookup(szName);
    switch (oSlot.m_eKind) {
        case JK_NONE: *pbNotFound = true; return;
        case JK_NULL: *pbIsNull = true; return;
        // The text still belongs to the pool, so the caller must not free it or use it beyond the
        // handler's life.
        case JK_STRING: *pszValue = m_vecStrings.Get(oSlot.m_nSlot); return;
        default: RaiseConversion(L"Impossible convert value '%ls' with type '%ls' to 'string'", szName, oSlot.m_eKind);
    }
}

namespace {
// Stores pObject with an added reference, releasing what *pp held.
template <class T>
void StoreShared(T** pp, T* pObject) {
    // The reference is added before the old one is released. If both are the same object and *pp
    // held its last reference, the other order would destroy it.
    if (pObject) pObject->AddRef();
    T* pOld = *pp;
    *pp = pObject;
    if (pOld) pOld->Release();
}
}  // namespace

void SaxHandler::GetParams(const wchar_t* szName, QXPAR::Params** ppValue) {
    EnsureParsed();
    QXOAPI_MEASURE(MODULE, "QXOAPI::SaxHandler::GetParams", 5);
    RootSlot oSlot = Lookup(szName);
    switch (oSlot.m_eKind) {
        // A missing member leaves the caller's pointer as it was, while a null one releases what
        // it held and sets it to null. This is how the two differ without flags.
        case JK_NONE: return;
        case JK_NULL: StoreShared<QXPAR::Params>(ppValue, nullptr); return;
        case JK_PARAMS: StoreShared<QXPAR::Params>(ppValue, m_vecParams[oSlot.m_nSlot]); return;
        default: RaiseConversion(L"Impossible convert value '%ls' with type '%ls' to 'params'", szName, oSlot.m_eKind);
    }
}

void SaxHandler::GetArray(const wchar_t* szName, QXPAR::ArrayValue** ppValue) {
    EnsureParsed();
    QXOAPI_MEASURE(MODULE, "QXOAPI::SaxHandler::GetArray", 5);
    RootSlot oSlot = Lookup(szName);
    switch (oSlot.m_eKind) {
        case JK_NONE: return;
        case JK_NULL: StoreShared<QXPAR::ArrayValue>(ppValue, nullptr); return;
        // The caller shares the handler's array and holds a reference of its own; no copy is made,
        // so a change through either is seen by both.
        case JK_ARRAY: StoreShared<QXPAR::ArrayValue>(ppValue, m_vecArrays[oSlot.m_nSlot]); return;
        default: RaiseConversion(L"Impossible convert value '%ls' with type '%ls' to 'array'", szName, oSlot.m_eKind);
    }
}

}  // namespace QXOAPI
