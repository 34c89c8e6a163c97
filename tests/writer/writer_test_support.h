// Shared pieces of the writer tests: a byte stream that records each block it
// is handed, error capture, and a writer chain over a fresh stream.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "qxoapi/contentstream.h"
#include "qxoapi/contentstream/contentstream_writer.h"
#include "qxstd/base.h"
#include "qxstd/errors.h"
#include "qxstd/streams.h"

namespace writer_test {

class RecordingStreamImpl : public QXSTDSTM::SeqWriteStream {
public:
    virtual ~RecordingStreamImpl() = default;
    bool QueryInterface(const char* szName, void** ppObject) override;
    int32_t Write(uint32_t nCount, const void* pBytes) override;

    std::vector<std::string> m_vecBlocks;
    std::string Text() const;
    std::vector<size_t> BlockSizes() const;
};
typedef QXSTD::RcClassImpl<RecordingStreamImpl, 1> RecordingStream;

QXSTD::CAutoPtr<RecordingStream> MakeStream();

// The reference count an object holds now (one AddRef/Release round trip).
int32_t RefCount(QXSTD::QXBase* p);

struct CaughtError {
    bool m_bRaised = false;
    std::wstring m_wstrModule;
    int32_t m_nCode = 0;
    std::wstring m_wstrMessage;
    std::string m_strFile;
};
CaughtError Catch(const std::function<void()>& fn);

// A content stream writer and a typed value writer over a recording stream.
struct WriterChain {
    WriterChain();
    QXSTD::CAutoPtr<RecordingStream> m_pStream;
    QXSTD::CAutoPtr<QXOAPI::ContentStreamWriter> m_pContent;
    QXSTD::CAutoPtr<QXOAPI::VarWriter> m_pWriter;
    QXOAPI::StreamSerializer* Serializer();
    std::string Text() const { return m_pStream->Text(); }
};

}  // namespace writer_test

// Errors compare in one line: module, code, whole text.
#define EXPECT_RAISES(fn, module, code, text)                                \
    do {                                                                     \
        ::writer_test::CaughtError oErr_ = ::writer_test::Catch(fn);         \
        EXPECT_TRUE(oErr_.m_bRaised);                                        \
        EXPECT_EQ(oErr_.m_wstrModule, std::wstring(module));                 \
        EXPECT_EQ(oErr_.m_nCode, (code));                                    \
        EXPECT_EQ(oErr_.m_wstrMessage, std::wstring(text));                  \
    } while (0)
