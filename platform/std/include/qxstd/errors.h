// Errors of the platform: the counted error object, raising, conversion of
// caught exceptions, failure reports, argument checks and assertions.
//
// Errors are thrown as `QXERR::Error*` holding one reference; a handler that
// keeps one takes it over into a CAutoPtr with Attach, one that drops it calls
// Release.
#pragma once

#include <cstdint>

#include "qxstd/base.h"
#include "qxstd/typedargs.h"

namespace QXERR {

class Error : public QXSTD::QXBaseQI {
public:
    virtual const wchar_t* GetModule() = 0;
    virtual int32_t GetCode() = 0;
    virtual int32_t GetSubcode() = 0;
    virtual void SetSubcode(int32_t nSubcode) = 0;
    virtual const char* GetFile() = 0;
    virtual int32_t GetLine() = 0;
    virtual const wchar_t* GetMessage() = 0;  // never null; "" when none
};

// Answered by Error::QueryInterface("QXERR::ErrorLocalization") only when
// the error carries a localisation.
class ErrorLocalization : public QXSTD::QXBaseQI {
public:
    virtual int32_t GetFormatId() = 0;
    virtual const wchar_t* GetFormat() = 0;  // registered text, "" if none
    virtual const wchar_t* GetModule() = 0;
    virtual int32_t GetArgCount() = 0;
    virtual const wchar_t* GetArg(int32_t k) = 0;  // k from 1; null outside
};

// Writes the error to the trace at `nLevel` (module "QXSTD" when szModule is
// empty or null): function, file, line, module, code and message.
QXSTD_API void SayFailure2(int nLevel, Error* pError, const wchar_t* szModule, const char* szFile,
                           int nLine, const char* szFunction);

}  // namespace QXERR

// Codes of module "QXSTD" that the platform itself raises.
enum {
    QXSTD_ERR_INVALID_ARG = 1101,     // "Invalid argument '%hs'" (QXSTD_Check, QXSTD_ChkOutPtr)
    QXSTD_ERR_ASSERT = 1102,          // "Assertion '%hs' failed" (debug_break_and_throw_assert)
    QXSTD_ERR_BASE64 = 1103,          // "Text is not valid base64 at position %u"
    QXSTD_ERR_UNKNOWN_EXCEPTION = 1104,  // "Unknown exception"
    QXSTD_ERR_STD_EXCEPTION = 1105,   // "%hs" (text of a standard exception)
    QXSTD_ERR_NO_MEMORY = 1183,
    QXSTD_ERR_NO_METHOD = 1106,       // "Method '%hs.%hs' is not registered" (QXPXG2::Call)
    QXSTD_ERR_INJECTED = 1107         // "Injected failure: %hs" (test controls)
};

// Creates an error with one reference; a null or empty message gives "".
QXSTD_API void QXERR_CreateError(QXERR::Error** ppError, const wchar_t* szModule, int32_t nCode,
                                 const char* szFile, int32_t nLine, const wchar_t* szMessage);

// Attaches a localisation. Arguments are taken up to the first null one.
QXSTD_API void QXERR_SetErrorLocalization(QXERR::Error* pError, int32_t nFormatId, const wchar_t* szModule,
                                          const wchar_t* a1, const wchar_t* a2, const wchar_t* a3,
                                          const wchar_t* a4, const wchar_t* a5, const wchar_t* a6,
                                          const wchar_t* a7, const wchar_t* a8, const wchar_t* a9);
QXSTD_API bool QXERR_IsErrorLocalized(QXERR::Error* pError);

// The format text that GetFormat of a localisation answers for (module, id).
QXSTD_API void QXERR_RegisterLocalizationFormat(const wchar_t* szModule, int32_t nFormatId,
                                                const wchar_t* szFormat);

// Converting caught exceptions into errors (one reference each).
QXSTD_API void QXERR_ConvertException(QXERR::Error* pCaught, QXERR::Error** ppError);
QXSTD_API void QXERR_ConvertExceptionFromStringA(const char* szText, QXERR::Error** ppError);
QXSTD_API void QXERR_CreateUnknownException(QXERR::Error** ppError);

// Raises: formats the message with the typed arguments (null format: no
// message) and throws the new error.
[[noreturn]] QXSTD_API void QXERR_throwErrorTyped(const wchar_t* szModule, int32_t nCode, const char* szFile,
                                                  int32_t nLine, const wchar_t* szFormat, const int* pTypes,
                                                  const void* const* ppValues, int nCount);

template <class... A>
[[noreturn]] inline void QXERR_throwError(const wchar_t* szModule, int32_t nCode, const char* szFile, int32_t nLine,
                                          const wchar_t* szFormat, const A&... args) {
    QXSTD::TypedArgs<A...> oArgs(args...);
    QXERR_throwErrorTyped(szModule, nCode, szFile, nLine, szFormat, oArgs.Types(), oArgs.Values(), oArgs.Count());
}

// Argument checks: a false condition (a null out-pointer) raises module
// "QXSTD", code QXSTD_ERR_INVALID_ARG, "Invalid argument '%hs'" with the name.
QXSTD_API void QXSTD_CheckFailed(const char* szName, const char* szFile, int nLine);
inline void QXSTD_Check(bool bCondition, const char* szName, const char* szFile, int nLine) {
    if (!bCondition) QXSTD_CheckFailed(szName, szFile, nLine);
}
inline void QXSTD_ChkOutPtr(const void* pOut, const char* szName, const char* szFile, int nLine) {
    if (!pOut) QXSTD_CheckFailed(szName, szFile, nLine);
}

namespace QXSTD {
// A failed assertion is traced at level 1 for module "QXSTD" as
// "Assertion failed: %hs (%hs:%d)" and counted; then the caller goes on.
QXSTD_API void assertion_failed(const char* szExpression, const char* szFile, int nLine);
inline void assertion_check(bool bCondition, const char* szExpression, const char* szFile, int nLine) {
    if (!bCondition) assertion_failed(szExpression, szFile, nLine);
}
// Reports like a failed assertion, then raises QXSTD_ERR_ASSERT.
[[noreturn]] QXSTD_API void debug_break_and_throw_assert(const char* szFile, int nLine, const char* szExpression);
}  // namespace QXSTD
