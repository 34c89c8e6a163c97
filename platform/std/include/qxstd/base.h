/// @file
/// Object model of the platform: root interfaces, reference-counting templates
/// and the smart pointer every module uses to hold interfaces.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

/// @def QX_EXPORT
/// Exports a function or class from the module being built.
/// @def QX_IMPORT
/// Imports a function or class from another module.
#if defined(_WIN32)
#define QX_EXPORT __declspec(dllexport)
#define QX_IMPORT __declspec(dllimport)
#else
#define QX_EXPORT __attribute__((visibility("default")))
#define QX_IMPORT __attribute__((visibility("default")))
#endif

/// @def QXSTD_API
/// Marks a function of the platform's standard library.
#if defined(QXSTD_BUILD)
#define QXSTD_API QX_EXPORT
#else
#define QXSTD_API QX_IMPORT
#endif

/// The platform's standard library: object model, values, errors, traces.
namespace QXSTD {

/// Signed 64-bit integer of the platform. 64-bit integers are spelled as
/// long long on every target so that they never collide with `long` in
/// overload sets (on Linux int64_t is `long`).
typedef long long int64;
/// Unsigned 64-bit integer of the platform, spelled as unsigned long long.
typedef unsigned long long uint64;

/// Root of every counted interface.
///
/// Interfaces declare no destructor of their own: the implementing class's
/// virtual destructor follows the interface's last operation, and objects are
/// only ever destroyed by their own Release. Counting is atomic, so references
/// may be added and dropped on any thread; whether the object's other
/// operations may be called concurrently is each interface's to say.
class QXBase {
public:
    /// Adds a reference.
    /// @return the new count (0 for objects whose life a scope owns).
    virtual int32_t AddRef() = 0;
    /// Drops a reference; the one that brings the count to 0 destroys the
    /// object.
    /// @return the new count; the object must not be used after it is 0.
    virtual int32_t Release() = 0;

protected:
    ~QXBase() = default;
};

/// Counted interface that can be asked for its other interfaces by name.
class QXBaseQI : public QXBase {
public:
    /// Looks up another interface of the object.
    /// @param szName narrow, namespace-qualified interface name, e.g.
    ///        "QXOAPI::VarWriter"; every object answers "QXSTD::QXBaseQI".
    /// @param ppObject receives the interface with one added reference, owned
    ///        by the caller, or null when the object does not have it. The
    ///        library's objects raise the argument error naming "ppObject"
    ///        for a null one.
    /// @return whether the object has the interface.
    virtual bool QueryInterface(const char* szName, void** ppObject) = 0;

protected:
    ~QXBaseQI() = default;
};

/// Heap object: the count is 1 when construction ends; the Release that
/// brings it to 0 destroys the object. Counting is atomic.
/// @tparam T the implementing class.
/// @tparam N unused; kept for the platform's spelling.
template <class T, int N = 1>
class RcClassImpl : public T {
public:
    /// Constructs T with the arguments; the count starts at 1, owned by the
    /// creator.
    /// @param args the arguments of T's constructor.
    template <class... A>
    explicit RcClassImpl(A&&... args) : T(std::forward<A>(args)...), m_nRefCount(1) {}

    /// Adds a reference. @return the new count.
    int32_t AddRef() override { return ++m_nRefCount; }
    /// Drops a reference and destroys the object at 0. @return the new count.
    int32_t Release() override {
        int32_t nCount = --m_nRefCount;
        if (nCount == 0) delete this;
        return nCount;
    }

private:
    std::atomic<int32_t> m_nRefCount;
};

/// Object owned by a scope or another object: counting does nothing.
/// Everything that keeps a reference to it must be released before the scope
/// or owner ends.
/// @tparam T the implementing class.
/// @tparam N unused; kept for the platform's spelling.
template <class T, int N = 1>
class StackRcClassImpl : public T {
public:
    /// Constructs T with the arguments.
    /// @param args the arguments of T's constructor.
    template <class... A>
    explicit StackRcClassImpl(A&&... args) : T(std::forward<A>(args)...) {}

    /// Does nothing. @return 0.
    int32_t AddRef() override { return 0; }
    /// Does nothing; the owner destroys the object. @return 0.
    int32_t Release() override { return 0; }
};

/// Holds at most one reference. Its address serves as an out-pointer.
/// Not safe for use by two threads at once (the object it holds may be).
/// @tparam T a counted interface.
template <class T>
class CAutoPtr {
public:
    /// Empty.
    CAutoPtr() : m_p(nullptr) {}
    /// Holds the object, adding a reference.
    /// @param p the object, or null.
    CAutoPtr(T* p) : m_p(p) {  // adds a reference, as copying does
        if (m_p) m_p->AddRef();
    }
    /// Holds the same object, adding a reference.
    /// @param o the pointer to copy.
    CAutoPtr(const CAutoPtr& o) : CAutoPtr(o.m_p) {}
    /// Takes over the other's reference and leaves it empty.
    /// @param o the pointer to move from.
    CAutoPtr(CAutoPtr&& o) noexcept : m_p(o.m_p) { o.m_p = nullptr; }
    /// Releases the reference held.
    ~CAutoPtr() { Reset(); }

    /// Holds the other's object with a reference of its own.
    /// @param o the pointer to copy. @return this pointer.
    CAutoPtr& operator=(const CAutoPtr& o) { return *this = o.m_p; }
    /// Releases the reference held, then takes over the other's.
    /// @param o the pointer to move from. @return this pointer.
    CAutoPtr& operator=(CAutoPtr&& o) noexcept {
        if (this != std::addressof(o)) {
            Reset();
            m_p = o.m_p;
            o.m_p = nullptr;
        }
        return *this;
    }
    /// Adds a reference to the object, then releases the one held.
    /// @param p the object, or null. @return this pointer.
    CAutoPtr& operator=(T* p) {
        if (p) p->AddRef();
        Reset();
        m_p = p;
        return *this;
    }

    /// Takes over a reference the caller already owns (e.g. a caught error),
    /// releasing the one held.
    /// @param p the object, or null.
    void Attach(T* p) {
        Reset();
        m_p = p;
    }
    /// Gives up the reference without releasing it.
    /// @return the object, whose reference the caller now owns, or null.
    T* Detach() {
        T* p = m_p;
        m_p = nullptr;
        return p;
    }
    /// Releases the reference held and becomes empty.
    void Reset() {
        T* p = m_p;
        m_p = nullptr;
        if (p) p->Release();
    }

    /// @return the object, not counted, or null.
    T* get() const { return m_p; }
    /// @return the object, not counted; must not be null.
    T* operator->() const { return m_p; }
    /// @return the object, not counted, or null.
    operator T*() const { return m_p; }
    /// Out-pointer: must be empty (asserted by callers that care); a function
    /// storing into it hands over the reference it stores.
    /// @return the address of the held pointer.
    T** operator&() { return &m_p; }

private:
    T* m_p;
};

}  // namespace QXSTD
