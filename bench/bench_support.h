// What the benchmark programs share: the workload files, byte streams over
// memory, and the catalogue of a document's root members that lets a
// benchmark read (or write) every one of them through the typed codec.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "qxoapi/contentstream.h"
#include "qxstd/base.h"
#include "qxstd/errors.h"
#include "qxstd/params.h"
#include "qxstd/streams.h"
#include "workloads.h"

namespace QXBENCH {

// A byte stream over text that the caller keeps; delivers it in reads of
// whatever size is asked, as a socket or file would.
class MemReadStream : public QXSTDSTM::SeqReadStream {
public:
    MemReadStream(const char* pData, size_t nSize) : m_pData(pData), m_nSize(nSize), m_nPos(0) {}
    virtual ~MemReadStream() = default;

    bool QueryInterface(const char* szName, void** ppObject) override;
    int32_t Read(uint32_t nCount, void* pBuffer) override {
        size_t nLeft = m_nSize - m_nPos;
        size_t n = nCount < nLeft ? nCount : nLeft;
        std::memcpy(pBuffer, m_pData + m_nPos, n);
        m_nPos += n;
        return static_cast<int32_t>(n);
    }

private:
    const char* m_pData;
    size_t m_nSize;
    size_t m_nPos;
};

// Appends every byte written to a string that the caller keeps.
class MemWriteStream : public QXSTDSTM::SeqWriteStream {
public:
    explicit MemWriteStream(std::string* pOut) : m_pOut(pOut) {}
    virtual ~MemWriteStream() = default;

    bool QueryInterface(const char* szName, void** ppObject) override;
    int32_t Write(uint32_t nCount, const void* pBytes) override {
        m_pOut->append(static_cast<const char*>(pBytes), nCount);
        return static_cast<int32_t>(nCount);
    }

private:
    std::string* m_pOut;
};

// Streams that live in one scope; counting does nothing.
typedef QXSTD::StackRcClassImpl<MemReadStream, 1> ScopeReadStream;
typedef QXSTD::StackRcClassImpl<MemWriteStream, 1> ScopeWriteStream;

// The JSON kind of a root member, as a reader must ask for it.
enum class RootKind { Null, Bool, Int, Uint, Int64, Double, String, Object, Array };

struct RootMember {
    std::wstring m_wstrName;
    RootKind m_eKind;
};

// The root members of a document in text order (a name given twice counts
// once, at its last place, as the reader keeps it). Raises a std::runtime_error
// for text that is not a JSON object.
std::vector<RootMember> CatalogueRoot(const std::string& strJson);

// Reads every root member of the catalogue through the reader with the read
// operation its kind asks for; the result is a sum over what was read, so
// that nothing of it can be left out, and *pnFound counts the members that
// came back with a value.
uint64_t ReadEveryMember(QXOAPI::VarReader* pReader, const std::vector<RootMember>& vecMembers,
                         size_t* pnFound = nullptr);

// A full read: the bytes through a content stream reader and a typed value
// reader, every root member read, everything released.
uint64_t FullRead(const std::string& strJson, const std::vector<RootMember>& vecMembers, size_t* pnFound = nullptr);

// A document held as the platform's values, ready to be written again: one
// entry per root member, scalars as they were read, containers as trees.
class ValueDocument {
public:
    // Built by reading the text through the typed codec.
    ValueDocument(const std::string& strJson, const std::vector<RootMember>& vecMembers);
    ~ValueDocument();
    ValueDocument(const ValueDocument&) = delete;
    ValueDocument& operator=(const ValueDocument&) = delete;

    // Every member through the writer, in order, then Finish.
    void WriteTo(QXOAPI::VarWriter* pWriter) const;
    size_t size() const { return m_vecEntries.size(); }

private:
    struct Entry {
        std::wstring m_wstrName;
        RootKind m_eKind;
        bool m_bBool = false;
        QXSTD::int64 m_nInt = 0;
        double m_dDouble = 0;
        std::wstring m_wstrText;
        QXSTD::CAutoPtr<QXPAR::Params> m_pParams;
        QXSTD::CAutoPtr<QXPAR::ArrayValue> m_pArray;
    };
    std::vector<Entry> m_vecEntries;
};

// A full write: the document through a typed value writer and a content
// stream writer into strOut (emptied first, its capacity kept).
void FullWrite(const ValueDocument& oDoc, std::string& strOut);

// Whether two texts hold the same JSON document: the same members in the
// same order, the same texts and integers, and reals within a relative
// 1e-6 (a float value comes back as the float widened to a double, and the
// reader's normal-precision conversion may move a double by an ulp). The
// first difference goes to *pstrWhy.
bool SameDocument(const std::string& strA, const std::string& strB, std::string* pstrWhy);

// The text of a platform error, for a benchmark that has to stop.
std::string Describe(QXERR::Error* pError);

}  // namespace QXBENCH
