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

#include <cstddef>

namespace QXSTDIMPL {

// nBytes of memory aligned for any object; null when there is none.
void* AllocValueMemory(size_t nBytes);
// Memory from AllocValueMemory; null is ignored.
void FreeValueMemory(void* p);

}  // namespace QXSTDIMPL
