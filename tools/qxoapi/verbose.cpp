/*
 * Formats the request and answer heads of an HTTP exchange as prefixed text and writes them to
 * stderr, masking the session value on the way.
 */
#include "verbose.h"

#include <string>

#include "cli.h"

namespace QXTOOL {

namespace {

// Must stay lower case: IsSessionHeader folds only the name it is given, so a capital here would
// never match and the session would be printed.
const char* const SESSION_HEADER = "x-zmc-session";

bool IsSessionHeader(const char* szName) {
    std::string strName(szName);
    for (char& c : strName)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return strName == SESSION_HEADER;
}

std::string HeadLines(const char* szPrefix, TRHTTP::HttpHead* pHead) {
    std::string strOut = std::string(szPrefix) + " " + pHead->GetStartLine() + "\n";
    for (uint32_t i = 0; i < pHead->GetHeaderCount(); ++i) {
        const char* szName = pHead->GetHeaderName(i);
        strOut += std::string(szPrefix) + " " + szName + ": " +
                  (IsSessionHeader(szName) ? "(hidden)" : pHead->GetHeaderValue(i)) + "\n";
    }
    return strOut + szPrefix + "\n";
}

class VerboseHook : public TRHTTP::ExchangeHook {
public:
    virtual ~VerboseHook() {}
    // Each head is built whole first, then passed to WriteStderr in one call.
    void OnRequestHead(TRHTTP::HttpRequest*, TRHTTP::HttpHead* pHead) override { WriteStderr(HeadLines(">", pHead)); }
    void OnAnswerHead(TRHTTP::HttpRequest*, TRHTTP::HttpHead* pHead) override { WriteStderr(HeadLines("<", pHead)); }
};

}  // namespace

QXSTD::CAutoPtr<TRHTTP::ExchangeHook> NewVerboseHook() {
    QXSTD::CAutoPtr<TRHTTP::ExchangeHook> p;
    // VerboseHook is local to this file, so callers hold it only as an ExchangeHook.
    p.Attach(new QXSTD::RcClassImpl<VerboseHook, 1>());
    return p;
}

}  // namespace QXTOOL
