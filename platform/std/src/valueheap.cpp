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

namespace QXSTDIMPL {

#if defined(QXSTD_VALUEHEAP_PLAIN)

void* AllocValueMemory(size_t nBytes) { return std::malloc(nBytes ? nBytes : 1); }
void FreeValueMemory(void* p) { std::free(p); }

#else

namespace valueheap {

QXSTD_THREAD_VAR(Block*, t_pCurrent);
QXSTD_THREAD_VAR(FreeBatch*, t_pBatch);

namespace {

// Far above the objects a block can hold (one per slot at least), and small
// enough for a 32-bit count: a 64-bit atomic is a compare-and-swap loop on
// 32-bit x86.
const int32_t kBias = int32_t(1) << 30;

// The block's fields, rounded up so that what follows stays aligned.
const size_t kHeader = (sizeof(Block) + kAlign - 1) & ~(kAlign - 1);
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

// The thread's frees into one shared block (t_pBatch) are taken off the
// block's count at one atomic update when a free goes to another block,
// when the thread ends, or when the block is the one the thread allocates
// from and it needs a new one: a tree is mostly released in the order it
// was made, block after block.
//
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

void* AllocSlow(size_t nBytes) {
    Block* pBlock = nBytes > kMaxSmall || t_bEnded ? nullptr : Refill();
    return pBlock ? TakeFrom(pBlock, SlotBytes(nBytes)) : AllocAlone(nBytes);
}

// A free into another block than the batch's. An object's block of its own
// goes at once: the batch never holds more than one shared block back.
void FreeSlow(Block* pBlock) {
    FreeBatch* pBatch = pBlock->m_bAlone ? nullptr : Batch();
    if (!pBatch) return Drop(pBlock, 1);
    Flush(pBatch);
    pBatch->m_pBlock = pBlock;
    pBatch->m_nCount = 1;
}

}  // namespace valueheap

#endif

}  // namespace QXSTDIMPL
