// Byte copies and the wide-text length of the Windows DLLs (dllcopy.h).
//
// Every part is read before any of it is written, so each step is right for
// overlapping ranges too. Up to 64 bytes: a few loads that may overlap each
// other, then the stores. Up to 512: 16 bytes at a time in the direction
// that does not overwrite what is still to be read, the part at the far end
// read first and written last. Longer: the processor's string move, which
// is as fast as any loop from there on and copies forward as if byte by
// byte, which is right whenever the target does not start inside the
// source; the rare move up into itself stays with the loop. Fixed-size
// copies here are the compiler's own moves (built with -fno-builtin, so
// nothing here turns back into a call of the functions it defines).
#include "dllcopy.h"

#include <emmintrin.h>

#include <cstdint>

namespace QXSTDIMPL {

namespace {

template <size_t N>
struct Piece {
    unsigned char m_arr[N];
};

template <size_t N>
inline Piece<N> Load(const unsigned char* p) {
    Piece<N> o;
    __builtin_memcpy(&o, p, N);
    return o;
}

template <size_t N>
inline void Store(unsigned char* p, const Piece<N>& o) {
    __builtin_memcpy(p, &o, N);
}

// The first and the last N bytes of nBytes, N <= nBytes <= 2N.
template <size_t N>
inline void MoveEnds(unsigned char* pTarget, const unsigned char* pSource, size_t nBytes) {
    const Piece<N> oHead = Load<N>(pSource), oTail = Load<N>(pSource + nBytes - N);
    Store<N>(pTarget, oHead);
    Store<N>(pTarget + nBytes - N, oTail);
}

void MoveShort(unsigned char* pTarget, const unsigned char* pSource, size_t nBytes) {
    if (nBytes >= 32) {
        const Piece<16> o0 = Load<16>(pSource), o1 = Load<16>(pSource + 16);
        const Piece<16> o2 = Load<16>(pSource + nBytes - 32), o3 = Load<16>(pSource + nBytes - 16);
        Store<16>(pTarget, o0);
        Store<16>(pTarget + 16, o1);
        Store<16>(pTarget + nBytes - 32, o2);
        Store<16>(pTarget + nBytes - 16, o3);
    } else if (nBytes >= 16) {
        MoveEnds<16>(pTarget, pSource, nBytes);
    } else if (nBytes >= 8) {
        MoveEnds<8>(pTarget, pSource, nBytes);
    } else if (nBytes >= 4) {
        MoveEnds<4>(pTarget, pSource, nBytes);
    } else if (nBytes >= 2) {
        MoveEnds<2>(pTarget, pSource, nBytes);
    } else if (nBytes == 1) {
        *pTarget = *pSource;
    }
}

void MoveForward(unsigned char* pTarget, const unsigned char* pSource, size_t nBytes) {
    const Piece<16> oTail = Load<16>(pSource + nBytes - 16);
    for (size_t i = 0; i + 16 < nBytes; i += 16) Store<16>(pTarget + i, Load<16>(pSource + i));
    Store<16>(pTarget + nBytes - 16, oTail);
}

void MoveByString(unsigned char* pTarget, const unsigned char* pSource, size_t nBytes) {
    __asm__ volatile("rep movsb" : "+D"(pTarget), "+S"(pSource), "+c"(nBytes) : : "memory");
}

void MoveBackward(unsigned char* pTarget, const unsigned char* pSource, size_t nBytes) {
    const Piece<16> oHead = Load<16>(pSource);
    for (size_t i = nBytes; i > 16; i -= 16) Store<16>(pTarget + i - 16, Load<16>(pSource + i - 16));
    Store<16>(pTarget, oHead);
}

}  // namespace

void* MoveBytes(void* pTarget, const void* pSource, size_t nBytes) {
    unsigned char* pTo = static_cast<unsigned char*>(pTarget);
    const unsigned char* pFrom = static_cast<const unsigned char*>(pSource);
    if (nBytes <= 64) {
        MoveShort(pTo, pFrom, nBytes);
    } else if (reinterpret_cast<uintptr_t>(pTo) - reinterpret_cast<uintptr_t>(pFrom) >= nBytes) {
        // The target starts before the source or beyond its end.
        if (nBytes <= 512)
            MoveForward(pTo, pFrom, nBytes);
        else
            MoveByString(pTo, pFrom, nBytes);
    } else {
        MoveBackward(pTo, pFrom, nBytes);
    }
    return pTarget;
}

// Eight units at a time from the 16-byte block that holds the start: an
// aligned block never reaches into another page, so what it holds before
// the start or past the end can be read. Text that is not on a unit's
// boundary goes unit by unit.
size_t WideLength(const wchar_t* sz) {
    static_assert(sizeof(wchar_t) == 2, "wide text of 16-bit units");
    const uintptr_t nStart = reinterpret_cast<uintptr_t>(sz);
    if (nStart & 1) {
        const wchar_t* p = sz;
        while (*p) ++p;
        return static_cast<size_t>(p - sz);
    }
    const __m128i vZero = _mm_setzero_si128();
    const __m128i* p = reinterpret_cast<const __m128i*>(nStart & ~uintptr_t(15));
    unsigned nMask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_load_si128(p), vZero)));
    nMask &= 0xFFFFu << (nStart & 15);
    while (nMask == 0) nMask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_load_si128(++p), vZero)));
    return (reinterpret_cast<uintptr_t>(p) + __builtin_ctz(nMask) - nStart) / sizeof(wchar_t);
}

}  // namespace QXSTDIMPL

// The C library's names within the DLL that links this file.
extern "C" {

void* memcpy(void* pTarget, const void* pSource, size_t nBytes) {
    return QXSTDIMPL::MoveBytes(pTarget, pSource, nBytes);
}

void* memmove(void* pTarget, const void* pSource, size_t nBytes) {
    return QXSTDIMPL::MoveBytes(pTarget, pSource, nBytes);
}

size_t wcslen(const wchar_t* sz) { return QXSTDIMPL::WideLength(sz); }

}  // extern "C"
