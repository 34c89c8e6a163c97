// A byte stream passed on unchanged that can tell the line and column of an
// offset the library's reader reports in a parse error. It keeps the latest
// bytes only, so its memory does not grow with the input.
#pragma once

#include <cstdint>
#include <string>

#include "qxstd/base.h"
#include "qxstd/streams.h"

namespace QXTOOL {

class PositionStreamImpl : public QXSTDSTM::SeqReadStream {
public:
    explicit PositionStreamImpl(QXSTDSTM::SeqReadStream* pStream) : m_pStream(pStream) {}
    virtual ~PositionStreamImpl() = default;

    bool QueryInterface(const char* szName, void** ppObject) override;
    int32_t Read(uint32_t nCount, void* pBuffer) override;

    // The line and column (from 1, in bytes) of the byte at nOffset; false
    // when that byte is no longer kept or was never read.
    bool Locate(uint64_t nOffset, uint64_t& nLine, uint64_t& nColumn) const;

private:
    static void Advance(char c, uint64_t& nLine, uint64_t& nColumn);

    QXSTD::CAutoPtr<QXSTDSTM::SeqReadStream> m_pStream;
    std::string m_strKept;       // the latest bytes
    uint64_t m_nKeptStart = 0;   // the offset of the first of them
    uint64_t m_nLine = 1;        // where the first of them is
    uint64_t m_nColumn = 1;
};
typedef QXSTD::RcClassImpl<PositionStreamImpl, 1> PositionStream;

// "  at: line L, column C" and a line end for a parse error's text that names
// an offset the stream still knows; empty for any other.
std::string PositionLine(const std::string& strMessage, const PositionStreamImpl& oStream);

}  // namespace QXTOOL
