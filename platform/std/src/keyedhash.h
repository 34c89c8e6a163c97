// A keyed hash for the containers' name index: with a key chosen at random
// per process, a document cannot be made of names that all fall into one
// slot, which would make filling a large container quadratic.
#pragma once

#include <cstddef>
#include <cstdint>

namespace QXSTDIMPL {

// SipHash-1-3 of the nBytes at p under this process's key (drawn from the
// system's random source on first use); on 32-bit targets HalfSipHash-1-3,
// whose 32 bits are the low half.
uint64_t KeyedHash(const void* p, size_t nBytes);

}  // namespace QXSTDIMPL
