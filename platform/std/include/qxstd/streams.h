// Sequential byte streams and memory chunks.
#pragma once

#include <cstdint>

#include "qxstd/base.h"

namespace QXSTDSTM {

class SeqReadStream : public QXSTD::QXBaseQI {
public:
    // Copies up to nCount bytes into pBuffer; answers the bytes delivered,
    // 0 (or less) at the end of the input.
    virtual int32_t Read(uint32_t nCount, void* pBuffer) = 0;

protected:
    ~SeqReadStream() = default;
};

class SeqWriteStream : public QXSTD::QXBaseQI {
public:
    // Takes nCount bytes; answers the bytes taken.
    virtual int32_t Write(uint32_t nCount, const void* pBytes) = 0;

protected:
    ~SeqWriteStream() = default;
};

}  // namespace QXSTDSTM

namespace QXSTD {

class MemoryChunk : public QXBase {
public:
    virtual void* GetData() = 0;  // null when the size is 0
    virtual uint32_t GetSize() = 0;

protected:
    ~MemoryChunk() = default;
};

}  // namespace QXSTD

// A chunk of nSize bytes (zero-filled) with one reference; releases what
// *ppChunk held before. No memory raises "QXSTD" 1183.
QXSTD_API void QXSTD_AllocMemoryChunk(uint32_t nSize, QXSTD::MemoryChunk** ppChunk);
