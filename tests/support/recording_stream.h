// A byte stream that keeps each block it is handed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qxstd/base.h"
#include "qxstd/streams.h"

namespace test_support {

class RecordingStreamImpl : public QXSTDSTM::SeqWriteStream {
public:
    virtual ~RecordingStreamImpl() = default;
    bool QueryInterface(const char* szName, void** ppObject) override;
    int32_t Write(uint32_t nCount, const void* pBytes) override;

    std::vector<std::string> m_vecBlocks;
    // Every block, joined.
    std::string Text() const;
    std::vector<size_t> BlockSizes() const;
};
typedef QXSTD::RcClassImpl<RecordingStreamImpl, 1> RecordingStream;

QXSTD::CAutoPtr<RecordingStream> MakeRecordingStream();

}  // namespace test_support
