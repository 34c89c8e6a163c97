/*
 * Builds the JSON writer and reader over streams on text held in the same object, so tests need no
 * real connection.
 */
#include "bridge_test_support.h"

#include "qxoapi/proxygen/pxgproxy.h"

namespace bridge_test {

MemWriter::MemWriter() : m_oStream(&m_strText), m_pWriter(QXOAPIPXG::MakeVarWriter(&m_oStream)) {}

MemReader::MemReader(const std::string& strJson) : m_oStream(&m_oText) {
    m_oText.Assign(strJson);
    QXSTD::CAutoPtr<QXOAPI::VarReader> pReader = QXOAPIPXG::MakeVarReader(&m_oStream);
    m_pReader.Attach(pReader.Detach());
}

}  // namespace bridge_test
