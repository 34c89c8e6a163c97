/// @file
/// Errors of the platform: the counted error object, raising, conversion of
/// caught exceptions, failure reports, argument checks and assertions.
///
/// Errors are thrown as `QXERR::Error*` holding one reference; a handler that
/// keeps one takes it over into a CAutoPtr with Attach, one that drops it calls
/// Release. Every function here may be called from any thread.
#pragma once

#include <cstdint>

#include "qxstd/base.h"
#include "qxstd/typedargs.h"

/// Errors of the platform.
namespace QXERR {

/// A raised error: module, code, source location and message. The texts it
/// answers are valid while the error lives. Only SetSubcode changes it; do not
/// call it while another thread reads the error.
class Error : public QXSTD::QXBaseQI {
public:
    /// @return the module name, e.g. "QXSTD"; never null.
    virtual const wchar_t* GetModule() = 0;
    /// @return the code within the module.
    virtual int32_t GetCode() = 0;
    /// @return the subcode, 0 unless set.
    virtual int32_t GetSubcode() = 0;
    /// @param nSubcode the new subcode.
    virtual void SetSubcode(int32_t nSubcode) = 0;
    /// @return the source that raised it, e.g.
    ///         "qxoapi/contentstream/var_reader_impl".
    virtual const char* GetFile() = 0;
    /// @return the source line that raised it.
    virtual int32_t GetLine() = 0;
    /// @return the message; never null, "" when none.
    virtual const wchar_t* GetMessage() = 0;  // never null; "" when none
};

/// Answered by Error::QueryInterface("QXERR::ErrorLocalization") only when
/// the error carries a localisation. Its texts are valid while it lives.
class ErrorLocalization : public QXSTD::QXBaseQI {
public:
    /// @return the format's id within its module.
    virtual int32_t GetFormatId() = 0;
    /// @return the registered format text (QXERR_RegisterLocalizationFormat),
    ///         "" if none.
    virtual const wchar_t* GetFormat() = 0;  // registered text, "" if none
    /// @return the module the format belongs to.
    virtual const wchar_t* GetModule() = 0;
    /// @return the number of arguments, 0 to 9.
    virtual int32_t GetArgCount() = 0;
    /// @param k the argument's number, from 1.
    /// @return the argument's text, or null outside 1..GetArgCount().
    virtual const wchar_t* GetArg(int32_t k) = 0;  // k from 1; null outside
};

/// Writes the error to the trace at `nLevel` (module "QXSTD" when szModule is
/// empty or null): function, file, line, module, code and message.
/// @param nLevel trace level of the line.
/// @param pError the error; not kept.
/// @param szModule module whose trace level decides, or null.
/// @param szFile reporting source file.
/// @param nLine reporting source line.
/// @param szFunction reporting function.
QXSTD_API void SayFailure2(int nLevel, Error* pError, const wchar_t* szModule, const char* szFile,
                           int nLine, const char* szFunction);

}  // namespace QXERR

/// Codes of module "QXSTD" that the platform itself raises.
enum {
    /// "Invalid argument '%hs'" (QXSTD_Check, QXSTD_ChkOutPtr)
    QXSTD_ERR_INVALID_ARG = 1101,     // "Invalid argument '%hs'" (QXSTD_Check, QXSTD_ChkOutPtr)
    /// "Assertion '%hs' failed" (debug_break_and_throw_assert)
    QXSTD_ERR_ASSERT = 1102,          // "Assertion '%hs' failed" (debug_break_and_throw_assert)
    /// "Text is not valid base64 at position %u"
    QXSTD_ERR_BASE64 = 1103,          // "Text is not valid base64 at position %u"
    /// "Unknown exception"
    QXSTD_ERR_UNKNOWN_EXCEPTION = 1104,  // "Unknown exception"
    /// "%hs" (text of a standard exception)
    QXSTD_ERR_STD_EXCEPTION = 1105,   // "%hs" (text of a standard exception)
    /// no memory; no message
    QXSTD_ERR_NO_MEMORY = 1183,
    /// "Method '%hs.%hs' is not registered" (QXPXG2::Call)
    QXSTD_ERR_NO_METHOD = 1106,       // "Method '%hs.%hs' is not registered" (QXPXG2::Call)
    /// "Injected failure: %hs" (test controls)
    QXSTD_ERR_INJECTED = 1107         // "Injected failure: %hs" (test controls)
};

/// Creates an error with one reference; a null or empty message gives "".
/// @param ppError receives the error, owned by the caller.
/// @param szModule module name.
/// @param nCode code within the module.
/// @param szFile source file.
/// @param nLine source line.
/// @param szMessage the message, or null.
QXSTD_API void QXERR_CreateError(QXERR::Error** ppError, const wchar_t* szModule, int32_t nCode,
                                 const char* szFile, int32_t nLine, const wchar_t* szMessage);

/// Attaches a localisation. Arguments are taken up to the first null one.
/// @param pError the error.
/// @param nFormatId the format's id within its module.
/// @param szModule the format's module.
/// @param a1 argument 1, or null. @param a2 argument 2, or null.
/// @param a3 argument 3, or null. @param a4 argument 4, or null.
/// @param a5 argument 5, or null. @param a6 argument 6, or null.
/// @param a7 argument 7, or null. @param a8 argument 8, or null.
/// @param a9 argument 9, or null.
QXSTD_API void QXERR_SetErrorLocalization(QXERR::Error* pError, int32_t nFormatId, const wchar_t* szModule,
                                          const wchar_t* a1, const wchar_t* a2, const wchar_t* a3,
                                          const wchar_t* a4, const wchar_t* a5, const wchar_t* a6,
                                          const wchar_t* a7, const wchar_t* a8, const wchar_t* a9);
/// @param pError the error.
/// @return whether the error carries a localisation.
QXSTD_API bool QXERR_IsErrorLocalized(QXERR::Error* pError);

/// The format text that GetFormat of a localisation answers for (module, id).
/// @param szModule the format's module.
/// @param nFormatId the format's id.
/// @param szFormat the text (copied).
QXSTD_API void QXERR_RegisterLocalizationFormat(const wchar_t* szModule, int32_t nFormatId,
                                                const wchar_t* szFormat);

/// @name Converting caught exceptions into errors (one reference each)
/// @{

/// The error of a caught platform error: the same error with a reference of
/// its own (null gives the unknown-exception error). The thrown reference
/// stays the handler's to release.
/// @param pCaught the caught error, or null.
/// @param ppError receives the error, owned by the caller; what it held is
///        overwritten, not released.
QXSTD_API void QXERR_ConvertException(QXERR::Error* pCaught, QXERR::Error** ppError);
/// The error of a caught standard exception: "QXSTD" 1105 with its text.
/// @param szText the exception's what().
/// @param ppError receives the error, owned by the caller.
QXSTD_API void QXERR_ConvertExceptionFromStringA(const char* szText, QXERR::Error** ppError);
/// The error of any other caught exception: "QXSTD" 1104 "Unknown exception".
/// @param ppError receives the error, owned by the caller.
QXSTD_API void QXERR_CreateUnknownException(QXERR::Error** ppError);
/// @}

/// Raises: formats the message with the typed arguments (null format: no
/// message) and throws the new error.
/// @param szModule module name. @param nCode code within the module.
/// @param szFile source file. @param nLine source line.
/// @param szFormat printf-style format (QXSTD::FormatTyped), or null.
/// @param pTypes type codes of the arguments.
/// @param ppValues the arguments.
/// @param nCount number of arguments.
[[noreturn]] QXSTD_API void QXERR_throwErrorTyped(const wchar_t* szModule, int32_t nCode, const char* szFile,
                                                  int32_t nLine, const wchar_t* szFormat, const int* pTypes,
                                                  const void* const* ppValues, int nCount);

/// Raises an error with a message formatted from the arguments, each passed
/// with its type (see QXSTD::TypedArgs).
/// @param szModule module name. @param nCode code within the module.
/// @param szFile source file. @param nLine source line.
/// @param szFormat printf-style format, or null for no message.
/// @param args the arguments.
template <class... A>
[[noreturn]] inline void QXERR_throwError(const wchar_t* szModule, int32_t nCode, const char* szFile, int32_t nLine,
                                          const wchar_t* szFormat, const A&... args) {
    QXSTD::TypedArgs<A...> oArgs(args...);
    QXERR_throwErrorTyped(szModule, nCode, szFile, nLine, szFormat, oArgs.Types(), oArgs.Values(), oArgs.Count());
}

/// @name Argument checks
/// A false condition (a null out-pointer) raises module "QXSTD", code
/// QXSTD_ERR_INVALID_ARG, "Invalid argument '%hs'" with the name.
/// @{

/// Raises the argument error.
/// @param szName the argument's name. @param szFile source file.
/// @param nLine source line.
QXSTD_API void QXSTD_CheckFailed(const char* szName, const char* szFile, int nLine);
/// Raises the argument error when the condition is false.
/// @param bCondition the condition. @param szName the argument's name.
/// @param szFile source file. @param nLine source line.
inline void QXSTD_Check(bool bCondition, const char* szName, const char* szFile, int nLine) {
    if (!bCondition) QXSTD_CheckFailed(szName, szFile, nLine);
}
/// Raises the argument error for a null out-pointer.
/// @param pOut the out-pointer. @param szName its name.
/// @param szFile source file. @param nLine source line.
inline void QXSTD_ChkOutPtr(const void* pOut, const char* szName, const char* szFile, int nLine) {
    if (!pOut) QXSTD_CheckFailed(szName, szFile, nLine);
}

/// @}

namespace QXSTD {
/// A failed assertion is traced at level 1 for module "QXSTD" as
/// "Assertion failed: %hs (%hs:%d)" and counted; then the caller goes on.
/// @param szExpression the expression's text. @param szFile source file.
/// @param nLine source line.
QXSTD_API void assertion_failed(const char* szExpression, const char* szFile, int nLine);
/// Reports a false condition as assertion_failed does.
/// @param bCondition the condition. @param szExpression its text.
/// @param szFile source file. @param nLine source line.
inline void assertion_check(bool bCondition, const char* szExpression, const char* szFile, int nLine) {
    if (!bCondition) assertion_failed(szExpression, szFile, nLine);
}
/// Reports like a failed assertion, then raises QXSTD_ERR_ASSERT.
/// @param szFile source file. @param nLine source line.
/// @param szExpression the expression's text.
[[noreturn]] QXSTD_API void debug_break_and_throw_assert(const char* szFile, int nLine, const char* szExpression);
}  // namespace QXSTD
