// A growable array of plain items whose first N live inside the owner: a
// document of a few members is built without an allocation for each of the
// builder's lists, and a long one grows them by doubling.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <memory>
#include <type_traits>
#include <vector>

namespace QXOAPI {

template <class T, size_t N>
class InlineBuffer {
    static_assert(std::is_trivially_copyable<T>::value, "items are moved as bytes");

public:
    InlineBuffer() : m_p(m_arrInline), m_nSize(0), m_nCapacity(N) {}
    ~InlineBuffer() {
        if (m_p != m_arrInline) std::free(m_p);
    }
    InlineBuffer(const InlineBuffer&) = delete;
    InlineBuffer& operator=(const InlineBuffer&) = delete;

    size_t size() const { return m_nSize; }
    bool empty() const { return m_nSize == 0; }
    T* data() { return m_p; }
    const T* data() const { return m_p; }
    T& operator[](size_t i) { return m_p[i]; }
    const T& operator[](size_t i) const { return m_p[i]; }
    T* begin() { return m_p; }
    T* end() { return m_p + m_nSize; }
    const T* begin() const { return m_p; }
    const T* end() const { return m_p + m_nSize; }
    T& back() { return m_p[m_nSize - 1]; }

    // Room for n more items; throws std::bad_alloc when there is none.
    void Reserve(size_t n) {
        if (n > m_nCapacity - m_nSize) Grow(m_nSize + n);
    }
    void push_back(const T& oItem) {
        if (m_nSize == m_nCapacity) Grow(m_nSize + 1);
        m_p[m_nSize++] = oItem;
    }
    void Append(const T* pItems, size_t n) {
        Reserve(n);
        if (n) std::memcpy(static_cast<void*>(m_p + m_nSize), pItems, n * sizeof(T));
        m_nSize += n;
    }
    // Items appended uninitialised: the caller writes them.
    T* Extend(size_t n) {
        Reserve(n);
        T* p = m_p + m_nSize;
        m_nSize += n;
        return p;
    }
    void Truncate(size_t nSize) {
        if (nSize < m_nSize) m_nSize = nSize;
    }

private:
    void Grow(size_t nNeeded) {
        size_t nCapacity = m_nCapacity * 2;
        if (nCapacity < nNeeded) nCapacity = nNeeded;
        if (nCapacity > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
        // A block on the heap is resized where it lies when it can be: a
        // long one is then not held twice while it grows.
        const bool bInline = m_p == m_arrInline;
        T* p = static_cast<T*>(bInline ? std::malloc(nCapacity * sizeof(T)) : std::realloc(m_p, nCapacity * sizeof(T)));
        if (!p) throw std::bad_alloc();
        if (bInline && m_nSize) std::memcpy(static_cast<void*>(p), m_p, m_nSize * sizeof(T));
        m_p = p;
        m_nCapacity = nCapacity;
    }

    T* m_p;
    size_t m_nSize;
    size_t m_nCapacity;
    T m_arrInline[N];
};

// Allocates a vector's first block from room inside the vector's owner, and
// every other block from the heap.
template <class T>
class RoomAllocator {
public:
    typedef T value_type;

    RoomAllocator(void* pRoom, size_t nRoomBytes, bool* pbTaken)
        : m_pRoom(pRoom), m_nRoomBytes(nRoomBytes), m_pbTaken(pbTaken) {}
    template <class U>
    RoomAllocator(const RoomAllocator<U>& o) : m_pRoom(o.m_pRoom), m_nRoomBytes(o.m_nRoomBytes), m_pbTaken(o.m_pbTaken) {}

    T* allocate(size_t n) {
        if (!*m_pbTaken && n <= m_nRoomBytes / sizeof(T)) {
            *m_pbTaken = true;
            return static_cast<T*>(m_pRoom);
        }
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, size_t n) {
        if (p == m_pRoom)
            *m_pbTaken = false;
        else
            std::allocator<T>().deallocate(p, n);
    }
    bool operator==(const RoomAllocator& o) const { return m_pRoom == o.m_pRoom; }
    bool operator!=(const RoomAllocator& o) const { return m_pRoom != o.m_pRoom; }

    void* m_pRoom;
    size_t m_nRoomBytes;
    bool* m_pbTaken;
};

// The room of an InlineVector, made before the vector that uses it.
template <class T, size_t N>
struct InlineRoom {
    alignas(T) unsigned char m_arrRoom[N * sizeof(T)];
    bool m_bTaken = false;
};

// A std::vector whose first N items live inside the owner, for items that
// are not plain bytes (InlineBuffer is for those): a document of a few
// members opens its lists without an allocation, a long one grows them on
// the heap as any vector grows.
template <class T, size_t N>
class InlineVector : private InlineRoom<T, N>, public std::vector<T, RoomAllocator<T>> {
    typedef std::vector<T, RoomAllocator<T>> Vector;

public:
    InlineVector() : Vector(RoomAllocator<T>(this->m_arrRoom, sizeof this->m_arrRoom, &this->m_bTaken)) {
        Vector::reserve(N);
    }
    InlineVector(const InlineVector&) = delete;
    InlineVector& operator=(const InlineVector&) = delete;
};

}  // namespace QXOAPI
