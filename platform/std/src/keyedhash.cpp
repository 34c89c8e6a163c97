// SipHash-1-3 (one compression round per word, three at the end): the
// keyed hash of choice for hash tables fed by untrusted input.
#if defined(_WIN32)
#define _CRT_RAND_S  // rand_s: the C runtime's face of the system's generator
#endif
#include "keyedhash.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

#if !defined(_WIN32)
#include <sys/random.h>
#endif

namespace QXSTDIMPL {
namespace {

struct SipKey {
    uint64_t m_n0;
    uint64_t m_n1;
};

#if defined(_WIN32)
bool FillRandom(unsigned char* p, size_t nBytes) {
    for (size_t i = 0; i < nBytes; i += sizeof(unsigned int)) {
        unsigned int n = 0;
        if (rand_s(&n) != 0) return false;
        std::memcpy(p + i, &n, nBytes - i < sizeof(n) ? nBytes - i : sizeof(n));
    }
    return true;
}
#else
bool FillRandom(unsigned char* p, size_t nBytes) {
    while (nBytes > 0) {
        ssize_t n = getrandom(p, nBytes, 0);
        if (n <= 0) return false;  // EINTR is not expected for 16 bytes; any failure takes the fallback
        p += n;
        nBytes -= size_t(n);
    }
    return true;
}
#endif

SipKey DrawKey() {
    SipKey k{0, 0};
    if (FillRandom(reinterpret_cast<unsigned char*>(&k), sizeof(k))) return k;
    // No random source: the clock and this process's addresses still differ
    // from one run to the next, which is better than a fixed key.
    k.m_n0 = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    k.m_n1 = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&k)) ^
             static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&DrawKey)) * 0x9E3779B97F4A7C15ull;
    return k;
}

const SipKey& Key() {
    static const SipKey s_oKey = DrawKey();
    return s_oKey;
}

inline uint64_t Rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
    uint64_t v0, v1, v2, v3;

    void Round() {
        v0 += v1; v1 = Rotl(v1, 13); v1 ^= v0; v0 = Rotl(v0, 32);
        v2 += v3; v3 = Rotl(v3, 16); v3 ^= v2;
        v0 += v3; v3 = Rotl(v3, 21); v3 ^= v0;
        v2 += v1; v1 = Rotl(v1, 17); v1 ^= v2; v2 = Rotl(v2, 32);
    }
    void Word(uint64_t m) {
        v3 ^= m;
        Round();
        v0 ^= m;
    }
};

}  // namespace

uint64_t KeyedHash(const void* pData, size_t nBytes) {
    const SipKey& k = Key();
    SipState s{k.m_n0 ^ 0x736f6d6570736575ull, k.m_n1 ^ 0x646f72616e646f6dull, k.m_n0 ^ 0x6c7967656e657261ull,
               k.m_n1 ^ 0x7465646279746573ull};
    const unsigned char* p = static_cast<const unsigned char*>(pData);
    const size_t nWhole = nBytes & ~size_t(7);
    for (size_t i = 0; i < nWhole; i += 8) {
        uint64_t m;
        std::memcpy(&m, p + i, 8);  // both targets are little-endian, as the algorithm reads words
        s.Word(m);
    }
    uint64_t nLast = uint64_t(nBytes) << 56;
    for (size_t i = nWhole; i < nBytes; ++i) nLast |= uint64_t(p[i]) << (8 * (i - nWhole));
    s.Word(nLast);
    s.v2 ^= 0xff;
    s.Round();
    s.Round();
    s.Round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace QXSTDIMPL
