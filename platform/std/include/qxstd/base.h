// Object model of the platform: root interfaces, reference-counting templates
// and the smart pointer every module uses to hold interfaces.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#if defined(_WIN32)
#define QX_EXPORT __declspec(dllexport)
#define QX_IMPORT __declspec(dllimport)
#else
#define QX_EXPORT __attribute__((visibility("default")))
#define QX_IMPORT __attribute__((visibility("default")))
#endif

#if defined(QXSTD_BUILD)
#define QXSTD_API QX_EXPORT
#else
#define QXSTD_API QX_IMPORT
#endif

namespace QXSTD {

// 64-bit integers are spelled as long long on every target so that they never
// collide with `long` in overload sets (on Linux int64_t is `long`).
typedef long long int64;
typedef unsigned long long uint64;

// Interfaces declare no destructor of their own: the implementing class's
// virtual destructor follows the interface's last operation, and objects are
// only ever destroyed by their own Release.
class QXBase {
public:
    virtual int32_t AddRef() = 0;
    virtual int32_t Release() = 0;

protected:
    ~QXBase() = default;
};

class QXBaseQI : public QXBase {
public:
    // Narrow, namespace-qualified interface name, e.g. "QXOAPI::VarWriter".
    virtual bool QueryInterface(const char* szName, void** ppObject) = 0;

protected:
    ~QXBaseQI() = default;
};

// Heap object: the count is 1 when construction ends; the Release that
// brings it to 0 destroys the object.
template <class T, int N = 1>
class RcClassImpl : public T {
public:
    template <class... A>
    explicit RcClassImpl(A&&... args) : T(std::forward<A>(args)...), m_nRefCount(1) {}

    int32_t AddRef() override { return ++m_nRefCount; }
    int32_t Release() override {
        int32_t nCount = --m_nRefCount;
        if (nCount == 0) delete this;
        return nCount;
    }

private:
    std::atomic<int32_t> m_nRefCount;
};

// Object owned by a scope or another object: counting does nothing.
template <class T, int N = 1>
class StackRcClassImpl : public T {
public:
    template <class... A>
    explicit StackRcClassImpl(A&&... args) : T(std::forward<A>(args)...) {}

    int32_t AddRef() override { return 0; }
    int32_t Release() override { return 0; }
};

// Holds at most one reference. Its address serves as an out-pointer.
template <class T>
class CAutoPtr {
public:
    CAutoPtr() : m_p(nullptr) {}
    CAutoPtr(T* p) : m_p(p) {  // adds a reference, as copying does
        if (m_p) m_p->AddRef();
    }
    CAutoPtr(const CAutoPtr& o) : CAutoPtr(o.m_p) {}
    CAutoPtr(CAutoPtr&& o) noexcept : m_p(o.m_p) { o.m_p = nullptr; }
    ~CAutoPtr() { Reset(); }

    CAutoPtr& operator=(const CAutoPtr& o) { return *this = o.m_p; }
    CAutoPtr& operator=(CAutoPtr&& o) noexcept {
        if (this != std::addressof(o)) {
            Reset();
            m_p = o.m_p;
            o.m_p = nullptr;
        }
        return *this;
    }
    CAutoPtr& operator=(T* p) {
        if (p) p->AddRef();
        Reset();
        m_p = p;
        return *this;
    }

    // Takes over a reference the caller already owns.
    void Attach(T* p) {
        Reset();
        m_p = p;
    }
    T* Detach() {
        T* p = m_p;
        m_p = nullptr;
        return p;
    }
    void Reset() {
        T* p = m_p;
        m_p = nullptr;
        if (p) p->Release();
    }

    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    operator T*() const { return m_p; }
    // Out-pointer: must be empty (asserted by callers that care).
    T** operator&() { return &m_p; }

private:
    T* m_p;
};

}  // namespace QXSTD
