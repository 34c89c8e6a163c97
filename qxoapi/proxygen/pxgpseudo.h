// The in-process connection: runs each call in this process through the
// proxy-call framework's call entry, passing the parameters through the JSON
// format both ways as the HTTP connection does on the wire.
#pragma once

#include <string>

#include "qxoapi/proxygen/clientconnection.h"
#include "qxoapi/proxygen/memstreams.h"

namespace QXOAPIPXG {

class PseudoClientConnectionImpl : public ClientConnection {
public:
    PseudoClientConnectionImpl();
    virtual ~PseudoClientConnectionImpl();

    void BeginCall(const wchar_t* szwObject, const wchar_t* szwClass, const wchar_t* szwMethod,
                   QXOAPI::VarWriter** ppInWriter) override;
    // A null ppOutReader is allowed: the call runs and its result is dropped.
    void WaitForResult(const wchar_t* szwObject, const wchar_t* szwClass, const wchar_t* szwMethod,
                       QXOAPI::VarReader** ppOutReader) override;

private:
    // The writer handed out by BeginCall writes into m_ossIn and the reader
    // handed out by WaitForResult reads m_issOut: one call at a time, and the
    // connection outlives both.
    std::string m_ossIn;
    MemInputBuffer m_issOut;
    // Work buffers of WaitForResult, kept so that their room serves the
    // next call: the copy of the in-parameter text that the call reads, and
    // the out-parameter text being written, copied into m_issOut once
    // complete.
    MemInputBuffer m_oInCopy;
    std::string m_strOutNext;
};

}  // namespace QXOAPIPXG
