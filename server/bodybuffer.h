// The bytes of one request body as they arrive. Small bodies live in a
// string; a large one moves once into pages of its own that grow in place
// (mremap), so that the memory it holds is the body's size, never twice
// that while it grows.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace QXOAPISRV {

class BodyBuffer {
public:
    BodyBuffer() = default;
    BodyBuffer(const BodyBuffer&) = delete;
    BodyBuffer& operator=(const BodyBuffer&) = delete;
    ~BodyBuffer();

    // Both false when no memory is left; the buffer stays as it was.
    bool Reserve(size_t nBytes);
    bool Append(const void* pBytes, size_t nBytes);
    std::string_view View() const;

private:
    bool Grow(size_t nNeeded);

    std::string m_strSmall;  // while no pages are mapped
    char* m_pPages = nullptr;
    size_t m_nPageBytes = 0;
    size_t m_nSize = 0;
};

}  // namespace QXOAPISRV
