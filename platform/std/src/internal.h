// Shared state of the stand-in's sources: counters that tests read and the
// failure injection of value creation.
#pragma once

#include <pthread.h>
#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#undef GetMessage  // windows.h maps it to GetMessageW, hiding Error::GetMessage
#endif

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace QXSTD {
class QXBase;
}

namespace QXSTDIMPL {

// Data of each thread, plain values only (pointers, flags), declared with
// QXSTD_THREAD_VAR and used as variables. On Linux it is one load: the
// stand-in is loaded with the program or with a library that is, and its
// few bytes fit in the spare static TLS that glibc keeps for such libraries.
// On Windows mingw's __thread is emulated, each access a call through libgcc
// and winpthreads that costs more than the work it guards here: each value
// gets a slot of the system's own thread storage instead, taken on first
// use. Should the process have no slot left, the value reads as its zero
// and keeps nothing, which the users take as "nothing of this thread yet".
#if defined(_WIN32)
// On 32-bit x86 the first 64 slots are read straight from the thread's
// block (TlsSlots of winternl.h, at 0xE10), where TlsGetValue reads them
// too: the call into kernel32 (two under Wine) costs more than the read, and
// it is made on every allocation. A compiler barrier, as the call was.
inline void* ReadThreadSlot(DWORD nSlot) {
#if defined(__i386__)
    if (nSlot < TLS_MINIMUM_AVAILABLE) {
        void* p;
        __asm__ volatile("movl %%fs:0xe10(,%1,4), %0" : "=r"(p) : "r"(nSlot) : "memory");
        return p;
    }
#endif
    return TlsGetValue(nSlot);
}

template <class T>
class ThreadVar {
public:
    constexpr ThreadVar() : m_nSlot(TLS_OUT_OF_INDEXES) {}
    operator T() const {
        const DWORD nSlot = m_nSlot.load(std::memory_order_acquire);
        return nSlot == TLS_OUT_OF_INDEXES ? T() : FromWord(ReadThreadSlot(nSlot));
    }
    ThreadVar& operator=(T value) {
        TlsSetValue(Slot(), ToWord(value));
        return *this;
    }

private:
    static_assert(sizeof(T) <= sizeof(void*), "a thread value fits a slot");
    static void* ToWord(T value) { return reinterpret_cast<void*>(static_cast<uintptr_t>(Bits(value))); }
    static T FromWord(void* p) { return FromBits(static_cast<uintptr_t>(reinterpret_cast<uintptr_t>(p))); }
    template <class U>
    static uintptr_t Bits(U* p) { return reinterpret_cast<uintptr_t>(p); }
    static uintptr_t Bits(bool b) { return b ? 1 : 0; }
    static T FromBits(uintptr_t n) { return FromBitsAs(n, static_cast<T*>(nullptr)); }
    template <class U>
    static U* FromBitsAs(uintptr_t n, U**) { return reinterpret_cast<U*>(n); }
    static bool FromBitsAs(uintptr_t n, bool*) { return n != 0; }

    DWORD Slot() {
        DWORD nSlot = m_nSlot.load(std::memory_order_acquire);
        if (nSlot != TLS_OUT_OF_INDEXES) return nSlot;
        const DWORD nNew = TlsAlloc();
        if (nNew == TLS_OUT_OF_INDEXES) return nNew;
        if (m_nSlot.compare_exchange_strong(nSlot, nNew, std::memory_order_acq_rel)) return nNew;
        TlsFree(nNew);  // another thread took one first
        return nSlot;
    }

    std::atomic<DWORD> m_nSlot;
};
#define QXSTD_THREAD_VAR(T, name) ::QXSTDIMPL::ThreadVar<T> name
#else
#define QXSTD_THREAD_VAR(T, name) __thread __attribute__((tls_model("initial-exec"))) T name
#endif

// Calls fnEnd(pValue) when a thread that set a value ends. The value comes
// as the argument, so that fnEnd needs none of the thread's own storage: on
// Windows the compiler's emulated TLS may be gone by then, and with it any
// thread_local object. Set answers false when the process has no key left.
class ThreadEndHook {
public:
    explicit ThreadEndHook(void (*fnEnd)(void*)) : m_bMade(pthread_key_create(&m_nKey, fnEnd) == 0) {}
    bool Set(void* pValue) const { return m_bMade && pthread_setspecific(m_nKey, pValue) == 0; }
    void* Get() const { return m_bMade ? pthread_getspecific(m_nKey) : nullptr; }

private:
    pthread_key_t m_nKey;
    bool m_bMade;
};

// Counts that change with every object, kept by each thread for itself so
// that making and releasing objects writes no line that threads share. Only
// the owning thread writes them; readers sum them under the registry lock.
struct ThreadCounts {
    std::atomic<int32_t> m_nLiveObjects{0};
    std::atomic<uint32_t> m_nCreateParams{0};
    ThreadCounts* m_pNext = nullptr;  // under the registry lock
};

struct Counters {
    std::atomic<uint32_t> m_nTime2Str{0};
    std::atomic<uint32_t> m_nLogParams{0};
    std::atomic<uint32_t> m_nTraceCommon{0};
    // The per-thread counts of threads that ended, and what threads count
    // while they end or when they have no counts of their own.
    std::atomic<uint32_t> m_nCreateParams{0};
    std::atomic<int32_t> m_nLiveObjects{0};
    // Creations left before the injected failure; 0 when off.
    std::atomic<uint32_t> m_nFailCreationAt{0};
};

// Constant-initialised and never destroyed: objects may die at exit.
extern Counters g_oCounters;
inline Counters& GetCounters() { return g_oCounters; }

// The calling thread's counts, registered on first use; null once the
// thread's end has folded them into the global ones (or when they cannot be
// kept): the caller then counts in those.
extern QXSTD_THREAD_VAR(ThreadCounts*, t_pThreadCounts);
ThreadCounts* AttachThreadCounts();

// Adds nDelta to one of the calling thread's counts, or to the global one
// when the thread has none.
template <class T>
inline void AddToCount(std::atomic<T> ThreadCounts::*pOwn, std::atomic<T> Counters::*pGlobal, T nDelta) {
    ThreadCounts* p = t_pThreadCounts;
    if (p || (p = AttachThreadCounts())) {
        // Only this thread writes it: no read-modify-write.
        std::atomic<T>& nCount = p->*pOwn;
        nCount.store(nCount.load(std::memory_order_relaxed) + nDelta, std::memory_order_relaxed);
    } else {
        (g_oCounters.*pGlobal) += nDelta;
    }
}

// Raises "QXSTD" 1183 when this creation is the injected failure.
void CheckCreationCountdown();

// Called by every creation of a value, params, array or memory chunk before
// it allocates: raises "QXSTD" 1183 when a test injected a failure here.
inline void CheckCreation() {
    if (GetCounters().m_nFailCreationAt.load(std::memory_order_relaxed) != 0) CheckCreationCountdown();
}

// Takes one reference off nCount and answers what is left. A count of one
// is the caller's own reference: no other thread holds one to add or take
// off, so the last release needs no read-modify-write.
inline int32_t ReleaseRef(std::atomic<int32_t>& nCount) {
    if (nCount.load(std::memory_order_acquire) == 1) return 0;
    return nCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
}

// The UTF-8 of nLength wide units into pTarget, which has room for 3 bytes
// a unit (4 where wchar_t has 32 bits), without a NUL: its bytes, or
// SIZE_MAX when the text holds a lone surrogate or a value beyond Unicode.
size_t WideToUtf8Exact(char* pTarget, const wchar_t* szText, size_t nLength);

// Copies nBytes from pFrom to pTo, which do not overlap. Names and most
// texts of a document are short: up to 16 bytes in at most two moves,
// without a call; up to three as the first, middle and last byte.
inline void CopyBytes(char* pTo, const char* pFrom, size_t nBytes) {
    if (nBytes >= 8 && nBytes <= 16) {
        std::memcpy(pTo, pFrom, 8);
        std::memcpy(pTo + nBytes - 8, pFrom + nBytes - 8, 8);
    } else if (nBytes >= 4 && nBytes < 8) {
        std::memcpy(pTo, pFrom, 4);
        std::memcpy(pTo + nBytes - 4, pFrom + nBytes - 4, 4);
    } else if (nBytes < 4) {
        if (nBytes == 0) return;
        pTo[0] = pFrom[0];
        pTo[nBytes >> 1] = pFrom[nBytes >> 1];
        pTo[nBytes - 1] = pFrom[nBytes - 1];
    } else {
        std::memcpy(pTo, pFrom, nBytes);
    }
}

// Gives back the reference an out-pointer held before a creation set it.
// Out of line: callers mostly pass an empty one, and an inlined release
// would make every creation keep registers it otherwise does not need.
void ReleaseReplaced(QXSTD::QXBase* p);

// Every counted object of the stand-in holds one of these, so that tests can
// see objects that were never released.
struct LiveObject {
    LiveObject() { AddToCount(&ThreadCounts::m_nLiveObjects, &Counters::m_nLiveObjects, 1); }
    LiveObject(const LiveObject&) : LiveObject() {}
    ~LiveObject() { AddToCount(&ThreadCounts::m_nLiveObjects, &Counters::m_nLiveObjects, -1); }
};

// UTF-8 to wide text for the formatter and the trace sink; malformed input
// becomes U+FFFD (one per maximal invalid subsequence). Kept here so that the
// core half does not depend on the conversion sources.
std::wstring DecodeUtf8(const char* szText, size_t nBytes);
// Wide text (UTF-16 or UTF-32) to UTF-8; lone surrogates become U+FFFD.
std::string EncodeUtf8(const wchar_t* szText, size_t nUnits);
// Appends one code point as wide text (a surrogate pair where wchar_t is
// 16 bits); invalid code points become U+FFFD.
void AppendCodePoint(std::wstring& wstrOut, uint32_t nCodePoint);

// Writes one trace line unconditionally (the caller checked the level).
void WriteTraceLine(int32_t nLevel, const wchar_t* szModule, const std::wstring& wstrText);
// Writes it only when the module's level is at least nLevel.
void TraceIfOn(int32_t nLevel, const wchar_t* szModule, const std::wstring& wstrText);

// Creates an error with one reference and throws it as QXERR::Error*.
[[noreturn]] void RaiseError(const wchar_t* szModule, int32_t nCode, const char* szFile, int32_t nLine,
                             const std::wstring& wstrMessage);

}  // namespace QXSTDIMPL
