// A heap block of bytes with a guard word behind its data. Every byte access
// is checked against the size; the guard is compared whenever the block is
// freed, and a changed guard means the library's own memory is corrupt.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "qxstd/errors.h"
#include "std/err/qxerrors.h"

namespace QXOAPI {

class MemBuffer {
public:
    static const uint32_t GUARD = 0x5AFEB10Cu;
    // The guard sits at a 32-bit offset behind the data.
    static const uint32_t MAX_SIZE = 0xFFFFFFFFu - sizeof(uint32_t);

    explicit MemBuffer(uint32_t nSize = 0) : m_nSize(0), m_pData(nullptr) { Allocate(nSize); }
    ~MemBuffer() { Free(); }
    MemBuffer(const MemBuffer&) = delete;
    MemBuffer& operator=(const MemBuffer&) = delete;

    // Replaces the block by one of nSize bytes (contents undefined). When the
    // new block cannot be had, the old one stays as it was.
    void Allocate(uint32_t nSize) {
        uint8_t* pNew = nSize <= MAX_SIZE ? static_cast<uint8_t*>(std::malloc(size_t(nSize) + sizeof(uint32_t)))
                                          : nullptr;
        if (!pNew) NoMemory(__LINE__);
        const uint32_t nGuard = GUARD;
        std::memcpy(pNew + nSize, &nGuard, sizeof nGuard);
        Free();
        m_pData = pNew;
        m_nSize = nSize;
    }

    uint32_t GetSize() const { return m_nSize; }
    // Raw access for bulk copies; the caller keeps within GetSize().
    uint8_t* GetData() { return m_pData; }
    const uint8_t* GetData() const { return m_pData; }

    uint8_t& operator[](uint32_t nIndex) {
        QXSTD_Check(nIndex < m_nSize, "nIndex", SourceName(), __LINE__);
        return m_pData[nIndex];
    }
    const uint8_t& operator[](uint32_t nIndex) const {
        QXSTD_Check(nIndex < m_nSize, "nIndex", SourceName(), __LINE__);
        return m_pData[nIndex];
    }

    bool IsGuardIntact() const {
        uint32_t nGuard;
        std::memcpy(&nGuard, m_pData + m_nSize, sizeof nGuard);
        return nGuard == GUARD;
    }

private:
    static const char* SourceName() { return "include/std/memory/qxmembuffers"; }

    [[noreturn]] static void NoMemory(int nLine) {
        QXERR_throwError(ERR_MODULE, ERR_NO_MEMORY, SourceName(), nLine, nullptr);
    }

    void Free() {
        if (!m_pData) return;
        if (!IsGuardIntact()) FatalStop();
        std::free(m_pData);
        m_pData = nullptr;
        m_nSize = 0;
    }

    uint32_t m_nSize;
    uint8_t* m_pData;  // m_nSize bytes, then the guard word
};

}  // namespace QXOAPI
