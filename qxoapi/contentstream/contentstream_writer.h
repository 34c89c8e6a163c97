// The content stream writer: JSON text over a platform byte stream, reached
// by the typed value writer through its internal interface.
#pragma once

#include "qxoapi/contentstream/stream_serializer.h"
#include "qxstd/base.h"
#include "qxstd/streams.h"
#include "qxoapi/contentstream.h"

namespace QXOAPI {

class ContentStreamWriterInternal : public QXSTD::QXBaseQI {
public:
    // Not counted: valid while the content stream writer lives.
    virtual StreamSerializer* GetSerializer() = 0;

protected:
    ~ContentStreamWriterInternal() = default;
};

extern const char* const CONTENT_STREAM_WRITER_INTERNAL;  // "QXOAPI::ContentStreamWriterInternal"

class ContentStreamWriterImpl : public ContentStreamWriter, public ContentStreamWriterInternal {
public:
    explicit ContentStreamWriterImpl(QXSTDSTM::SeqWriteStream* pStream);
    virtual ~ContentStreamWriterImpl();
    ContentStreamWriterImpl(const ContentStreamWriterImpl&) = delete;
    ContentStreamWriterImpl& operator=(const ContentStreamWriterImpl&) = delete;

    bool QueryInterface(const char* szName, void** ppObject) override;
    StreamSerializer* GetSerializer() override;

private:
    StreamSerializer m_oSerializer;
};

}  // namespace QXOAPI
