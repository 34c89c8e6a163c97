// Message heads as the backends see them go out or come in: lines of text,
// turned into the start line and the header list that an exchange hook is
// shown.
#pragma once

#include <cstddef>
#include <string>

#include "backend.h"

namespace QXTRIMPL {

// Adds one line of a head (its line end may be there or not): the first
// line is the start line, an empty one ends the head and adds nothing, any
// other is a header, split at its first colon, the value without its
// surrounding blanks.
void AddHeadLine(WireHead& oHead, const char* pLine, size_t nLength);

// The head at the start of the text, up to its empty line or the text's end.
WireHead ParseHead(const char* pText, size_t nLength);

// The reason phrase of a status line ("" when there is none).
std::string ReasonOf(const std::string& strStatusLine);

}  // namespace QXTRIMPL
