// The proxy-call framework: the interfaces through which generated proxy code
// moves a call's parameters, its start and stop, and the call entry that runs
// a server-side method registered in this process.
#pragma once

#include <cstdint>

#include "qxstd/base.h"
#include "qxstd/params.h"
#include "qxstd/streams.h"

namespace QXPXG2 {

struct DateTimeRecord {
    QXSTD::int64 m_nSeconds;  // since 1970-01-01T00:00:00Z
    uint32_t m_nFraction;
};

class VarWriteSet : public QXSTD::QXBase {
public:
    virtual void WriteVar(const wchar_t* szName, QXPAR::ArrayValue* pValue, bool bSensitive) = 0;
    virtual void WriteVar(const wchar_t* szName, QXPAR::Params* pValue, bool bSensitive) = 0;
    virtual void WriteVar(const wchar_t* szName, const DateTimeRecord& oValue, bool bSensitive) = 0;
    virtual void WriteVar(const wchar_t* szName, QXSTD::MemoryChunk* pValue, bool bSensitive) = 0;
    virtual void WriteVar(const wchar_t* szName, QXPAR::BinaryValue* pValue, bool bSensitive) = 0;
    virtual void WriteVar(const wchar_t* szName, const QXPAR::binary_wrapper_t& oValue, bool bSensitive) = 0;
    virtual void WriteVar(const wchar_t* szName, const wchar_t* szValue, bool bSensitive) = 0;
    virtual void WriteVar(const wchar_t* szName, float fValue, bool bSensitive) = 0;
    virtual void WriteVar(const wchar_t* szName, double dValue, bool bSensitive) = 0;
    virtual void WriteVar(const wchar_t* szName, QXSTD::uint64 nValue, bool bSensitive) = 0;
    virtual void WriteVar(const wchar_t* szName, QXSTD::int64 nValue, bool bSensitive) = 0;
    virtual void WriteVar(const wchar_t* szName, unsigned long nValue, bool bSensitive) = 0;
    virtual void WriteVar(const wchar_t* szName, long nValue, bool bSensitive) = 0;
    virtual void WriteVar(const wchar_t* szName, bool bValue, bool bSensitive) = 0;

protected:
    ~VarWriteSet() = default;
};

class VarReadSet : public QXSTD::QXBase {
public:
    virtual void ReadVar(const wchar_t* szName, QXPAR::ArrayValue** ppValue, bool bSensitive) = 0;
    virtual void ReadVar(const wchar_t* szName, QXPAR::Params** ppValue, bool bSensitive) = 0;
    virtual void ReadVar(const wchar_t* szName, DateTimeRecord* pValue, bool bSensitive) = 0;
    virtual void ReadVar(const wchar_t* szName, QXSTD::MemoryChunk** ppValue, bool bSensitive) = 0;
    virtual void ReadVar(const wchar_t* szName, QXPAR::BinaryValue** ppValue, bool bSensitive) = 0;
    virtual void ReadVar(const wchar_t* szName, QXPAR::binary_wrapper_t& oValue, bool bSensitive) = 0;
    virtual void ReadVar(const wchar_t* szName, const wchar_t** pszValue, bool bSensitive) = 0;
    virtual void ReadVar(const wchar_t* szName, float* pValue, bool bSensitive) = 0;
    virtual void ReadVar(const wchar_t* szName, double* pValue, bool bSensitive) = 0;
    virtual void ReadVar(const wchar_t* szName, QXSTD::uint64* pValue, bool bSensitive) = 0;
    virtual void ReadVar(const wchar_t* szName, QXSTD::int64* pValue, bool bSensitive) = 0;
    virtual void ReadVar(const wchar_t* szName, unsigned long* pValue, bool bSensitive) = 0;
    virtual void ReadVar(const wchar_t* szName, long* pValue, bool bSensitive) = 0;
    virtual void ReadVar(const wchar_t* szName, bool* pValue, bool bSensitive) = 0;

protected:
    ~VarReadSet() = default;
};

class MethodCall : public QXSTD::QXBaseQI {
public:
    virtual void GetInParameters(VarWriteSet** ppInParameters) = 0;
    virtual void GetOutParameters(VarReadSet** ppOutParameters) = 0;

protected:
    ~MethodCall() = default;
};

class ConnectionWrapper : public QXSTD::QXBaseQI {
public:
    virtual void CreateCall(const wchar_t* szwObject, const wchar_t* szwClass, const wchar_t* szwMethod,
                            MethodCall** ppCall) = 0;

protected:
    ~ConnectionWrapper() = default;
};

// A server-side method: reads its in-parameters from pIn and writes its
// out-parameters into pOut; raises errors as every platform call does.
typedef void (*MethodProc)(void* pContext, const wchar_t* szwObject, VarReadSet* pIn, VarWriteSet* pOut);

// Runs the method registered under (szClass, szMethod); an unknown method
// raises "QXSTD" QXSTD_ERR_NO_METHOD. szwUser and szTransport are handed to
// nothing here but are part of the framework's call signature.
QXSTD_API void Call(const wchar_t* szwUser, const wchar_t* szwObject, const char* szClass, const char* szMethod,
                    VarReadSet* pIn, VarWriteSet* pOut, const char* szTransport);

}  // namespace QXPXG2

// Registers (or, with a null proc, removes) a server-side method.
QXSTD_API void QXPXG2_RegisterMethod(const char* szClass, const char* szMethod, QXPXG2::MethodProc pProc,
                                     void* pContext);

// Start and stop of the framework; each raises when a test asked it to fail.
QXSTD_API void QXPXG2_Initialize();
QXSTD_API void QXPXG2_Deinitialize();
