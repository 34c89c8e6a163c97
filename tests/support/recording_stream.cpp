/*
 * Keeps what is written to it in memory, one block for each Write, so that a test can check both
 * the joined text and how it was split.
 */
#include "support/recording_stream.h"

#include <cstring>

namespace test_support {

bool RecordingStreamImpl::QueryInterface(const char* szName, void** ppObject) {
    if (std::strcmp(szName, "QXSTD::QXBaseQI") == 0 || std::strcmp(szName, "QXSTDSTM::SeqWriteStream") == 0) {
        *ppObject = static_cast<QXSTDSTM::SeqWriteStream*>(this);
        // The caller gets a reference of its own to release; an unknown name yields null and no
        // reference.
        AddRef();
        return true;
    }
    *ppObject = nullptr;
    return false;
}

int32_t RecordingStreamImpl::Write(uint32_t nCount, const void* pBytes) {
    // Built from the count, so zero bytes are kept and an empty write still adds a block of size
    // 0.
    m_vecBlocks.emplace_back(static_cast<const char*>(pBytes), nCount);
    return static_cast<int32_t>(nCount);
}

std::string RecordingStreamImpl::Text() const {
    std::string str;
    for (const std::string& s : m_vecBlocks) str += s;
    return str;
}

std::vector<size_t> RecordingStreamImpl::BlockSizes() const {
    std::vector<size_t> vec;
    for (const std::string& s : m_vecBlocks) vec.push_back(s.size());
    return vec;
}

QXSTD::CAutoPtr<RecordingStream> MakeRecordingStream() {
    QXSTD::CAutoPtr<RecordingStream> p;
    p.Attach(new RecordingStream());
    return p;
}

}  // namespace test_support
