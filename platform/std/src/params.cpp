// The Params container and the getters of typed members.
//
// Members are kept in insertion order as (value, name) entries in one
// buffer: the entries from its start, the names' characters from its end
// backwards, so that either takes the room the other leaves. The buffer
// lives inside the container while it is small; a larger one doubles when
// full, so that adding a member seldom allocates. The first few come from
// the value heap, which is quick; from kHeapBufferFrom bytes on they come
// from the C runtime heap, since the value heap reuses no memory until its
// whole block is free: each outgrown buffer would stay there as a hole
// between the tree's values, up to as much again as the last one. Readers fill containers in order with new names: a 64-bit
// filter of the names tells most new names from the present ones without a
// search. Small containers are searched linearly; once a container grows
// past kIndexFrom members a hash index (open addressing, kept at most half
// full, keyed per process) is built and then maintained on every add. GetNames builds the
// vector of names on first use and keeps it in step.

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
#include "valueheap.h"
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
uint32_t HashName(const wchar_t* sz, size_t nLength) {
    return static_cast<uint32_t>(QXSTDIMPL::KeyedHash(sz, nLength * sizeof(wchar_t)));
}

// The filter bit of a name, from its length and last two units: names of
// one container mostly differ there ("m1", "m2"; "138586341", "138586345"),
// and it costs the same for any length.
uint64_t NameBit(const wchar_t* sz, size_t nLength) {
    uint32_t h = static_cast<uint32_t>(nLength);
    if (nLength > 0) h = h * 31 + static_cast<uint32_t>(sz[nLength - 1]);
    if (nLength > 1) h = h * 31 + static_cast<uint32_t>(sz[nLength - 2]);
    return uint64_t(1) << ((h * 2654435761u) >> 26);
}

// A name as looked up: its hash once the container has an index, its
// filter bit before.
struct Key {
    const wchar_t* m_sz;
    size_t m_nLength;
    uint32_t m_nHash;
    uint64_t m_nBit;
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
        // first lets their cache misses overlap.
        for (uint32_t i = 0; i < m_nCount; ++i) __builtin_prefetch(Entries()[i].m_pValue);
        for (uint32_t i = 0; i < m_nCount; ++i)
            if (Entries()[i].m_pValue) Entries()[i].m_pValue->Release();
        FreeBuffer();
        ::operator delete(m_pSlots);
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
        Place(KeyOf(szName, nLength), pValue);
    }

    void GetValue(const wchar_t* szName, QXPAR::Value** ppValue) override {
        QXSTD_ChkOutPtr(ppValue, "ppValue", kFile, __LINE__);
        QXSTD_Check(szName != nullptr, "szName", kFile, __LINE__);
        uint32_t nIndex = Find(KeyOf(szName));
        QXPAR::Value* p = nIndex == kNone ? nullptr : Entries()[nIndex].m_pValue;
        if (p) p->AddRef();
        QXPAR::Value* pOld = *ppValue;
        *ppValue = p;
        if (pOld) pOld->Release();
    }

    bool HasValue(const wchar_t* szName) override {
        QXSTD_Check(szName != nullptr, "szName", kFile, __LINE__);
        return Find(KeyOf(szName)) != kNone;
    }

    uint32_t GetCount() override { return m_nCount; }

    const std::vector<QXPAR::pooled_str_t>& GetNames() override {
        if (!m_bNamesBuilt) {
            try {
                m_vecNames.clear();
                m_vecNames.reserve(m_nCount);
                for (uint32_t i = 0; i < m_nCount; ++i) m_vecNames.emplace_back(NameOf(Entries()[i]), Entries()[i].m_nLength);
            } catch (const std::exception&) {
                m_vecNames.clear();
                RaiseNoMemory(__LINE__);
            }
            m_bNamesBuilt = true;
        }
        return m_vecNames;
    }

    uint32_t CopyMembers(uint32_t nFrom, QXPAR::MemberView* arrMembers, uint32_t nMax) const {
        uint32_t n = 0;
        for (uint32_t i = nFrom; i < m_nCount && n < nMax; ++i, ++n) {
            const Entry& e = Entries()[i];
            arrMembers[n] = QXPAR::MemberView{NameOf(e), e.m_nLength, e.m_pValue};
        }
        return n;
    }

private:
    struct Entry {
        QXPAR::Value* m_pValue;
        uint32_t m_nFromEnd;  // the name starts this many units before the buffer's end
        uint32_t m_nLength;
    };
    static const size_t kInlineBytes = 192;
    static const size_t kHeapBufferFrom = 1024;

    Entry* Entries() const { return reinterpret_cast<Entry*>(m_pBuffer); }
    wchar_t* TextEnd() const { return reinterpret_cast<wchar_t*>(m_pBuffer + m_nBufferBytes); }
    const wchar_t* NameOf(const Entry& e) const { return TextEnd() - e.m_nFromEnd; }

    // Names often share a prefix ("item1", "item2"), so the last unit is
    // compared before the whole.
    bool NameIs(const Entry& e, const Key& k) const {
        if (e.m_nLength != k.m_nLength) return false;
        if (k.m_nLength == 0) return true;
        const wchar_t* pName = NameOf(e);
        return pName[k.m_nLength - 1] == k.m_sz[k.m_nLength - 1] && std::wmemcmp(pName, k.m_sz, k.m_nLength - 1) == 0;
    }

    Key KeyOf(const wchar_t* szName) const { return KeyOf(szName, std::wcslen(szName)); }
    Key KeyOf(const wchar_t* szName, size_t nLength) const {
        if (m_pSlots) return Key{szName, nLength, HashName(szName, nLength), 0};
        return Key{szName, nLength, 0, NameBit(szName, nLength)};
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
        const Key k = KeyOf(szName);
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
        QXSTD_Check(k.m_nLength <= UINT32_MAX - m_nTextUnits, "szName", kFile, __LINE__);
        Append(k);
        Entries()[m_nCount - 1].m_pValue = pValue;
    }

    // Adds an entry without a value; on failure the container is unchanged:
    // whatever can fail comes before the first change.
    void Append(const Key& k) {
        const uint64_t nNeeded =
            (uint64_t(m_nCount) + 1) * sizeof(Entry) + (uint64_t(m_nTextUnits) + k.m_nLength) * sizeof(wchar_t);
        if (nNeeded > m_nBufferBytes) Grow(nNeeded);
        const uint32_t nCount = m_nCount + 1;
        const bool bIndexed = m_pSlots && size_t(nCount) * 2 <= SlotCount();
        uint8_t nNewLog2 = 6;
        uint32_t* pNewSlots = nullptr;
        if (!bIndexed && nCount > kIndexFrom) {
            while ((size_t(1) << nNewLog2) < size_t(nCount) * 4) ++nNewLog2;
            pNewSlots = NewSlots(size_t(1) << nNewLog2);
        }
        if (m_bNamesBuilt) {
            try {
                m_vecNames.emplace_back(k.m_sz, k.m_nLength);
            } catch (const std::exception&) {
                ::operator delete(pNewSlots);
                RaiseNoMemory(__LINE__);
            }
        }
        m_nTextUnits += static_cast<uint32_t>(k.m_nLength);
        if (k.m_nLength) std::memcpy(TextEnd() - m_nTextUnits, k.m_sz, k.m_nLength * sizeof(wchar_t));
        Entries()[m_nCount] = Entry{nullptr, m_nTextUnits, static_cast<uint32_t>(k.m_nLength)};
        m_nCount = nCount;
        m_nNameBits |= k.m_nBit;
        if (bIndexed)
            Insert(nCount - 1, k.m_nHash, m_pSlots, SlotCount());
        else if (pNewSlots)
            UseSlots(pNewSlots, nNewLog2);
    }

    // A buffer of at least nNeeded bytes, twice the old one at least: the
    // entries at its start, the names at its end.
    void Grow(uint64_t nNeeded) {
        uint64_t nBytes = uint64_t(m_nBufferBytes) * 2;
        if (nBytes < nNeeded) nBytes = (nNeeded + alignof(Entry) - 1) & ~uint64_t(alignof(Entry) - 1);
        if (nBytes > UINT32_MAX) RaiseNoMemory(__LINE__);
        unsigned char* p = static_cast<unsigned char*>(nBytes < kHeapBufferFrom ? QXSTDIMPL::AllocValueMemory(size_t(nBytes))
                                                                                 : std::malloc(size_t(nBytes)));
        if (!p) RaiseNoMemory(__LINE__);
        const size_t nText = size_t(m_nTextUnits) * sizeof(wchar_t);
        if (m_nCount) std::memcpy(p, m_pBuffer, m_nCount * sizeof(Entry));
        if (nText) std::memcpy(p + nBytes - nText, TextEnd() - m_nTextUnits, nText);
        FreeBuffer();
        m_pBuffer = p;
        m_nBufferBytes = static_cast<uint32_t>(nBytes);
    }

    // The buffer's origin follows from its size.
    void FreeBuffer() {
        if (m_pBuffer == m_arrInline) return;
        if (m_nBufferBytes < kHeapBufferFrom)
            QXSTDIMPL::FreeValueMemory(m_pBuffer);
        else
            std::free(m_pBuffer);
    }

    size_t SlotCount() const { return size_t(1) << m_nSlotsLog2; }

    static uint32_t* NewSlots(size_t nSlots) {
        if (nSlots > SIZE_MAX / sizeof(uint32_t)) RaiseNoMemory(__LINE__);
        void* p = ::operator new(nSlots * sizeof(uint32_t), std::nothrow);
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
            Insert(i, HashName(NameOf(e), e.m_nLength), pSlots, size_t(1) << nLog2);
        }
        ::operator delete(m_pSlots);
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
    uint32_t m_nTextUnits = 0;
    uint64_t m_nNameBits = 0;  // NameBit of every name added before the index
    // Where the next look-up is tried first; readers on several threads
    // only ever make it a worse guess.
    mutable std::atomic<uint32_t> m_nNext{0};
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
    if (pOld) pOld->Release();
}

namespace QXPAR {

uint32_t _GetParamsMembers(Params* pParams, uint32_t nFrom, MemberView* arrMembers, uint32_t nMax) {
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
