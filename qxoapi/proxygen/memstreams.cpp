/*
 * Appends written bytes to a string and hands out bytes from an input buffer. The read position
 * lives in the buffer, not in the stream, so streams over one buffer share it. Each read moves it
 * on by the bytes copied.
 */
#include "qxoapi/proxygen/memstreams.h"

#include <algorithm>
#include <cstring>

#include "qxoapi/objmodel.h"

namespace {
// The memory streams belong to the method-call source.
const char* const SRC = "qxoapi/proxygen/pxgproxy";
}  // namespace

namespace QXOAPIPXG {

SeqWriteStream2MemImpl::SeqWriteStream2MemImpl(std::string* pStream) : m_pStream(pStream) {}

SeqWriteStream2MemImpl::~SeqWriteStream2MemImpl() {}

bool SeqWriteStream2MemImpl::QueryInterface(const char* szName, void** ppObject) {
    return QXOAPI::AnswerInterface(static_cast<QXSTDSTM::SeqWriteStream*>(this), "QXSTDSTM::SeqWriteStream", szName,
                                   ppObject, SRC, __LINE__);
}

int32_t SeqWriteStream2MemImpl::Write(uint32_t nCount, const void* pBytes) {
    // A null pointer is accepted when the count is zero.
    if (nCount == 0) return 0;
    QXSTD_Check(pBytes != nullptr, "pBytes", SRC, __LINE__);
    m_pStream->append(static_cast<const char*>(pBytes), nCount);
    return static_cast<int32_t>(nCount);
}

SeqReadStream2MemImpl::SeqReadStream2MemImpl(MemInputBuffer* pStream) : m_pStream(pStream) {}

SeqReadStream2MemImpl::~SeqReadStream2MemImpl() {}

bool SeqReadStream2MemImpl::QueryInterface(const char* szName, void** ppObject) {
    return QXOAPI::AnswerInterface(static_cast<QXSTDSTM::SeqReadStream*>(this), "QXSTDSTM::SeqReadStream", szName,
                                   ppObject, SRC, __LINE__);
}

int32_t SeqReadStream2MemImpl::Read(uint32_t nCount, void* pBuffer) {
    if (nCount == 0) return 0;
    const std::string& strText = m_pStream->m_strText;
    // Tested before the subtraction below, which is unsigned and would wrap if the position lay
    // past the end.
    if (m_pStream->m_nReadPos >= strText.size()) return 0;
    QXSTD_Check(pBuffer != nullptr, "pBuffer", SRC, __LINE__);
    // Never more than the count can show as a positive answer.
    size_t nCopy = std::min<size_t>(strText.size() - m_pStream->m_nReadPos, std::min<uint32_t>(nCount, INT32_MAX));
    // With 10 bytes of text, position 8 and a count of 5, this copies 2 and the position becomes
    // 10; the next read returns 0.
    std::memcpy(pBuffer, strText.data() + m_pStream->m_nReadPos, nCopy);
    m_pStream->m_nReadPos += nCopy;
    return static_cast<int32_t>(nCopy);
}

}  // namespace QXOAPIPXG
