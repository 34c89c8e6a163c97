// Date-time texts of the typed format: "YYYY-MM-DDThh:mm:ssZ" in UTC.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace QXOAPI {

// Empties the buffer; for seconds of 0 and above fills it with the
// NUL-terminated text (an empty text when the time cannot be shown).
void FormatDateTime(int32_t nSeconds, std::vector<char>& vecText);
// The text without a NUL into pText, which has room for DATETIME_TEXT_BYTES;
// answers its bytes, 0 for negative seconds and a time that cannot be shown.
const size_t DATETIME_TEXT_BYTES = 20;
size_t FormatDateTimeText(int32_t nSeconds, char* pText);

// Seconds since 1970-01-01T00:00:00Z, or -1 when the text is not a date-time
// (or a date) in range. Peers rely on the leniencies of the old scanf-based
// reading: blanks and a sign before each number, single digits, and nothing
// checked after the seconds (a missing Z). A null text gives -1.
int32_t ParseDateTime(const wchar_t* szText);
int32_t ParseDateTime(const wchar_t* szText, size_t nLength);
// The same for "YYYY-MM-DD", at 00:00:00 of that day.
int32_t ParseDate(const wchar_t* szText);
int32_t ParseDate(const wchar_t* szText, size_t nLength);

}  // namespace QXOAPI
