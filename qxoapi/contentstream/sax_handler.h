// The SAX parameter builder: turns the parse events of one document into an
// index of the root members (kind and slot in a flat vector per kind) and,
// below the root, into Params trees in which every typed object has been
// converted to its typed value. The typed value reader reads from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qxoapi/contentstream/inline_buffer.h"
#include "qxstd/base.h"
#include "qxstd/params.h"
#include "std/conv/qxconv_uf8.h"

namespace QXOAPI {

class StreamParser;
class RJsonStreamWrapper;

// The kind of a parsed root member.
enum JsonKind : int32_t {
    JK_NONE = 0,  // no member of that name
    JK_NULL = 1,
    JK_BOOL = 2,
    JK_INT = 3,     // signed 32-bit
    JK_UINT = 4,    // unsigned 32-bit
    JK_INT64 = 5,   // any other 64-bit integer
    JK_DOUBLE = 6,  // a number with fraction or exponent, or beyond 64 bits
    JK_STRING = 7,
    JK_PARAMS = 8,
    JK_ARRAY = 9
};

// "bool" .. "array" for the kinds 2 to 9, empty for any other.
const wchar_t* GetJsonKindName(int32_t nKind);

// Double to the nearest float; beyond the float range the infinity of its
// sign (the plain conversion is undefined there).
float NarrowToFloat(double d);

// A number of the JSON text, classified as RapidJSON classifies numbers, with
// reals converted exactly (the nearest double). The text must be one that
// RapidJSON's number syntax accepted.
struct JsonNumber {
    // UINT64: an integer above 2^63 - 1, its 64 bits in m_nInt64.
    enum Kind { INT, UINT, INT64, DOUBLE, TOO_BIG, UINT64 };
    Kind m_eKind;
    int32_t m_nInt;           // INT
    uint32_t m_nUint;         // UINT
    QXSTD::int64 m_nInt64;    // INT64 and UINT64
    double m_dValue;          // DOUBLE
};
JsonNumber ReadJsonNumber(const char* szText, size_t nLength);

// A typed object of the compact form {"type":T,"value":V}, found whole in
// the text: T a string, V a number or a string, both without escapes
// (strings without their quotes).
struct TypedScalarText {
    const char* m_pType;
    size_t m_nTypeLength;
    const char* m_pValue;
    size_t m_nValueLength;
    bool m_bString;
};

struct RootSlot {
    JsonKind m_eKind;
    uint32_t m_nSlot;  // index into the slot vector of the kind; 0 for JK_NULL and JK_NONE
};

// Texts back to back in one block, each NUL-terminated, so that storing a
// short text costs no allocation of its own; a long text gets a block of its
// own, exactly as long, so that it is never copied by the shared block's
// growth. A text's address is stable once nothing more is added.
class TextPool {
public:
    uint32_t Add(const wchar_t* szText, size_t nLength);
    // The same from UTF-8 (ending after nLength bytes or at its first NUL),
    // widened straight into the pool. After AddUtf8Piece, the last piece of
    // that text.
    uint32_t AddUtf8(const char* szText, size_t nLength);
    // A leading piece of a long UTF-8 text, widened into a block of its own
    // as it comes: the text is never held whole in UTF-8. A piece ends after
    // a whole sequence unless the text is ill-formed there.
    void AddUtf8Piece(const char* szText, size_t nLength);
    const wchar_t* Get(uint32_t nIndex) const {
        const Text& oText = m_vecTexts[nIndex];
        return (oText.m_nBlock ? m_vecBlocks[oText.m_nBlock - 1]->data() : m_vecChars.data()) + oText.m_nAt;
    }
    size_t GetLength(uint32_t nIndex) const { return m_vecTexts[nIndex].m_nLength; }
    uint32_t size() const { return static_cast<uint32_t>(m_vecTexts.size()); }

private:
    // Texts of at least this many units (or bytes of UTF-8) go to a block of
    // their own.
    static const size_t OWN_BLOCK = 4096;
    typedef InlineBuffer<wchar_t, 1> Block;
    struct Text {
        uint32_t m_nBlock;  // 0: in m_vecChars; n: in m_vecBlocks[n - 1]
        size_t m_nAt;
        size_t m_nLength;
    };
    // Lists a text that fnAppend appends, with its NUL, to the block that
    // nLength chooses; fnAppend answers its length.
    template <class F>
    uint32_t Put(size_t nLength, F fnAppend);
    uint32_t EndPieces(const char* szText, size_t nLength);

    // Room for the texts of a document of a few KB without an allocation.
    InlineBuffer<wchar_t, 512> m_vecChars;
    InlineBuffer<Text, 16> m_vecTexts;
    std::vector<std::unique_ptr<Block>> m_vecBlocks;
    // The text arriving in pieces: its units so far; from its first
    // ill-formed byte on, its UTF-8, for the platform's conversion of the
    // whole rest; whether a NUL has ended it.
    std::unique_ptr<Block> m_pPieces;
    InlineBuffer<char, 1> m_vecPiecesRest;
    bool m_bPiecesCut = false;
};

// The root members by name: appended to in document order while parsing;
// a name that occurs more than once refers to its last occurrence. A few
// are searched as they stand; more get a hash table on the first look-up
// after the last was added.
class RootIndex {
public:
    void Set(const wchar_t* szName, size_t nLength, RootSlot oSlot);
    // JK_NONE with slot 0 when the name is not there.
    RootSlot Find(const wchar_t* szName);
    // Names indexed, each counted once.
    size_t size();
    // Every name as it came, in document order, a repeated one each time.
    size_t GetEntryCount() const { return m_vecEntries.size(); }
    const wchar_t* GetEntryName(size_t nEntry) const { return m_oNames.Get(m_vecEntries[nEntry].m_nName); }

private:
    struct Entry {
        uint32_t m_nName;  // in m_oNames
        wchar_t m_chFirst;  // its first unit (NUL when empty): most names differ there
        RootSlot m_oSlot;
    };
    void BuildTable();
    static uint32_t Hash(const wchar_t* szName, size_t nLength);

    // Up to this many entries the index is searched as it was built.
    static const size_t LINEAR_FIND = 32;

    TextPool m_oNames;
    InlineBuffer<Entry, 16> m_vecEntries;
    std::vector<uint32_t> m_vecTable;  // entry + 1 of each name; 0 for a free slot
    bool m_bTableBuilt = false;
};

// Wide texts back to back, each NUL-terminated, and taken off the end again:
// once grown, keeping a text costs no allocation.
class TextStack {
public:
    size_t size() const { return m_vecText.size(); }
    const wchar_t* At(size_t nAt) const { return m_vecText.data() + nAt; }
    // Appends the text and its NUL; answers where it begins.
    size_t Push(const wchar_t* szText, size_t nLength) {
        const size_t nAt = m_vecText.size();
        wchar_t* p = m_vecText.Extend(nLength + 1);
        for (size_t i = 0; i < nLength; ++i) p[i] = szText[i];
        p[nLength] = L'\0';
        return nAt;
    }
    void Truncate(size_t nSize) { m_vecText.Truncate(nSize); }

private:
    InlineBuffer<wchar_t, 128> m_vecText;
};

// A text converted from UTF-8 and kept for reuse: converting into it costs
// no allocation once it has grown to the text's length.
class WideBuffer {
public:
    WideBuffer() { m_vecText.push_back(L'\0'); }
    // The text ends after nLength bytes or at its first NUL.
    void AssignUtf8(const char* szText, size_t nLength);
    void Assign(const wchar_t* szText, size_t nLength) {
        m_vecText.Truncate(0);
        m_vecText.Append(szText, nLength);
        m_vecText.push_back(L'\0');
    }
    // The buffer always holds at least the NUL: clearing never grows it.
    void clear() {
        m_vecText.Truncate(1);
        m_vecText.data()[0] = L'\0';
    }
    const wchar_t* c_str() const { return m_vecText.data(); }
    const wchar_t* data() const { return m_vecText.data(); }
    // Units up to the first NUL.
    size_t size() const { return m_vecText.size() - 1; }
    bool empty() const { return m_vecText.size() == 1; }

private:
    InlineBuffer<wchar_t, 64> m_vecText;  // the text and its NUL
};

// Copies the bytes of a name. Most names are short: copied in two
// overlapping moves, no call.
inline void CopyName(char* p, const char* szText, size_t nLength) {
    if (nLength >= 8 && nLength <= 16) {
        std::memcpy(p, szText, 8);
        std::memcpy(p + nLength - 8, szText + nLength - 8, 8);
    } else if (nLength >= 4 && nLength < 8) {
        std::memcpy(p, szText, 4);
        std::memcpy(p + nLength - 4, szText + nLength - 4, 4);
    } else if (nLength < 4) {
        for (size_t i = 0; i < nLength; ++i) p[i] = szText[i];
    } else {
        std::memcpy(p, szText, nLength);
    }
}

// The name of the member that comes next. A name read as UTF-8 is kept as
// it came and widened only when asked for wide: the stand-in's containers
// take it as it is.
class KeyBuffer {
public:
    // The name ends after nLength bytes or at its first NUL; the bytes are
    // kept as they came (what reads them ends there too).
    void AssignUtf8(const char* szText, size_t nLength) {
        m_vecUtf8.Truncate(0);
        char* p = m_vecUtf8.Extend(nLength);
        CopyName(p, szText, nLength);
        m_pUtf8 = p;
        m_nUtf8 = nLength;
        m_bUtf8 = true;
        m_bWide = false;
    }
    // The same for UTF-8 held elsewhere, unchanged while the name is used:
    // not copied.
    void BorrowUtf8(const char* szText, size_t nLength) {
        m_pUtf8 = szText;
        m_nUtf8 = nLength;
        m_bUtf8 = true;
        m_bWide = false;
    }
    void Assign(const wchar_t* szText, size_t nLength) {
        m_oWide.Assign(szText, nLength);
        m_bUtf8 = false;
        m_bWide = true;
    }
    void clear() {
        m_oWide.clear();
        m_bUtf8 = false;
        m_bWide = true;
    }
    const wchar_t* c_str() const { return Wide().c_str(); }
    const wchar_t* data() const { return Wide().data(); }
    size_t size() const { return Wide().size(); }
    bool empty() const { return m_bWide ? m_oWide.empty() : m_nUtf8 == 0 || m_pUtf8[0] == 0; }
    // The UTF-8 the name came as (it may go on after a NUL), or null for a
    // name given wide.
    const char* Utf8(size_t* pnBytes) const {
        *pnBytes = m_bUtf8 ? m_nUtf8 : 0;
        return m_bUtf8 ? m_pUtf8 : nullptr;
    }
    // Whether the name is the given ASCII one.
    template <size_t N>
    bool Is(const char (&szName)[N]) const {
        if (!m_bUtf8) return IsAscii(m_oWide.data(), m_oWide.size(), szName, N - 1);
        const size_t n = m_nUtf8;
        return n >= N - 1 && std::memcmp(m_pUtf8, szName, N - 1) == 0 && (n == N - 1 || m_pUtf8[N - 1] == 0);
    }

private:
    const WideBuffer& Wide() const {
        if (!m_bWide) Widen();
        return m_oWide;
    }
    void Widen() const;  // out of line: most names are never asked for wide
    static bool IsAscii(const wchar_t* szText, size_t nLength, const char* szName, size_t nNameLength) {
        if (nLength != nNameLength) return false;
        for (size_t i = 0; i < nLength; ++i)
            if (szText[i] != static_cast<wchar_t>(szName[i])) return false;
        return true;
    }

    InlineBuffer<char, 64> m_vecUtf8;
    const char* m_pUtf8 = nullptr;  // the UTF-8 name: in m_vecUtf8 or borrowed
    size_t m_nUtf8 = 0;
    mutable WideBuffer m_oWide;
    mutable bool m_bWide = true;  // m_oWide holds the name
    bool m_bUtf8 = false;         // m_pUtf8 holds it as it came
};

class SaxHandler {
public:
    // pParser: the parser whose document the read functions read; they parse
    // it first if it is not parsed yet. Null for a builder fed by hand.
    explicit SaxHandler(StreamParser* pParser = nullptr);
    ~SaxHandler();
    SaxHandler(const SaxHandler&) = delete;
    SaxHandler& operator=(const SaxHandler&) = delete;

    // Parse events, in document order. Texts are NUL-terminated UTF-16 with
    // their length up to that NUL.
    void Null();
    void Bool(bool b);
    void Int(int32_t n);
    void Uint(uint32_t n);
    // bAbove63Bits: n is the 64 bits of an integer above 2^63 - 1.
    void Int64(QXSTD::int64 n, bool bAbove63Bits = false);
    void Double(double d);
    void String(const wchar_t* szText, size_t nLength);
    void Key(const wchar_t* szName, size_t nLength);
    // The same from the parser's UTF-8 texts, which end at their first NUL.
    void KeyUtf8(const char* szName, size_t nLength);
    void StringUtf8(const char* szText, size_t nLength);
    // Whether a string arriving now is a root member's, which may come in
    // pieces: StringUtf8Piece for each leading piece, StringUtf8 for the last.
    bool TakesRootText() const { return m_stackValues.size() == 1; }
    void StringUtf8Piece(const char* szText, size_t nLength) { m_vecStrings.AddUtf8Piece(szText, nLength); }
    void StartObject();
    void EndObject(uint32_t nMemberCount);
    void StartArray();
    void EndArray(uint32_t nElementCount);
    // A number as the event of its kind; TOO_BIG is not one.
    void Number(const JsonNumber& oNumber);

    // Whether an object opening now would be a typed object that the
    // writer's compact text may stand for: one below a root member, as an
    // array element or under a name other than "value".
    bool TakesTypedScalar() const;
    // Builds what the events of such an object would build, mostly without
    // the events. False, with nothing done, for a number beyond the double
    // range: its error belongs to the parser.
    bool TypedScalar(const TypedScalarText& oText);
    // The start of such an object whose "type" is "params", with its
    // content opened: the events of {"type":"params","value":{
    void TypedParamsPrefix();

    // Read side. Each sets both flags false, then notFound for an absent
    // name or isNull for null, leaving the value untouched; otherwise it
    // stores the value or raises the conversion error.
    void GetBool(const wchar_t* szName, bool* pValue, bool* pbIsNull, bool* pbNotFound);
    void GetInt(const wchar_t* szName, int32_t* pValue, bool* pbIsNull, bool* pbNotFound);
    void GetInt64(const wchar_t* szName, QXSTD::int64* pValue, bool* pbIsNull, bool* pbNotFound);
    void GetDouble(const wchar_t* szName, double* pValue, bool* pbIsNull, bool* pbNotFound);
    void GetString(const wchar_t* szName, const wchar_t** pszValue, bool* pbIsNull, bool* pbNotFound);
    // Absent: unchanged; null: released and cleared; found: the builder's own
    // object with an added reference.
    void GetParams(const wchar_t* szName, QXPAR::Params** ppValue);
    void GetArray(const wchar_t* szName, QXPAR::ArrayValue** ppValue);

    // The root index entry of a name (kind JK_NONE when absent).
    RootSlot FindRoot(const wchar_t* szName) { return m_mapRoot.Find(szName); }
    // Whether a root member is an integer above 2^63 - 1, kept as its 64
    // bits like any other 64-bit integer.
    bool IsUnsignedRoot(const wchar_t* szName);
    // The parsed root index, for listing its names in document order.
    const RootIndex& GetRootIndex() {
        EnsureParsed();
        return m_mapRoot;
    }
    // Open containers: 0 before the root opens, 1 inside the root.
    size_t GetDepth() const { return m_stackValues.size(); }

private:
    // What an open object or array is. An object inside a root member is a
    // typed object unless it is the content of a "params" typed object; a
    // typed object is only ever converted, so its members are kept in the
    // handler's own list (m_vecMembers) instead of a container.
    enum FrameKind : uint8_t { F_ROOT, F_PARAMS, F_ARRAY, F_TYPED };

    struct StackEntry {
        // The member name under which the container opened: in m_vecNames8
        // as the UTF-8 it came as, else wide in m_wstrNames; empty for the
        // root and array elements.
        size_t m_nName;
        size_t m_nNameLength;  // bytes or units
        bool m_bNameUtf8;
        // The ParamsValue or array value; null for the root and F_TYPED.
        // Borrowed from the container or typed member that holds it, which
        // cannot let it go while it is open; m_pOwned where nothing else
        // holds it (a root member's, a merged content).
        QXPAR::Value* m_pValue;
        QXSTD::CAutoPtr<QXPAR::Value> m_pOwned;
        QXPAR::Params* m_pParams;  // F_PARAMS: its container, held through m_pValue
        uint32_t m_nFirstMember;                 // F_TYPED: its first member in m_vecMembers
        uint32_t m_nFirstText;                   // F_TYPED: where its members' texts begin
        uint32_t m_nFirstName;                   // F_TYPED: where its members' UTF-8 names begin
        uint32_t m_nTypeMember;                  // F_TYPED: its members "type" and "value" in
        uint32_t m_nValueMember;                 // m_vecMembers, NO_MEMBER while absent
        FrameKind m_eKind;
        // A long or double was added as a direct member of this object; it
        // is checked against the object's type when the object closes.
        bool m_bCheckPending;
        // The frame stands for a params typed object too: F_PARAMS, its
        // content, opened with it (one frame for two open objects); F_TYPED,
        // the typed object after its content closed, its members "type" and
        // "value" (the content, in m_pOwned) not yet listed.
        bool m_bMerged;
    };

    static const uint32_t NO_MEMBER = UINT32_MAX;

    // A member of an open typed object, as the value the container would
    // hold: scalars as they came, anything else as the value made for it.
    enum MemberKind : uint8_t { M_BOOL, M_INT, M_LONG, M_DOUBLE, M_STRING, M_VALUE };
    struct Member {
        Member(uint32_t nName, uint32_t nNameLength, bool bNameWide)
            : m_nName(nName), m_nNameLength(nNameLength), m_bNameWide(bNameWide), m_eKind(M_BOOL), m_bBool(false),
              m_nInt(0), m_nLong(0), m_dDouble(0), m_nText(0) {}
        uint32_t m_nName;  // in m_vecMemberNames, or for a wide name in m_vecMemberText (NUL-terminated)
        uint32_t m_nNameLength;  // bytes or units
        bool m_bNameWide;
        MemberKind m_eKind;
        bool m_bBool;
        int32_t m_nInt;
        QXSTD::int64 m_nLong;
        double m_dDouble;
        uint32_t m_nText;  // M_STRING: in m_vecMemberText, NUL-terminated
        QXSTD::CAutoPtr<QXPAR::Value> m_pValue;  // M_VALUE
    };

    // The name of a typed object's member in the one form members are told
    // apart by: the UTF-8 of its wide form, or for a wide name that UTF-8
    // cannot hold (a lone surrogate) its units. Names that differ only in
    // bytes their wide forms lose (ill-formed ones, all U+FFFD; what follows
    // a NUL) are then one member, as they were when compared wide.
    struct MemberName {
        const char* m_pUtf8;     // null for a name held as units
        const wchar_t* m_pWide;  // the units, when m_pUtf8 is null
        size_t m_nLength;        // bytes or units
    };

    class MeasuredScope;

    void EnsureParsed();
    // Measuring is switched only outside the parse, which reaches outside
    // code only through its stream: once a measured scope finds it off, the
    // scopes skip the platform until the stream is read again.
    bool MeasuringKnownOff() const;
    void NoteMeasuringOff();
    // The value of a well-formed typed object of a number or a string, made
    // without its events; null, with nothing made, for any other.
    QXSTD::CAutoPtr<QXPAR::Value> LeanTypedValue(int nType, const TypedScalarText& oText, const JsonNumber& oNumber);
    QXSTD::CAutoPtr<QXPAR::Value> LeanTypedString(int nType, const char* pText, size_t nLength);
    void ReplayTypedScalar(const TypedScalarText& oText, const JsonNumber& oNumber);
    RootSlot Lookup(const wchar_t* szName);
    void SetRoot(JsonKind eKind, uint32_t nSlot);
    // A scalar below the root goes into the open container, which takes
    // over the reference to it; for a typed object the member is set
    // without a value object.
    void AddNested(QXPAR::Value* pValue, bool bNeedsCheck);
    template <class T>
    void AddNested(QXSTD::CAutoPtr<T>& pValue, bool bNeedsCheck) {
        AddNested(static_cast<QXPAR::Value*>(pValue.get()), bNeedsCheck);
        pValue.Detach();
    }
    // A text below the root, into its container or array as the UTF-8 it
    // came in (a writer puts it out again without converting it); false,
    // with nothing done, for text that is not well-formed, which is then
    // converted as any other.
    bool AddNestedUtf8(const char* szText, size_t nLength);
    // The value into the container under the key as the UTF-8 it came in,
    // taking over the reference; false, with nothing done, when the key came
    // wide, is empty or ill-formed, the value is null or the container of
    // another make.
    bool AdoptUnderUtf8Key(const KeyBuffer& oKey, QXPAR::Params* pParams, QXPAR::Value* pValue);
    // The member form of a name: as it came when that is plain ASCII, else
    // made in m_vecNameForm (valid until the next call).
    MemberName NameOf(const KeyBuffer& oName);
    MemberName NameOfWide(const wchar_t* pName, size_t nLength);
    // AddValue to a typed object, with its check of the name unless the
    // caller made it.
    Member& SetTypedMember(StackEntry& oEntry, MemberKind eKind, const MemberName& oName, bool bCheckName = true);
    // The same under the pending name, to the innermost typed object.
    Member& SetPendingMember(MemberKind eKind) { return SetTypedMember(m_stackValues.back(), eKind, NameOf(m_wstrCurKey)); }
    // The check of a name arriving; a merged typed object lists its members.
    void BeforeKey();
    void CheckNesting();
    // Open objects as the events count them: a merged frame counts twice.
    size_t Depth() const { return m_stackValues.size() + m_nMergedContents; }
    // A merged content closes: its frame becomes its typed object's.
    void CloseMergedContent(StackEntry& oEntry);
    // A member follows the content of a merged typed object: its members
    // are listed as their events would have listed them.
    void ListMergedMembers(StackEntry& oEntry);
    // Opens a container under the pending name.
    void PushEntry(FrameKind eKind, QXPAR::Value* pValue, QXPAR::Params* pParams);
    // Gives the open frame's parent the reference to a value opened under
    // the current name, so that the value's own frame only borrows it.
    void GiveToParent(QXSTD::CAutoPtr<QXPAR::Value> pValue);
    // An object below a root member: the content of a params typed object
    // gets a container, any other object is typed.
    void StartNestedObject();
    // ConvertValue for an object closing inside a root member.
    // Its name is in m_oClosingName.
    void EndNestedObject(StackEntry& oClosing);
    // The name under which a closing container opened, into m_oClosingName;
    // off the stack of names.
    void LoadName(const StackEntry& oEntry);
    void DropName(const StackEntry& oEntry);
    // Typed objects: the member of that name among the innermost one's,
    // which run to the end of the list; or null.
    Member* FindMember(const StackEntry& oEntry, const MemberName& oName);
    // The wide name of a member, for an error text.
    std::wstring MemberWideName(const Member& oMember) const;
    // The text of a member: empty unless it is a string.
    const wchar_t* MemberText(const Member* pMember) const;
    const Member* TypeMember(const StackEntry& oEntry) const {
        return oEntry.m_nTypeMember != NO_MEMBER ? &m_vecMembers[oEntry.m_nTypeMember] : nullptr;
    }
    // CheckContainer of a typed object, whose type text is classified as nType.
    void CheckTypedObject(const StackEntry& oEntry, int nType);
    QXSTD::CAutoPtr<QXPAR::Value> ConvertTypedObject(const StackEntry& oEntry, int nType, const KeyBuffer& oName);
    // The text of the "type" member of an object or typed object (empty
    // unless a string), null when it has none.
    const wchar_t* ContainerType(const StackEntry& oEntry, size_t nEnd = SIZE_MAX);
    // ReplaceValueInContainer: the converted value goes where its object was
    // added to the container, which takes it from pValue, under oName.
    void PlaceConverted(QXSTD::CAutoPtr<QXPAR::Value>& pValue, const KeyBuffer& oName);
    void PlaceIntoTyped(StackEntry& oParent, QXSTD::CAutoPtr<QXPAR::Value>& pValue, const KeyBuffer& oName);
    // A binary value of the bytes a base64 text stands for.
    QXSTD::CAutoPtr<QXPAR::Value> BinaryFromBase64(const char* szBase64);
    void DropMembers(const StackEntry& oEntry);
    [[noreturn]] void RaiseConversion(const wchar_t* szFormat, const wchar_t* szName, JsonKind eKind);
    // The trace of an event, when the module's level asks for it.
    template <class... A>
    void TraceEvent(const wchar_t* szFormat, const A&... args);
    // The same for an event whose only argument is the pending name.
    void TraceKeyEvent(const wchar_t* szFormat);
    // The trace of a value's event: szFormat takes the value and the name;
    // the value is left out unless whole bodies are asked for.
    template <class V>
    void TraceValue(const wchar_t* szKind, const wchar_t* szFormat, const V& value);
    int32_t TraceLevel() const;

    StreamParser* m_pParser;

    KeyBuffer m_wstrCurKey;
    WideBuffer m_oText;  // a string value as it arrives
    InlineVector<StackEntry, 16> m_stackValues;
    // The names of the open containers back to back, each NUL-terminated:
    // opening one costs no allocation of its own.
    TextStack m_wstrNames;
    InlineBuffer<char, 128> m_vecNames8;
    // The name of the object being converted as it closes: widened only for
    // an error text or a container that takes only wide names.
    KeyBuffer m_oClosingName;
    RootIndex m_mapRoot;
    // The members of the open typed objects, innermost last, their UTF-8
    // names back to back, and their texts (and any name held wide).
    InlineVector<Member, 16> m_vecMembers;
    InlineBuffer<char, 128> m_vecMemberNames;
    TextStack m_vecMemberText;
    InlineBuffer<char, 64> m_vecNameForm;  // a name's member form, when made

    InlineBuffer<bool, 8> m_vecBools;
    InlineBuffer<int32_t, 16> m_vecInts;  // JK_INT, and JK_UINT as the same 32-bit pattern
    InlineBuffer<QXSTD::int64, 8> m_vecInt64s;
    std::vector<uint32_t> m_vecUnsignedInt64s;  // the slots in m_vecInt64s above 2^63 - 1, ascending
    InlineBuffer<double, 8> m_vecDoubles;
    TextPool m_vecStrings;
    InlineVector<QXSTD::CAutoPtr<QXPAR::Params>, 4> m_vecParams;
    InlineVector<QXSTD::CAutoPtr<QXPAR::ArrayValue>, 4> m_vecArrays;
    QXSTD::CAutoPtr<QXPAR::ValuesFactory> m_pValuesFactory;  // made with the first array
    std::vector<uint8_t> m_vecBytes;                          // a binary value as it is decoded
    InlineBuffer<char, 64> m_vecNarrow;                       // a lean typed string, NUL-terminated
    size_t m_nMergedContents = 0;  // open F_PARAMS frames with m_bMerged
    bool m_bMeasuringOff = false;
    uint32_t m_nMeasuringOffRead = 0;  // the stream read after which it was found off
};

// The handler RapidJSON's reader is given: converts texts to UTF-16 and
// numbers to their values, and forwards every call to the SaxHandler. It
// answers true from every call; the builder refuses input by raising errors.
class SaxEventAdapter {
public:
    typedef char Ch;

    SaxEventAdapter(SaxHandler* pHandler, const RJsonStreamWrapper* pStream)
        : m_pHandler(pHandler), m_pStream(pStream) {}

    bool Null() {
        m_pHandler->Null();
        return true;
    }
    bool Bool(bool b) {
        m_pHandler->Bool(b);
        return true;
    }
    bool Int(int n) {
        m_pHandler->Int(n);
        return true;
    }
    bool Uint(unsigned n) {
        m_pHandler->Uint(n);
        return true;
    }
    bool Int64(int64_t n) {
        m_pHandler->Int64(static_cast<QXSTD::int64>(n));
        return true;
    }
    // Above 2^63 - 1 the same 64 bits arrive as a negative number.
    bool Uint64(uint64_t n) {
        m_pHandler->Int64(static_cast<QXSTD::int64>(n));
        return true;
    }
    bool Double(double d) {
        m_pHandler->Double(d);
        return true;
    }
    // Every number arrives as its text: classified and converted exactly,
    // then handed on as Int, Uint, Int64 or Double.
    bool RawNumber(const Ch* szText, unsigned nLength, bool bCopy);
    // A number whose whole text the parser found at hand: false, with
    // nothing done, for one beyond the double range, whose error the
    // reader's own scan gives.
    bool CompactNumber(const char* pText, size_t nLength);
    // The converted text ends at its first NUL (an escaped U+0000 cuts it).
    bool String(const Ch* sz, unsigned nLength, bool) {
        m_pHandler->StringUtf8(sz, nLength);
        return true;
    }
    bool TakesRootText() const { return m_pHandler->TakesRootText(); }
    void StringPiece(const Ch* sz, size_t nLength) { m_pHandler->StringUtf8Piece(sz, nLength); }
    bool Key(const Ch* sz, unsigned nLength, bool) {
        m_pHandler->KeyUtf8(sz, nLength);
        return true;
    }
    bool StartObject() {
        m_pHandler->StartObject();
        return true;
    }
    bool TakesTypedScalar() const { return m_pHandler->TakesTypedScalar(); }
    bool TypedScalar(const TypedScalarText& oText) { return m_pHandler->TypedScalar(oText); }
    void TypedParamsPrefix() { m_pHandler->TypedParamsPrefix(); }
    bool EndObject(unsigned nMemberCount) {
        m_pHandler->EndObject(nMemberCount);
        return true;
    }
    bool StartArray() {
        m_pHandler->StartArray();
        return true;
    }
    bool EndArray(unsigned nElementCount) {
        m_pHandler->EndArray(nElementCount);
        return true;
    }

private:
    SaxHandler* m_pHandler;
    const RJsonStreamWrapper* m_pStream;  // for the position of a number error
};

}  // namespace QXOAPI
