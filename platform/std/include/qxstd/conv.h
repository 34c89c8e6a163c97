/// @file
/// Text, base64 and time conversions. All are thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "qxstd/base.h"

/// @name Text conversions into a caller's buffer
/// Each helper writes a NUL-terminated result into a target of the given size
/// (bytes for narrow targets, units for wide ones) and answers the units it
/// needs, terminator included. When the target is null or too small, nothing
/// is written and the answer tells the size to ask for. Wide text is UTF-16 on
/// Windows and UTF-32 elsewhere. Malformed UTF-8 (and lone surrogates in wide
/// text) become U+FFFD. Narrow text (A2W, W2A) is Latin-1: a character above
/// U+00FF becomes '?'.
/// @{

/// Wide text to UTF-8.
/// @param pTarget the buffer, or null. @param szText NUL-terminated text.
/// @param nTargetBytes size of the buffer.
/// @return bytes needed, terminator included.
QXSTD_API size_t QXSTD_WideToUtf8Helper(char* pTarget, const wchar_t* szText, size_t nTargetBytes);
/// UTF-8 to wide text.
/// @param pTarget the buffer, or null. @param szText NUL-terminated text.
/// @param nTargetUnits size of the buffer.
/// @return units needed, terminator included.
QXSTD_API size_t QXSTD_Utf8ToWideHelper(wchar_t* pTarget, const char* szText, size_t nTargetUnits);
/// Length-bounded form of QXSTD_WideToUtf8Helper: the text ends at nLength
/// units or at its first NUL.
/// @param pTarget the buffer, or null. @param szText the text.
/// @param nLength most units to convert. @param nTargetBytes size of the buffer.
/// @return bytes needed, terminator included.
QXSTD_API size_t QXSTD_WideToUtf8HelperN(char* pTarget, const wchar_t* szText, size_t nLength, size_t nTargetBytes);
/// Length-bounded form of QXSTD_Utf8ToWideHelper: the text ends at nLength
/// bytes or at its first NUL.
/// @param pTarget the buffer, or null. @param szText the text.
/// @param nLength most bytes to convert. @param nTargetUnits size of the buffer.
/// @return units needed, terminator included.
QXSTD_API size_t QXSTD_Utf8ToWideHelperN(wchar_t* pTarget, const char* szText, size_t nLength, size_t nTargetUnits);
/// Latin-1 text to wide text.
/// @param pTarget the buffer, or null. @param szText NUL-terminated text.
/// @param nTargetUnits size of the buffer.
/// @return units needed, terminator included.
QXSTD_API size_t QXSTD_A2WHelper(wchar_t* pTarget, const char* szText, size_t nTargetUnits);
/// Wide text to Latin-1 text.
/// @param pTarget the buffer, or null. @param szText NUL-terminated text.
/// @param nTargetBytes size of the buffer.
/// @return bytes needed, terminator included.
QXSTD_API size_t QXSTD_W2AHelper(char* pTarget, const wchar_t* szText, size_t nTargetBytes);
/// @}

namespace QXSTD {
/// Whole-string convenience over QXSTD_WideToUtf8Helper.
/// @param szText NUL-terminated wide text. @return the UTF-8 text.
QXSTD_API std::string WideToUtf8(const wchar_t* szText);
/// Whole-string convenience over QXSTD_Utf8ToWideHelper.
/// @param szText NUL-terminated UTF-8 text. @return the wide text.
QXSTD_API std::wstring Utf8ToWide(const char* szText);

/// Seconds as "YYYY-MM-DD hh:mm:ss UTC"; a negative value gives "<unset>",
/// a time gmtime cannot show gives "<invalid>".
/// @param nSeconds seconds since 1970-01-01T00:00:00Z. @return the text.
QXSTD_API std::wstring Time2Str(QXSTD::int64 nSeconds);
}  // namespace QXSTD

/// Base64 (standard alphabet with padding).
namespace QXSTDCONV {
/// Standard alphabet with padding. Encoding replaces the text.
/// @param pBytes the bytes. @param nSize number of bytes.
/// @param strText receives the text.
QXSTD_API void base64_encode(const void* pBytes, size_t nSize, std::string& strText);
/// Decoding replaces the bytes. Text that is not base64 (a character outside
/// the alphabet, a length that is not a multiple of 4, misplaced padding,
/// non-zero padding bits) raises "QXSTD" QXSTD_ERR_BASE64 and leaves the
/// bytes empty.
/// @param szText NUL-terminated text. @param vecBytes receives the bytes.
QXSTD_API void base64_decode(const char* szText, std::vector<uint8_t>& vecBytes);
}  // namespace QXSTDCONV

/// Broken-down UTC time of the seconds into *pTm; null when the seconds are
/// outside 1970-01-01T00:00:00Z .. 2038-01-19T03:14:07Z.
/// @param nSeconds seconds since 1970-01-01T00:00:00Z.
/// @param pTm receives the time.
/// @return pTm, or null.
QXSTD_API struct tm* QXSTD_gmtime(QXSTD::int64 nSeconds, struct tm* pTm);
/// Seconds of a broken-down UTC time (fields may be out of their ranges and are
/// normalised as mktime does); -1 for any time outside the range above.
/// @param pTm the time; its fields are normalised in place.
/// @return the seconds, or -1.
QXSTD_API QXSTD::int64 QXSTD_mkgmtime(struct tm* pTm);
