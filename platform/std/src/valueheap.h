// Memory of the values and containers: readers build whole trees of small
// objects and release them together, which the C runtime heap does one
// object at a time at a cost that grows with the heap. Here objects are
// placed one after the other in blocks, and a block goes back to the heap
// when the last object in it is freed.
//
// Each thread allocates from a block of its own, without a lock or an
// atomic operation; any thread may free, and the frees one thread makes
// into the same block one after the other are taken off its count at one
// atomic decrement. Memory of freed objects is not reused until their whole
// block is free, so a block stays while any object in it lives. The worst
// case is one block held per live object: 64 KB for an object of 32 bytes,
// reached only by a program that keeps, say, every two-thousandth value it
// makes and releases the rest. Beyond the blocks with live objects each
// thread holds at most two: the one it allocates from and the one it last
// freed into, until it frees into another block or ends.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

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

// Under AddressSanitizer every object is a heap block of its own, so that
// the sanitizer sees each one's use and release.
// nBytes of memory aligned for any object; null when there is none.
void* AllocValueMemory(size_t nBytes);
// Memory from AllocValueMemory; null is ignored.
void FreeValueMemory(void* p);

#else

namespace valueheap {

const size_t kBlockBytes = size_t(1) << 16;
const size_t kAlign = 8;        // the objects here hold nothing wider than 8 bytes
const size_t kMaxSmall = 2048;  // larger objects get a block of their own
// Each object is preceded by the address of its block.
const size_t kSlot = kAlign;

struct Block {
    std::atomic<int32_t> m_nLive;
    uint32_t m_nUsed;       // bytes handed out, header included; by the owning thread
    uint32_t m_nHandedOut;  // objects handed out; by the owning thread
    bool m_bAlone;          // one object's block of its own
};
static_assert(sizeof(Block*) <= kSlot, "a slot holds a block's address");

// Frees of the calling thread into one shared block, not yet taken off its
// count (valueheap.cpp).
struct FreeBatch {
    Block* m_pBlock;
    int32_t m_nCount;
};

// The block the calling thread allocates from; no other thread does.
extern QXSTD_THREAD_VAR(Block*, t_pCurrent);
extern QXSTD_THREAD_VAR(FreeBatch*, t_pBatch);

// What the inline paths below leave: a large object, a full block, the
// thread's first object; a free into another block than the last one.
void* AllocSlow(size_t nBytes);
void FreeSlow(Block* pBlock);

inline size_t SlotBytes(size_t nBytes) { return kSlot + ((nBytes + kAlign - 1) & ~(kAlign - 1)); }

// The next nTake bytes of a block that has them, the first naming the block.
inline void* TakeFrom(Block* pBlock, size_t nTake) {
    char* p = reinterpret_cast<char*>(pBlock) + pBlock->m_nUsed;
    *reinterpret_cast<Block**>(p) = pBlock;
    pBlock->m_nUsed += static_cast<uint32_t>(nTake);
    ++pBlock->m_nHandedOut;
    return p + kSlot;
}

}  // namespace valueheap

// nBytes of memory aligned for any object; null when there is none. The
// common case, room left in the thread's block, is a few instructions
// inline; the rest goes out of line.
inline void* AllocValueMemory(size_t nBytes) {
    using namespace valueheap;
    const size_t nTake = SlotBytes(nBytes);
    Block* pBlock = t_pCurrent;
    if (__builtin_expect(!pBlock || nBytes > kMaxSmall || pBlock->m_nUsed + nTake > kBlockBytes, 0))
        return AllocSlow(nBytes);
    return TakeFrom(pBlock, nTake);
}

// Memory from AllocValueMemory; null is ignored. A free into the block the
// thread freed into last is counted inline.
inline void FreeValueMemory(void* p) {
    using namespace valueheap;
    if (!p) return;
    Block* pBlock = *reinterpret_cast<Block**>(static_cast<char*>(p) - kSlot);
    FreeBatch* pBatch = t_pBatch;
    if (__builtin_expect(pBatch && pBatch->m_pBlock == pBlock, 1)) {
        ++pBatch->m_nCount;
        return;
    }
    FreeSlow(pBlock);
}

#endif

}  // namespace QXSTDIMPL
