// The object model every class of the library follows: interface look-up by
// name, factories, internal-interface look-up, measurement, tracing and the
// fatal stop. One implementation here serves every class.
#pragma once

#include <cstring>
#include <new>

#include "qxstd/base.h"
#include "qxstd/errors.h"
#include "qxstd/trace.h"
#include "qxstd/typedargs.h"
#include "std/err/qxerrors.h"

namespace QXOAPI {

extern const wchar_t* const MODULE;  // L"QXOAPI"

// QueryInterface of a class that answers one name: the answering interface
// for that name and for the root name, nothing for any other.
template <class TAnswer>
bool AnswerInterface(TAnswer* pAnswer, const char* szAnswerName, const char* szName, void** ppObject,
                     const char* szFile, int nLine) {
    QXSTD_ChkOutPtr(ppObject, "ppObject", szFile, nLine);
    if (szName && (std::strcmp(szName, "QXSTD::QXBaseQI") == 0 || std::strcmp(szName, szAnswerName) == 0)) {
        *ppObject = pAnswer;
        pAnswer->AddRef();
        return true;
    }
    *ppObject = nullptr;
    return false;
}

// Factory steps: check the input and the out-pointer, store null, build the
// object on the input with count 1, and store it only once complete. If
// construction raises, the memory is freed and the error passes on.
template <class TImpl, class TOut, class TIn>
void CreateObject(TIn* pIn, const char* szInName, TOut** ppOut, const char* szOutName, const char* szFile,
                  int nLine) {
    QXSTD_Check(pIn != nullptr, szInName, szFile, nLine);
    QXSTD_ChkOutPtr(ppOut, szOutName, szFile, nLine);
    *ppOut = nullptr;
    TOut* pNew = new QXSTD::RcClassImpl<TImpl, 1>(pIn);
    *ppOut = pNew;
}

// The internal interface of an argument, not counted: it lives inside the
// argument, which the caller keeps a reference to.
template <class TInternal, class TResult, class TArg>
TResult* GetInternal(TArg* p, const char* szInternalName, TResult* (TInternal::*pGetter)(), const char* szFile,
                     int nLine) {
    QXSTD::assertion_check(p != nullptr, "p", "include/std/err/qxerrors", __LINE__);
    if (!p) return nullptr;
    QXSTD::CAutoPtr<TInternal> pInternal;
    p->QueryInterface(szInternalName, reinterpret_cast<void**>(&pInternal));
    QXSTD::assertion_check(pInternal != nullptr, "pInternal", szFile, nLine);
    if (!pInternal) return nullptr;
    return (pInternal.get()->*pGetter)();
}

// Writes a trace only when the module's level reaches the trace's level.
template <class... A>
void Trace(int nLevel, const wchar_t* szModule, const wchar_t* szFormat, const A&... args) {
    if (QXSTD::GetModuleTraceLevel(szModule) < nLevel) return;
    QXSTD::TypedArgs<A...> oArgs(args...);
    QXSTD_TRACING::TraceCommonNew(nLevel, szModule, szFormat, oArgs.Types(), oArgs.Values(), oArgs.Count());
}

}  // namespace QXOAPI

// Measures the rest of the enclosing scope.
#define QXOAPI_CONCAT2(a, b) a##b
#define QXOAPI_CONCAT(a, b) QXOAPI_CONCAT2(a, b)
#define QXOAPI_MEASURE(module, function, level) \
    QXDBG::CDbgTimeMeasurer3<char> QXOAPI_CONCAT(oMeasure_, __LINE__)((module), (function), (level))
