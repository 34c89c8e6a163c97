// Byte streams over strings, so that the library's readers and writers work
// on documents the tool holds in memory (files, stdin, request bodies).
#pragma once

#include <cstring>
#include <string>

#include "qxstd/base.h"
#include "qxstd/streams.h"

namespace QXTOOL {

// Holds its own copy of the text, so the caller's string may go away while a reader still works on
// the stream. Reading goes forward only; there is no way back to the start.
class StringReadStreamImpl : public QXSTDSTM::SeqReadStream {
public:
    explicit StringReadStreamImpl(std::string strText) : m_strText(std::move(strText)) {}
    virtual ~StringReadStreamImpl() = default;

    // A match adds a reference that the caller must release. Any other name sets the result to
    // null.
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
        // Cannot wrap below zero, because m_nPos grows only by counts capped to what is left. With
        // 10 bytes, reads of 4 return 4, 4, 2 and then 0.
        size_t nLeft = m_strText.size() - m_nPos;
        size_t n = nCount < nLeft ? nCount : nLeft;
        if (n == 0) return 0;
        std::memcpy(pBuffer, m_strText.data() + m_nPos, n);
        m_nPos += n;
        return static_cast<int32_t>(n);
    }

private:
    std::string m_strText;
    size_t m_nPos = 0;
};

// Collects what is written in one growing string. Nothing is flushed or closed; the text is
// complete as soon as the last Write returns.
class StringWriteStreamImpl : public QXSTDSTM::SeqWriteStream {
public:
    virtual ~StringWriteStreamImpl() = default;

    bool QueryInterface(const char* szName, void** ppObject) override {
        if (!ppObject) return false;
        if (std::strcmp(szName, "QXSTDSTM::SeqWriteStream") == 0 || std::strcmp(szName, "QXSTD::QXBaseQI") == 0) {
            *ppObject = static_cast<QXSTDSTM::SeqWriteStream*>(this);
            AddRef();
            return true;
        }
        *ppObject = nullptr;
        return false;
    }
    int32_t Write(uint32_t nCount, const void* pBytes) override {
        // A write of zero bytes skips the append, so its pointer is not used and may be null.
        if (nCount) m_strText.append(static_cast<const char*>(pBytes), nCount);
        return static_cast<int32_t>(nCount);
    }
    // Refers to the stream's own buffer: it changes with later writes and ends with the stream, so
    // copy it to keep it longer.
    const std::string& Text() const { return m_strText; }

private:
    std::string m_strText;
};

// The Impl classes call AddRef but do not define it; RcClassImpl completes them, so create objects
// through these two names.
typedef QXSTD::RcClassImpl<StringReadStreamImpl, 1> StringReadStream;
typedef QXSTD::RcClassImpl<StringWriteStreamImpl, 1> StringWriteStream;

}  // namespace QXTOOL
