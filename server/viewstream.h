// A read stream over bytes that someone else holds for as long as the
// stream is read: the request body, read by the library without a copy.
#pragma once

#include <cstring>
#include <string_view>

#include "qxstd/base.h"
#include "qxstd/streams.h"

namespace QXOAPISRV {

class ViewReadStreamImpl : public QXSTDSTM::SeqReadStream {
public:
    explicit ViewReadStreamImpl(std::string_view strBytes) : m_strBytes(strBytes) {}
    virtual ~ViewReadStreamImpl() = default;

    bool QueryInterface(const char* szName, void** ppObject) override {
        if (!ppObject) return false;
        if (std::strcmp(szName, "QXSTDSTM::SeqReadStream") == 0 || std::strcmp(szName, "QXSTD::QXBaseQI") == 0) {
            *ppObject = static_cast<QXSTDSTM::SeqReadStream*>(this);
            AddRef();
            return true;
        }
        *ppObject = nullptr;
        return false;
    }
    int32_t Read(uint32_t nCount, void* pBuffer) override {
        size_t n = nCount < m_strBytes.size() ? nCount : m_strBytes.size();
        if (n == 0) return 0;
        std::memcpy(pBuffer, m_strBytes.data(), n);
        m_strBytes.remove_prefix(n);
        return static_cast<int32_t>(n);
    }

private:
    std::string_view m_strBytes;
};

typedef QXSTD::RcClassImpl<ViewReadStreamImpl, 1> ViewReadStream;

}  // namespace QXOAPISRV
