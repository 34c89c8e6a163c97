// Shared helpers of the bridge tests: the codec over memory.
#pragma once

#include <string>

#include "qxoapi/contentstream.h"
#include "qxoapi/proxygen/memstreams.h"
#include "qxstd/qxstd.h"

namespace bridge_test {

// A typed value writer into a text held by the object.
class MemWriter {
public:
    MemWriter();
    QXOAPI::VarWriter* operator->() const { return m_pWriter.get(); }
    QXOAPI::VarWriter* get() const { return m_pWriter.get(); }
    // The document so far (complete after Finish).
    const std::string& Text() const { return m_strText; }

private:
    std::string m_strText;
    QXOAPIPXG::ScopeSeqWriteStream2Mem m_oStream;
    QXSTD::CAutoPtr<QXOAPI::VarWriter> m_pWriter;
};

// A typed value reader over a given JSON text.
class MemReader {
public:
    explicit MemReader(const std::string& strJson);
    QXOAPI::VarReader* operator->() const { return m_pReader.get(); }
    QXOAPI::VarReader* get() const { return m_pReader.get(); }

private:
    QXOAPIPXG::MemInputBuffer m_oText;
    QXOAPIPXG::ScopeSeqReadStream2Mem m_oStream;
    QXSTD::CAutoPtr<QXOAPI::VarReader> m_pReader;
};

}  // namespace bridge_test
