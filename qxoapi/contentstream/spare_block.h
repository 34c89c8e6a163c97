// The memory of the last released object of a class, kept for the next one
// made: the objects a reader or a writer chain is made of are made and
// released again for every document, and a heap allocation and release of
// each costs more than reading or writing a small document takes (several
// times more under Wine).
#pragma once

#include <atomic>
#include <cstddef>
#include <new>

#include "qxstd/base.h"

namespace QXOAPI {

// Under AddressSanitizer every object gets memory of its own, so that a use
// of a released reader is still caught.
#if defined(__SANITIZE_ADDRESS__)
#define QXOAPI_KEEP_SPARE_BLOCKS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QXOAPI_KEEP_SPARE_BLOCKS 0
#endif
#endif
#ifndef QXOAPI_KEEP_SPARE_BLOCKS
#define QXOAPI_KEEP_SPARE_BLOCKS 1
#endif

// A base of T whose objects, made as QXSTD::RcClassImpl<T, 1>, take the kept
// block when there is one. One block is kept per class for all threads
// together (taken and given back by one atomic exchange each); it is freed
// at exit.
template <class T>
class KeepsSpareBlock {
public:
    static void* operator new(size_t nSize) {
        if (QXOAPI_KEEP_SPARE_BLOCKS && nSize == BlockSize()) {
            if (void* p = s_oSpare.m_pBlock.exchange(nullptr, std::memory_order_acquire)) return p;
        }
        return ::operator new(nSize);
    }
    static void operator delete(void* p, size_t nSize) {
        void* pNone = nullptr;
        if (QXOAPI_KEEP_SPARE_BLOCKS && nSize == BlockSize() && s_oSpare.m_pBlock.compare_exchange_strong(pNone, p, std::memory_order_release))
            return;
        ::operator delete(p);
    }

private:
    static size_t BlockSize() { return sizeof(QXSTD::RcClassImpl<T, 1>); }
    struct Spare {
        ~Spare() { ::operator delete(m_pBlock.exchange(nullptr)); }
        std::atomic<void*> m_pBlock{nullptr};
    };
    static inline Spare s_oSpare;
};

}  // namespace QXOAPI
