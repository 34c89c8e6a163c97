// Reads an HTTP/1.1 answer from the bytes as they arrive: interim answers
// are passed over, the body is framed by its length, by chunks or by the
// close, and whatever does not fit that framing fails the exchange. Pure
// bytes in, no sockets: the same outcome on every target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "answerbody.h"
#include "backend.h"

namespace QXTRIMPL {

class AnswerParser {
public:
    enum class State { More, Done, Malformed, Truncated, TooLarge };

    // bNoBody: the request was HEAD, so the answer has no body whatever it
    // says. pHead, when given, receives the final answer's status line and
    // headers as they arrive.
    AnswerParser(bool bNoBody, AnswerBody& oBody, WireHead* pHead = nullptr)
        : m_bNoBody(bNoBody), m_oBody(oBody), m_pHead(pHead) {}

    State Feed(const char* pBytes, size_t nCount);
    // The peer closed the connection: the answer ends here if its framing
    // allows it.
    State Close();

    bool Started() const { return m_bStarted; }
    int32_t Status() const { return m_nStatus; }
    // The connection may carry the next request.
    bool Reusable() const { return m_eState == State::Done && m_bKeepAlive && !m_bExtra; }
    // What went wrong, for the error text.
    const std::string& Reason() const { return m_strReason; }

private:
    enum class Phase { StatusLine, Headers, Length, ChunkSize, ChunkData, ChunkEnd, Trailers, UntilClose, Finished };

    State Fail(State eState, const std::string& strReason);
    State TakeLine(const char*& pBytes, size_t& nCount);
    State OnLine(std::string& strLine);
    State OnStatusLine(const std::string& strLine);
    State OnHeader(const std::string& strLine);
    State OnHeadEnd();
    State OnChunkSize(const std::string& strLine);
    State TakeBody(const char*& pBytes, size_t& nCount);
    State TooLarge();
    State Finish();

    bool m_bNoBody;
    AnswerBody& m_oBody;
    WireHead* m_pHead;  // null: heads not kept
    State m_eState = State::More;
    Phase m_ePhase = Phase::StatusLine;
    bool m_bStarted = false;
    bool m_bKeepAlive = true;
    bool m_bExtra = false;  // bytes after the answer's end
    int32_t m_nStatus = 0;
    std::string m_strLine;   // the line read so far
    size_t m_nHeadBytes = 0;  // of the current head, against its limit
    bool m_bLength = false;
    uint64_t m_nLength = 0;  // announced, or left of the current chunk
    bool m_bChunked = false;
    bool m_bTransferEncoding = false;
    std::string m_strReason;
};

}  // namespace QXTRIMPL
