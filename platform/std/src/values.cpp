// The value classes, their CreateValue calls, arrays and the values factory.
//
// Readers build whole trees of these, so each value is one heap allocation:
// texts and bytes live in the same block, right after the object.

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>
#include <typeinfo>
#include <vector>

#include "internal.h"
#include "utf8scan.h"
#include "valueheap.h"
#include "qxstd/conv.h"
#include "qxstd/errors.h"
#include "qxstd/params.h"
#include "qxstd/params_walk.h"

namespace {

const char* const kFile = "platform/std/values";

[[noreturn]] void RaiseNoMemory(int nLine) {
    QXERR_throwError(L"QXSTD", QXSTD_ERR_NO_MEMORY, kFile, nLine, nullptr);
}

// Reference count, type number and live-object accounting shared by every
// value class. D is the final class: Release deletes it as what it is. The
// memory comes from the value heap. The accounting has no member of its own,
// so that a 4-byte scalar fills the rest of the count's 8 bytes.
template <class D, class I, int T>
class CountedValue : public I {
public:
    static void operator delete(void* p) { QXSTDIMPL::FreeValueMemory(p); }
    CountedValue() { CountLive(1); }
    CountedValue(const CountedValue&) = delete;
    CountedValue& operator=(const CountedValue&) = delete;
    ~CountedValue() { CountLive(-1); }

    int32_t AddRef() override { return m_nRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }
    int32_t Release() override {
        int32_t nCount = QXSTDIMPL::ReleaseRef(m_nRefCount);
        if (nCount == 0) delete static_cast<D*>(this);
        return nCount;
    }
    int32_t GetType() override { return T; }

private:
    static void CountLive(int32_t nDelta) {
        QXSTDIMPL::AddToCount(&QXSTDIMPL::ThreadCounts::m_nLiveObjects, &QXSTDIMPL::Counters::m_nLiveObjects, nDelta);
    }

    std::atomic<int32_t> m_nRefCount{1};
};

// Stores a new value into *ppValue, releasing what it held. The new value is
// made first, so a failed creation leaves *ppValue as it was.
template <class I>
void Store(I** ppValue, I* pNew) {
    I* pOld = *ppValue;
    *ppValue = pNew;
    if (pOld) QXSTDIMPL::ReleaseReplaced(pOld);
}

// Objects with a trailing payload are placed in one block of the exact size.
void* AllocBlock(size_t nHeader, size_t nPayload, int nLine) {
    if (nPayload > SIZE_MAX - nHeader) RaiseNoMemory(nLine);
    void* p = QXSTDIMPL::AllocValueMemory(nHeader + nPayload);
    if (!p) RaiseNoMemory(nLine);
    return p;
}

template <class T, class... A>
T* NewValue(int nLine, A... args) {
    void* p = QXSTDIMPL::AllocValueMemory(sizeof(T));
    if (!p) RaiseNoMemory(nLine);
    return new (p) T(args...);
}

class StringValueImpl final : public CountedValue<StringValueImpl, QXPAR::StringValue, QXPAR::Value::STRING_T> {
public:
    static StringValueImpl* Create(const wchar_t* sz, uint32_t nLength) {
        void* p = AllocBlock(sizeof(StringValueImpl), (size_t(nLength) + 1) * sizeof(wchar_t), __LINE__);
        StringValueImpl* pValue = new (p) StringValueImpl(nLength);
        wchar_t* pText = pValue->Text();
        if (nLength) std::memcpy(pText, sz, nLength * sizeof(wchar_t));
        pText[nLength] = L'\0';
        return pValue;
    }
    static void operator delete(void* p) { QXSTDIMPL::FreeValueMemory(p); }

    const wchar_t* GetValue() override { return Text(); }
    uint32_t GetLength() override { return m_nLength; }

private:
    explicit StringValueImpl(uint32_t nLength) : m_nLength(nLength) {}
    wchar_t* Text() { return reinterpret_cast<wchar_t*>(this + 1); }
    uint32_t m_nLength;
};

// A text kept as the UTF-8 it came in, well-formed and without a zero
// byte: what a reader makes and a writer puts out again as it is. The wide
// form is made on the first call that asks for it, into a block of its own;
// threads that ask at once each make one, the first to publish it wins and
// the others free theirs, so no lock is held while converting.
class Utf8StringValueImpl final : public CountedValue<Utf8StringValueImpl, QXPAR::StringValue, QXPAR::Value::STRING_T> {
public:
    static Utf8StringValueImpl* Create(const char* p, uint32_t nBytes, uint32_t nUnits) {
        void* pBlock = AllocBlock(sizeof(Utf8StringValueImpl), size_t(nBytes) + 1, __LINE__);
        Utf8StringValueImpl* pValue = new (pBlock) Utf8StringValueImpl(nBytes, nUnits);
        char* pText = pValue->Text();
        QXSTDIMPL::CopyBytes(pText, p, nBytes);
        pText[nBytes] = '\0';
        return pValue;
    }
    static void operator delete(void* p) { QXSTDIMPL::FreeValueMemory(p); }
    ~Utf8StringValueImpl() {
        // Most texts are never asked for wide: no call for them.
        if (wchar_t* p = m_pWide.load(std::memory_order_relaxed)) std::free(p);
    }

    const wchar_t* GetValue() override {
        const wchar_t* p = m_pWide.load(std::memory_order_acquire);
        return p ? p : Widen();
    }
    uint32_t GetLength() override { return m_nLength; }
    const char* Utf8() { return Text(); }
    uint32_t Utf8Bytes() const { return m_nBytes; }

private:
    Utf8StringValueImpl(uint32_t nBytes, uint32_t nUnits) : m_nLength(nUnits), m_nBytes(nBytes) {}
    char* Text() { return reinterpret_cast<char*>(this + 1); }

    const wchar_t* Widen() {
        if (m_nLength == 0) return L"";
        const size_t nUnits = size_t(m_nLength) + 1;
        if (nUnits > SIZE_MAX / sizeof(wchar_t)) RaiseNoMemory(__LINE__);
        wchar_t* pNew = static_cast<wchar_t*>(std::malloc(nUnits * sizeof(wchar_t)));
        if (!pNew) RaiseNoMemory(__LINE__);
        QXSTD_Utf8ToWideHelperN(pNew, Text(), m_nBytes, nUnits);
        wchar_t* pExpected = nullptr;
        if (m_pWide.compare_exchange_strong(pExpected, pNew, std::memory_order_acq_rel, std::memory_order_acquire))
            return pNew;
        std::free(pNew);  // another thread published its own first
        return pExpected;
    }

    std::atomic<wchar_t*> m_pWide{nullptr};
    uint32_t m_nLength;  // wide units
    uint32_t m_nBytes;
};

class DateValueImpl final : public CountedValue<DateValueImpl, QXPAR::DateValue, QXPAR::Value::DATE_T> {
public:
    static DateValueImpl* Create(const char* sz) {
        size_t nLength = sz ? std::strlen(sz) : 0;
        void* p = AllocBlock(sizeof(DateValueImpl), nLength + 1, __LINE__);
        DateValueImpl* pValue = new (p) DateValueImpl();
        char* pText = pValue->Text();
        if (nLength) std::memcpy(pText, sz, nLength);
        pText[nLength] = '\0';
        return pValue;
    }
    static void operator delete(void* p) { QXSTDIMPL::FreeValueMemory(p); }

    const char* GetValue() override { return Text(); }

private:
    DateValueImpl() = default;
    char* Text() { return reinterpret_cast<char*>(this + 1); }
};

class BinaryValueImpl final : public CountedValue<BinaryValueImpl, QXPAR::BinaryValue, QXPAR::Value::BINARY_T> {
public:
    static BinaryValueImpl* Create(const void* pData, uint32_t nSize) {
        void* p = AllocBlock(sizeof(BinaryValueImpl), nSize, __LINE__);
        BinaryValueImpl* pValue = new (p) BinaryValueImpl(nSize);
        if (nSize) std::memcpy(static_cast<void*>(pValue + 1), pData, nSize);
        return pValue;
    }
    static void operator delete(void* p) { QXSTDIMPL::FreeValueMemory(p); }

    const void* GetData() override { return m_nSize ? static_cast<const void*>(this + 1) : nullptr; }
    uint32_t GetSize() override { return m_nSize; }

private:
    explicit BinaryValueImpl(uint32_t nSize) : m_nSize(nSize) {}
    uint32_t m_nSize;
};

// Values that hold one scalar.
template <class I, int T, class V>
class ScalarValueImpl final : public CountedValue<ScalarValueImpl<I, T, V>, I, T> {
public:
    explicit ScalarValueImpl(V v) : m_value(v) {}
    V GetValue() override { return m_value; }

private:
    V m_value;
};

typedef ScalarValueImpl<QXPAR::BoolValue, QXPAR::Value::BOOL_T, bool> BoolValueImpl;
typedef ScalarValueImpl<QXPAR::IntValue, QXPAR::Value::INT_T, int32_t> IntValueImpl;
typedef ScalarValueImpl<QXPAR::LongValue, QXPAR::Value::LONG_T, QXSTD::int64> LongValueImpl;
typedef ScalarValueImpl<QXPAR::DateTimeValue, QXPAR::Value::DATETIME_T, QXSTD::int64> DateTimeValueImpl;
typedef ScalarValueImpl<QXPAR::FloatValue, QXPAR::Value::FLOAT_T, float> FloatValueImpl;
typedef ScalarValueImpl<QXPAR::DoubleValue, QXPAR::Value::DOUBLE_T, double> DoubleValueImpl;

struct Adopting {};

class ParamsValueImpl final : public CountedValue<ParamsValueImpl, QXPAR::ParamsValue, QXPAR::Value::PARAMS_T> {
public:
    explicit ParamsValueImpl(QXPAR::Params* p) : m_pParams(p) {
        if (m_pParams) m_pParams->AddRef();
    }
    // Takes over the caller's reference (params_walk.h).
    ParamsValueImpl(QXPAR::Params* p, Adopting) : m_pParams(p) {}
    ~ParamsValueImpl() {
        if (m_pParams) m_pParams->Release();
    }
    QXPAR::Params* GetValue() override { return m_pParams; }

private:
    QXPAR::Params* m_pParams;
};

// The elements sit inside the object while they are few: most arrays of a
// document are short, and each of them then costs one allocation. More
// elements go to the value heap too, up to kHeapItemsFrom bytes; larger
// rooms come from the C runtime heap and grow in place where it can: the
// value heap reuses no memory until its whole block is free, so outgrown
// rooms would stay there as holes between the tree's values.
class ArrayValueImpl final : public CountedValue<ArrayValueImpl, QXPAR::ArrayValue, QXPAR::Value::ARRAY_T> {
public:
    ArrayValueImpl() : m_ppItems(m_arrInline), m_nSize(0), m_nCapacity(kInline) {}
    ~ArrayValueImpl() {
        // An item's release cannot reach this array, which is going: its
        // fields are read once.
        QXPAR::Value* const* const ppItems = m_ppItems;
        const uint32_t nSize = m_nSize;
        for (uint32_t i = 0; i < nSize; ++i)
            if (ppItems[i]) ppItems[i]->Release();
        if (m_ppItems != m_arrInline) FreeItems(m_ppItems, m_nCapacity);
    }

    uint32_t GetSize() override { return m_nSize; }
    QXPAR::Value* const* Items() const { return m_ppItems; }

    void Resize(uint32_t nSize) override {
        if (nSize < m_nSize) {
            for (uint32_t i = nSize; i < m_nSize; ++i)
                if (m_ppItems[i]) m_ppItems[i]->Release();
            m_nSize = nSize;
            return;
        }
        if (nSize > m_nCapacity) Grow(nSize);
        for (uint32_t i = m_nSize; i < nSize; ++i) m_ppItems[i] = nullptr;
        m_nSize = nSize;
    }

    void GetAt(uint32_t nIndex, QXPAR::Value** ppValue) override {
        QXSTD_ChkOutPtr(ppValue, "ppValue", kFile, __LINE__);
        QXSTD_Check(nIndex < m_nSize, "nIndex", kFile, __LINE__);
        QXPAR::Value* p = m_ppItems[nIndex];
        if (p) p->AddRef();
        Store(ppValue, p);
    }

    void SetAt(uint32_t nIndex, QXPAR::Value* pValue) override {
        QXSTD_Check(nIndex < m_nSize, "nIndex", kFile, __LINE__);
        if (pValue) pValue->AddRef();
        QXPAR::Value* pOld = m_ppItems[nIndex];
        m_ppItems[nIndex] = pValue;
        if (pOld) pOld->Release();
    }

    // One more element, the caller's reference taken over; on failure the
    // array is unchanged and the reference still the caller's.
    void Adopt(QXPAR::Value* pValue) {
        QXSTD_Check(m_nSize < UINT32_MAX, "pArray", kFile, __LINE__);
        if (m_nSize == m_nCapacity) Grow(m_nSize + 1);
        m_ppItems[m_nSize++] = pValue;
    }

private:
    static const uint32_t kInline = 4;

    static const size_t kHeapItemsFrom = 1024;

    static bool FromValueHeap(size_t nCapacity) { return nCapacity * sizeof(QXPAR::Value*) < kHeapItemsFrom; }
    static void FreeItems(QXPAR::Value** pp, size_t nCapacity) {
        if (FromValueHeap(nCapacity))
            QXSTDIMPL::FreeValueMemory(pp);
        else
            std::free(pp);
    }

    // Room for at least nSize elements, doubling at least; the
    // elements stay as they were when no room can be had. Out of line: most
    // arrays never grow, and the callers stay short.
    [[gnu::noinline]] void Grow(uint32_t nSize) {
        size_t nCapacity = size_t(m_nCapacity) * 2;
        if (nCapacity < nSize) nCapacity = nSize;
        if (nCapacity > UINT32_MAX) nCapacity = UINT32_MAX;
        if (nCapacity > SIZE_MAX / sizeof(QXPAR::Value*)) RaiseNoMemory(__LINE__);
        const size_t nBytes = nCapacity * sizeof(QXPAR::Value*);
        QXPAR::Value** pp;
        if (m_ppItems != m_arrInline && !FromValueHeap(m_nCapacity)) {
            pp = static_cast<QXPAR::Value**>(std::realloc(m_ppItems, nBytes));
            if (!pp) RaiseNoMemory(__LINE__);
        } else {
            pp = static_cast<QXPAR::Value**>(FromValueHeap(nCapacity) ? QXSTDIMPL::AllocValueMemory(nBytes)
                                                                      : std::malloc(nBytes));
            if (!pp) RaiseNoMemory(__LINE__);
            if (m_nSize) std::memcpy(pp, m_ppItems, m_nSize * sizeof(QXPAR::Value*));
            if (m_ppItems != m_arrInline) FreeItems(m_ppItems, m_nCapacity);
        }
        m_ppItems = pp;
        m_nCapacity = static_cast<uint32_t>(nCapacity);
    }

    QXPAR::Value** m_ppItems;
    uint32_t m_nSize;
    uint32_t m_nCapacity;
    QXPAR::Value* m_arrInline[kInline];
};

class ValuesFactoryImpl final : public QXPAR::ValuesFactory {
public:
    static void operator delete(void* p) { QXSTDIMPL::FreeValueMemory(p); }

    int32_t AddRef() override { return m_nRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }
    int32_t Release() override {
        int32_t nCount = QXSTDIMPL::ReleaseRef(m_nRefCount);
        if (nCount == 0) delete this;
        return nCount;
    }

    void CreateArrayValue(QXPAR::ArrayValue** ppValue) override {
        QXSTD_ChkOutPtr(ppValue, "ppValue", kFile, __LINE__);
        QXSTDIMPL::CheckCreation();
        Store<QXPAR::ArrayValue>(ppValue, NewValue<ArrayValueImpl>(__LINE__));
    }

private:
    std::atomic<int32_t> m_nRefCount{1};
    QXSTDIMPL::LiveObject m_oLive;
};

template <class T, class I, class... A>
void CreateScalar(I** ppValue, A... args) {
    QXSTD_ChkOutPtr(ppValue, "ppValue", kFile, __LINE__);
    QXSTDIMPL::CheckCreation();
    Store<I>(ppValue, NewValue<T>(__LINE__, args...));
}

}  // namespace

[[gnu::noinline]] void QXSTDIMPL::ReleaseReplaced(QXSTD::QXBase* p) { p->Release(); }

namespace QXPAR {

void CreateValue(const wchar_t* szValue, StringValue** ppValue) {
    QXSTD_ChkOutPtr(ppValue, "ppValue", kFile, __LINE__);
    size_t nLength = szValue ? std::wcslen(szValue) : 0;
    QXSTD_Check(nLength <= UINT32_MAX, "szValue", kFile, __LINE__);
    QXSTDIMPL::CheckCreation();
    Store<StringValue>(ppValue, StringValueImpl::Create(szValue, static_cast<uint32_t>(nLength)));
}

// The text ends at nLength units or at its first NUL, so that GetLength and
// the C string always agree.
void CreateValue(const wchar_t* szValue, uint32_t nLength, StringValue** ppValue) {
    QXSTD_ChkOutPtr(ppValue, "ppValue", kFile, __LINE__);
    QXSTD_Check(szValue || nLength == 0, "szValue", kFile, __LINE__);
    uint32_t nUsed = 0;
    if (szValue) {
        const wchar_t* pNul = std::wmemchr(szValue, L'\0', nLength);
        nUsed = pNul ? static_cast<uint32_t>(pNul - szValue) : nLength;
    }
    QXSTDIMPL::CheckCreation();
    Store<StringValue>(ppValue, StringValueImpl::Create(szValue, nUsed));
}

void CreateValue(bool bValue, BoolValue** ppValue) { CreateScalar<BoolValueImpl>(ppValue, bValue); }
void CreateValue(int32_t nValue, IntValue** ppValue) { CreateScalar<IntValueImpl>(ppValue, nValue); }
void CreateValue(QXSTD::int64 nValue, LongValue** ppValue) { CreateScalar<LongValueImpl>(ppValue, nValue); }
void CreateValue(QXSTD::int64 nSeconds, DateTimeValue** ppValue) {
    CreateScalar<DateTimeValueImpl>(ppValue, nSeconds);
}
void CreateValue(float fValue, FloatValue** ppValue) { CreateScalar<FloatValueImpl>(ppValue, fValue); }
void CreateValue(double dValue, DoubleValue** ppValue) { CreateScalar<DoubleValueImpl>(ppValue, dValue); }
void CreateValue(Params* pParams, ParamsValue** ppValue) { CreateScalar<ParamsValueImpl>(ppValue, pParams); }

// Any text is a date here: the platform keeps it as given. A null text is
// the empty one.
void CreateValue(const char* szDate, DateValue** ppValue) {
    QXSTD_ChkOutPtr(ppValue, "ppValue", kFile, __LINE__);
    QXSTDIMPL::CheckCreation();
    Store<DateValue>(ppValue, DateValueImpl::Create(szDate));
}

void CreateValue(const binary_wrapper_t& oBytes, BinaryValue** ppValue) {
    QXSTD_ChkOutPtr(ppValue, "ppValue", kFile, __LINE__);
    QXSTD_Check(oBytes.m_pData || oBytes.m_nSize == 0, "oBytes", kFile, __LINE__);
    QXSTDIMPL::CheckCreation();
    Store<BinaryValue>(ppValue, BinaryValueImpl::Create(oBytes.m_pData, oBytes.m_nSize));
}

bool _CreateUtf8Value(const char* szText, size_t nLength, StringValue** ppValue) {
    QXSTD_ChkOutPtr(ppValue, "ppValue", kFile, __LINE__);
    QXSTD_Check(szText || nLength == 0, "szText", kFile, __LINE__);
    QXSTD_Check(nLength <= UINT32_MAX, "nLength", kFile, __LINE__);
    size_t nBytes = 0, nUnits = 0;
    if (szText && !QXSTDIMPL::ScanUtf8(szText, nLength, &nBytes, &nUnits)) return false;
    QXSTDIMPL::CheckCreation();
    Store<StringValue>(
        ppValue, Utf8StringValueImpl::Create(szText, static_cast<uint32_t>(nBytes), static_cast<uint32_t>(nUnits)));
    return true;
}

const char* _GetUtf8Text(StringValue* pValue, uint32_t* pnBytes) {
    QXSTD_Check(pValue != nullptr, "pValue", kFile, __LINE__);
    QXSTD_ChkOutPtr(pnBytes, "pnBytes", kFile, __LINE__);
    if (typeid(Utf8StringValueImpl) != typeid(*pValue)) return nullptr;
    Utf8StringValueImpl* pOwn = static_cast<Utf8StringValueImpl*>(pValue);
    *pnBytes = pOwn->Utf8Bytes();
    return pOwn->Utf8();
}

void _AdoptParamsValue(Params* pParams, ParamsValue** ppValue) {
    CreateScalar<ParamsValueImpl>(ppValue, pParams, Adopting{});
}

Value* const* _GetArrayItems(ArrayValue* pArray, uint32_t* pnSize) {
    QXSTD_Check(pArray != nullptr, "pArray", kFile, __LINE__);
    QXSTD_ChkOutPtr(pnSize, "pnSize", kFile, __LINE__);
    if (typeid(ArrayValueImpl) != typeid(*pArray)) return nullptr;
    ArrayValueImpl* pOwn = static_cast<ArrayValueImpl*>(pArray);
    *pnSize = pOwn->GetSize();
    return pOwn->Items();
}

// An array of another make through its interface, out of line so that the
// builder's common case stays short.
[[gnu::noinline]] static void AdoptForeignItem(ArrayValue* pArray, Value* pValue) {
    const uint32_t nSize = pArray->GetSize();
    pArray->Resize(nSize + 1);
    pArray->SetAt(nSize, pValue);
    if (pValue) pValue->Release();
}

void _AdoptArrayItem(ArrayValue* pArray, Value* pValue) {
    QXSTD_Check(pArray != nullptr, "pArray", kFile, __LINE__);
    if (typeid(ArrayValueImpl) == typeid(*pArray)) return static_cast<ArrayValueImpl*>(pArray)->Adopt(pValue);
    AdoptForeignItem(pArray, pValue);
}

}  // namespace QXPAR

void QXPAR_CreateValuesFactory(QXPAR::ValuesFactory** ppFactory) {
    QXSTD_ChkOutPtr(ppFactory, "ppFactory", kFile, __LINE__);
    Store<QXPAR::ValuesFactory>(ppFactory, NewValue<ValuesFactoryImpl>(__LINE__));
}
