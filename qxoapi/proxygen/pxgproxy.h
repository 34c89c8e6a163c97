// Method calls of the proxy-call framework over the library's connection
// interface, and the typed writer and reader built over a byte stream.
#pragma once

#include <string>

#include "qxoapi/contentstream.h"
#include "qxoapi/proxygen/clientconnection.h"
#include "qxstd/base.h"
#include "qxstd/pxg.h"
#include "qxstd/streams.h"

namespace QXOAPIPXG {

// One call on a connection: GetInParameters begins it and hands out the
// in-parameter set, GetOutParameters finishes the in-parameters, completes
// the call and hands out the out-parameter set.
class MethodCallImpl : public QXPXG2::MethodCall {
public:
    // Adds a reference to the connection; null texts are kept as empty ones.
    MethodCallImpl(ClientConnection* pConnection, const wchar_t* szwObject, const wchar_t* szwClass,
                   const wchar_t* szwMethod);
    virtual ~MethodCallImpl();

    bool QueryInterface(const char* szName, void** ppObject) override;
    void GetInParameters(QXPXG2::VarWriteSet** ppInParameters) override;
    void GetOutParameters(QXPXG2::VarReadSet** ppOutParameters) override;

private:
    // Declared so that destruction releases the writer (whose stream may
    // point into the connection) first and the connection last.
    QXSTD::CAutoPtr<ClientConnection> m_pConnection;
    std::wstring m_wstrObject;
    std::wstring m_wstrClass;
    std::wstring m_wstrMethod;
    QXSTD::CAutoPtr<QXOAPI::VarWriter> m_pInWriter;
};

// Makes method calls on one connection, which it keeps with a reference.
class ConnectionWrapperImpl : public QXPXG2::ConnectionWrapper {
public:
    explicit ConnectionWrapperImpl(ClientConnection* pConnection);
    virtual ~ConnectionWrapperImpl();

    bool QueryInterface(const char* szName, void** ppObject) override;
    void CreateCall(const wchar_t* szwObject, const wchar_t* szwClass, const wchar_t* szwMethod,
                    QXPXG2::MethodCall** ppCall) override;

private:
    QXSTD::CAutoPtr<ClientConnection> m_pConnection;
};

// A typed value writer over the stream, holding one reference; the chain
// below it (content stream writer, stream) is kept by the writer itself.
QXSTD::CAutoPtr<QXOAPI::VarWriter> MakeVarWriter(QXSTDSTM::SeqWriteStream* pStream);
// A typed value reader over the stream, holding one reference.
QXSTD::CAutoPtr<QXOAPI::VarReader> MakeVarReader(QXSTDSTM::SeqReadStream* pStream);

}  // namespace QXOAPIPXG
