// Blocks of values and containers (valueheap.h).
//
// A block is 64 KB from the C runtime heap; each object is preceded by the
// address of its block. A block counts its live objects from a large bias
// down: while a block is the one its thread allocates from, the bias keeps
// it alive; when a new block takes its place, or the thread ends, the bias
// less the objects it handed out is taken off, and whoever takes the count
// to zero frees the block. A full block whose objects are all free is used
// again in place. An object larger than kMaxSmall gets a block of its own,
// which its free gives back at once.
//
// Under AddressSanitizer every object is a heap block of its own, so that
// the sanitizer sees each one's use and release.
#include "valueheap.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "internal.h"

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
// Far above the objects a block can hold (one per slot at least), and small
// enough for a 32-bit count: a 64-bit atomic is a compare-and-swap loop on
// 32-bit x86.
const int32_t kBias = int32_t(1) << 30;

struct Block {
    std::atomic<int32_t> m_nLive;
    uint32_t m_nUsed;       // bytes handed out, header included; by the owning thread
    uint32_t m_nHandedOut;  // objects handed out; by the owning thread
    bool m_bAlone;          // one object's block of its own
};
// The block's fields, rounded up so that what follows stays aligned.
const size_t kHeader = (sizeof(Block) + kAlign - 1) & ~(kAlign - 1);
// Each object is preceded by its block.
const size_t kSlot = kAlign;
static_assert(sizeof(Block*) <= kSlot, "a slot holds a block's address");
static_assert(kBlockBytes / kSlot < size_t(kBias), "the bias outweighs every object of a block");

Block* NewBlock(size_t nBytes, int32_t nLive, bool bAlone) {
    Block* pBlock = static_cast<Block*>(std::malloc(nBytes));
    if (!pBlock) return nullptr;
    new (&pBlock->m_nLive) std::atomic<int32_t>(nLive);
    pBlock->m_nUsed = static_cast<uint32_t>(kHeader);
    pBlock->m_nHandedOut = 0;
    pBlock->m_bAlone = bAlone;
    return pBlock;
}

void Drop(Block* pBlock, int32_t nCount) {
    if (pBlock->m_nLive.fetch_sub(nCount, std::memory_order_acq_rel) == nCount) std::free(pBlock);
}

// The object's memory after its slot, which names the block.
void* Place(Block* pBlock, size_t nAt) {
    char* p = reinterpret_cast<char*>(pBlock) + nAt;
    *reinterpret_cast<Block**>(p) = pBlock;
    return p + kSlot;
}

void* AllocAlone(size_t nBytes) {
    if (nBytes > SIZE_MAX - kHeader - kSlot) return nullptr;
    Block* pBlock = NewBlock(kHeader + kSlot + nBytes, 1, true);
    return pBlock ? Place(pBlock, kHeader) : nullptr;
}

// The block the calling thread allocates from; no other thread does.
QXSTD_THREAD_VAR(Block*, t_pCurrent);
// Set once the thread's end retired its block, or when it could not be
// retired then: what the thread allocates gets a block of its own.
QXSTD_THREAD_VAR(bool, t_bEnded);

void Retire(Block* pBlock) { Drop(pBlock, kBias - static_cast<int32_t>(pBlock->m_nHandedOut)); }

void RetireAtThreadEnd(void* pBlock) {
    t_pCurrent = nullptr;
    t_bEnded = true;
    Retire(static_cast<Block*>(pBlock));
}

const ThreadEndHook& BlockHook() {
    static const ThreadEndHook s_oHook(RetireAtThreadEnd);
    return s_oHook;
}

// Frees of the calling thread into one shared block, counted here and taken
// off the block's count at one atomic update when a free goes to another
// block, when the thread ends, or when the block is the one the thread
// allocates from and it needs a new one: a tree is mostly released in the
// order it was made, block after block.
struct FreeBatch {
    Block* m_pBlock;
    int32_t m_nCount;
};
QXSTD_THREAD_VAR(FreeBatch*, t_pBatch);
// Set once the thread's end gave its batch back, or when it could not have
// one: its frees are then taken off one by one.
QXSTD_THREAD_VAR(bool, t_bBatchEnded);

void Flush(FreeBatch* pBatch) {
    if (pBatch->m_pBlock) Drop(pBatch->m_pBlock, pBatch->m_nCount);
    pBatch->m_pBlock = nullptr;
    pBatch->m_nCount = 0;
}

void EndBatch(void* pBatch) {
    t_pBatch = nullptr;
    t_bBatchEnded = true;
    Flush(static_cast<FreeBatch*>(pBatch));
    std::free(pBatch);
}

const ThreadEndHook& BatchHook() {
    static const ThreadEndHook s_oHook(EndBatch);
    return s_oHook;
}

// The calling thread's batch, made on first use; null when it has none.
FreeBatch* Batch() {
    FreeBatch* pBatch = t_pBatch;
    if (pBatch || t_bBatchEnded) return pBatch;
    pBatch = static_cast<FreeBatch*>(std::malloc(sizeof(FreeBatch)));
    if (!pBatch) return nullptr;
    pBatch->m_pBlock = nullptr;
    pBatch->m_nCount = 0;
    if (!BatchHook().Set(pBatch)) {
        std::free(pBatch);
        t_bBatchEnded = true;
        return nullptr;
    }
    return t_pBatch = pBatch;
}

// A free into another block than the batch's. An object's block of its own
// goes at once: the batch never holds more than one shared block back.
void FreeInto(Block* pBlock) {
    FreeBatch* pBatch = pBlock->m_bAlone ? nullptr : Batch();
    if (!pBatch) return Drop(pBlock, 1);
    Flush(pBatch);
    pBatch->m_pBlock = pBlock;
    pBatch->m_nCount = 1;
}

// The calling thread's next block; null when there is none (no memory, the
// thread ended, or its block could not be retired when it ends). A full
// block whose objects are all free already is used again as it is.
Block* Refill() {
    // The hook's block rather than t_pCurrent: on Windows the thread's
    // storage may be gone while the thread ends.
    Block* pOld = static_cast<Block*>(BlockHook().Get());
    // The thread's own frees into its block count before it is looked at.
    FreeBatch* pBatch = t_pBatch;
    if (pBatch && pOld && pBatch->m_pBlock == pOld) Flush(pBatch);
    if (pOld && uint32_t(kBias - pOld->m_nLive.load(std::memory_order_acquire)) == pOld->m_nHandedOut) {
        pOld->m_nLive.store(kBias, std::memory_order_relaxed);
        pOld->m_nUsed = static_cast<uint32_t>(kHeader);
        pOld->m_nHandedOut = 0;
        return t_pCurrent = pOld;
    }
    Block* pNew = NewBlock(kBlockBytes, kBias, false);
    if (!pNew) return nullptr;
    if (!BlockHook().Set(pNew)) {
        std::free(pNew);
        t_bEnded = true;
        return nullptr;
    }
    t_pCurrent = pNew;
    if (pOld) Retire(pOld);
    return pNew;
}

}  // namespace

void* AllocValueMemory(size_t nBytes) {
    if (nBytes > kMaxSmall) return AllocAlone(nBytes);
    const size_t nTake = kSlot + ((nBytes + kAlign - 1) & ~(kAlign - 1));
    Block* pBlock = t_pCurrent;
    if (!pBlock || pBlock->m_nUsed + nTake > kBlockBytes) {
        pBlock = t_bEnded ? nullptr : Refill();
        if (!pBlock) return AllocAlone(nBytes);
    }
    void* p = Place(pBlock, pBlock->m_nUsed);
    pBlock->m_nUsed += static_cast<uint32_t>(nTake);
    ++pBlock->m_nHandedOut;
    return p;
}

void FreeValueMemory(void* p) {
    if (!p) return;
    Block* pBlock = *reinterpret_cast<Block**>(static_cast<char*>(p) - kSlot);
    FreeBatch* pBatch = t_pBatch;
    if (pBatch && pBatch->m_pBlock == pBlock) {
        ++pBatch->m_nCount;
        return;
    }
    FreeInto(pBlock);
}

#endif

}  // namespace QXSTDIMPL
