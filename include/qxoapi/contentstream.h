// JSON content streams and the typed value writer and reader.
#pragma once

#include <cstdint>
#include <string>

#include "qxoapi/api.h"
#include "qxstd/params.h"
#include "qxstd/pxg.h"
#include "qxstd/streams.h"

namespace QXOAPI {

// Buffered JSON output over a byte stream; used through a VarWriter.
class ContentStreamWriter : public QXSTD::QXBaseQI {
protected:
    ~ContentStreamWriter() = default;
};

// Buffered JSON input over a byte stream; used through a VarReader.
class ContentStreamReader : public QXSTD::QXBaseQI {
protected:
    ~ContentStreamReader() = default;
};

// Writes one JSON document whose root holds one member per call. On Linux
// `long` is 64 bits wide; the `long` operations keep their 32-bit meaning
// there (the value is taken as a signed 32-bit number).
class VarWriter : public QXSTD::QXBaseQI {
public:
    virtual void WriteBool(const wchar_t* szName, bool bValue) = 0;
    virtual void WriteBoolValue(const wchar_t* szName, QXPAR::BoolValue* pValue) = 0;
    virtual void WriteLong(const wchar_t* szName, long nValue) = 0;
    virtual void WriteULong(const wchar_t* szName, unsigned long nValue) = 0;
    virtual void WriteInt(const wchar_t* szName, int nValue) = 0;
    virtual void WriteUInt(const wchar_t* szName, unsigned int nValue) = 0;
    virtual void WriteInt32(const wchar_t* szName, int32_t nValue) = 0;
    virtual void WriteUInt32(const wchar_t* szName, uint32_t nValue) = 0;
    virtual void WriteIntValue(const wchar_t* szName, QXPAR::IntValue* pValue) = 0;
    virtual void WriteInt64(const wchar_t* szName, QXSTD::int64 nValue) = 0;
    virtual void WriteUInt64(const wchar_t* szName, QXSTD::uint64 nValue) = 0;
    virtual void WriteLongValue(const wchar_t* szName, QXPAR::LongValue* pValue) = 0;
    virtual void WriteString(const wchar_t* szName, const wchar_t* szValue) = 0;
    virtual void WriteStdString(const wchar_t* szName, const std::wstring& wstrValue) = 0;
    virtual void WriteStringValue(const wchar_t* szName, QXPAR::StringValue* pValue) = 0;
    virtual void WriteDateTime(const wchar_t* szName, QXSTD::int64 nSeconds) = 0;
    virtual void WriteDateTimeRef(const wchar_t* szName, const QXPXG2::DateTimeRecord& oValue) = 0;
    virtual void WriteTime(const wchar_t* szName, const long& nSeconds) = 0;
    virtual void WriteDateTimeValue(const wchar_t* szName, QXPAR::DateTimeValue* pValue) = 0;
    virtual void WriteFloat(const wchar_t* szName, float fValue) = 0;
    virtual void WriteFloatValue(const wchar_t* szName, QXPAR::FloatValue* pValue) = 0;
    virtual void WriteDouble(const wchar_t* szName, double dValue) = 0;
    virtual void WriteDoubleValue(const wchar_t* szName, QXPAR::DoubleValue* pValue) = 0;
    virtual void WriteMemoryChunk(const wchar_t* szName, QXSTD::MemoryChunk* pValue) = 0;
    virtual void WriteBinaryValue(const wchar_t* szName, QXPAR::BinaryValue* pValue) = 0;
    virtual void WriteBinary(const wchar_t* szName, const QXPAR::binary_wrapper_t& oValue) = 0;
    virtual void WriteParams(const wchar_t* szName, QXPAR::Params* pValue) = 0;
    virtual void WriteValue(const wchar_t* szName, QXPAR::Value* pValue) = 0;
    virtual void Finish() = 0;

protected:
    ~VarWriter() = default;
};

// Hands out the root members of one JSON document by name and type. The
// first read parses the whole document; an absent member leaves the caller's
// variable unchanged.
class VarReader : public QXSTD::QXBaseQI {
public:
    virtual void ReadBool(const wchar_t* szName, bool* pValue) = 0;
    virtual void ReadBoolValue(const wchar_t* szName, QXPAR::BoolValue** ppValue) = 0;
    virtual void ReadLong(const wchar_t* szName, long* pValue) = 0;
    virtual void ReadULong(const wchar_t* szName, unsigned long* pValue) = 0;
    virtual void ReadInt(const wchar_t* szName, int* pValue) = 0;
    virtual void ReadUInt(const wchar_t* szName, unsigned int* pValue) = 0;
    virtual void ReadInt32(const wchar_t* szName, int32_t* pValue) = 0;
    virtual void ReadUInt32(const wchar_t* szName, uint32_t* pValue) = 0;
    virtual void ReadIntValue(const wchar_t* szName, QXPAR::IntValue** ppValue) = 0;
    virtual void ReadInt64(const wchar_t* szName, QXSTD::int64* pValue) = 0;
    virtual void ReadUInt64(const wchar_t* szName, QXSTD::uint64* pValue) = 0;
    virtual void ReadLongValue(const wchar_t* szName, QXPAR::LongValue** ppValue) = 0;
    virtual void ReadString(const wchar_t* szName, const wchar_t** pszValue) = 0;
    virtual void ReadStdString(const wchar_t* szName, std::wstring& wstrValue) = 0;
    virtual void ReadStringValue(const wchar_t* szName, QXPAR::StringValue** ppValue) = 0;
    virtual void ReadDateTime(const wchar_t* szName, QXSTD::int64* pSeconds) = 0;
    virtual void ReadDateTimeRef(const wchar_t* szName, QXPXG2::DateTimeRecord* pValue) = 0;
    virtual void ReadTime(const wchar_t* szName, long* pSeconds) = 0;
    virtual void ReadDateTimeValue(const wchar_t* szName, QXPAR::DateTimeValue** ppValue) = 0;
    virtual void ReadFloat(const wchar_t* szName, float* pValue) = 0;
    virtual void ReadFloatValue(const wchar_t* szName, QXPAR::FloatValue** ppValue) = 0;
    virtual void ReadDouble(const wchar_t* szName, double* pValue) = 0;
    virtual void ReadDoubleValue(const wchar_t* szName, QXPAR::DoubleValue** ppValue) = 0;
    virtual void ReadMemoryChunk(const wchar_t* szName, QXSTD::MemoryChunk** ppValue) = 0;
    virtual void ReadBinaryValue(const wchar_t* szName, QXPAR::BinaryValue** ppValue) = 0;
    virtual void ReadBinary(const wchar_t* szName, QXPAR::binary_wrapper_t& oValue) = 0;
    virtual void ReadParams(const wchar_t* szName, QXPAR::Params** ppValue) = 0;
    virtual void ReadArray(const wchar_t* szName, QXPAR::ArrayValue** ppValue) = 0;

protected:
    ~VarReader() = default;
};

}  // namespace QXOAPI

QXOAPI_API void QXOAPI_CreateContentStreamWriter(QXSTDSTM::SeqWriteStream* pStream,
                                                 QXOAPI::ContentStreamWriter** ppWriter);
QXOAPI_API void QXOAPI_CreateContentStreamReader(QXSTDSTM::SeqReadStream* pStream,
                                                 QXOAPI::ContentStreamReader** ppReader);
QXOAPI_API void QXOAPI_CreateVarWriter(QXOAPI::ContentStreamWriter* pStreamWriter, QXOAPI::VarWriter** ppVarWriter);
QXOAPI_API void QXOAPI_CreateVarReader(QXOAPI::ContentStreamReader* pStreamReader, QXOAPI::VarReader** ppVarReader);
