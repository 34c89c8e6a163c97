#include "answerbody.h"

namespace QXTRIMPL {
namespace {

// The first block; later ones double, whatever length was announced.
const size_t FIRST_BLOCK = 16 * 1024;

}  // namespace

bool AnswerBody::Append(const char* pBytes, size_t nCount) {
    size_t nSize = m_vecBytes.size();
    if (nCount > SIZE_MAX - nSize || !Fits(static_cast<uint64_t>(nSize) + nCount)) return false;
    size_t nNeed = nSize + nCount;
    size_t nCapacity = m_vecBytes.capacity();
    if (nNeed > nCapacity) {
        size_t nGrow = nCapacity < FIRST_BLOCK ? FIRST_BLOCK : (nCapacity > SIZE_MAX / 2 ? SIZE_MAX : nCapacity * 2);
        // Once a quarter of the announced length has arrived, the rest goes
        // into one block of exactly that length: a large body is copied at
        // most once, while bytes that never come cost at most four times
        // those that did. Never more than the limit.
        bool bAddressable = static_cast<uint64_t>(static_cast<size_t>(m_nAnnounced)) == m_nAnnounced;
        if (bAddressable && m_nAnnounced >= nNeed && (m_nAnnounced / 4 <= nNeed || m_nAnnounced < nGrow))
            nGrow = static_cast<size_t>(m_nAnnounced);
        if (m_nLimit != 0 && m_nLimit < nGrow) nGrow = static_cast<size_t>(m_nLimit);
        m_vecBytes.reserve(nGrow > nNeed ? nGrow : nNeed);
    }
    m_vecBytes.insert(m_vecBytes.end(), pBytes, pBytes + nCount);
    return true;
}

void AnswerBody::Clear() {
    std::vector<char>().swap(m_vecBytes);
    m_nAnnounced = 0;
}

}  // namespace QXTRIMPL
