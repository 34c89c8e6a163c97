// Memory of the values and containers: readers build whole trees of small
// objects and release them together, which the C runtime heap does one
// object at a time at a cost that grows with the heap. Here objects are
// placed one after the other in blocks, and a block goes back to the heap
// when the last object in it is freed.
//
// Allocating takes a spin lock held for a few instructions; freeing takes
// one atomic decrement. Memory of freed objects is not reused until their
// whole block is free, so a block stays while any object in it lives.
#pragma once

#include <cstddef>

namespace QXSTDIMPL {

// nBytes of memory aligned for any object; null when there is none.
void* AllocValueMemory(size_t nBytes);
// Memory from AllocValueMemory; null is ignored.
void FreeValueMemory(void* p);

}  // namespace QXSTDIMPL
