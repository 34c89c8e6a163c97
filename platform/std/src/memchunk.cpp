// Memory chunks: zero-filled, counted byte blocks.

#include <atomic>
#include <cstdlib>
#include <new>

#include "internal.h"
#include "qxstd/errors.h"
#include "qxstd/streams.h"

namespace {

const char* const kFile = "platform/std/memchunk";

[[noreturn]] void RaiseNoMemory(int nLine) {
    QXERR_throwError(L"QXSTD", QXSTD_ERR_NO_MEMORY, kFile, nLine, nullptr);
}

// Owns pData, which must come from the C runtime heap because the destructor frees it with
// std::free; null is fine there.
class MemoryChunkImpl final : public QXSTD::MemoryChunk {
public:
    MemoryChunkImpl(void* pData, uint32_t nSize) : m_pData(pData), m_nSize(nSize) {}
    MemoryChunkImpl(const MemoryChunkImpl&) = delete;
    MemoryChunkImpl& operator=(const MemoryChunkImpl&) = delete;
    ~MemoryChunkImpl() { std::free(m_pData); }

    int32_t AddRef() override { return m_nRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }
    // The count is kept in a local because the object, m_nRefCount included, is gone after the
    // delete.
    int32_t Release() override {
        int32_t nCount = QXSTDIMPL::ReleaseRef(m_nRefCount);
        if (nCount == 0) delete this;
        return nCount;
    }

    void* GetData() override { return m_pData; }
    uint32_t GetSize() override { return m_nSize; }

private:
    void* m_pData;
    uint32_t m_nSize;
    // Starts at one: the creator's reference, handed to the caller through ppChunk without an
    // AddRef.
    std::atomic<int32_t> m_nRefCount{1};
    QXSTDIMPL::LiveObject m_oLive;
};

}  // namespace

void QXSTD_AllocMemoryChunk(uint32_t nSize, QXSTD::MemoryChunk** ppChunk) {
    QXSTD_ChkOutPtr(ppChunk, "ppChunk", kFile, __LINE__);
    QXSTDIMPL::CheckCreation();
    // calloc: large chunks come from fresh, already zeroed pages.
    void* pData = nullptr;
    // A chunk of size 0 gets no block: its GetData returns null.
    if (nSize) {
        pData = std::calloc(nSize, 1);
        if (!pData) RaiseNoMemory(__LINE__);
    }
    // The non-throwing form reports failure as null, so pData can be freed before the error is
    // raised; a throw here would leak it.
    void* p = ::operator new(sizeof(MemoryChunkImpl), std::nothrow);
    if (!p) {
        std::free(pData);
        RaiseNoMemory(__LINE__);
    }
    QXSTD::MemoryChunk* pNew = new (p) MemoryChunkImpl(pData, nSize);
    // The new chunk is stored before the old one is released, so *ppChunk never points at a chunk
    // that this release destroyed.
    QXSTD::MemoryChunk* pOld = *ppChunk;
    *ppChunk = pNew;
    if (pOld) pOld->Release();
}
