/*
 * Creates the content stream reader, which holds a parser over a byte stream, and the var reader,
 * which is built over a content stream reader. The parser is reached by asking QueryInterface for
 * the internal interface by name, then calling GetParser.
 */
#include "qxoapi/contentstream/contentstream_reader.h"

#include "qxoapi/contentstream/var_reader_impl.h"
#include "qxoapi/objmodel.h"

namespace {
const char* const SRC = "qxoapi/contentstream/contentstream";
}

namespace QXOAPI {

// The extern declaration in the header must come first: without it a const pointer at this scope
// would be local to this file.
const char* const CONTENT_STREAM_READER_INTERNAL = "QXOAPI::ContentStreamReaderInternal";

// Nothing is read here: the document is parsed on the first read.
ContentStreamReaderImpl::ContentStreamReaderImpl(QXSTDSTM::SeqReadStream* pStream) : m_oParser(pStream) {
    QXOAPI_MEASURE(MODULE, "QXOAPI::ContentStreamReaderImpl::ContentStreamReaderImpl", 4);
}

ContentStreamReaderImpl::~ContentStreamReaderImpl() {
    QXOAPI_MEASURE(MODULE, "QXOAPI::ContentStreamReaderImpl::~ContentStreamReaderImpl", 4);
}

bool ContentStreamReaderImpl::QueryInterface(const char* szName, void** ppObject) {
    // The cast selects the internal base, as the object's several bases can lie at different
    // addresses.
    return AnswerInterface(static_cast<ContentStreamReaderInternal*>(this), CONTENT_STREAM_READER_INTERNAL, szName,
                           ppObject, SRC, __LINE__);
}

StreamParser* ContentStreamReaderImpl::GetParser() {
    QXOAPI_MEASURE(MODULE, "QXOAPI::ContentStreamReaderImpl::GetParser", 4);
    // Each call gives the same parser, so its state is shared by everyone who asks.
    return &m_oParser;
}

}  // namespace QXOAPI

void QXOAPI_CreateContentStreamReader(QXSTDSTM::SeqReadStream* pStream, QXOAPI::ContentStreamReader** ppReader) {
    QXOAPI_MEASURE(QXOAPI::MODULE, "QXOAPI_CreateContentStreamReader", 4);
    QXOAPI::CreateObject<QXOAPI::ContentStreamReaderImpl>(pStream, "pStream", ppReader, "ppReader", SRC, __LINE__);
}

void QXOAPI_CreateVarReader(QXOAPI::ContentStreamReader* pStreamReader, QXOAPI::VarReader** ppVarReader) {
    QXOAPI_MEASURE(QXOAPI::MODULE, "QXOAPI_CreateVarReader", 4);
    QXOAPI::CreateObject<QXOAPI::VarReaderImpl>(pStreamReader, "pStreamReader", ppVarReader, "ppVarReader", SRC,
                                                __LINE__);
}
