/*
 * Turns the raw bytes of an HTTP/1.x answer into a status, a kept head and a body, however the
 * bytes are cut up on arrival. Feed loops over its input: in a body phase TakeBody moves bytes
 * straight into the AnswerBody, otherwise TakeLine gathers one line and OnLine hands it to the
 * handler for the current phase. The handlers drive everything by changing m_ePhase. The first
 * state other than More sticks, so later calls can't revive an answer that is done or failed.
 * Close must be called when the peer hangs up, since only it can end a body without framing.
 */
#include "answerparser.h"

#include <cstring>

namespace QXTRIMPL {
namespace {

// Bounds on what a server may make the client hold before the body.
const size_t MAX_HEAD = MAX_ANSWER_HEAD;  // one head's lines, or the trailers
// The line ending counts too, so a line ending in CR LF holds at most 8190 bytes of text.
const size_t MAX_LINE = 8 * 1024;   // any one line, chunk sizes included

bool IsTokenChar(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    // strchr also finds the terminating zero, so without the first test a NUL byte would pass as a
    // token character.
    return c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// Folds ASCII letters of a only, whatever the locale; b must be given in lower case.
bool EqualsNoCase(const std::string& a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        char x = a[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (x != b[i]) return false;
    }
    return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A control character (tab aside) in text that a hook or a terminal may show.
bool HasControl(const std::string& str, size_t nBegin, size_t nEnd) {
    for (size_t i = nBegin; i < nEnd; ++i) {
        // Where char is signed, bytes from 0x80 up would be negative and count as below 0x20; as
        // unsigned they pass.
        unsigned char c = static_cast<unsigned char>(str[i]);
        if ((c < 0x20 && c != '\t') || c == 0x7F) return true;
    }
    return false;
}

int HexValue(char c) {
    if (IsDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "close" among the comma-separated options of a Connection header.
bool NamesClose(const std::string& strValue) {
    size_t nStart = 0;
    // For "keep-alive, Close" the first turn tests "keep-alive", the second starts at 11 and
    // matches "Close" once its space is trimmed. An empty value gets one turn and matches nothing.
    while (nStart <= strValue.size()) {
        size_t nEnd = strValue.find(',', nStart);
        if (nEnd == std::string::npos) nEnd = strValue.size();
        size_t b = nStart, e = nEnd;
        while (b < e && (strValue[b] == ' ' || strValue[b] == '\t')) ++b;
        while (e > b && (strValue[e - 1] == ' ' || strValue[e - 1] == '\t')) --e;
        if (EqualsNoCase(strValue.substr(b, e - b), "close")) return true;
        nStart = nEnd + 1;
    }
    return false;
}

}  // namespace

AnswerParser::State AnswerParser::Fail(State eState, const std::string& strReason) {
    m_eState = eState;
    m_strReason = strReason;
    return eState;
}

AnswerParser::State AnswerParser::Feed(const char* pBytes, size_t nCount) {
    if (nCount > 0) m_bStarted = true;
    // Each turn takes at least one byte or leaves More, so the loop ends: zero lengths and zero
    // chunks never enter a body phase. The results of both calls can be dropped because m_eState
    // holds them.
    while (nCount > 0 && m_eState == State::More) {
        if (m_ePhase == Phase::Length || m_ePhase == Phase::ChunkData || m_ePhase == Phase::UntilClose)
            TakeBody(pBytes, nCount);
        else
            TakeLine(pBytes, nCount);
    }
    if (nCount > 0 && m_eState == State::Done) m_bExtra = true;
    return m_eState;
}

// Moves the caller's position through the references. A line cut off by the end of the input stays
// in m_strLine until the next Feed completes it.
AnswerParser::State AnswerParser::TakeLine(const char*& pBytes, size_t& nCount) {
    const char* pEnd = static_cast<const char*>(std::memchr(pBytes, '\n', nCount));
    size_t nTake = pEnd ? static_cast<size_t>(pEnd - pBytes) + 1 : nCount;
    bool bHead = m_ePhase == Phase::StatusLine || m_ePhase == Phase::Headers || m_ePhase == Phase::Trailers;
    // Tested before the append, so an endless line is refused without being stored.
    if (m_strLine.size() + nTake > MAX_LINE || (bHead && m_nHeadBytes + nTake > MAX_HEAD))
        return Fail(State::Malformed, "malformed answer (head or line longer than the client accepts)");
    if (bHead) m_nHeadBytes += nTake;
    m_strLine.append(pBytes, nTake);
    pBytes += nTake;
    nCount -= nTake;
    if (!pEnd) return State::More;
    m_strLine.pop_back();
    // A bare LF ends a line as well as CR LF does; only one CR is dropped.
    if (!m_strLine.empty() && m_strLine.back() == '\r') m_strLine.pop_back();
    State eState = OnLine(m_strLine);
    m_strLine.clear();
    return eState;
}

AnswerParser::State AnswerParser::OnLine(std::string& strLine) {
    switch (m_ePhase) {
        case Phase::StatusLine: return OnStatusLine(strLine);
        case Phase::Headers: return strLine.empty() ? OnHeadEnd() : OnHeader(strLine);
        case Phase::ChunkSize: return OnChunkSize(strLine);
        case Phase::ChunkEnd:
            // With a size of 3 and the data "abcd", the "d" is left over and lands here.
            if (!strLine.empty()) return Fail(State::Malformed, "malformed answer (chunk longer than its size)");
            m_ePhase = Phase::ChunkSize;
            return State::More;
        // Trailer lines count against the head limit but are neither checked nor kept.
        case Phase::Trailers: return strLine.empty() ? Finish() : State::More;
        default: return State::More;
    }
}

// "HTTP/1.x 200 reason"; the reason may be missing, with or without its space.
AnswerParser::State AnswerParser::OnStatusLine(const std::string& strLine) {
    // The size test comes first because the indexes up to 11 rely on it. "HTTP/1.1 200" is exactly
    // 12 long; "HTTP/1.1 2000" fails at index 12.
    bool bShaped = strLine.size() >= 12 && strLine.compare(0, 7, "HTTP/1.") == 0 && IsDigit(strLine[7]) &&
                   strLine[8] == ' ' && IsDigit(strLine[9]) && IsDigit(strLine[10]) && IsDigit(strLine[11]) &&
                   (strLine.size() == 12 || strLine[12] == ' ');
    if (!bShaped) return Fail(State::Malformed, "malformed answer (status line)");
    if (HasControl(strLine, 12, strLine.size()))
        return Fail(State::Malformed, "malformed answer (control character in the status line)");
    m_nStatus = (strLine[9] - '0') * 100 + (strLine[10] - '0') * 10 + (strLine[11] - '0');
    if (m_nStatus < 100 || m_nStatus > 599) return Fail(State::Malformed, "malformed answer (status code)");
    // Nothing here asks to switch protocols.
    if (m_nStatus == 101) return Fail(State::Malformed, "malformed answer (unasked protocol switch)");
    // HTTP/1.0 is taken as closing, and no header turns that back on. This and the framing flags
    // are set anew for each head, so an interim answer's headers don't affect the final one.
    m_bKeepAlive = strLine[7] != '0';
    m_bLength = m_bChunked = m_bTransferEncoding = false;
    if (m_pHead && m_nStatus >= 200) {
        m_pHead->m_strStartLine = strLine;
        m_pHead->m_vecHeaders.clear();
    }
    m_ePhase = Phase::Headers;
    return State::More;
}

AnswerParser::State AnswerParser::OnHeader(const std::string& strLine) {
    // Index 0 exists: OnLine sends empty lines to OnHeadEnd.
    if (strLine[0] == ' ' || strLine[0] == '\t') return Fail(State::Malformed, "malformed answer (folded header line)");
    size_t nColon = strLine.find(':');
    if (nColon == std::string::npos || nColon == 0) return Fail(State::Malformed, "malformed answer (header line)");
    for (size_t i = 0; i < nColon; ++i)
        if (!IsTokenChar(static_cast<unsigned char>(strLine[i])))
            return Fail(State::Malformed, "malformed answer (header name)");
    size_t b = nColon + 1, e = strLine.size();
    while (b < e && (strLine[b] == ' ' || strLine[b] == '\t')) ++b;
    while (e > b && (strLine[e - 1] == ' ' || strLine[e - 1] == '\t')) --e;
    if (HasControl(strLine, b, e)) return Fail(State::Malformed, "malformed answer (control character in a header)");
    std::string strName = strLine.substr(0, nColon), strValue = strLine.substr(b, e - b);
    if (m_pHead && m_nStatus >= 200) m_pHead->m_vecHeaders.emplace_back(strName, strValue);
    if (EqualsNoCase(strName, "content-length")) {
        uint64_t nLength = 0;
        // Eighteen digits always fit in 64 bits, so the sum below can't overflow. Leading zeros
        // count as digits.
        if (strValue.empty() || strValue.size() > 18) return Fail(State::Malformed, "malformed answer (Content-Length)");
        for (char c : strValue) {
            if (!IsDigit(c)) return Fail(State::Malformed, "malformed answer (Content-Length)");
            nLength = nLength * 10 + static_cast<uint64_t>(c - '0');
        }
        // Two lengths leave the body's end open to whoever reads it.
        if (m_bLength && nLength != m_nLength)
            return Fail(State::Malformed, "malformed answer (conflicting Content-Length headers)");
        m_bLength = true;
        m_nLength = nLength;
    } else if (EqualsNoCase(strName, "transfer-encoding")) {
        // A second such header is refused even if it says "chunked" again, and so is a list such
        // as "gzip, chunked".
        if (m_bTransferEncoding || !EqualsNoCase(strValue, "chunked"))
            return Fail(State::Malformed, "malformed answer (transfer coding other than chunked)");
        m_bTransferEncoding = m_bChunked = true;
    } else if (EqualsNoCase(strName, "connection")) {
        if (NamesClose(strValue)) m_bKeepAlive = false;
    }
    return State::More;
}

AnswerParser::State AnswerParser::OnHeadEnd() {
    if (m_nStatus < 200) {  // an interim answer: the real one follows
        m_ePhase = Phase::StatusLine;
        m_nHeadBytes = 0;
        return State::More;
    }
    // Decided only here because the two headers may come in either order, and before the no-body
    // case so that such answers are held to it too.
    if (m_bChunked && m_bLength)
        return Fail(State::Malformed, "malformed answer (both Content-Length and Transfer-Encoding)");
    // Comes before the length is looked at: a HEAD answer may announce more than the limit and
    // still succeed.
    if (m_bNoBody || m_nStatus == 204 || m_nStatus == 304) return Finish();
    if (m_bChunked) {
        m_ePhase = Phase::ChunkSize;
        return State::More;
    }
    if (!m_bLength) {
        // The body's end is the connection's end, so no further request can use it.
        m_bKeepAlive = false;
        m_ePhase = Phase::UntilClose;
        return State::More;
    }
    if (!m_oBody.Fits(m_nLength)) return TooLarge();
    m_oBody.Announce(m_nLength);
    // TakeBody runs only when bytes arrive, so an empty body has to finish here or the answer
    // would stay at More.
    if (m_nLength == 0) return Finish();
    m_ePhase = Phase::Length;
    return State::More;
}

AnswerParser::State AnswerParser::OnChunkSize(const std::string& strLine) {
    uint64_t nSize = 0;
    size_t i = 0;
    for (; i < strLine.size() && HexValue(strLine[i]) >= 0; ++i) {
        // Fifteen hex digits make at most 60 bits, which leaves room for adding the body's size
        // below.
        if (i == 15) return Fail(State::Malformed, "malformed answer (chunk size)");
        nSize = nSize * 16 + static_cast<uint64_t>(HexValue(strLine[i]));
    }
    size_t nDigits = i;
    while (i < strLine.size() && (strLine[i] == ' ' || strLine[i] == '\t')) ++i;
    // "1a;x=1" gives 1 * 16 + 10 = 26 and the extension after the semicolon is ignored.
    if (nDigits == 0 || (i < strLine.size() && strLine[i] != ';'))
        return Fail(State::Malformed, "malformed answer (chunk size)");
    if (nSize == 0) {
        m_ePhase = Phase::Trailers;
        // The trailers get the full head allowance, apart from what the head used.
        m_nHeadBytes = 0;
        return State::More;
    }
    // With a limit of 100 and 90 bytes held, a chunk of 26 fails here, before any of its data is
    // taken.
    if (!m_oBody.Fits(m_oBody.Size() + nSize)) return TooLarge();
    m_nLength = nSize;
    m_ePhase = Phase::ChunkData;
    return State::More;
}

AnswerParser::State AnswerParser::TakeBody(const char*& pBytes, size_t& nCount) {
    size_t nTake = nCount;
    // Compared in 64 bits first; the cast loses nothing because the value is then below nTake.
    if (m_ePhase != Phase::UntilClose && m_nLength < nTake) nTake = static_cast<size_t>(m_nLength);
    // Lengths and chunk sizes were held against the limit when announced; a body that runs until
    // the close meets it only here.
    if (!m_oBody.Append(pBytes, nTake)) return TooLarge();
    pBytes += nTake;
    nCount -= nTake;
    if (m_ePhase == Phase::UntilClose) return State::More;
    m_nLength -= nTake;
    if (m_nLength > 0) return State::More;
    if (m_ePhase == Phase::Length) return Finish();
    m_ePhase = Phase::ChunkEnd;
    return State::More;
}

AnswerParser::State AnswerParser::TooLarge() {
    return Fail(State::TooLarge, "answer body larger than the limit of " + std::to_string(m_oBody.Limit()) + " bytes");
}

AnswerParser::State AnswerParser::Finish() {
    m_ePhase = Phase::Finished;
    m_eState = State::Done;
    return State::Done;
}

AnswerParser::State AnswerParser::Close() {
    // A verdict already reached outlives the close, so hanging up after a whole answer is no
    // error.
    if (m_eState != State::More) return m_eState;
    switch (m_ePhase) {
        case Phase::UntilClose: return Finish();
        case Phase::StatusLine:
            if (!m_bStarted) return Fail(State::Truncated, "connection closed without an answer");
            return Fail(State::Truncated, "answer head truncated");
        case Phase::Headers: return Fail(State::Truncated, "answer head truncated");
        case Phase::Length:
            // m_nLength counts down as bytes arrive: 40 received and 60 left read as "received 40
            // of 100".
            return Fail(State::Truncated, "answer body truncated (received " + std::to_string(m_oBody.Size()) + " of " +
                                              std::to_string(m_oBody.Size() + m_nLength) + " bytes)");
        // Also reached in the trailers: after the zero chunk the answer still needs its closing
        // empty line.
        default: return Fail(State::Truncated, "answer body truncated (the last chunk is missing)");
    }
}

}  // namespace QXTRIMPL
