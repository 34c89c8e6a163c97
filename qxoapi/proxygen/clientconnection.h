// The library's connection interface: what a method call drives, whether the
// call runs in process or goes to a server.
#pragma once

#include "qxoapi/contentstream.h"
#include "qxstd/base.h"

namespace QXOAPIPXG {

class ClientConnection : public QXSTD::QXBase {
public:
    // Starts a call; *ppInWriter receives a writer (one reference) into which
    // the call's in-parameters are written as root members.
    virtual void BeginCall(const wchar_t* szwObject, const wchar_t* szwClass, const wchar_t* szwMethod,
                           QXOAPI::VarWriter** ppInWriter) = 0;
    // After the in-parameter writer was finished: runs or completes the call
    // and stores a reader (one reference) over its out-parameters.
    virtual void WaitForResult(const wchar_t* szwObject, const wchar_t* szwClass, const wchar_t* szwMethod,
                               QXOAPI::VarReader** ppOutReader) = 0;

protected:
    ~ClientConnection() = default;
};

}  // namespace QXOAPIPXG
