// The typed value reader: hands out the root members of one document by name
// and type, and lists them. The first read parses the whole document through
// the content stream reader's parser; every read then looks its member up in
// the index.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "qxoapi/contentstream.h"
#include "qxoapi/contentstream/spare_block.h"
#include "qxoapi/contentstream/stream_parser.h"
#include "qxstd/base.h"
#include "qxstd/params.h"
#include "qxstd/pxg.h"
#include "qxstd/streams.h"

namespace QXOAPI {

class VarReaderImpl : public VarReader, public VarListing, public KeepsSpareBlock<VarReaderImpl> {
public:
    explicit VarReaderImpl(ContentStreamReader* pStreamReader);
    virtual ~VarReaderImpl();
    VarReaderImpl(const VarReaderImpl&) = delete;
    VarReaderImpl& operator=(const VarReaderImpl&) = delete;

    bool QueryInterface(const char* szName, void** ppObject) override;

    void ReadBool(const wchar_t* szName, bool* pValue) override;
    void ReadBoolValue(const wchar_t* szName, QXPAR::BoolValue** ppValue) override;
    void ReadLong(const wchar_t* szName, long* pValue) override;
    void ReadULong(const wchar_t* szName, unsigned long* pValue) override;
    void ReadInt(const wchar_t* szName, int* pValue) override;
    void ReadUInt(const wchar_t* szName, unsigned int* pValue) override;
    void ReadInt32(const wchar_t* szName, int32_t* pValue) override;
    void ReadUInt32(const wchar_t* szName, uint32_t* pValue) override;
    void ReadIntValue(const wchar_t* szName, QXPAR::IntValue** ppValue) override;
    void ReadInt64(const wchar_t* szName, QXSTD::int64* pValue) override;
    void ReadUInt64(const wchar_t* szName, QXSTD::uint64* pValue) override;
    void ReadLongValue(const wchar_t* szName, QXPAR::LongValue** ppValue) override;
    void ReadString(const wchar_t* szName, const wchar_t** pszValue) override;
    void ReadStdString(const wchar_t* szName, std::wstring& wstrValue) override;
    void ReadStringValue(const wchar_t* szName, QXPAR::StringValue** ppValue) override;
    void ReadDateTime(const wchar_t* szName, QXSTD::int64* pSeconds) override;
    void ReadDateTimeRef(const wchar_t* szName, QXPXG2::DateTimeRecord* pValue) override;
    void ReadTime(const wchar_t* szName, long* pSeconds) override;
    void ReadDateTimeValue(const wchar_t* szName, QXPAR::DateTimeValue** ppValue) override;
    void ReadFloat(const wchar_t* szName, float* pValue) override;
    void ReadFloatValue(const wchar_t* szName, QXPAR::FloatValue** ppValue) override;
    void ReadDouble(const wchar_t* szName, double* pValue) override;
    void ReadDoubleValue(const wchar_t* szName, QXPAR::DoubleValue** ppValue) override;
    void ReadMemoryChunk(const wchar_t* szName, QXSTD::MemoryChunk** ppValue) override;
    void ReadBinaryValue(const wchar_t* szName, QXPAR::BinaryValue** ppValue) override;
    void ReadBinary(const wchar_t* szName, QXPAR::binary_wrapper_t& oValue) override;
    void ReadParams(const wchar_t* szName, QXPAR::Params** ppValue) override;
    void ReadArray(const wchar_t* szName, QXPAR::ArrayValue** ppValue) override;

    uint32_t GetCount() override;
    const wchar_t* GetName(uint32_t nIndex) override;
    int32_t GetKind(uint32_t nIndex) override;
    void GetValue(uint32_t nIndex, QXPAR::Value** ppValue) override;
    bool IsUnsigned64(uint32_t nIndex) override;

private:
    SaxHandler& Handler(const wchar_t* szName, const void* pResult, int nLine);
    // The 32-bit integer of a member; false when absent or null.
    bool ReadInt32Member(const wchar_t* szName, int32_t* pValue);
    bool ReadInt64Member(const wchar_t* szName, QXSTD::int64* pValue);
    // The seconds of a date-time member; false when absent (nothing stored).
    bool ReadSeconds(const wchar_t* szName, QXSTD::int64* pSeconds);
    // The listed members' names, in document order, each once; made on the
    // first call of the listing.
    const std::vector<const wchar_t*>& Listing();
    const wchar_t* ListedName(uint32_t nIndex, int nLine);
    // The platform value of a listed member of that kind; null for null.
    QXSTD::CAutoPtr<QXPAR::Value> ListedValue(const wchar_t* szName, int32_t nKind);

    QXSTD::CAutoPtr<ContentStreamReader> m_pStreamReader;
    StreamParser* m_pParser;  // inside m_pStreamReader, not counted
    // Keeps alive the bytes ReadBinary handed out, one chunk per name.
    std::map<QXPAR::pooled_str_t, QXSTD::CAutoPtr<QXSTD::MemoryChunk>> m_mapChunks;
    std::vector<const wchar_t*> m_vecListing;  // names in the content stream reader's index
    bool m_bListed = false;
};

}  // namespace QXOAPI
