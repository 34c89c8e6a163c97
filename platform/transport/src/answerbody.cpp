#include "answerbody.h"

#include <cstring>

namespace QXTRIMPL {
namespace {

// The first block; each later one is as large as all before it, up to the
// largest, whatever length was announced.
const size_t FIRST_BLOCK = 16 * 1024;
const size_t LARGEST_BLOCK = 16 * 1024 * 1024;

}  // namespace

size_t AnswerBody::NextBlockSize(size_t nNeed) const {
    size_t nBlock = m_nSize < FIRST_BLOCK ? FIRST_BLOCK : (m_nSize < LARGEST_BLOCK ? m_nSize : LARGEST_BLOCK);
    // Once a quarter of the announced length has arrived, the rest takes one
    // block of exactly its size: bytes that never come cost at most three
    // times those that did.
    if (m_nAnnounced > m_nSize) {
        uint64_t nRest = m_nAnnounced - m_nSize;
        if (nRest >= nNeed && (nRest <= 3 * static_cast<uint64_t>(m_nSize) || nRest < nBlock))
            nBlock = static_cast<size_t>(nRest);
    }
    if (m_nLimit != 0 && m_nLimit - m_nSize < nBlock) nBlock = static_cast<size_t>(m_nLimit - m_nSize);
    return nBlock > nNeed ? nBlock : nNeed;
}

bool AnswerBody::Append(const char* pBytes, size_t nCount) {
    if (nCount > SIZE_MAX - m_nSize || !Fits(static_cast<uint64_t>(m_nSize) + nCount)) return false;
    while (nCount > 0) {
        if (m_vecBlocks.empty() || m_vecBlocks.back().size() == m_vecBlocks.back().capacity()) {
            // The block list grows first: a failure leaves nothing half made.
            m_vecBlocks.reserve(m_vecBlocks.size() + 1);
            std::vector<char> vecBlock;
            vecBlock.reserve(NextBlockSize(1));
            m_vecBlocks.push_back(std::move(vecBlock));
        }
        std::vector<char>& vecLast = m_vecBlocks.back();
        size_t nRoom = vecLast.capacity() - vecLast.size();
        size_t nTake = nCount < nRoom ? nCount : nRoom;
        vecLast.insert(vecLast.end(), pBytes, pBytes + nTake);
        pBytes += nTake;
        nCount -= nTake;
        m_nSize += nTake;
    }
    return true;
}

size_t AnswerBody::CopyOut(size_t nPos, char* pOut, size_t nCount) const {
    size_t nCopied = 0;
    for (const std::vector<char>& vecBlock : m_vecBlocks) {
        if (nCopied == nCount) break;
        if (nPos >= vecBlock.size()) {
            nPos -= vecBlock.size();
            continue;
        }
        size_t nTake = vecBlock.size() - nPos;
        if (nTake > nCount - nCopied) nTake = nCount - nCopied;
        std::memcpy(pOut + nCopied, vecBlock.data() + nPos, nTake);
        nCopied += nTake;
        nPos = 0;
    }
    return nCopied;
}

void AnswerBody::Clear() {
    std::vector<std::vector<char>>().swap(m_vecBlocks);
    m_nSize = 0;
    m_nAnnounced = 0;
}

}  // namespace QXTRIMPL
