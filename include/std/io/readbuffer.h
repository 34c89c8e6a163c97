// Input side of the JSON reader: hands out the bytes of a platform byte
// stream from a fixed block that is refilled from the stream when it runs
// dry. The parser asks for one byte at a time, so the byte path is inline and
// only the refill is out of line.
//
// The block is laid out so that a reader may scan it in place: one zero byte
// stands before the data and one behind the bytes at hand, so that a scan
// needs no bounds check of its own, only a test for zero. A scan may read a
// whole word of up to SCAN_ROOM bytes from the zero byte behind the bytes
// at hand: those bytes are there, and zero.
//
// The block belongs to the owner of the buffer (BlockBytes(n) bytes), so
// that a reader made for one short document needs no allocation for it.
#pragma once

#include <cstdint>
#include <cstring>

#include "qxstd/base.h"
#include "qxstd/errors.h"
#include "qxstd/streams.h"
#include "std/memory/qxmembuffers.h"

namespace QXOAPI {

class ReadBuffer {
public:
    static const int32_t SCAN_ROOM = 16;

    // The bytes a block of nBufferSize bytes of data takes: the zero byte
    // before the data, the zero bytes behind it, and a guard word.
    static constexpr size_t BlockBytes(int32_t nBufferSize) {
        return static_cast<size_t>(nBufferSize) + 1 + SCAN_ROOM + sizeof(uint32_t);
    }

    // pBlock: BlockBytes(nBufferSize) bytes, kept by the caller while the
    // buffer lives. The stream's reference is taken first and held by a
    // smart pointer, so that it is released even when a check below raises.
    ReadBuffer(QXSTDSTM::SeqReadStream* pReadStream, uint8_t* pBlock, int32_t nBufferSize)
        : m_pStream(pReadStream), m_pBlock(pBlock), m_nBufferSize(0), m_nDataCount(0), m_nReadPos(0) {
        QXSTD_Check(m_pStream.get() != nullptr, "pReadStream", Src(), __LINE__);
        QXSTD_Check(nBufferSize > 0, "nBufferSize", Src(), __LINE__);
        m_pBlock[0] = 0;
        m_nBufferSize = nBufferSize;
        const uint32_t nGuard = MemBuffer::GUARD;
        std::memcpy(GuardWord(), &nGuard, sizeof nGuard);
        SetWindow();
    }
    ReadBuffer(const ReadBuffer&) = delete;
    ReadBuffer& operator=(const ReadBuffer&) = delete;

    // Copies up to nData bytes into pDest; answers the bytes copied. 0 means
    // the stream has nothing more now; the next call asks it again.
    int32_t Read(int32_t nData, uint8_t* pDest);

    // One byte into c; answers 1, or 0 at the end of the input. The bytes
    // of the block are handed out through a pointer that never passes the
    // block's end, so the byte path is one comparison.
    int32_t ReadByte(uint8_t& c) {
        if (m_pNext < m_pEnd) {
            c = *m_pNext++;
            return 1;
        }
        return Read(1, &c);
    }

    // In-place access for a scanning reader. The next byte to hand out is at
    // Next(); the bytes up to End() may be taken without asking, and a zero
    // byte stands at End(). Before Next() there is always a byte: the one
    // handed out last, or a zero byte when none was (at the start, and after
    // a read that found the stream at its end). A reader that moves Next()
    // itself hands the bytes out as ReadByte would.
    const uint8_t* Next() const { return m_pNext; }
    void SetNext(const uint8_t* p) { m_pNext = p; }
    const uint8_t* End() const { return m_pEnd; }
    // The zero byte before the data.
    const uint8_t* Base() const { return m_pBlock; }

private:
    static const char* Src() { return "include/std/io/readbuffer"; }

    uint8_t* Data() { return m_pBlock + 1; }
    const uint8_t* Data() const { return m_pBlock + 1; }
    uint8_t* GuardWord() { return Data() + m_nBufferSize + SCAN_ROOM; }
    // Asks the stream for a whole block.
    void Refill();
    // The read position as the byte path left it.
    void SyncReadPos() { m_nReadPos = static_cast<int32_t>(m_pNext - Data()); }
    // The bytes ReadByte may hand out without a check: the data of the last
    // read, but never past the block; a zero byte goes behind them.
    void SetWindow() {
        int32_t nEnd = m_nDataCount < m_nBufferSize ? m_nDataCount : m_nBufferSize;
        if (nEnd < m_nReadPos) nEnd = m_nReadPos;
        m_pNext = Data() + m_nReadPos;
        m_pEnd = Data() + nEnd;
        std::memset(const_cast<uint8_t*>(m_pEnd), 0, SCAN_ROOM);
    }

    QXSTD::CAutoPtr<QXSTDSTM::SeqReadStream> m_pStream;
    uint8_t* m_pBlock;
    int32_t m_nBufferSize;
    int32_t m_nDataCount;  // bytes the last read of the stream delivered
    int32_t m_nReadPos;    // next byte to hand out (behind m_pNext while ReadByte runs)
    const uint8_t* m_pNext = nullptr;
    const uint8_t* m_pEnd = nullptr;
};

// Out of line on purpose: the parser calls ReadByte once per byte, and the
// buffer runs dry once per block.
__attribute__((noinline)) inline int32_t ReadBuffer::Read(int32_t nData, uint8_t* pDest) {
    SyncReadPos();
    int32_t nCopied = 0;
    // The first pass always runs, so that an empty buffer is refilled.
    do {
        if (m_nReadPos < m_nDataCount) {
            int32_t nReadSize = m_nDataCount - m_nReadPos;
            if (nReadSize > nData) nReadSize = nData;
            QXSTD::assertion_check(nReadSize > 0, "nReadSize > 0", Src(), __LINE__);
            QXSTD_Check(m_nReadPos < m_nBufferSize, "nIndex", Src(), __LINE__);
            // A stream that claimed more than a block must not take the copy
            // past the block's end.
            QXSTD_Check(nReadSize <= m_nBufferSize - m_nReadPos, "nIndex", Src(), __LINE__);
            std::memcpy(pDest + nCopied, Data() + m_nReadPos, static_cast<size_t>(nReadSize));
            m_nReadPos += nReadSize;
            nCopied += nReadSize;
            nData -= nReadSize;
            QXSTD::assertion_check(m_nReadPos <= m_nBufferSize, "m_nReadPos <= nBufferSize", Src(), __LINE__);
            QXSTD::assertion_check(nData >= 0, "nData >= 0", Src(), __LINE__);
        } else {
            Refill();
        }
    } while (nData > 0 && m_nDataCount > 0);
    SetWindow();
    return nCopied;
}

__attribute__((noinline)) inline void ReadBuffer::Refill() {
    QXSTD_Check(m_nBufferSize > 0, "nIndex", Src(), __LINE__);
    // Where the guard lies is taken before the stream runs: a stream that
    // writes past the block may overwrite this buffer's own fields.
    const uint8_t* const pGuard = GuardWord();
    int32_t nReadCount = m_pStream->Read(static_cast<uint32_t>(m_nBufferSize), Data());
    uint32_t nGuard;
    std::memcpy(&nGuard, pGuard, sizeof nGuard);
    if (nGuard != MemBuffer::GUARD) FatalStop();
    QXSTD::assertion_check(nReadCount <= m_nBufferSize, "nReadCount <= nBufferSize", Src(), __LINE__);
    m_nDataCount = nReadCount;
    m_nReadPos = 0;
}

}  // namespace QXOAPI
