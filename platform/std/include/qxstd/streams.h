/// @file
/// Sequential byte streams and memory chunks.
///
/// A stream is the caller's own object (implement Read or Write and the
/// counting); the library keeps a reference to it while a content stream
/// writer or reader uses it, and calls it on the thread that uses that
/// writer or reader. An error raised by a stream passes to the library's
/// caller unchanged.
#pragma once

#include <cstdint>

#include "qxstd/base.h"

/// Sequential byte streams.
namespace QXSTDSTM {

/// A source of bytes, read from its start to its end.
class SeqReadStream : public QXSTD::QXBaseQI {
public:
    /// Copies up to nCount bytes into pBuffer; answers the bytes delivered,
    /// 0 (or less) at the end of the input.
    /// @param nCount room in the buffer.
    /// @param pBuffer where the bytes go.
    /// @return the bytes delivered, at most nCount; 0 or less at the end.
    virtual int32_t Read(uint32_t nCount, void* pBuffer) = 0;

protected:
    ~SeqReadStream() = default;
};

/// A sink of bytes.
class SeqWriteStream : public QXSTD::QXBaseQI {
public:
    /// Takes nCount bytes; answers the bytes taken. The library hands over
    /// every byte in one call and does not look at the answer: a stream that
    /// cannot take them all should raise.
    /// @param nCount number of bytes.
    /// @param pBytes the bytes; valid only during the call.
    /// @return the bytes taken.
    virtual int32_t Write(uint32_t nCount, const void* pBytes) = 0;

protected:
    ~SeqWriteStream() = default;
};

}  // namespace QXSTDSTM

namespace QXSTD {

/// A counted block of bytes. Made by QXSTD_AllocMemoryChunk.
class MemoryChunk : public QXBase {
public:
    /// @return the first byte, valid while the chunk lives; null when the
    ///         size is 0.
    virtual void* GetData() = 0;  // null when the size is 0
    /// @return the number of bytes.
    virtual uint32_t GetSize() = 0;

protected:
    ~MemoryChunk() = default;
};

}  // namespace QXSTD

/// A chunk of nSize bytes (zero-filled) with one reference; releases what
/// *ppChunk held before. No memory raises "QXSTD" 1183.
/// @param nSize number of bytes.
/// @param ppChunk receives the chunk, owned by the caller.
QXSTD_API void QXSTD_AllocMemoryChunk(uint32_t nSize, QXSTD::MemoryChunk** ppChunk);
