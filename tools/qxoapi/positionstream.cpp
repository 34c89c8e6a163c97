/*
 * Hands reads on to an inner stream while keeping a copy of the latest bytes, and later turns an
 * offset named in an error text into a line and column. The start position of the kept bytes moves
 * on as old ones are dropped, and Locate counts from there. PositionLine needs the very stream the
 * failed reader used, since the offset counts that stream's bytes.
 */
#include "positionstream.h"

#include <cstdlib>
#include <cstring>

namespace QXTOOL {

namespace {

// The reader reports offsets within its last block or so; twice the largest
// block a stream is asked for is plenty.
const size_t KEEP = 256 * 1024;
// PositionLine expects the offset in decimal right after this text, at the very end of the
// message.
const char POSITION[] = "Error symbol position:";

}  // namespace

bool PositionStreamImpl::QueryInterface(const char* szName, void** ppObject) {
    if (!ppObject) return false;
    if (szName && (std::strcmp(szName, "QXSTDSTM::SeqReadStream") == 0 || std::strcmp(szName, "QXSTD::QXBaseQI") == 0)) {
        *ppObject = static_cast<QXSTDSTM::SeqReadStream*>(this);
        AddRef();
        return true;
    }
    *ppObject = nullptr;
    return false;
}

void PositionStreamImpl::Advance(char c, uint64_t& nLine, uint64_t& nColumn) {
    if (c == '\n') {
        ++nLine;
        nColumn = 1;
    } else {
        ++nColumn;
    }
}

int32_t PositionStreamImpl::Read(uint32_t nCount, void* pBuffer) {
    const int32_t nRead = m_pStream->Read(nCount, pBuffer);
    if (nRead <= 0) return nRead;
    m_strKept.append(static_cast<const char*>(pBuffer), static_cast<size_t>(nRead));
    // Trimming waits for twice KEEP and then cuts back to KEEP, so the cost of moving bytes is
    // spread over many reads.
    if (m_strKept.size() > 2 * KEEP) {
        const size_t nDrop = m_strKept.size() - KEEP;
        // The bytes to be dropped are counted first, since their line ends cannot be found again
        // after the erase.
        for (size_t i = 0; i < nDrop; ++i) Advance(m_strKept[i], m_nLine, m_nColumn);
        m_strKept.erase(0, nDrop);
        m_nKeptStart += nDrop;
    }
    return nRead;
}

bool PositionStreamImpl::Locate(uint64_t nOffset, uint64_t& nLine, uint64_t& nColumn) const {
    // The offset just past the last byte is accepted too, which covers an error at the end of the
    // input.
    if (nOffset < m_nKeptStart || nOffset > m_nKeptStart + m_strKept.size()) return false;
    nLine = m_nLine;
    nColumn = m_nColumn;
    for (size_t i = 0; i < nOffset - m_nKeptStart; ++i) Advance(m_strKept[i], nLine, nColumn);
    return true;
}

std::string PositionLine(const std::string& strMessage, const PositionStreamImpl& oStream) {
    const size_t nAt = strMessage.rfind(POSITION);
    if (nAt == std::string::npos) return std::string();
    // sizeof counts the closing zero byte of the literal, hence the 1 taken off.
    const char* szDigits = strMessage.c_str() + nAt + sizeof(POSITION) - 1;
    char* pEnd = nullptr;
    const unsigned long long nOffset = std::strtoull(szDigits, &pEnd, 10);
    uint64_t nLine = 0, nColumn = 0;
    // A message with no digits, or with text after them, gives an empty result, as does an offset
    // that is no longer kept.
    if (pEnd == szDigits || *pEnd != '\0' || !oStream.Locate(nOffset, nLine, nColumn)) return std::string();
    return "  at: line " + std::to_string(nLine) + ", column " + std::to_string(nColumn) + "\n";
}

}  // namespace QXTOOL
