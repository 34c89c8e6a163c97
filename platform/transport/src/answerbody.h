// The answer body as it arrives: held once, grown without trusting the
// length the server announced, and never beyond the caller's limit.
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
    // The length the server announced: growth stops there, so that a body
    // of that length ends in a block of exactly its size.
    void Announce(uint64_t nLength) { m_nAnnounced = nLength; }
    bool Fits(uint64_t nLength) const { return m_nLimit == 0 || nLength <= m_nLimit; }

    // False, with nothing appended, when the bytes would pass the limit.
    // Throws std::bad_alloc when memory runs out.
    bool Append(const char* pBytes, size_t nCount);

    const char* Data() const { return m_vecBytes.data(); }
    size_t Size() const { return m_vecBytes.size(); }
    void Clear();
    void Swap(AnswerBody& oOther) {
        m_vecBytes.swap(oOther.m_vecBytes);
        std::swap(m_nLimit, oOther.m_nLimit);
        std::swap(m_nAnnounced, oOther.m_nAnnounced);
    }

private:
    std::vector<char> m_vecBytes;
    uint64_t m_nLimit;
    uint64_t m_nAnnounced = 0;
};

}  // namespace QXTRIMPL
