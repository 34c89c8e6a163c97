// A container, an array and a text of another make than the platform's:
// they keep their members in one of the platform's own (the text in a
// string of its own) and answer through the interfaces alone, so that code that walks the platform's own where they
// lie can be checked against what it does with any other.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "qxstd/base.h"
#include "qxstd/params.h"
#include "support/values.h"

namespace test_support {

class ForeignParamsImpl : public QXPAR::Params {
public:
    ForeignParamsImpl() : m_pInner(MakeParams()) {}
    virtual ~ForeignParamsImpl() = default;
    void AddValue(const wchar_t* szName, QXPAR::Value* pValue) override { m_pInner->AddValue(szName, pValue); }
    void ReplaceValue(const wchar_t* szName, QXPAR::Value* pValue) override { m_pInner->ReplaceValue(szName, pValue); }
    void GetValue(const wchar_t* szName, QXPAR::Value** ppValue) override { m_pInner->GetValue(szName, ppValue); }
    bool HasValue(const wchar_t* szName) override { return m_pInner->HasValue(szName); }
    uint32_t GetCount() override { return m_pInner->GetCount(); }
    const std::vector<QXPAR::pooled_str_t>& GetNames() override { return m_pInner->GetNames(); }

private:
    QXSTD::CAutoPtr<QXPAR::Params> m_pInner;
};

class ForeignArrayImpl : public QXPAR::ArrayValue {
public:
    ForeignArrayImpl() : m_pInner(MakeArray({})) {}
    virtual ~ForeignArrayImpl() = default;
    int32_t GetType() override { return ARRAY_T; }
    uint32_t GetSize() override { return m_pInner->GetSize(); }
    void Resize(uint32_t nSize) override { m_pInner->Resize(nSize); }
    void GetAt(uint32_t nIndex, QXPAR::Value** ppValue) override { m_pInner->GetAt(nIndex, ppValue); }
    void SetAt(uint32_t nIndex, QXPAR::Value* pValue) override { m_pInner->SetAt(nIndex, pValue); }

private:
    QXSTD::CAutoPtr<QXPAR::ArrayValue> m_pInner;
};

class ForeignStringImpl : public QXPAR::StringValue {
public:
    explicit ForeignStringImpl(std::wstring wstrText) : m_wstrText(std::move(wstrText)) {}
    virtual ~ForeignStringImpl() = default;
    int32_t GetType() override { return STRING_T; }
    const wchar_t* GetValue() override { return m_wstrText.c_str(); }
    uint32_t GetLength() override { return static_cast<uint32_t>(m_wstrText.size()); }

private:
    std::wstring m_wstrText;
};

inline QXSTD::CAutoPtr<QXPAR::StringValue> MakeForeignString(const std::wstring& wstrText) {
    QXSTD::CAutoPtr<QXPAR::StringValue> p;
    p.Attach(new QXSTD::RcClassImpl<ForeignStringImpl>(wstrText));
    return p;
}

inline QXSTD::CAutoPtr<QXPAR::Params> MakeForeignParams() {
    QXSTD::CAutoPtr<QXPAR::Params> p;
    p.Attach(new QXSTD::RcClassImpl<ForeignParamsImpl>());
    return p;
}

inline QXSTD::CAutoPtr<QXPAR::ArrayValue> MakeForeignArray() {
    QXSTD::CAutoPtr<QXPAR::ArrayValue> p;
    p.Attach(new QXSTD::RcClassImpl<ForeignArrayImpl>());
    return p;
}

}  // namespace test_support
