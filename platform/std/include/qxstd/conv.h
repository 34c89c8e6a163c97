// Text, base64 and time conversions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "qxstd/base.h"

// Each helper writes a NUL-terminated result into a target of the given size
// (bytes for narrow targets, units for wide ones) and answers the units it
// needs, terminator included. When the target is null or too small, nothing
// is written and the answer tells the size to ask for. Wide text is UTF-16 on
// Windows and UTF-32 elsewhere. Malformed UTF-8 (and lone surrogates in wide
// text) become U+FFFD. Narrow text (A2W, W2A) is Latin-1: a character above
// U+00FF becomes '?'.
QXSTD_API size_t QXSTD_WideToUtf8Helper(char* pTarget, const wchar_t* szText, size_t nTargetBytes);
QXSTD_API size_t QXSTD_Utf8ToWideHelper(wchar_t* pTarget, const char* szText, size_t nTargetUnits);
// Length-bounded forms: the text ends at nLength units or at its first NUL.
QXSTD_API size_t QXSTD_WideToUtf8HelperN(char* pTarget, const wchar_t* szText, size_t nLength, size_t nTargetBytes);
QXSTD_API size_t QXSTD_Utf8ToWideHelperN(wchar_t* pTarget, const char* szText, size_t nLength, size_t nTargetUnits);
QXSTD_API size_t QXSTD_A2WHelper(wchar_t* pTarget, const char* szText, size_t nTargetUnits);
QXSTD_API size_t QXSTD_W2AHelper(char* pTarget, const wchar_t* szText, size_t nTargetBytes);

namespace QXSTD {
// Whole-string conveniences over the helpers above.
QXSTD_API std::string WideToUtf8(const wchar_t* szText);
QXSTD_API std::wstring Utf8ToWide(const char* szText);

// Seconds as "YYYY-MM-DD hh:mm:ss UTC"; a negative value gives "<unset>",
// a time gmtime cannot show gives "<invalid>".
QXSTD_API std::wstring Time2Str(QXSTD::int64 nSeconds);
}  // namespace QXSTD

namespace QXSTDCONV {
// Standard alphabet with padding. Encoding replaces the text.
QXSTD_API void base64_encode(const void* pBytes, size_t nSize, std::string& strText);
// Decoding replaces the bytes. Text that is not base64 (a character outside
// the alphabet, a length that is not a multiple of 4, misplaced padding,
// non-zero padding bits) raises "QXSTD" QXSTD_ERR_BASE64 and leaves the
// bytes empty.
QXSTD_API void base64_decode(const char* szText, std::vector<uint8_t>& vecBytes);
}  // namespace QXSTDCONV

// Broken-down UTC time of the seconds into *pTm; null when the seconds are
// outside 1970-01-01T00:00:00Z .. 2038-01-19T03:14:07Z.
QXSTD_API struct tm* QXSTD_gmtime(QXSTD::int64 nSeconds, struct tm* pTm);
// Seconds of a broken-down UTC time (fields may be out of their ranges and are
// normalised as mktime does); -1 for any time outside the range above.
QXSTD_API QXSTD::int64 QXSTD_mkgmtime(struct tm* pTm);
