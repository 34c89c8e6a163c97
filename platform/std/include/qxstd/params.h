/// @file
/// Parameter containers and their value types.
///
/// A Params keeps its members in insertion order; adding a name that is
/// already there replaces that member's value in place (the last one wins).
/// Values are counted objects; a value held by a container or an array is held
/// by one reference of that container.
///
/// A value other than an array never changes after it is made, so it may be
/// read from several threads. Containers and arrays are not safe for use by
/// two threads at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qxstd/base.h"

/// Parameter containers and values.
namespace QXPAR {

/// Text of member names.
typedef std::wstring pooled_str_t;

/// Bytes given or handed out by pointer and size; the structure does not own
/// them.
struct binary_wrapper_t {
    /// first byte; may be null when the size is 0
    const void* m_pData;
    /// number of bytes
    uint32_t m_nSize;
};

class Params;

/// A counted value of one of the platform's types.
class Value : public QXSTD::QXBase {
public:
    /// The type numbers that GetType answers.
    enum Type {
        /// StringValue
        STRING_T = 1,
        /// BoolValue
        BOOL_T = 2,
        /// IntValue
        INT_T = 3,
        /// LongValue
        LONG_T = 4,
        /// DateTimeValue
        DATETIME_T = 5,
        /// DateValue
        DATE_T = 6,
        /// BinaryValue
        BINARY_T = 7,
        /// FloatValue
        FLOAT_T = 8,
        /// DoubleValue
        DOUBLE_T = 9,
        /// ParamsValue
        PARAMS_T = 10,
        /// ArrayValue
        ARRAY_T = 11
    };
    /// @return the value's type, one of Type; cast the value to the class
    ///         that the type names.
    virtual int32_t GetType() = 0;

protected:
    ~Value() = default;
};

/// A text.
class StringValue : public Value {
public:
    /// @return the text, NUL-terminated, never null; valid while the value
    ///         lives.
    virtual const wchar_t* GetValue() = 0;  // never null
    /// @return the length in wide units (UTF-16 on Windows, UTF-32
    ///         elsewhere), without the terminator.
    virtual uint32_t GetLength() = 0;       // UTF-16/32 units
};
/// A bool.
class BoolValue : public Value {
public:
    /// @return the value.
    virtual bool GetValue() = 0;
};
/// A signed 32-bit integer.
class IntValue : public Value {
public:
    /// @return the value.
    virtual int32_t GetValue() = 0;
};
/// A signed 64-bit integer.
class LongValue : public Value {
public:
    /// @return the value.
    virtual QXSTD::int64 GetValue() = 0;
};
/// Seconds since 1970-01-01T00:00:00Z; negative means unset.
class DateTimeValue : public Value {
public:
    /// @return the seconds, negative when unset.
    virtual QXSTD::int64 GetValue() = 0;
};
/// The platform keeps a date as narrow text and accepts any text.
class DateValue : public Value {
public:
    /// @return the text, never null; valid while the value lives.
    virtual const char* GetValue() = 0;  // never null
};
/// A float.
class FloatValue : public Value {
public:
    /// @return the value.
    virtual float GetValue() = 0;
};
/// A double.
class DoubleValue : public Value {
public:
    /// @return the value.
    virtual double GetValue() = 0;
};
/// A value holding a container (or none).
class ParamsValue : public Value {
public:
    /// @return the container, not counted (the value holds it; add a
    ///         reference to keep it longer); null when it holds no container.
    virtual Params* GetValue() = 0;  // not counted; null when it holds no container
};
/// Bytes, a copy of their own.
class BinaryValue : public Value {
public:
    /// @return the first byte, valid while the value lives; null when empty.
    virtual const void* GetData() = 0;  // null when empty
    /// @return the number of bytes.
    virtual uint32_t GetSize() = 0;
};
/// An array of values; an element may hold no value. Made by
/// ValuesFactory::CreateArrayValue.
class ArrayValue : public Value {
public:
    /// @return the number of elements.
    virtual uint32_t GetSize() = 0;
    /// Sets the number of elements; new elements hold no value, dropped ones
    /// are released.
    /// @param nSize the new number of elements.
    virtual void Resize(uint32_t nSize) = 0;  // new elements hold no value
    /// The element with one added reference into *ppValue (null for an element
    /// without value). An index out of range raises the argument error.
    /// @param nIndex from 0.
    /// @param ppValue receives the element, owned by the caller.
    virtual void GetAt(uint32_t nIndex, Value** ppValue) = 0;
    /// Replaces an element, releasing the one there. An index out of range
    /// raises the argument error.
    /// @param nIndex from 0.
    /// @param pValue the value, or null for none; the array adds its own
    ///        reference.
    virtual void SetAt(uint32_t nIndex, Value* pValue) = 0;  // adds its own reference
};

/// A container of named values in insertion order. Made by
/// QXPAR_CreateParams.
class Params : public QXSTD::QXBase {
public:
    /// Adds (or replaces in place, when the name is there) and adds a reference.
    /// @param szName the member's name (copied).
    /// @param pValue the value; the container adds its own reference.
    virtual void AddValue(const wchar_t* szName, Value* pValue) = 0;
    /// Replaces the value of an existing name; adds the name when absent.
    /// @param szName the member's name (copied).
    /// @param pValue the value; the container adds its own reference.
    virtual void ReplaceValue(const wchar_t* szName, Value* pValue) = 0;
    /// The value with one added reference, null when the name is absent.
    /// @param szName the member's name.
    /// @param ppValue receives the value, owned by the caller.
    virtual void GetValue(const wchar_t* szName, Value** ppValue) = 0;
    /// @param szName the member's name.
    /// @return whether the container has a member of that name.
    virtual bool HasValue(const wchar_t* szName) = 0;
    /// @return the number of members.
    virtual uint32_t GetCount() = 0;
    /// Names in insertion order; the vector lives as long as the container is
    /// not changed.
    /// @return the container's own vector, not a copy.
    virtual const std::vector<pooled_str_t>& GetNames() = 0;

protected:
    ~Params() = default;
};

/// Makes the values that have no CreateValue (arrays). Made by
/// QXPAR_CreateValuesFactory.
class ValuesFactory : public QXSTD::QXBase {
public:
    /// A new empty array.
    /// @param ppValue receives it with one reference, owned by the caller.
    virtual void CreateArrayValue(ArrayValue** ppValue) = 0;

protected:
    ~ValuesFactory() = default;
};

/// @name Making values
/// One CreateValue per value type; each stores a new value with one reference
/// in *ppValue, releasing what *ppValue held before. No memory raises "QXSTD"
/// 1183.
/// @{

/// A string value holding a copy of the text.
/// @param szValue NUL-terminated text; null gives "".
/// @param ppValue receives the value, owned by the caller.
QXSTD_API void CreateValue(const wchar_t* szValue, StringValue** ppValue);
/// A string value holding a copy of the text's first units.
/// @param szValue the text.
/// @param nLength number of wide units to copy.
/// @param ppValue receives the value, owned by the caller.
QXSTD_API void CreateValue(const wchar_t* szValue, uint32_t nLength, StringValue** ppValue);
/// A bool value. @param bValue the value. @param ppValue receives the value.
QXSTD_API void CreateValue(bool bValue, BoolValue** ppValue);
/// An int value. @param nValue the value. @param ppValue receives the value.
QXSTD_API void CreateValue(int32_t nValue, IntValue** ppValue);
/// A long value. @param nValue the value. @param ppValue receives the value.
QXSTD_API void CreateValue(QXSTD::int64 nValue, LongValue** ppValue);
/// A date-time value.
/// @param nSeconds seconds since 1970-01-01T00:00:00Z; negative for unset.
/// @param ppValue receives the value, owned by the caller.
QXSTD_API void CreateValue(QXSTD::int64 nSeconds, DateTimeValue** ppValue);
/// A date value holding a copy of the text.
/// @param szDate any narrow text. @param ppValue receives the value.
QXSTD_API void CreateValue(const char* szDate, DateValue** ppValue);
/// A float value. @param fValue the value. @param ppValue receives the value.
QXSTD_API void CreateValue(float fValue, FloatValue** ppValue);
/// A double value. @param dValue the value. @param ppValue receives the value.
QXSTD_API void CreateValue(double dValue, DoubleValue** ppValue);
/// A params value.
/// @param pParams the container, or null for none; the value adds a reference.
/// @param ppValue receives the value, owned by the caller.
QXSTD_API void CreateValue(Params* pParams, ParamsValue** ppValue);  // adds a reference to pParams
/// A binary value holding a copy of the bytes.
/// @param oBytes the bytes. @param ppValue receives the value.
QXSTD_API void CreateValue(const binary_wrapper_t& oBytes, BinaryValue** ppValue);  // copies the bytes
/// @}

/// Names in insertion order, copied.
/// @param pParams the container.
/// @param vecNames receives the names, replacing what it held.
QXSTD_API void GetParamsNames(Params* pParams, std::vector<pooled_str_t>& vecNames);
/// Names in insertion order, as Params::GetNames.
/// @param pParams the container.
/// @return the container's own vector, valid while it is not changed.
QXSTD_API const std::vector<pooled_str_t>& _GetParamsNames(Params* pParams);

/// @name Getters of a member of a given type
/// A missing member, or one of another type, raises module "QXPAR", code 1040
/// ("Value '%ls' is not found") or 1041 ("Value '%ls' has type %d, %d
/// expected").
/// @{

/// @param pParams the container. @param szName the member's name.
/// @return the number of an int member.
QXSTD_API int32_t GetIntValue(Params* pParams, const wchar_t* szName);
/// @param pParams the container. @param szName the member's name.
/// @return a copy of the text of a string member.
QXSTD_API std::wstring GetStringValue(Params* pParams, const wchar_t* szName);
/// The container of a params member, with one added reference (null when the
/// params value holds none).
/// @param pParams the container. @param szName the member's name.
/// @return the member's container, its reference owned by the caller.
QXSTD_API QXSTD::CAutoPtr<Params> GetParamsValue(Params* pParams, const wchar_t* szName);

/// @}

/// Codes of module "QXPAR": QXPAR_ERR_NOT_FOUND (a getter found no member of
/// the name), QXPAR_ERR_WRONG_TYPE (a getter found a member of another type),
/// QXPAR_ERR_CONVERSION (a value could not be converted).
enum { QXPAR_ERR_NOT_FOUND = 1040, QXPAR_ERR_WRONG_TYPE = 1041, QXPAR_ERR_CONVERSION = 1042 };

}  // namespace QXPAR

/// A new empty container.
/// @param ppParams receives it with one reference, owned by the caller; what
///        it held is released.
QXSTD_API void QXPAR_CreateParams(QXPAR::Params** ppParams);
/// The factory of array values.
/// @param ppFactory receives it with one reference, owned by the caller; what
///        it held is released.
QXSTD_API void QXPAR_CreateValuesFactory(QXPAR::ValuesFactory** ppFactory);

/// Writes a container to the trace, one line per member, with nesting shown by
/// indentation, when the module's level is at least nLevel. A null container
/// is written as "<null params>". Thread-safe for a container nobody changes.
/// @param nLevel trace level of the lines.
/// @param szModule module whose level decides.
/// @param pParams the container, or null.
QXSTD_API void QXPARLOG_LogParams2(int nLevel, const wchar_t* szModule, QXPAR::Params* pParams);
