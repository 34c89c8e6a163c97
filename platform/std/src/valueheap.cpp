// Blocks of values and containers (valueheap.h).
//
// A block is 64 KB from the C runtime heap; each object is preceded by the
// address of its block. A block counts its live objects from a large bias down:
// while a block is the one allocated from, the bias keeps it alive; when a
// new block takes its place, the bias less the objects it handed out is
// taken off, and whoever takes the count to zero frees the block. An object
// larger than kMaxSmall gets a block of its own.
//
// Under AddressSanitizer every object is a heap block of its own, so that
// the sanitizer sees each one's use and release.
#include "valueheap.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define QXSTD_VALUEHEAP_PLAIN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QXSTD_VALUEHEAP_PLAIN 1
#endif
#endif

namespace QXSTDIMPL {

#if defined(QXSTD_VALUEHEAP_PLAIN)

void* AllocValueMemory(size_t nBytes) { return std::malloc(nBytes ? nBytes : 1); }
void FreeValueMemory(void* p) { std::free(p); }

#else

namespace {

const size_t kBlockBytes = size_t(1) << 16;
const size_t kAlign = 8;        // the objects here hold nothing wider than 8 bytes
const size_t kMaxSmall = 2048;  // larger objects get a block of their own
const int64_t kBias = int64_t(1) << 40;

struct Block {
    std::atomic<int64_t> m_nLive;
    uint32_t m_nUsed;       // bytes handed out, header included; under the lock
    uint32_t m_nHandedOut;  // objects handed out; under the lock
};
// The block's fields, rounded up so that what follows stays aligned.
const size_t kHeader = (sizeof(Block) + kAlign - 1) & ~(kAlign - 1);
// Each object is preceded by its block.
const size_t kSlot = kAlign;
static_assert(sizeof(Block*) <= kSlot, "a slot holds a block's address");

std::atomic_flag g_bLock = ATOMIC_FLAG_INIT;
Block* g_pCurrent = nullptr;  // under the lock

void Lock() {
    while (g_bLock.test_and_set(std::memory_order_acquire)) {
    }
}
void Unlock() { g_bLock.clear(std::memory_order_release); }

Block* NewBlock(size_t nBytes, int64_t nLive) {
    Block* pBlock = static_cast<Block*>(std::malloc(nBytes));
    if (!pBlock) return nullptr;
    new (&pBlock->m_nLive) std::atomic<int64_t>(nLive);
    pBlock->m_nUsed = static_cast<uint32_t>(kHeader);
    pBlock->m_nHandedOut = 0;
    return pBlock;
}

void Drop(Block* pBlock, int64_t nCount) {
    if (pBlock->m_nLive.fetch_sub(nCount, std::memory_order_acq_rel) == nCount) std::free(pBlock);
}

// The object's memory after its slot, which names the block.
void* Place(Block* pBlock, size_t nAt) {
    char* p = reinterpret_cast<char*>(pBlock) + nAt;
    *reinterpret_cast<Block**>(p) = pBlock;
    return p + kSlot;
}

}  // namespace

void* AllocValueMemory(size_t nBytes) {
    if (nBytes > kMaxSmall) {
        if (nBytes > SIZE_MAX - kHeader - kSlot) return nullptr;
        Block* pBlock = NewBlock(kHeader + kSlot + nBytes, 1);
        return pBlock ? Place(pBlock, kHeader) : nullptr;
    }
    const size_t nTake = kSlot + ((nBytes + kAlign - 1) & ~(kAlign - 1));
    Block* pRetired = nullptr;
    uint32_t nRetiredHandedOut = 0;
    Lock();
    Block* pBlock = g_pCurrent;
    if (!pBlock || pBlock->m_nUsed + nTake > kBlockBytes) {
        Block* pNew = NewBlock(kBlockBytes, kBias);
        if (!pNew) {
            Unlock();
            return nullptr;
        }
        if (pBlock) {
            pRetired = pBlock;
            nRetiredHandedOut = pBlock->m_nHandedOut;
        }
        g_pCurrent = pBlock = pNew;
    }
    void* p = Place(pBlock, pBlock->m_nUsed);
    pBlock->m_nUsed += static_cast<uint32_t>(nTake);
    ++pBlock->m_nHandedOut;
    Unlock();
    if (pRetired) Drop(pRetired, kBias - nRetiredHandedOut);
    return p;
}

void FreeValueMemory(void* p) {
    if (!p) return;
    Drop(*reinterpret_cast<Block**>(static_cast<char*>(p) - kSlot), 1);
}

#endif

}  // namespace QXSTDIMPL
