// SipHash-1-3 (one compression round per word, three at the end): the
// keyed hash of choice for hash tables fed by untrusted input. On 32-bit
// targets its sibling on 32-bit words, HalfSipHash-1-3: SipHash's 64-bit
// words take two registers each there and spill, which made hashing a name
// cost more than placing it.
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

// The rotations of SipHash's rounds on 64-bit words and of HalfSipHash's
// on 32-bit ones.
template <class W>
struct SipRotations;
template <>
struct SipRotations<uint64_t> {
    enum { A = 13, B = 32, C = 16, D = 21, E = 17 };
};
template <>
struct SipRotations<uint32_t> {
    enum { A = 5, B = 16, C = 8, D = 7, E = 13 };
};

template <class W>
struct SipState {
    W v0, v1, v2, v3;

    static W Rotl(W x, int b) { return W(x << b) | W(x >> (8 * sizeof(W) - b)); }
    void Round() {
        typedef SipRotations<W> R;
        v0 += v1; v1 = Rotl(v1, R::A); v1 ^= v0; v0 = Rotl(v0, R::B);
        v2 += v3; v3 = Rotl(v3, R::C); v3 ^= v2;
        v0 += v3; v3 = Rotl(v3, R::D); v3 ^= v0;
        v2 += v1; v1 = Rotl(v1, R::E); v1 ^= v2; v2 = Rotl(v2, R::B);
    }
    void Word(W m) {
        v3 ^= m;
        Round();
        v0 ^= m;
    }
    // The nBytes at p word by word, the last word with the length in its
    // top byte, and the closing rounds.
    void Absorb(const unsigned char* p, size_t nBytes) {
        const size_t nWhole = nBytes & ~(sizeof(W) - 1);
        for (size_t i = 0; i < nWhole; i += sizeof(W)) {
            W m;
            std::memcpy(&m, p + i, sizeof m);  // both targets are little-endian, as the algorithm reads words
            Word(m);
        }
        W nLast = W(nBytes) << (8 * (sizeof(W) - 1));
        for (size_t i = nWhole; i < nBytes; ++i) nLast |= W(p[i]) << (8 * (i - nWhole));
        Word(nLast);
        v2 ^= 0xff;
        Round();
        Round();
        Round();
    }
};

}  // namespace

#if UINTPTR_MAX == 0xFFFFFFFFu
uint64_t KeyedHash(const void* pData, size_t nBytes) {
    const SipKey& k = Key();
    const uint32_t k0 = static_cast<uint32_t>(k.m_n0), k1 = static_cast<uint32_t>(k.m_n1);
    SipState<uint32_t> s{k0, k1, k0 ^ 0x6c796765u, k1 ^ 0x74656462u};
    s.Absorb(static_cast<const unsigned char*>(pData), nBytes);
    return s.v1 ^ s.v3;
}
#else
uint64_t KeyedHash(const void* pData, size_t nBytes) {
    const SipKey& k = Key();
    SipState<uint64_t> s{k.m_n0 ^ 0x736f6d6570736575ull, k.m_n1 ^ 0x646f72616e646f6dull,
                         k.m_n0 ^ 0x6c7967656e657261ull, k.m_n1 ^ 0x7465646279746573ull};
    s.Absorb(static_cast<const unsigned char*>(pData), nBytes);
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}
#endif

}  // namespace QXSTDIMPL
