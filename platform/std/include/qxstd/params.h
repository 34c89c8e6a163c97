// Parameter containers and their value types.
//
// A Params keeps its members in insertion order; adding a name that is
// already there replaces that member's value in place (the last one wins).
// Values are counted objects; a value held by a container or an array is held
// by one reference of that container.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qxstd/base.h"

namespace QXPAR {

typedef std::wstring pooled_str_t;

struct binary_wrapper_t {
    const void* m_pData;
    uint32_t m_nSize;
};

class Params;

class Value : public QXSTD::QXBase {
public:
    enum Type {
        STRING_T = 1,
        BOOL_T = 2,
        INT_T = 3,
        LONG_T = 4,
        DATETIME_T = 5,
        DATE_T = 6,
        BINARY_T = 7,
        FLOAT_T = 8,
        DOUBLE_T = 9,
        PARAMS_T = 10,
        ARRAY_T = 11
    };
    virtual int32_t GetType() = 0;

protected:
    ~Value() = default;
};

class StringValue : public Value {
public:
    virtual const wchar_t* GetValue() = 0;  // never null
    virtual uint32_t GetLength() = 0;       // UTF-16/32 units
};
class BoolValue : public Value {
public:
    virtual bool GetValue() = 0;
};
class IntValue : public Value {
public:
    virtual int32_t GetValue() = 0;
};
class LongValue : public Value {
public:
    virtual QXSTD::int64 GetValue() = 0;
};
// Seconds since 1970-01-01T00:00:00Z; negative means unset.
class DateTimeValue : public Value {
public:
    virtual QXSTD::int64 GetValue() = 0;
};
// The platform keeps a date as narrow text and accepts any text.
class DateValue : public Value {
public:
    virtual const char* GetValue() = 0;  // never null
};
class FloatValue : public Value {
public:
    virtual float GetValue() = 0;
};
class DoubleValue : public Value {
public:
    virtual double GetValue() = 0;
};
class ParamsValue : public Value {
public:
    virtual Params* GetValue() = 0;  // not counted; null when it holds no container
};
class BinaryValue : public Value {
public:
    virtual const void* GetData() = 0;  // null when empty
    virtual uint32_t GetSize() = 0;
};
class ArrayValue : public Value {
public:
    virtual uint32_t GetSize() = 0;
    virtual void Resize(uint32_t nSize) = 0;  // new elements hold no value
    // The element with one added reference into *ppValue (null for an element
    // without value). An index out of range raises the argument error.
    virtual void GetAt(uint32_t nIndex, Value** ppValue) = 0;
    virtual void SetAt(uint32_t nIndex, Value* pValue) = 0;  // adds its own reference
};

class Params : public QXSTD::QXBase {
public:
    // Adds (or replaces in place, when the name is there) and adds a reference.
    virtual void AddValue(const wchar_t* szName, Value* pValue) = 0;
    // Replaces the value of an existing name; adds the name when absent.
    virtual void ReplaceValue(const wchar_t* szName, Value* pValue) = 0;
    // The value with one added reference, null when the name is absent.
    virtual void GetValue(const wchar_t* szName, Value** ppValue) = 0;
    virtual bool HasValue(const wchar_t* szName) = 0;
    virtual uint32_t GetCount() = 0;
    // Names in insertion order; the vector lives as long as the container is
    // not changed.
    virtual const std::vector<pooled_str_t>& GetNames() = 0;

protected:
    ~Params() = default;
};

class ValuesFactory : public QXSTD::QXBase {
public:
    virtual void CreateArrayValue(ArrayValue** ppValue) = 0;

protected:
    ~ValuesFactory() = default;
};

// One CreateValue per value type; each stores a new value with one reference
// in *ppValue, releasing what *ppValue held before.
QXSTD_API void CreateValue(const wchar_t* szValue, StringValue** ppValue);
QXSTD_API void CreateValue(const wchar_t* szValue, uint32_t nLength, StringValue** ppValue);
QXSTD_API void CreateValue(bool bValue, BoolValue** ppValue);
QXSTD_API void CreateValue(int32_t nValue, IntValue** ppValue);
QXSTD_API void CreateValue(QXSTD::int64 nValue, LongValue** ppValue);
QXSTD_API void CreateValue(QXSTD::int64 nSeconds, DateTimeValue** ppValue);
QXSTD_API void CreateValue(const char* szDate, DateValue** ppValue);
QXSTD_API void CreateValue(float fValue, FloatValue** ppValue);
QXSTD_API void CreateValue(double dValue, DoubleValue** ppValue);
QXSTD_API void CreateValue(Params* pParams, ParamsValue** ppValue);  // adds a reference to pParams
QXSTD_API void CreateValue(const binary_wrapper_t& oBytes, BinaryValue** ppValue);  // copies the bytes

// Names in insertion order (a copy, and a reference to the container's own).
QXSTD_API void GetParamsNames(Params* pParams, std::vector<pooled_str_t>& vecNames);
QXSTD_API const std::vector<pooled_str_t>& _GetParamsNames(Params* pParams);

// Getters of a member of a given type. A missing member, or one of another
// type, raises module "QXPAR", code 1040 ("Value '%ls' is not found") or
// 1041 ("Value '%ls' has type %d, %d expected").
QXSTD_API int32_t GetIntValue(Params* pParams, const wchar_t* szName);
QXSTD_API std::wstring GetStringValue(Params* pParams, const wchar_t* szName);
// The container of a params member, with one added reference (null when the
// params value holds none).
QXSTD_API QXSTD::CAutoPtr<Params> GetParamsValue(Params* pParams, const wchar_t* szName);

enum { QXPAR_ERR_NOT_FOUND = 1040, QXPAR_ERR_WRONG_TYPE = 1041, QXPAR_ERR_CONVERSION = 1042 };

}  // namespace QXPAR

QXSTD_API void QXPAR_CreateParams(QXPAR::Params** ppParams);
QXSTD_API void QXPAR_CreateValuesFactory(QXPAR::ValuesFactory** ppFactory);

// Writes a container to the trace, one line per member, with nesting shown by
// indentation, when the module's level is at least nLevel. A null container
// is written as "<null params>".
QXSTD_API void QXPARLOG_LogParams2(int nLevel, const wchar_t* szModule, QXPAR::Params* pParams);
