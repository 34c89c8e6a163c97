// Byte streams over text held in memory, so that the typed writer and reader
// can work on JSON without a file or socket. The buffers are not owned: they
// belong to whoever made the stream and must outlive it and everything built
// on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "qxstd/base.h"
#include "qxstd/streams.h"

namespace QXOAPIPXG {

// Input text with its read position.
struct MemInputBuffer {
    std::string m_strText;
    size_t m_nReadPos = 0;

    // Replaces the text and rewinds; the room of the text before is reused.
    void Assign(const std::string& strText) {
        m_strText.assign(strText);
        m_nReadPos = 0;
    }
};

// Appends every byte written to the end of the text.
class SeqWriteStream2MemImpl : public QXSTDSTM::SeqWriteStream {
public:
    explicit SeqWriteStream2MemImpl(std::string* pStream);
    virtual ~SeqWriteStream2MemImpl();

    bool QueryInterface(const char* szName, void** ppObject) override;
    int32_t Write(uint32_t nCount, const void* pBytes) override;

private:
    std::string* m_pStream;
};

// Delivers the text from the read position on; 0 once it is used up.
class SeqReadStream2MemImpl : public QXSTDSTM::SeqReadStream {
public:
    explicit SeqReadStream2MemImpl(MemInputBuffer* pStream);
    virtual ~SeqReadStream2MemImpl();

    bool QueryInterface(const char* szName, void** ppObject) override;
    int32_t Read(uint32_t nCount, void* pBuffer) override;

private:
    MemInputBuffer* m_pStream;
};

// Counted forms: handed to a writer or reader that outlives the function
// that made the stream (count 1 at creation).
typedef QXSTD::RcClassImpl<SeqWriteStream2MemImpl, 1> HeapSeqWriteStream2Mem;
typedef QXSTD::RcClassImpl<SeqReadStream2MemImpl, 1> HeapSeqReadStream2Mem;
// Scope-owned forms: a local whose writers and readers are all released
// before the scope ends; counting does nothing.
typedef QXSTD::StackRcClassImpl<SeqWriteStream2MemImpl, 1> ScopeSeqWriteStream2Mem;
typedef QXSTD::StackRcClassImpl<SeqReadStream2MemImpl, 1> ScopeSeqReadStream2Mem;

}  // namespace QXOAPIPXG
