/*
 * Turns the raw text of a message head into a WireHead. ParseHead cuts the text at newlines and
 * passes each piece to AddHeadLine, which takes the first non-empty one as the start line and the
 * later ones as headers. Lines must therefore come in order.
 */
#include "wirehead.h"

#include <cstring>

namespace QXTRIMPL {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

void AddHeadLine(WireHead& oHead, const char* pLine, size_t nLength) {
    while (nLength > 0 && (pLine[nLength - 1] == '\n' || pLine[nLength - 1] == '\r')) --nLength;
    if (nLength == 0) return;
    if (oHead.m_strStartLine.empty()) {
        oHead.m_strStartLine.assign(pLine, nLength);
        return;
    }
    const char* pColon = static_cast<const char*>(std::memchr(pLine, ':', nLength));
    size_t nName = pColon ? static_cast<size_t>(pColon - pLine) : nLength;
    // Without a colon the whole line is the name and the value stays empty. For "Host: a " b moves
    // from 5 to 6 and e from 8 to 7, leaving "a".
    size_t b = pColon ? nName + 1 : nLength, e = nLength;
    while (b < e && IsBlank(pLine[b])) ++b;
    while (e > b && IsBlank(pLine[e - 1])) --e;
    oHead.m_vecHeaders.emplace_back(std::string(pLine, nName), std::string(pLine + b, e - b));
}

WireHead ParseHead(const char* pText, size_t nLength) {
    WireHead oHead;
    const char* const pEnd = pText + nLength;
    while (pText < pEnd) {
        const char* pLineEnd = static_cast<const char*>(std::memchr(pText, '\n', static_cast<size_t>(pEnd - pText)));
        const char* pNext = pLineEnd ? pLineEnd + 1 : pEnd;
        size_t nLine = static_cast<size_t>(pNext - pText);
        bool bEmpty = nLine <= 2 && (pText[0] == '\n' || pText[0] == '\r');
        // Empty lines ahead of the start line are skipped; after it, one ends the head, so a body
        // is not read as headers.
        if (bEmpty && !oHead.m_strStartLine.empty()) break;
        AddHeadLine(oHead, pText, nLine);
        pText = pNext;
    }
    return oHead;
}

std::string ReasonOf(const std::string& strStatusLine) {
    // "HTTP/1.1 200 OK": the reason follows the code and its space.
    size_t nCodeEnd = strStatusLine.find(' ');
    if (nCodeEnd == std::string::npos) return std::string();
    // "HTTP/1.1 404 Not Found" has spaces at 8 and 12, so the reason starts at 13.
    size_t nReason = strStatusLine.find(' ', nCodeEnd + 1);
    return nReason == std::string::npos ? std::string() : strStatusLine.substr(nReason + 1);
}

}  // namespace QXTRIMPL
