// The content stream reader: JSON text from a platform byte stream, parsed
// on the first demand, reached by the typed value reader through its
// internal interface.
#pragma once

#include "qxoapi/contentstream.h"
#include "qxoapi/contentstream/spare_block.h"
#include "qxoapi/contentstream/stream_parser.h"
#include "qxstd/base.h"
#include "qxstd/streams.h"

namespace QXOAPI {

class ContentStreamReaderInternal : public QXSTD::QXBaseQI {
public:
    // Not counted: valid while the content stream reader lives.
    virtual StreamParser* GetParser() = 0;

protected:
    ~ContentStreamReaderInternal() = default;
};

extern const char* const CONTENT_STREAM_READER_INTERNAL;  // "QXOAPI::ContentStreamReaderInternal"

// Holds the read block and the builder's first lists: its memory is kept
// from one reader to the next.
class ContentStreamReaderImpl : public ContentStreamReader,
                                public ContentStreamReaderInternal,
                                public KeepsSpareBlock<ContentStreamReaderImpl> {
public:
    explicit ContentStreamReaderImpl(QXSTDSTM::SeqReadStream* pStream);
    virtual ~ContentStreamReaderImpl();
    ContentStreamReaderImpl(const ContentStreamReaderImpl&) = delete;
    ContentStreamReaderImpl& operator=(const ContentStreamReaderImpl&) = delete;

    bool QueryInterface(const char* szName, void** ppObject) override;
    StreamParser* GetParser() override;

private:
    StreamParser m_oParser;
};

}  // namespace QXOAPI
