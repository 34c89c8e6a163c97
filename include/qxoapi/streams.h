/// @file
/// Ready-made byte streams for the content stream writer and reader: bytes in
/// memory, a growing memory buffer, and files. Header-only; each class counts
/// its references and answers QueryInterface itself, so a caller only makes
/// one and hands it on.
#pragma once

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "qxstd/base.h"
#include "qxstd/errors.h"
#include "qxstd/streams.h"

namespace QXOAPI {
/// @cond INTERNAL
namespace detail {

// QueryInterface of a stream that answers its own interface name and the
// root name.
template <class TInterface>
bool AnswerStream(TInterface* pStream, const char* szInterface, const char* szName, void** ppObject) {
    QXSTD_ChkOutPtr(ppObject, "ppObject", "include/qxoapi/streams", __LINE__);
    if (szName && (std::strcmp(szName, szInterface) == 0 || std::strcmp(szName, "QXSTD::QXBaseQI") == 0)) {
        *ppObject = pStream;
        pStream->AddRef();
        return true;
    }
    *ppObject = nullptr;
    return false;
}

// A new counted object of class T with its one reference in the pointer.
template <class T, class... A>
QXSTD::CAutoPtr<T> MakeCounted(A&&... args) {
    QXSTD::CAutoPtr<T> p;
    p.Attach(new QXSTD::RcClassImpl<T, 1>(std::forward<A>(args)...));
    return p;
}

// Bytes a single Read or Write can report in its 32-bit signed result.
inline size_t ReportableCount(uint32_t nCount) { return nCount < uint32_t(INT32_MAX) ? nCount : size_t(INT32_MAX); }

// Whether the bytes a call is about to move are there: null raises the
// argument error naming them, instead of a crash in the copy.
inline bool BytesThere(const void* pBytes, const char* szName) {
    QXSTD_Check(pBytes != nullptr, szName, "include/qxoapi/streams", __LINE__);
    return pBytes != nullptr;
}

[[noreturn]] inline void FileFailed(const char* szWhat, const std::string& strPath, int nErrno) {
    QXERR_throwError(L"QXSTD", QXSTD_ERR_STD_EXCEPTION, "include/qxoapi/streams", __LINE__, L"Can't %hs file '%hs': %hs",
                     szWhat, strPath.c_str(), std::strerror(nErrno));
}

// What a file stream holds: the file, whether it closes it, and what errors
// call it.
template <class TInterface>
class FileStreamBase : public TInterface {
protected:
    FileStreamBase(std::FILE* pFile, bool bOwned, std::string strPath)
        : m_pFile(pFile), m_bOwned(bOwned), m_strPath(std::move(strPath)) {}
    virtual ~FileStreamBase() {
        if (m_bOwned) std::fclose(m_pFile);
    }

    static std::FILE* OpenFile(const std::string& strPath, const char* szMode, const char* szWhat) {
        std::FILE* pFile = std::fopen(strPath.c_str(), szMode);
        if (!pFile) FileFailed(szWhat, strPath, errno);
        return pFile;
    }
    static std::FILE* CheckedFile(std::FILE* pFile) {
        QXSTD_Check(pFile != nullptr, "pFile", "include/qxoapi/streams", __LINE__);
        return pFile;
    }

    std::FILE* m_pFile;
    bool m_bOwned;
    std::string m_strPath;
};

}  // namespace detail
/// @endcond

/// Delivers bytes that it holds itself, from the first to the last, then 0.
/// Counted: it lives while a reference to it does (the reader built on it
/// holds one). One thread at a time. A Read that has bytes to deliver into a
/// null buffer raises the argument error "pBuffer".
class MemoryReadStream : public QXSTDSTM::SeqReadStream {
public:
    /// A new stream over the bytes, which it takes over.
    /// @param strBytes the bytes to deliver.
    /// @return the stream with the caller's one reference.
    static QXSTD::CAutoPtr<MemoryReadStream> Create(std::string strBytes) {
        return detail::MakeCounted<MemoryReadStream>(std::move(strBytes));
    }
    /// A new stream over a copy of nSize bytes at pBytes.
    /// @param pBytes the bytes; copied, so they may go once this returns.
    ///        Null with a size above 0 raises the argument error "pBytes".
    /// @param nSize their number.
    /// @return the stream with the caller's one reference.
    static QXSTD::CAutoPtr<MemoryReadStream> Create(const void* pBytes, size_t nSize) {
        const bool bAny = nSize && detail::BytesThere(pBytes, "pBytes");
        return Create(bAny ? std::string(static_cast<const char*>(pBytes), nSize) : std::string());
    }

    bool QueryInterface(const char* szName, void** ppObject) override {
        return detail::AnswerStream<QXSTDSTM::SeqReadStream>(this, "QXSTDSTM::SeqReadStream", szName, ppObject);
    }
    int32_t Read(uint32_t nCount, void* pBuffer) override {
        size_t n = m_strBytes.size() - m_nReadPos;
        if (n > detail::ReportableCount(nCount)) n = detail::ReportableCount(nCount);
        if (n == 0 || !detail::BytesThere(pBuffer, "pBuffer")) return 0;
        std::memcpy(pBuffer, m_strBytes.data() + m_nReadPos, n);
        m_nReadPos += n;
        return static_cast<int32_t>(n);
    }

protected:
    /// Made by Create only, so that every stream is counted.
    /// @param strBytes the bytes to deliver.
    explicit MemoryReadStream(std::string strBytes) : m_strBytes(std::move(strBytes)) {}
    virtual ~MemoryReadStream() = default;

private:
    std::string m_strBytes;
    size_t m_nReadPos = 0;
};

/// Appends every byte written to a buffer of its own, which grows as needed.
/// Counted, like MemoryReadStream; one thread at a time. A Write of a count
/// above 0 from null raises the argument error "pBytes".
class MemoryWriteStream : public QXSTDSTM::SeqWriteStream {
public:
    /// A new, empty stream.
    /// @return the stream with the caller's one reference.
    static QXSTD::CAutoPtr<MemoryWriteStream> Create() { return detail::MakeCounted<MemoryWriteStream>(); }

    /// The bytes written so far.
    /// @return a reference valid while the stream lives and until the next
    ///         Write or TakeBytes.
    const std::string& GetBytes() const { return m_strBytes; }
    /// Moves the bytes written so far out; the buffer starts again empty.
    /// @return the bytes, now the caller's.
    std::string TakeBytes() { return std::exchange(m_strBytes, std::string()); }

    bool QueryInterface(const char* szName, void** ppObject) override {
        return detail::AnswerStream<QXSTDSTM::SeqWriteStream>(this, "QXSTDSTM::SeqWriteStream", szName, ppObject);
    }
    int32_t Write(uint32_t nCount, const void* pBytes) override {
        const size_t n = detail::ReportableCount(nCount);
        if (n && detail::BytesThere(pBytes, "pBytes")) m_strBytes.append(static_cast<const char*>(pBytes), n);
        return static_cast<int32_t>(n);
    }

protected:
    /// Made by Create only, so that every stream is counted.
    MemoryWriteStream() = default;
    virtual ~MemoryWriteStream() = default;

private:
    std::string m_strBytes;
};

/// Reads a file, or a FILE* the caller opened (stdin), from where it stands.
/// A read error raises "QXSTD" 1105 "Can't read file '...': <reason>", and a
/// Read of a count above 0 into a null buffer the argument error "pBuffer".
/// Counted; one thread at a time.
class FileReadStream : public detail::FileStreamBase<QXSTDSTM::SeqReadStream> {
public:
    /// Opens the file for reading (binary); the stream closes it when it
    /// goes. A file that can't be opened raises "QXSTD" 1105
    /// "Can't open file '...': <reason>".
    /// @param strPath the path, in the system's narrow encoding (UTF-8 on
    ///        Linux, the ANSI code page on Windows).
    /// @return the stream with the caller's one reference.
    static QXSTD::CAutoPtr<FileReadStream> Open(const std::string& strPath) {
        return detail::MakeCounted<FileReadStream>(OpenFile(strPath, "rb", "open"), true, strPath);
    }
    /// Reads a FILE* that stays the caller's: it is neither closed nor
    /// rewound, and must stay open while the stream lives. A null pFile
    /// raises the argument error "pFile".
    /// @param pFile the file, open for reading.
    /// @param strName what errors call it.
    /// @return the stream with the caller's one reference.
    static QXSTD::CAutoPtr<FileReadStream> Wrap(std::FILE* pFile, const std::string& strName) {
        return detail::MakeCounted<FileReadStream>(CheckedFile(pFile), false, strName);
    }

    /// @copydoc QXSTD::QXBaseQI::QueryInterface
    bool QueryInterface(const char* szName, void** ppObject) override {
        return detail::AnswerStream<QXSTDSTM::SeqReadStream>(this, "QXSTDSTM::SeqReadStream", szName, ppObject);
    }
    /// @copydoc QXSTDSTM::SeqReadStream::Read
    int32_t Read(uint32_t nCount, void* pBuffer) override {
        if (nCount && !detail::BytesThere(pBuffer, "pBuffer")) return 0;
        const size_t n = std::fread(pBuffer, 1, detail::ReportableCount(nCount), m_pFile);
        if (n == 0 && std::ferror(m_pFile)) detail::FileFailed("read", m_strPath, errno);
        return static_cast<int32_t>(n);
    }

protected:
    /// Made by Open and Wrap only, so that every stream is counted.
    /// @param pFile the file. @param bOwned whether the stream closes it.
    /// @param strPath what errors call it.
    FileReadStream(std::FILE* pFile, bool bOwned, std::string strPath)
        : FileStreamBase(pFile, bOwned, std::move(strPath)) {}
};

/// Writes a file, or a FILE* the caller opened (stdout). Every Write reaches
/// the system before it returns, so that a failure (a full disk, a closed
/// pipe) raises "QXSTD" 1105 "Can't write file '...': <reason>" at the
/// Write, and a document the writer finished without an error is whole in
/// the file. A Write of a count above 0 from null raises the argument error
/// "pBytes". Counted; one thread at a time.
class FileWriteStream : public detail::FileStreamBase<QXSTDSTM::SeqWriteStream> {
public:
    /// Creates or truncates the file (binary); the stream closes it when it
    /// goes. A file that can't be opened raises "QXSTD" 1105
    /// "Can't create file '...': <reason>".
    /// @param strPath the path, as for FileReadStream::Open.
    /// @return the stream with the caller's one reference.
    static QXSTD::CAutoPtr<FileWriteStream> Create(const std::string& strPath) {
        return detail::MakeCounted<FileWriteStream>(OpenFile(strPath, "wb", "create"), true, strPath);
    }
    /// Writes to a FILE* that stays the caller's: it is flushed after each
    /// Write, never closed, and must stay open while the stream lives. A
    /// null pFile raises the argument error "pFile".
    /// @param pFile the file, open for writing.
    /// @param strName what errors call it.
    /// @return the stream with the caller's one reference.
    static QXSTD::CAutoPtr<FileWriteStream> Wrap(std::FILE* pFile, const std::string& strName) {
        return detail::MakeCounted<FileWriteStream>(CheckedFile(pFile), false, strName);
    }

    /// @copydoc QXSTD::QXBaseQI::QueryInterface
    bool QueryInterface(const char* szName, void** ppObject) override {
        return detail::AnswerStream<QXSTDSTM::SeqWriteStream>(this, "QXSTDSTM::SeqWriteStream", szName, ppObject);
    }
    /// @copydoc QXSTDSTM::SeqWriteStream::Write
    int32_t Write(uint32_t nCount, const void* pBytes) override {
        const size_t n = detail::ReportableCount(nCount);
        if (n && detail::BytesThere(pBytes, "pBytes") &&
            (std::fwrite(pBytes, 1, n, m_pFile) != n || std::fflush(m_pFile) != 0)) {
            detail::FileFailed("write", m_strPath, errno);
        }
        return static_cast<int32_t>(n);
    }

protected:
    /// Made by Create and Wrap only, so that every stream is counted.
    /// @param pFile the file. @param bOwned whether the stream closes it.
    /// @param strPath what errors call it.
    FileWriteStream(std::FILE* pFile, bool bOwned, std::string strPath)
        : FileStreamBase(pFile, bOwned, std::move(strPath)) {}
};

}  // namespace QXOAPI
