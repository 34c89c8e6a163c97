// Shared pieces of the writer tests: a writer chain over a fresh recording
// stream.
#pragma once

#include <string>

#include "qxoapi/contentstream.h"
#include "qxoapi/contentstream/contentstream_writer.h"
#include "qxstd/base.h"
#include "support/recording_stream.h"

namespace writer_test {

// A content stream writer and a typed value writer over a recording stream.
struct WriterChain {
    WriterChain();
    QXSTD::CAutoPtr<test_support::RecordingStream> m_pStream;
    QXSTD::CAutoPtr<QXOAPI::ContentStreamWriter> m_pContent;
    QXSTD::CAutoPtr<QXOAPI::VarWriter> m_pWriter;
    QXOAPI::StreamSerializer* Serializer();
    std::string Text() const { return m_pStream->Text(); }
};

}  // namespace writer_test
