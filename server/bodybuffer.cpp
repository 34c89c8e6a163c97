/*
 * Collects a body in a string up to 256 KiB and in mapped pages beyond that. Grow makes the
 * one-way move between the two, and m_pPages tells which form is in use; m_nSize counts only once
 * pages exist.
 */
#include "bodybuffer.h"

#include <cstring>

#include <sys/mman.h>

namespace QXOAPISRV {

namespace {

// Below this a body is copied when it grows; the copies cost less than a
// mapping would.
const size_t SMALL_BYTES = 256 * 1024;
const size_t PAGE_BYTES = 4096;

size_t RoundToPages(size_t n) { return (n + PAGE_BYTES - 1) / PAGE_BYTES * PAGE_BYTES; }

}  // namespace

BodyBuffer::~BodyBuffer() {
    if (m_pPages) munmap(m_pPages, m_nPageBytes);
}

bool BodyBuffer::Grow(size_t nNeeded) {
    if (nNeeded <= m_nPageBytes) return true;
    // At least doubles the mapping, to keep remaps few: a first need of 300000 bytes maps 303104
    // (74 pages), and one byte more than that then maps 606208.
    size_t nBytes = RoundToPages(nNeeded > 2 * m_nPageBytes ? nNeeded : 2 * m_nPageBytes);
    void* p = m_pPages ? mremap(m_pPages, m_nPageBytes, nBytes, MREMAP_MAYMOVE)
                       : mmap(nullptr, nBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // No member has changed yet, and a failed mremap leaves the old mapping in place.
    if (p == MAP_FAILED) return false;
    if (!m_pPages) {
        std::memcpy(p, m_strSmall.data(), m_strSmall.size());
        m_nSize = m_strSmall.size();
        // Swapping frees the string's memory, which clear() could keep.
        std::string().swap(m_strSmall);
    }
    m_pPages = static_cast<char*>(p);
    m_nPageBytes = nBytes;
    return true;
}

bool BodyBuffer::Reserve(size_t nBytes) {
    if (m_pPages || nBytes > SMALL_BYTES) return Grow(nBytes);
    m_strSmall.reserve(nBytes);
    return true;
}

bool BodyBuffer::Append(const void* pBytes, size_t nBytes) {
    if (!m_pPages && m_strSmall.size() + nBytes <= SMALL_BYTES) {
        m_strSmall.append(static_cast<const char*>(pBytes), nBytes);
        return true;
    }
    size_t nSize = m_pPages ? m_nSize : m_strSmall.size();
    if (!Grow(nSize + nBytes)) return false;
    // Grow has set m_nSize if the bytes have just moved out of the string.
    std::memcpy(m_pPages + m_nSize, pBytes, nBytes);
    m_nSize += nBytes;
    return true;
}

std::string_view BodyBuffer::View() const {
    return m_pPages ? std::string_view(m_pPages, m_nSize) : std::string_view(m_strSmall);
}

}  // namespace QXOAPISRV
