// The answer body as it arrives: held once, in blocks that are never copied
// into larger ones, grown without trusting the length the server announced,
// and never beyond the caller's limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace QXTRIMPL {

class AnswerBody {
public:
    // nLimit: the most bytes accepted, 0 for no limit.
    explicit AnswerBody(uint64_t nLimit = 0) : m_nLimit(nLimit) {}

    void SetLimit(uint64_t nLimit) { m_nLimit = nLimit; }
    uint64_t Limit() const { return m_nLimit; }
    // The length the server announced: the last block ends there.
    void Announce(uint64_t nLength) { m_nAnnounced = nLength; }
    bool Fits(uint64_t nLength) const { return m_nLimit == 0 || nLength <= m_nLimit; }

    // False, with nothing appended, when the bytes would pass the limit.
    // Throws std::bad_alloc when memory runs out.
    bool Append(const char* pBytes, size_t nCount);

    size_t Size() const { return m_nSize; }
    // Copies up to nCount bytes from position nPos on; answers how many.
    size_t CopyOut(size_t nPos, char* pOut, size_t nCount) const;
    void Clear();
    void Swap(AnswerBody& oOther) {
        m_vecBlocks.swap(oOther.m_vecBlocks);
        std::swap(m_nSize, oOther.m_nSize);
        std::swap(m_nLimit, oOther.m_nLimit);
        std::swap(m_nAnnounced, oOther.m_nAnnounced);
    }

private:
    size_t NextBlockSize(size_t nNeed) const;

    // Each block filled to its capacity before the next one is begun.
    std::vector<std::vector<char>> m_vecBlocks;
    size_t m_nSize = 0;
    uint64_t m_nLimit;
    uint64_t m_nAnnounced = 0;
};

}  // namespace QXTRIMPL
