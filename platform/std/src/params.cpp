// The Params container and the getters of typed members.
//
// Members are kept in insertion order as (value, name) entries in one
// buffer: the entries from its start, the names' bytes from its end
// backwards, so that either takes the room the other leaves. The buffer
// lives inside the container while it is small; a larger one doubles when
// full, so that adding a member seldom allocates. Buffers and indexes come
// from the value heap: the C runtime heap costs several times as much per
// call on Windows, and a tree of many mid-sized containers made one call
// per few hundred bytes of input. An outgrown buffer stays in its block as
// a hole until the tree goes (the value heap reuses a block only once all
// of it is free), which on the mixed documents measured adds under 1 % to
// the peak. Readers fill containers in order with new names: a 64-bit
// filter of the names tells most new names from the present ones without a
// search. Small containers are searched linearly; once a container grows
// past kIndexFrom members a hash index (open addressing, kept at most half
// full, keyed per process) is built and then maintained on every add. GetNames builds the
// vector of names on first use and keeps it in step.
//
// Names are held as UTF-8, the form a reader gets them in and a writer puts
// them out in; a wide name is turned into it to be looked up. A wide name
// that UTF-8 cannot hold (a lone surrogate, a unit beyond U+10FFFF) keeps
// its units as they are, marked, so that it still comes back exactly: the
// two forms never meet, since every name has only one of them.

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>
#include <typeinfo>
#include <vector>

#include "internal.h"
#include "keyedhash.h"
#include "utf8scan.h"
#include "valueheap.h"
#include "qxstd/conv.h"
#include "qxstd/errors.h"
#include "qxstd/params.h"
#include "qxstd/params_walk.h"

namespace {

const char* const kFile = "platform/std/params";
const uint32_t kIndexFrom = 16;
const uint32_t kNone = UINT32_MAX;

[[noreturn]] void RaiseNoMemory(int nLine) {
    QXERR_throwError(L"QXSTD", QXSTD_ERR_NO_MEMORY, kFile, nLine, nullptr);
}

// Keyed, so that a document cannot pick names that share a slot; the low
// bits choose the slot.
uint32_t HashName(const char* p, size_t nBytes) { return static_cast<uint32_t>(QXSTDIMPL::KeyedHash(p, nBytes)); }

// The filter bit of a name, from its length and last two bytes: names of
// one container mostly differ there ("m1", "m2"; "138586341", "138586345"),
// and it costs the same for any length.
uint64_t NameBit(const char* p, size_t nBytes) {
    uint32_t h = static_cast<uint32_t>(nBytes) << 16;
    if (nBytes >= 2) {
        uint16_t w;
        std::memcpy(&w, p + nBytes - 2, sizeof w);
        h ^= w;
    } else if (nBytes == 1) {
        h ^= static_cast<unsigned char>(p[0]);
    }
    return uint64_t(1) << ((h * 2654435761u) >> 26);
}

// A name's length in bytes, with this bit set when it holds wide units.
const uint32_t kWideForm = 0x80000000u;
const bool kUtf16 = sizeof(wchar_t) == 2;

// A wide name in the form the container holds, on the stack when short.
class HeldName {
public:
    HeldName(const wchar_t* sz, size_t nUnits) { Hold(sz, nUnits); }
    // A name up to its zero. Most are short and ASCII: measured and copied
    // in one go, the others as above.
    explicit HeldName(const wchar_t* sz) {
        for (size_t i = 0; i < sizeof(m_arrInline); ++i) {
            const uint32_t c = static_cast<uint32_t>(sz[i]);
            if (c == 0) {
                m_p = m_arrInline;
                m_nTagged = static_cast<uint32_t>(i);
                return;
            }
            if (c >= 0x80) break;
            m_arrInline[i] = static_cast<char>(c);
        }
        Hold(sz, std::wcslen(sz));
    }
    HeldName(const HeldName&) = delete;
    HeldName& operator=(const HeldName&) = delete;
    ~HeldName() {
        if (m_pHeap) std::free(m_pHeap);
    }
    const char* data() const { return m_p; }
    uint32_t Tagged() const { return m_nTagged; }

private:
    void Hold(const wchar_t* sz, size_t nUnits) {
        // UTF-8 of 16-bit units takes at most 3 bytes a unit, of 32-bit
        // ones 4; the units themselves take no more.
        const size_t nMax = kUtf16 ? 3 : 4;
        if (nUnits >= kWideForm / nMax) RaiseNoMemory(__LINE__);
        char* p = m_arrInline;
        if (nUnits * nMax > sizeof(m_arrInline)) {
            p = static_cast<char*>(std::malloc(nUnits * nMax));
            if (!p) RaiseNoMemory(__LINE__);
            m_pHeap = p;
        }
        m_p = p;
        const size_t nBytes = QXSTDIMPL::WideToUtf8Exact(p, sz, nUnits);
        if (nBytes != SIZE_MAX) {
            m_nTagged = static_cast<uint32_t>(nBytes);
        } else {
            std::memcpy(p, sz, nUnits * sizeof(wchar_t));
            m_nTagged = static_cast<uint32_t>(nUnits * sizeof(wchar_t)) | kWideForm;
        }
    }

    const char* m_p;
    char* m_pHeap = nullptr;
    uint32_t m_nTagged;
    char m_arrInline[256];
};

// Whether the bytes are all ASCII and none is zero: a word at a time, the
// last word overlapping the one before; a short name in one word.
bool IsAsciiWithoutZero(const char* p, size_t nBytes) {
    // A high bit of a byte that is zero or above 0x7F (a borrow marks
    // only bytes above one that is).
    const auto Stops = [](auto w) {
        const decltype(w) kOnes = static_cast<decltype(w)>(0x0101010101010101ull);
        return ((w - kOnes) | w) & (kOnes * 0x80);
    };
    const auto Word = [](const char* pWord, auto w) {
        std::memcpy(&w, pWord, sizeof w);
        return w;
    };
    if (nBytes < 4) {
        if (nBytes == 0) return true;
        // The first, middle and last byte are every byte of these; the
        // fourth is a harmless one.
        const auto b = [](char c) { return uint32_t(static_cast<unsigned char>(c)); };
        return Stops(b(p[0]) | b(p[nBytes >> 1]) << 8 | b(p[nBytes - 1]) << 16 | 0x01000000u) == 0;
    }
    if (nBytes < 8) return (Stops(Word(p, uint32_t())) | Stops(Word(p + nBytes - 4, uint32_t()))) == 0;
    uint64_t nStop = Stops(Word(p + nBytes - 8, uint64_t()));
    for (size_t i = 0; i + 8 < nBytes; i += 8) nStop |= Stops(Word(p + i, uint64_t()));
    return nStop == 0;
}

// Whether a name that is not plain ASCII is well-formed; *pnEnd is where
// its first zero byte cuts it. Out of line: most names are plain.
[[gnu::noinline]] bool ScanName(const char* p, size_t nBytes, size_t* pnEnd) {
    size_t nUnits = 0;
    return QXSTDIMPL::ScanUtf8(p, nBytes, pnEnd, &nUnits);
}

// The wide text of a held name.
QXPAR::pooled_str_t WideName(const char* p, uint32_t nTagged) {
    const size_t nBytes = nTagged & ~kWideForm;
    QXPAR::pooled_str_t wstr;
    if (nTagged & kWideForm) {
        wstr.resize(nBytes / sizeof(wchar_t));
        if (nBytes) std::memcpy(&wstr[0], p, nBytes);
        return wstr;
    }
    // Well-formed UTF-8 has at most one unit per byte.
    wstr.resize(nBytes + 1);
    const size_t nUnits = QXSTD_Utf8ToWideHelperN(&wstr[0], p, nBytes, nBytes + 1);
    wstr.resize(nUnits ? nUnits - 1 : 0);
    return wstr;
}

// A name as looked up: its hash once the container has an index, its
// filter bit before.
struct Key {
    const char* m_p;
    uint32_t m_nTagged;  // bytes, with kWideForm
    uint32_t m_nHash;
    uint64_t m_nBit;
    size_t Bytes() const { return m_nTagged & ~kWideForm; }
};

class ParamsImpl final : public QXPAR::Params {
public:
    static void operator delete(void* p) { QXSTDIMPL::FreeValueMemory(p); }
    // The inline buffer is left as it is: nothing reads it before it is written.
    ParamsImpl() : m_pBuffer(m_arrInline) {}
    ParamsImpl(const ParamsImpl&) = delete;
    ParamsImpl& operator=(const ParamsImpl&) = delete;
    ~ParamsImpl() {
        // A tree is released member by member: asking for every member
        // first lets their cache misses overlap. A member's release cannot
        // reach this container, which is going: its fields are read once.
        const Entry* const pEntries = Entries();
        const uint32_t nCount = m_nCount;
        for (uint32_t i = 0; i < nCount; ++i) __builtin_prefetch(pEntries[i].m_pValue);
        for (uint32_t i = 0; i < nCount; ++i)
            if (pEntries[i].m_pValue) pEntries[i].m_pValue->Release();
        FreeBuffer();
        if (m_pSlots) QXSTDIMPL::FreeValueMemory(m_pSlots);
    }

    int32_t AddRef() override { return m_nRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }
    int32_t Release() override {
        int32_t nCount = QXSTDIMPL::ReleaseRef(m_nRefCount);
        if (nCount == 0) delete this;
        return nCount;
    }

    void AddValue(const wchar_t* szName, QXPAR::Value* pValue) override { Put(szName, pValue); }
    void ReplaceValue(const wchar_t* szName, QXPAR::Value* pValue) override { Put(szName, pValue); }
    // The same with the caller's reference taken over (params_walk.h).
    void Adopt(const wchar_t* szName, uint32_t nLength, QXPAR::Value* pValue) {
        QXSTD_Check(szName != nullptr, "szName", kFile, __LINE__);
        const HeldName oName(szName, nLength);
        Place(KeyOf(oName.data(), oName.Tagged()), pValue);
    }
    void AdoptUtf8(const char* szName, uint32_t nBytes, QXPAR::Value* pValue) { Place(KeyOf(szName, nBytes), pValue); }
    // The way of most members a reader adds, in one short step: a name that
    // is well-formed as it is, new to a small container by its filter, with
    // room for it and no wide names to keep in step. False, with nothing
    // done, for any other case.
    bool AdoptNewUtf8(const char* szName, size_t nBytes, QXPAR::Value* pValue) {
        if (m_nCount >= kIndexFrom || m_bNamesBuilt || nBytes >= kWideForm) return false;
        const uint64_t nBit = NameBit(szName, nBytes);
        if ((m_nNameBits & nBit) || Needed(nBytes) > m_nBufferBytes) return false;
        Write(Key{szName, static_cast<uint32_t>(nBytes), 0, nBit}, pValue);
        return true;
    }

    void GetValue(const wchar_t* szName, QXPAR::Value** ppValue) override {
        QXSTD_ChkOutPtr(ppValue, "ppValue", kFile, __LINE__);
        QXSTD_Check(szName != nullptr, "szName", kFile, __LINE__);
        const HeldName oName(szName);
        uint32_t nIndex = Find(KeyOf(oName.data(), oName.Tagged()));
        QXPAR::Value* p = nIndex == kNone ? nullptr : Entries()[nIndex].m_pValue;
        if (p) p->AddRef();
        QXPAR::Value* pOld = *ppValue;
        *ppValue = p;
        if (pOld) pOld->Release();
    }

    bool HasValue(const wchar_t* szName) override {
        QXSTD_Check(szName != nullptr, "szName", kFile, __LINE__);
        const HeldName oName(szName);
        return Find(KeyOf(oName.data(), oName.Tagged())) != kNone;
    }

    uint32_t GetCount() override { return m_nCount; }

    const std::vector<QXPAR::pooled_str_t>& GetNames() override {
        if (!m_bNamesBuilt) {
            try {
                m_vecNames.clear();
                m_vecNames.reserve(m_nCount);
                for (uint32_t i = 0; i < m_nCount; ++i)
                    m_vecNames.push_back(WideName(NameOf(Entries()[i]), Entries()[i].m_nName));
            } catch (const std::exception&) {
                m_vecNames.clear();
                RaiseNoMemory(__LINE__);
            }
            m_bNamesBuilt = true;
        }
        return m_vecNames;
    }

    // The wide names are those of GetNames, made on first use.
    uint32_t CopyMembers(uint32_t nFrom, QXPAR::MemberView* arrMembers, uint32_t nMax) {
        uint32_t n = 0;
        if (nFrom >= m_nCount) return 0;
        const std::vector<QXPAR::pooled_str_t>& vecNames = GetNames();
        for (uint32_t i = nFrom; i < m_nCount && n < nMax; ++i, ++n)
            arrMembers[n] = QXPAR::MemberView{vecNames[i].c_str(), static_cast<uint32_t>(vecNames[i].size()),
                                              Entries()[i].m_pValue};
        return n;
    }
    // The fields are read once: the views written cannot change them.
    uint32_t CopyMembers(uint32_t nFrom, QXPAR::MemberUtf8View* arrMembers, uint32_t nMax) const {
        if (nFrom >= m_nCount) return 0;
        const uint32_t n = m_nCount - nFrom < nMax ? m_nCount - nFrom : nMax;
        const Entry* const pEntries = Entries() + nFrom;
        const char* const pTextEnd = TextEnd();
        for (uint32_t i = 0; i < n; ++i) {
            const Entry& e = pEntries[i];
            const bool bUtf8 = !(e.m_nName & kWideForm);
            arrMembers[i] =
                QXPAR::MemberUtf8View{bUtf8 ? pTextEnd - e.m_nFromEnd : nullptr, bUtf8 ? e.m_nName : 0, e.m_pValue};
        }
        return n;
    }

private:
    struct Entry {
        QXPAR::Value* m_pValue;
        uint32_t m_nFromEnd;  // the name starts this many bytes before the buffer's end
        uint32_t m_nName;     // its bytes, with kWideForm
    };
    static const size_t kInlineBytes = 160;

    Entry* Entries() const { return reinterpret_cast<Entry*>(m_pBuffer); }
    char* TextEnd() const { return reinterpret_cast<char*>(m_pBuffer + m_nBufferBytes); }
    const char* NameOf(const Entry& e) const { return TextEnd() - e.m_nFromEnd; }

    // Names often share a prefix ("item1", "item2"), so the last byte is
    // compared before the whole.
    bool NameIs(const Entry& e, const Key& k) const {
        if (e.m_nName != k.m_nTagged) return false;
        const size_t nBytes = k.Bytes();
        if (nBytes == 0) return true;
        const char* pName = NameOf(e);
        return pName[nBytes - 1] == k.m_p[nBytes - 1] && std::memcmp(pName, k.m_p, nBytes - 1) == 0;
    }

    Key KeyOf(const char* pName, uint32_t nTagged) const {
        const size_t nBytes = nTagged & ~kWideForm;
        if (m_pSlots) return Key{pName, nTagged, HashName(pName, nBytes), 0};
        return Key{pName, nTagged, 0, NameBit(pName, nBytes)};
    }

    uint32_t Find(const Key& k) const {
        // Members are mostly asked for in their order (a writer going
        // through the names): the one after the last found is tried first.
        const uint32_t nNext = m_nNext.load(std::memory_order_relaxed);
        if (nNext < m_nCount && NameIs(Entries()[nNext], k)) return Found(nNext);
        if (!m_pSlots) {
            if (!(m_nNameBits & k.m_nBit)) return kNone;
            for (uint32_t i = 0; i < m_nCount; ++i)
                if (NameIs(Entries()[i], k)) return Found(i);
            return kNone;
        }
        size_t nMask = SlotCount() - 1;
        for (size_t i = k.m_nHash & nMask;; i = (i + 1) & nMask) {
            uint32_t nSlot = m_pSlots[i];
            if (nSlot == 0) return kNone;
            if (NameIs(Entries()[nSlot - 1], k)) return Found(nSlot - 1);
        }
    }
    uint32_t Found(uint32_t nIndex) const {
        m_nNext.store(nIndex + 1, std::memory_order_relaxed);
        return nIndex;
    }

    void Put(const wchar_t* szName, QXPAR::Value* pValue) {
        QXSTD_Check(szName != nullptr, "szName", kFile, __LINE__);
        const HeldName oName(szName);
        const Key k = KeyOf(oName.data(), oName.Tagged());
        // Taken before the old value goes, which may be this one.
        if (pValue) pValue->AddRef();
        try {
            Place(k, pValue);
        } catch (...) {
            if (pValue) pValue->Release();
            throw;
        }
    }

    // Sets the member of that name to pValue, taking over a reference the
    // caller holds for it; on failure the container is unchanged and the
    // reference still the caller's.
    void Place(const Key& k, QXPAR::Value* pValue) {
        uint32_t nIndex = Find(k);
        if (nIndex != kNone) {
            // Same name again: the value changes in place, the order stays.
            QXPAR::Value* pOld = Entries()[nIndex].m_pValue;
            Entries()[nIndex].m_pValue = pValue;
            if (pOld) pOld->Release();
            return;
        }
        QXSTD_Check(k.Bytes() <= UINT32_MAX - m_nTextBytes, "szName", kFile, __LINE__);
        Append(k, pValue);
    }

    // Adds an entry; on failure the container is unchanged: whatever can
    // fail comes before the first change. A new buffer, a new index and the
    // wide names are the rare cases, out of line.
    void Append(const Key& k, QXPAR::Value* pValue) {
        const uint64_t nNeeded = Needed(k.Bytes());
        if (nNeeded > m_nBufferBytes) Grow(nNeeded);
        const uint32_t nCount = m_nCount + 1;
        uint8_t nNewLog2 = 0;
        uint32_t* pNewSlots = nullptr;
        if (nCount > kIndexFrom && !(m_pSlots && size_t(nCount) * 2 <= SlotCount()))
            pNewSlots = NewIndex(nCount, &nNewLog2);
        if (m_bNamesBuilt) AddWideName(k, pNewSlots);
        Write(k, pValue);
        if (pNewSlots)
            UseSlots(pNewSlots, nNewLog2);
        else if (m_pSlots)
            Insert(nCount - 1, k.m_nHash, m_pSlots, SlotCount());
    }

    // The buffer's bytes with one more entry and its name.
    uint64_t Needed(size_t nNameBytes) const {
        return (uint64_t(m_nCount) + 1) * sizeof(Entry) + uint64_t(m_nTextBytes) + nNameBytes;
    }

    // The entry itself, in the room there is; the index is the caller's.
    // Nothing here fails.
    void Write(const Key& k, QXPAR::Value* pValue) {
        m_nTextBytes += static_cast<uint32_t>(k.Bytes());
        QXSTDIMPL::CopyBytes(TextEnd() - m_nTextBytes, k.m_p, k.Bytes());
        Entries()[m_nCount] = Entry{pValue, m_nTextBytes, k.m_nTagged};
        ++m_nCount;
        m_nNameBits |= k.m_nBit;
    }

    // An empty index for nCount members, at least four slots for each.
    [[gnu::noinline]] static uint32_t* NewIndex(uint32_t nCount, uint8_t* pnLog2) {
        uint8_t nLog2 = 6;
        while ((size_t(1) << nLog2) < size_t(nCount) * 4) ++nLog2;
        *pnLog2 = nLog2;
        return NewSlots(size_t(1) << nLog2);
    }

    // The wide form of a new name, once GetNames made the others; the new
    // index goes when there is no memory for it.
    [[gnu::noinline]] void AddWideName(const Key& k, uint32_t* pNewSlots) {
        try {
            m_vecNames.push_back(WideName(k.m_p, k.m_nTagged));
        } catch (const std::exception&) {
            QXSTDIMPL::FreeValueMemory(pNewSlots);
            RaiseNoMemory(__LINE__);
        }
    }

    // A buffer of at least nNeeded bytes, twice the old one at least: the
    // entries at its start, the names at its end.
    [[gnu::noinline]] void Grow(uint64_t nNeeded) {
        uint64_t nBytes = uint64_t(m_nBufferBytes) * 2;
        if (nBytes < nNeeded) nBytes = (nNeeded + alignof(Entry) - 1) & ~uint64_t(alignof(Entry) - 1);
        if (nBytes > UINT32_MAX) RaiseNoMemory(__LINE__);
        unsigned char* p = static_cast<unsigned char*>(QXSTDIMPL::AllocValueMemory(size_t(nBytes)));
        if (!p) RaiseNoMemory(__LINE__);
        const size_t nText = m_nTextBytes;
        if (m_nCount) std::memcpy(p, m_pBuffer, m_nCount * sizeof(Entry));
        if (nText) std::memcpy(p + nBytes - nText, TextEnd() - nText, nText);
        FreeBuffer();
        m_pBuffer = p;
        m_nBufferBytes = static_cast<uint32_t>(nBytes);
    }

    void FreeBuffer() {
        if (m_pBuffer != m_arrInline) QXSTDIMPL::FreeValueMemory(m_pBuffer);
    }

    size_t SlotCount() const { return size_t(1) << m_nSlotsLog2; }

    static uint32_t* NewSlots(size_t nSlots) {
        if (nSlots > SIZE_MAX / sizeof(uint32_t)) RaiseNoMemory(__LINE__);
        void* p = QXSTDIMPL::AllocValueMemory(nSlots * sizeof(uint32_t));
        if (!p) RaiseNoMemory(__LINE__);
        std::memset(p, 0, nSlots * sizeof(uint32_t));
        return static_cast<uint32_t*>(p);
    }

    static void Insert(uint32_t nIndex, uint32_t nHash, uint32_t* pSlots, size_t nSlots) {
        size_t nMask = nSlots - 1;
        size_t i = nHash & nMask;
        while (pSlots[i] != 0) i = (i + 1) & nMask;
        pSlots[i] = nIndex + 1;
    }

    // Takes a new, empty table (at least four times the count) in place of
    // the old one and fills it from the entries.
    void UseSlots(uint32_t* pSlots, uint8_t nLog2) {
        for (uint32_t i = 0; i < m_nCount; ++i) {
            const Entry& e = Entries()[i];
            Insert(i, HashName(NameOf(e), e.m_nName & ~kWideForm), pSlots, size_t(1) << nLog2);
        }
        QXSTDIMPL::FreeValueMemory(m_pSlots);
        m_pSlots = pSlots;
        m_nSlotsLog2 = nLog2;
    }

    // What a release reads comes first, next to the object's table of
    // functions: releasing a tree touches every container once, and one
    // cache line then serves.
    std::atomic<int32_t> m_nRefCount{1};
    uint32_t m_nCount = 0;
    unsigned char* m_pBuffer;
    uint32_t* m_pSlots = nullptr;  // entry index + 1; 0 is free
    std::vector<QXPAR::pooled_str_t> m_vecNames;
    uint32_t m_nBufferBytes = kInlineBytes;
    uint32_t m_nTextBytes = 0;
    uint64_t m_nNameBits = 0;  // NameBit of every name added before the index
    // Where the next look-up is tried first; readers on several threads
    // only ever make it a worse guess. None before the first found: a
    // container being filled is asked only for names it does not have.
    mutable std::atomic<uint32_t> m_nNext{kNone};
    uint8_t m_nSlotsLog2 = 0;
    bool m_bNamesBuilt = false;
    QXSTDIMPL::LiveObject m_oLive;
    alignas(Entry) unsigned char m_arrInline[kInlineBytes];
};

// The member, checked to be there with the given type; one added reference.
QXSTD::CAutoPtr<QXPAR::Value> GetTyped(QXPAR::Params* pParams, const wchar_t* szName, int32_t nType) {
    QXSTD_Check(pParams != nullptr, "pParams", kFile, __LINE__);
    QXSTD_Check(szName != nullptr, "szName", kFile, __LINE__);
    QXSTD::CAutoPtr<QXPAR::Value> pValue;
    pParams->GetValue(szName, &pValue);
    if (!pValue) QXERR_throwError(L"QXPAR", QXPAR::QXPAR_ERR_NOT_FOUND, kFile, __LINE__, L"Value '%ls' is not found", szName);
    int32_t nActual = pValue->GetType();
    if (nActual != nType)
        QXERR_throwError(L"QXPAR", QXPAR::QXPAR_ERR_WRONG_TYPE, kFile, __LINE__, L"Value '%ls' has type %d, %d expected",
                         szName, nActual, nType);
    return pValue;
}

}  // namespace

void QXPAR_CreateParams(QXPAR::Params** ppParams) {
    QXSTD_ChkOutPtr(ppParams, "ppParams", kFile, __LINE__);
    QXSTDIMPL::CheckCreation();
    void* p = QXSTDIMPL::AllocValueMemory(sizeof(ParamsImpl));
    if (!p) RaiseNoMemory(__LINE__);
    QXPAR::Params* pNew = new (p) ParamsImpl;
    QXSTDIMPL::AddToCount(&QXSTDIMPL::ThreadCounts::m_nCreateParams, &QXSTDIMPL::Counters::m_nCreateParams, 1u);
    QXPAR::Params* pOld = *ppParams;
    *ppParams = pNew;
    if (pOld) QXSTDIMPL::ReleaseReplaced(pOld);
}

namespace QXPAR {

uint32_t _GetParamsMembers(Params* pParams, uint32_t nFrom, MemberView* arrMembers, uint32_t nMax) {
    QXSTD_Check(pParams != nullptr, "pParams", kFile, __LINE__);
    if (typeid(ParamsImpl) != typeid(*pParams)) return NOT_OWN_CONTAINER;
    return static_cast<ParamsImpl*>(pParams)->CopyMembers(nFrom, arrMembers, nMax);
}

uint32_t _GetParamsMembersUtf8(Params* pParams, uint32_t nFrom, MemberUtf8View* arrMembers, uint32_t nMax) {
    QXSTD_Check(pParams != nullptr, "pParams", kFile, __LINE__);
    if (typeid(ParamsImpl) != typeid(*pParams)) return NOT_OWN_CONTAINER;
    return static_cast<const ParamsImpl*>(pParams)->CopyMembers(nFrom, arrMembers, nMax);
}

void GetParamsNames(Params* pParams, std::vector<pooled_str_t>& vecNames) {
    QXSTD_Check(pParams != nullptr, "pParams", kFile, __LINE__);
    vecNames = pParams->GetNames();
}

void _AdoptParamsMember(Params* pParams, const wchar_t* szName, uint32_t nLength, Value* pValue) {
    QXSTD_Check(pParams != nullptr, "pParams", kFile, __LINE__);
    if (typeid(ParamsImpl) == typeid(*pParams)) return static_cast<ParamsImpl*>(pParams)->Adopt(szName, nLength, pValue);
    pParams->AddValue(szName, pValue);
    if (pValue) pValue->Release();
}

// Any other UTF-8 name: it may be ill-formed, end at a zero, be there
// already, or the container may need more room, an index or wide names.
[[gnu::noinline]] static bool AdoptCheckedUtf8(ParamsImpl* pParams, const char* szName, size_t nBytes, bool bPlain,
                                               Value* pValue) {
    size_t nEnd = nBytes;
    if (!bPlain && !ScanName(szName, nBytes, &nEnd)) return false;
    if (nEnd >= kWideForm) RaiseNoMemory(__LINE__);
    pParams->AdoptUtf8(szName, static_cast<uint32_t>(nEnd), pValue);
    return true;
}

bool _AdoptParamsMemberUtf8(Params* pParams, const char* szName, size_t nBytes, Value* pValue) {
    QXSTD_Check(pParams != nullptr, "pParams", kFile, __LINE__);
    if (!szName) QXSTD_Check(nBytes == 0, "szName", kFile, __LINE__);
    if (typeid(ParamsImpl) != typeid(*pParams)) return false;
    ParamsImpl* pOwn = static_cast<ParamsImpl*>(pParams);
    const bool bPlain = IsAsciiWithoutZero(szName, nBytes);
    if (bPlain && pOwn->AdoptNewUtf8(szName, nBytes, pValue)) return true;
    return AdoptCheckedUtf8(pOwn, szName, nBytes, bPlain, pValue);
}

const std::vector<pooled_str_t>& _GetParamsNames(Params* pParams) {
    QXSTD_Check(pParams != nullptr, "pParams", kFile, __LINE__);
    return pParams->GetNames();
}

int32_t GetIntValue(Params* pParams, const wchar_t* szName) {
    QXSTD::CAutoPtr<Value> pValue = GetTyped(pParams, szName, Value::INT_T);
    return static_cast<IntValue*>(pValue.get())->GetValue();
}

std::wstring GetStringValue(Params* pParams, const wchar_t* szName) {
    QXSTD::CAutoPtr<Value> pValue = GetTyped(pParams, szName, Value::STRING_T);
    StringValue* pString = static_cast<StringValue*>(pValue.get());
    return std::wstring(pString->GetValue(), pString->GetLength());
}

QXSTD::CAutoPtr<Params> GetParamsValue(Params* pParams, const wchar_t* szName) {
    QXSTD::CAutoPtr<Value> pValue = GetTyped(pParams, szName, Value::PARAMS_T);
    return QXSTD::CAutoPtr<Params>(static_cast<ParamsValue*>(pValue.get())->GetValue());
}

}  // namespace QXPAR
