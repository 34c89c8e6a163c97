#include "qxoapi/contentstream/contentstream_writer.h"

#include "qxoapi/contentstream/spare_block.h"
#include "qxoapi/contentstream/var_writer_impl.h"
#include "qxoapi/objmodel.h"

namespace {
const char* const SRC = "qxoapi/contentstream/contentstream";

// The writers as made here: the memory of the last released one of each is
// kept for the next (the content stream writer holds the output block).
// Declared here rather than on the classes, so that the code of the writer
// itself is compiled as it was.
class KeptContentStreamWriter : public QXOAPI::ContentStreamWriterImpl,
                                public QXOAPI::KeepsSpareBlock<KeptContentStreamWriter> {
public:
    using ContentStreamWriterImpl::ContentStreamWriterImpl;
};

class KeptVarWriter : public QXOAPI::VarWriterImpl, public QXOAPI::KeepsSpareBlock<KeptVarWriter> {
public:
    using VarWriterImpl::VarWriterImpl;
};
}  // namespace

namespace QXOAPI {

const char* const CONTENT_STREAM_WRITER_INTERNAL = "QXOAPI::ContentStreamWriterInternal";

ContentStreamWriterImpl::ContentStreamWriterImpl(QXSTDSTM::SeqWriteStream* pStream) : m_oSerializer(pStream) {
    QXOAPI_MEASURE(MODULE, "QXOAPI::ContentStreamWriterImpl::ContentStreamWriterImpl", 4);
}

// Nothing is flushed here: a document that was not finished is not sent.
ContentStreamWriterImpl::~ContentStreamWriterImpl() {
    QXOAPI_MEASURE(MODULE, "QXOAPI::ContentStreamWriterImpl::~ContentStreamWriterImpl", 4);
}

bool ContentStreamWriterImpl::QueryInterface(const char* szName, void** ppObject) {
    return AnswerInterface(static_cast<ContentStreamWriterInternal*>(this), CONTENT_STREAM_WRITER_INTERNAL, szName,
                           ppObject, SRC, __LINE__);
}

StreamSerializer* ContentStreamWriterImpl::GetSerializer() {
    QXOAPI_MEASURE(MODULE, "QXOAPI::ContentStreamWriterImpl::GetSerializer", 4);
    return &m_oSerializer;
}

}  // namespace QXOAPI

void QXOAPI_CreateContentStreamWriter(QXSTDSTM::SeqWriteStream* pStream, QXOAPI::ContentStreamWriter** ppWriter) {
    QXOAPI_MEASURE(QXOAPI::MODULE, "QXOAPI_CreateContentStreamWriter", 4);
    QXOAPI::CreateObject<KeptContentStreamWriter>(pStream, "pStream", ppWriter, "ppWriter", SRC, __LINE__);
}

void QXOAPI_CreateVarWriter(QXOAPI::ContentStreamWriter* pStreamWriter, QXOAPI::VarWriter** ppVarWriter) {
    QXOAPI_MEASURE(QXOAPI::MODULE, "QXOAPI_CreateVarWriter", 4);
    QXOAPI::CreateObject<KeptVarWriter>(pStreamWriter, "pStreamWriter", ppVarWriter, "ppVarWriter", SRC, __LINE__);
}
