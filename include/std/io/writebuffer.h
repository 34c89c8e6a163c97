// Output stream of the JSON writer: collects bytes in a fixed block and hands
// full blocks to a platform byte stream. The writer calls Put for every byte,
// so Put stays inline and only the hand-over is out of line.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qxstd/errors.h"
#include "qxstd/streams.h"
#include "std/memory/qxmembuffers.h"

namespace QXOAPI {

class WriteBuffer {
public:
    typedef char Ch;

    // The stream's reference is taken first and held by a smart pointer, so
    // that it is released even when a check below raises.
    WriteBuffer(QXSTDSTM::SeqWriteStream* pWriteStream, int32_t nBufferSize)
        : m_pStream(pWriteStream), m_oBuffer(0), m_pBytes(nullptr), m_nBuffer(0), m_nBufferPtr(0) {
        QXSTD_Check(m_pStream.get() != nullptr, "pWriteStream", Src(), __LINE__);
        QXSTD_Check(nBufferSize > 0, "nBufferSize", Src(), __LINE__);
        m_oBuffer.Allocate(static_cast<uint32_t>(nBufferSize));
        m_pBytes = m_oBuffer.GetData();
        m_nBuffer = nBufferSize;
    }
    WriteBuffer(const WriteBuffer&) = delete;
    WriteBuffer& operator=(const WriteBuffer&) = delete;

    // One comparison per byte: below the block size the index is in range
    // and the position stays within the block, which are the checks the
    // full path makes.
    void Put(char c) {
        if (__builtin_expect(m_nBufferPtr >= m_nBuffer, 0)) WriteFull();
        m_pBytes[m_nBufferPtr++] = static_cast<uint8_t>(c);
    }

    // Hands the waiting bytes to the stream.
    void Flush();

    friend void PutUnsafe(WriteBuffer& o, char c) { o.Put(c); }
    // Blocks go out whole, so nothing is reserved ahead.
    friend void PutReserve(WriteBuffer&, size_t) {}

private:
    static const char* Src() { return "include/std/io/writebuffer"; }
    // The block is full: hand it over whole and start again at 0.
    void WriteFull();

    QXSTD::CAutoPtr<QXSTDSTM::SeqWriteStream> m_pStream;
    MemBuffer m_oBuffer;
    uint8_t* m_pBytes;     // m_oBuffer's data
    int32_t m_nBuffer;     // size of the block
    int32_t m_nBufferPtr;  // bytes waiting, 0 to m_nBuffer
};

// Out of line on purpose: this runs once per block, Put once per byte.
__attribute__((noinline)) inline void WriteBuffer::WriteFull() {
    const int32_t nSpaceInBuffer = m_nBuffer - m_nBufferPtr;
    QXSTD::assertion_check(nSpaceInBuffer >= 0, "nSpaceInBuffer >= 0", Src(), __LINE__);
    m_pStream->Write(static_cast<uint32_t>(m_nBuffer), m_pBytes);
    m_nBufferPtr = 0;
}

__attribute__((noinline)) inline void WriteBuffer::Flush() {
    if (m_nBufferPtr == 0) return;
    m_pStream->Write(static_cast<uint32_t>(m_nBufferPtr), m_pBytes);
    m_nBufferPtr = 0;
}

}  // namespace QXOAPI
