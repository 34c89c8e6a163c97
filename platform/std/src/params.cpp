// The Params container and the getters of typed members.
//
// Members are kept in insertion order as (name, value) entries; the names'
// characters share one buffer per container, and both live inside the
// container while it is small, so adding a member allocates nothing of its
// own. Small containers are searched linearly; once a
// container grows past kIndexFrom members a hash index (open addressing,
// kept at most half full) is built and then maintained on every add.
// GetNames builds the vector of names on first use and keeps it in step.

#include <atomic>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>
#include <vector>

#include "internal.h"
#include "valueheap.h"
#include "qxstd/errors.h"
#include "qxstd/params.h"

namespace {

const char* const kFile = "platform/std/params";
const uint32_t kIndexFrom = 16;
const uint32_t kNone = UINT32_MAX;

[[noreturn]] void RaiseNoMemory(int nLine) {
    QXERR_throwError(L"QXSTD", QXSTD_ERR_NO_MEMORY, kFile, nLine, nullptr);
}

inline uint32_t HashName(const wchar_t* sz, size_t nLength) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < nLength; ++i) {
        h ^= static_cast<uint32_t>(sz[i]);
        h *= 16777619u;
    }
    return h;
}

// A growable array of plain items whose first N live inside its owner, so
// that a small container costs no allocation of its own.
template <class T, uint32_t N>
class SmallVector {
public:
    SmallVector() : m_p(m_arrInline), m_nSize(0), m_nCapacity(N) {}
    ~SmallVector() {
        if (m_p != m_arrInline) ::operator delete(m_p);
    }
    SmallVector(const SmallVector&) = delete;
    SmallVector& operator=(const SmallVector&) = delete;

    uint32_t size() const { return m_nSize; }
    bool empty() const { return m_nSize == 0; }
    T* data() { return m_p; }
    const T* data() const { return m_p; }
    T& operator[](size_t i) { return m_p[i]; }
    const T& operator[](size_t i) const { return m_p[i]; }
    T* begin() { return m_p; }
    T* end() { return m_p + m_nSize; }
    const T* begin() const { return m_p; }
    const T* end() const { return m_p + m_nSize; }
    T& back() { return m_p[m_nSize - 1]; }

    // Appends n items; false, and nothing changed, when no room can be had.
    bool Append(const T* pItems, size_t n) {
        if (n > UINT32_MAX - m_nSize) return false;
        if (m_nSize + n > m_nCapacity && !Grow(m_nSize + n)) return false;
        if (n) std::memcpy(static_cast<void*>(m_p + m_nSize), pItems, n * sizeof(T));
        m_nSize += static_cast<uint32_t>(n);
        return true;
    }
    void Shrink(uint32_t nSize) {
        if (nSize < m_nSize) m_nSize = nSize;
    }

private:
    bool Grow(size_t nNeeded) {
        size_t nCapacity = size_t(m_nCapacity) * 2;
        if (nCapacity < nNeeded) nCapacity = nNeeded;
        if (nCapacity > UINT32_MAX) nCapacity = UINT32_MAX;
        if (nCapacity > SIZE_MAX / sizeof(T)) return false;
        T* p = static_cast<T*>(::operator new(nCapacity * sizeof(T), std::nothrow));
        if (!p) return false;
        if (m_nSize) std::memcpy(static_cast<void*>(p), m_p, m_nSize * sizeof(T));
        if (m_p != m_arrInline) ::operator delete(m_p);
        m_p = p;
        m_nCapacity = static_cast<uint32_t>(nCapacity);
        return true;
    }

    T* m_p;
    uint32_t m_nSize;
    uint32_t m_nCapacity;
    T m_arrInline[N];
};

class ParamsImpl final : public QXPAR::Params {
public:
    static void operator delete(void* p) { QXSTDIMPL::FreeValueMemory(p); }
    ParamsImpl() = default;
    ParamsImpl(const ParamsImpl&) = delete;
    ParamsImpl& operator=(const ParamsImpl&) = delete;
    ~ParamsImpl() {
        for (const Entry& e : m_vecEntries)
            if (e.m_pValue) e.m_pValue->Release();
    }

    int32_t AddRef() override { return m_nRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }
    int32_t Release() override {
        int32_t nCount = m_nRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (nCount == 0) delete this;
        return nCount;
    }

    void AddValue(const wchar_t* szName, QXPAR::Value* pValue) override { Put(szName, pValue); }
    void ReplaceValue(const wchar_t* szName, QXPAR::Value* pValue) override { Put(szName, pValue); }

    void GetValue(const wchar_t* szName, QXPAR::Value** ppValue) override {
        QXSTD_ChkOutPtr(ppValue, "ppValue", kFile, __LINE__);
        QXSTD_Check(szName != nullptr, "szName", kFile, __LINE__);
        uint32_t nIndex = Find(szName, std::wcslen(szName));
        QXPAR::Value* p = nIndex == kNone ? nullptr : m_vecEntries[nIndex].m_pValue;
        if (p) p->AddRef();
        QXPAR::Value* pOld = *ppValue;
        *ppValue = p;
        if (pOld) pOld->Release();
    }

    bool HasValue(const wchar_t* szName) override {
        QXSTD_Check(szName != nullptr, "szName", kFile, __LINE__);
        return Find(szName, std::wcslen(szName)) != kNone;
    }

    uint32_t GetCount() override { return m_vecEntries.size(); }

    const std::vector<QXPAR::pooled_str_t>& GetNames() override {
        if (!m_bNamesBuilt) {
            try {
                m_vecNames.clear();
                m_vecNames.reserve(m_vecEntries.size());
                for (const Entry& e : m_vecEntries) m_vecNames.emplace_back(NameOf(e), e.m_nLength);
            } catch (const std::exception&) {
                m_vecNames.clear();
                RaiseNoMemory(__LINE__);
            }
            m_bNamesBuilt = true;
        }
        return m_vecNames;
    }

private:
    struct Entry {
        uint32_t m_nOffset;  // into m_vecNameText
        uint32_t m_nLength;
        QXPAR::Value* m_pValue;
    };

    const wchar_t* NameOf(const Entry& e) const { return m_vecNameText.data() + e.m_nOffset; }

    // Names often share a prefix ("item1", "item2"), so the last unit is
    // compared before the whole.
    bool NameIs(const Entry& e, const wchar_t* szName, size_t nLength) const {
        if (e.m_nLength != nLength) return false;
        if (nLength == 0) return true;
        const wchar_t* pName = NameOf(e);
        return pName[nLength - 1] == szName[nLength - 1] && std::wmemcmp(pName, szName, nLength - 1) == 0;
    }

    uint32_t Find(const wchar_t* szName, size_t nLength) const {
        // Members are mostly asked for in their order (a writer going
        // through the names): the one after the last found is tried first.
        const uint32_t nNext = m_nNext.load(std::memory_order_relaxed);
        if (nNext < m_vecEntries.size() && NameIs(m_vecEntries[nNext], szName, nLength)) return Found(nNext);
        if (m_vecSlots.empty()) {
            for (uint32_t i = 0; i < m_vecEntries.size(); ++i)
                if (NameIs(m_vecEntries[i], szName, nLength)) return Found(i);
            return kNone;
        }
        size_t nMask = m_vecSlots.size() - 1;
        for (size_t k = HashName(szName, nLength) & nMask;; k = (k + 1) & nMask) {
            uint32_t nSlot = m_vecSlots[k];
            if (nSlot == 0) return kNone;
            if (NameIs(m_vecEntries[nSlot - 1], szName, nLength)) return Found(nSlot - 1);
        }
    }
    uint32_t Found(uint32_t nIndex) const {
        m_nNext.store(nIndex + 1, std::memory_order_relaxed);
        return nIndex;
    }

    void Put(const wchar_t* szName, QXPAR::Value* pValue) {
        QXSTD_Check(szName != nullptr, "szName", kFile, __LINE__);
        size_t nLength = std::wcslen(szName);
        uint32_t nIndex = Find(szName, nLength);
        if (nIndex != kNone) {
            // Same name again: the value changes in place, the order stays.
            if (pValue) pValue->AddRef();
            QXPAR::Value* pOld = m_vecEntries[nIndex].m_pValue;
            m_vecEntries[nIndex].m_pValue = pValue;
            if (pOld) pOld->Release();
            return;
        }
        QXSTD_Check(nLength <= UINT32_MAX - m_vecNameText.size(), "szName", kFile, __LINE__);
        Append(szName, nLength);
        if (pValue) pValue->AddRef();
        m_vecEntries.back().m_pValue = pValue;
    }

    // Adds an entry without a value; on failure the container is unchanged.
    void Append(const wchar_t* szName, size_t nLength) {
        const uint32_t nOldText = m_vecNameText.size();
        const uint32_t nOldEntries = m_vecEntries.size();
        const Entry oEntry = {nOldText, static_cast<uint32_t>(nLength), nullptr};
        if (!m_vecNameText.Append(szName, nLength)) RaiseNoMemory(__LINE__);
        if (!m_vecEntries.Append(&oEntry, 1)) {
            m_vecNameText.Shrink(nOldText);
            RaiseNoMemory(__LINE__);
        }
        try {
            if (m_bNamesBuilt) m_vecNames.emplace_back(szName, nLength);
            uint32_t nCount = m_vecEntries.size();
            if (!m_vecSlots.empty() && size_t(nCount) * 2 <= m_vecSlots.size())
                Insert(nCount - 1, m_vecSlots);
            else if (nCount > kIndexFrom)
                Rebuild();
        } catch (const std::exception&) {
            m_vecNameText.Shrink(nOldText);
            m_vecEntries.Shrink(nOldEntries);
            if (m_bNamesBuilt && m_vecNames.size() > nOldEntries) m_vecNames.resize(nOldEntries);
            RaiseNoMemory(__LINE__);
        }
    }

    void Insert(uint32_t nIndex, std::vector<uint32_t>& vecSlots) const {
        const Entry& e = m_vecEntries[nIndex];
        size_t nMask = vecSlots.size() - 1;
        size_t k = HashName(NameOf(e), e.m_nLength) & nMask;
        while (vecSlots[k] != 0) k = (k + 1) & nMask;
        vecSlots[k] = nIndex + 1;
    }

    // A new table of at least four times the count, filled from the entries;
    // the old table stays until the new one is complete.
    void Rebuild() {
        size_t nSize = 64;
        while (nSize < m_vecEntries.size() * 4) nSize *= 2;
        std::vector<uint32_t> vecSlots(nSize, 0);
        for (uint32_t i = 0; i < m_vecEntries.size(); ++i) Insert(i, vecSlots);
        m_vecSlots.swap(vecSlots);
    }

    SmallVector<Entry, 4> m_vecEntries;
    SmallVector<wchar_t, 24> m_vecNameText;
    std::vector<uint32_t> m_vecSlots;  // entry index + 1; 0 is free
    std::vector<QXPAR::pooled_str_t> m_vecNames;
    // Where the next look-up is tried first; readers on several threads
    // only ever make it a worse guess.
    mutable std::atomic<uint32_t> m_nNext{0};
    bool m_bNamesBuilt = false;
    std::atomic<int32_t> m_nRefCount{1};
    QXSTDIMPL::LiveObject m_oLive;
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
    QXPAR::Params* pNew = new (p) ParamsImpl();
    ++QXSTDIMPL::GetCounters().m_nCreateParams;
    QXPAR::Params* pOld = *ppParams;
    *ppParams = pNew;
    if (pOld) pOld->Release();
}

namespace QXPAR {

void GetParamsNames(Params* pParams, std::vector<pooled_str_t>& vecNames) {
    QXSTD_Check(pParams != nullptr, "pParams", kFile, __LINE__);
    vecNames = pParams->GetNames();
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
