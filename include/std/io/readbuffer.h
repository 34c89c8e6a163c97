// Input side of the JSON reader: hands out the bytes of a platform byte
// stream from a fixed block that is refilled from the stream when it runs
// dry. The reader hands the bytes out itself, in place, and comes here only
// at the end of the bytes at hand, so only the refill is out of line.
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
        : m_pStream(pReadStream), m_pBlock(pBlock), m_nBufferSize(0), m_nDataCount(0) {
        QXSTD_Check(m_pStream.get() != nullptr, "pReadStream", Src(), __LINE__);
        QXSTD_Check(nBufferSize > 0, "nBufferSize", Src(), __LINE__);
        m_pBlock[0] = 0;
        m_nBufferSize = nBufferSize;
        const uint32_t nGuard = MemBuffer::GUARD;
        std::memcpy(GuardWord(), &nGuard, sizeof nGuard);
        SetWindow(0);
    }
    ReadBuffer(const ReadBuffer&) = delete;
    ReadBuffer& operator=(const ReadBuffer&) = delete;

    // In-place access for a scanning reader: the bytes from the start of
    // the data up to End() may be taken without asking, and a zero byte
    // stands at End(). Before anything is handed out, and after a read that
    // found the stream at its end, the reader stands on the zero byte before
    // the data, Base().
    const uint8_t* End() const { return m_pEnd; }

    // Hands out the byte after p, the byte handed out last, and answers
    // where it stands: the next byte at hand, or else the first of a block
    // newly read from the stream. When the stream has nothing more now, the
    // answer is Base(), and the next call asks the stream again.
    const uint8_t* HandOutAfter(const uint8_t* p) { return p + 1 < m_pEnd ? p + 1 : HandOutFirst(); }
    // The zero byte before the data.
    const uint8_t* Base() const { return m_pBlock; }

private:
    static const char* Src() { return "include/std/io/readbuffer"; }

    uint8_t* Data() { return m_pBlock + 1; }
    const uint8_t* Data() const { return m_pBlock + 1; }
    uint8_t* GuardWord() { return Data() + m_nBufferSize + SCAN_ROOM; }
    // Asks the stream for a whole block: answers the bytes it claimed to
    // deliver, none when it claimed less than none.
    int32_t Refill();
    // Reads the next block and hands out its first byte.
    const uint8_t* HandOutFirst();
    // The nData bytes from the start of the block are at hand; a zero byte
    // goes behind them.
    void SetWindow(int32_t nData) {
        m_pEnd = Data() + nData;
        std::memset(const_cast<uint8_t*>(m_pEnd), 0, SCAN_ROOM);
    }

    QXSTD::CAutoPtr<QXSTDSTM::SeqReadStream> m_pStream;
    uint8_t* m_pBlock;
    int32_t m_nBufferSize;
    int32_t m_nDataCount;  // bytes the last read of the stream claimed to deliver
    const uint8_t* m_pEnd = nullptr;
};

// Out of line on purpose: the reader comes here once per block.
__attribute__((noinline)) inline const uint8_t* ReadBuffer::HandOutFirst() {
    // A stream that claimed more than a block has had the block handed out
    // to its end; what it claimed beyond was never there.
    QXSTD_Check(m_nDataCount <= m_nBufferSize, "nIndex", Src(), __LINE__);
    m_nDataCount = Refill();
    const int32_t nData = m_nDataCount < m_nBufferSize ? m_nDataCount : m_nBufferSize;
    SetWindow(nData);
    return nData > 0 ? Data() : Base();
}

inline int32_t ReadBuffer::Refill() {
    QXSTD_Check(m_nBufferSize > 0, "nIndex", Src(), __LINE__);
    // Where the guard lies is taken before the stream runs: a stream that
    // writes past the block may overwrite this buffer's own fields.
    const uint8_t* const pGuard = GuardWord();
    int32_t nReadCount = m_pStream->Read(static_cast<uint32_t>(m_nBufferSize), Data());
    uint32_t nGuard;
    std::memcpy(&nGuard, pGuard, sizeof nGuard);
    if (nGuard != MemBuffer::GUARD) FatalStop();
    QXSTD::assertion_check(nReadCount <= m_nBufferSize, "nReadCount <= nBufferSize", Src(), __LINE__);
    return nReadCount > 0 ? nReadCount : 0;
}

}  // namespace QXOAPI
