// Parameter sets of the proxy-call framework over the typed codec: every
// value written or read becomes a root member of one JSON document, and each
// transfer is traced by name and value (sensitive values masked).
#pragma once

#include "qxoapi/contentstream.h"
#include "qxstd/base.h"
#include "qxstd/params.h"
#include "qxstd/pxg.h"
#include "qxstd/streams.h"

namespace QXOAPIPXG {

// Holds no values of its own: each call goes straight to the writer, so members reach it in the
// order of the calls. QXPXGOAPI_CreateVarWriteSet makes it inside an RcClassImpl.
class VarWriteSetImpl : public QXPXG2::VarWriteSet {
public:
    // Keeps the writer with one added reference.
    explicit VarWriteSetImpl(QXOAPI::VarWriter* pPxgWriteData);
    virtual ~VarWriteSetImpl();

    void WriteVar(const wchar_t* szName, QXPAR::ArrayValue* pValue, bool bSensitive) override;
    void WriteVar(const wchar_t* szName, QXPAR::Params* pValue, bool bSensitive) override;
    void WriteVar(const wchar_t* szName, const QXPXG2::DateTimeRecord& oValue, bool bSensitive) override;
    void WriteVar(const wchar_t* szName, QXSTD::MemoryChunk* pValue, bool bSensitive) override;
    void WriteVar(const wchar_t* szName, QXPAR::BinaryValue* pValue, bool bSensitive) override;
    void WriteVar(const wchar_t* szName, const QXPAR::binary_wrapper_t& oValue, bool bSensitive) override;
    void WriteVar(const wchar_t* szName, const wchar_t* szValue, bool bSensitive) override;
    void WriteVar(const wchar_t* szName, float fValue, bool bSensitive) override;
    void WriteVar(const wchar_t* szName, double dValue, bool bSensitive) override;
    // A plain int matches none of the numeric overloads exactly and converts equally well to
    // several, so such a call does not compile; callers cast to the width they mean.
    void WriteVar(const wchar_t* szName, QXSTD::uint64 nValue, bool bSensitive) override;
    void WriteVar(const wchar_t* szName, QXSTD::int64 nValue, bool bSensitive) override;
    void WriteVar(const wchar_t* szName, unsigned long nValue, bool bSensitive) override;
    void WriteVar(const wchar_t* szName, long nValue, bool bSensitive) override;
    // Pointers convert to bool implicitly, so an argument like const char*, which has no overload
    // of its own, would end up here and be written as true or false.
    void WriteVar(const wchar_t* szName, bool bValue, bool bSensitive) override;

private:
    QXSTD::CAutoPtr<QXOAPI::VarWriter> m_pWriteData;
};

// Its out-parameters follow two rules: counted objects accept a null place and give the caller a
// reference to release, while plain values and texts refuse a null place.
class VarReadSetImpl : public QXPXG2::VarReadSet {
public:
    // Keeps the reader with one added reference.
    explicit VarReadSetImpl(QXOAPI::VarReader* pReadData);
    virtual ~VarReadSetImpl();

    void ReadVar(const wchar_t* szName, QXPAR::ArrayValue** ppValue, bool bSensitive) override;
    void ReadVar(const wchar_t* szName, QXPAR::Params** ppValue, bool bSensitive) override;
    void ReadVar(const wchar_t* szName, QXPXG2::DateTimeRecord* pValue, bool bSensitive) override;
    void ReadVar(const wchar_t* szName, QXSTD::MemoryChunk** ppValue, bool bSensitive) override;
    void ReadVar(const wchar_t* szName, QXPAR::BinaryValue** ppValue, bool bSensitive) override;
    void ReadVar(const wchar_t* szName, QXPAR::binary_wrapper_t& oValue, bool bSensitive) override;
    // Despite the double pointer this is no counted object: the caller receives a bare text
    // pointer and has nothing to release.
    void ReadVar(const wchar_t* szName, const wchar_t** pszValue, bool bSensitive) override;
    void ReadVar(const wchar_t* szName, float* pValue, bool bSensitive) override;
    void ReadVar(const wchar_t* szName, double* pValue, bool bSensitive) override;
    void ReadVar(const wchar_t* szName, QXSTD::uint64* pValue, bool bSensitive) override;
    void ReadVar(const wchar_t* szName, QXSTD::int64* pValue, bool bSensitive) override;
    void ReadVar(const wchar_t* szName, unsigned long* pValue, bool bSensitive) override;
    void ReadVar(const wchar_t* szName, long* pValue, bool bSensitive) override;
    void ReadVar(const wchar_t* szName, bool* pValue, bool bSensitive) override;

    // Lends the pointer without adding a reference, so it may be used only while the set is alive.
    // QXPXGOAPI_GetVarListing needs it to query the reader for other interfaces.
    QXOAPI::VarReader* Reader() const { return m_pReadData; }

private:
    // Set once in the constructor and kept for the life of the set, so the reader outlasts each
    // read made through it.
    QXSTD::CAutoPtr<QXOAPI::VarReader> m_pReadData;
};

}  // namespace QXOAPIPXG
