/// @file
/// JSON content streams and the typed value writer and reader.
///
/// Writing a document: a byte stream of the caller's, a ContentStreamWriter
/// on it (QXOAPI_CreateContentStreamWriter), a VarWriter on that
/// (QXOAPI_CreateVarWriter), one write per root member, Finish, release.
/// Reading: a byte stream, a ContentStreamReader
/// (QXOAPI_CreateContentStreamReader), a VarReader (QXOAPI_CreateVarReader),
/// reads by name in any order, release.
///
/// Every object here is counted: a factory stores one reference, owned by
/// the caller, and each object keeps a reference to the one it was made on,
/// so the caller may release its own references in any order. None of them is
/// safe for use by two threads at once; separate objects may be used on
/// separate threads.
///
/// Errors are raised as `QXERR::Error*` (see qxstd/errors.h). Those of the
/// codec itself have module "QXSTD": 1182 malformed JSON, 1183 no memory,
/// 1191 input over the limit, 1192 data that do not fit the typed format; a
/// null argument raises the argument error 1101 naming the parameter.
#pragma once

#include <cstdint>
#include <string>

#include "qxoapi/api.h"
#include "qxstd/params.h"
#include "qxstd/pxg.h"
#include "qxstd/streams.h"

namespace QXOAPI {

/// Buffered JSON output over a byte stream; used through a VarWriter.
///
/// Compact UTF-8 JSON reaches the stream in blocks of 4096 bytes, and the rest
/// at once when the document's root closes. Releasing the writer before that
/// drops the bytes still waiting. It holds a reference to its stream.
/// QueryInterface answers "QXSTD::QXBaseQI" and the library's own internal
/// name only.
class ContentStreamWriter : public QXSTD::QXBaseQI {
protected:
    ~ContentStreamWriter() = default;
};

/// Buffered JSON input over a byte stream; used through a VarReader.
///
/// Nothing is read at creation. The first read of any VarReader on it reads
/// the whole input and builds the document's values; later reads only look
/// them up. The values it built (the texts, containers and arrays that
/// VarReader hands out) live as long as it does. It holds a reference to its
/// stream. QueryInterface answers "QXSTD::QXBaseQI" and the library's own
/// internal name only.
class ContentStreamReader : public QXSTD::QXBaseQI {
protected:
    ~ContentStreamReader() = default;
};

/// Writes one JSON document whose root object holds one member per call.
///
/// Call the write operations once per root member, then Finish once, then
/// release the writer. Root members are written in their plain JSON form
/// (numbers, strings, true/false, objects); values inside a container or an
/// array carry their type ({"type":"long","value":5}), so that the reader
/// gives back the same types. Names are written as given; nothing checks that
/// they are unique. On Linux `long` is 64 bits wide; the `long` operations
/// keep their 32-bit meaning there (the value is taken as a signed 32-bit
/// number).
///
/// Every write raises, with nothing of the member written and the writer
/// still usable:
/// - the argument error (module "QXSTD", 1101, "Invalid argument 'szName'")
///   for a null name;
/// - module "QXSTD", 1192, "Document is complete, value '<name>' can't be
///   added" after Finish (after the platform's assertion has reported it);
/// - 1192 "Value with name '<name>' is not a finite number" for NaN or an
///   infinity, also inside a container;
/// - 1192 "Value '<seconds>' with name '<name>' is out of the date-time
///   range" for a date-time beyond 32-bit seconds;
/// - 1192 "Value with name '<name>' is nested deeper than 512 levels" and
///   "Value with name '<name>' has unknown type <n>" for trees that cannot be
///   written.
///
/// An error raised while a member's text is already under way (by the output
/// stream, or by a value of the platform) leaves the document broken: every
/// later write and Finish raise 1192 "Document is incomplete: an earlier
/// value failed while it was written". Errors of the output stream pass on
/// as the stream raised them.
///
/// QueryInterface answers "QXOAPI::VarWriter" and "QXSTD::QXBaseQI". Not safe
/// for use by two threads at once.
class VarWriter : public QXSTD::QXBaseQI {
public:
    /// Writes a bool member: true or false.
    /// @param szName member name, not null.
    /// @param bValue the value.
    virtual void WriteBool(const wchar_t* szName, bool bValue) = 0;
    /// Writes the bool of a value object; a null value writes null.
    /// @param szName member name, not null.
    /// @param pValue the value, or null; not kept after the call.
    virtual void WriteBoolValue(const wchar_t* szName, QXPAR::BoolValue* pValue) = 0;
    /// Writes a 32-bit integer member, as WriteInt.
    /// @param szName member name, not null.
    /// @param nValue the value; where `long` is wider, its low 32 bits as a
    ///        signed number.
    virtual void WriteLong(const wchar_t* szName, long nValue) = 0;
    /// Writes an unsigned 32-bit integer member, as WriteUInt.
    /// @param szName member name, not null.
    /// @param nValue the value; where `long` is wider, its low 32 bits.
    virtual void WriteULong(const wchar_t* szName, unsigned long nValue) = 0;
    /// Writes a signed 32-bit integer member as a JSON integer.
    /// @param szName member name, not null.
    /// @param nValue the value.
    virtual void WriteInt(const wchar_t* szName, int nValue) = 0;
    /// Writes an unsigned 32-bit integer member as a JSON integer.
    /// @param szName member name, not null.
    /// @param nValue the value.
    virtual void WriteUInt(const wchar_t* szName, unsigned int nValue) = 0;
    /// Writes a signed 32-bit integer member, as WriteInt.
    /// @param szName member name, not null.
    /// @param nValue the value.
    virtual void WriteInt32(const wchar_t* szName, int32_t nValue) = 0;
    /// Writes an unsigned 32-bit integer member, as WriteUInt.
    /// @param szName member name, not null.
    /// @param nValue the value.
    virtual void WriteUInt32(const wchar_t* szName, uint32_t nValue) = 0;
    /// Writes the number of an int value object; a null value writes null.
    /// @param szName member name, not null.
    /// @param pValue the value, or null; not kept after the call.
    virtual void WriteIntValue(const wchar_t* szName, QXPAR::IntValue* pValue) = 0;
    /// Writes a signed 64-bit integer member as a JSON integer.
    /// @param szName member name, not null.
    /// @param nValue the value.
    virtual void WriteInt64(const wchar_t* szName, QXSTD::int64 nValue) = 0;
    /// Writes an unsigned 64-bit integer member as a JSON integer (values
    /// above 2^63 - 1 as such; ReadUInt64 gives them back).
    /// @param szName member name, not null.
    /// @param nValue the value.
    virtual void WriteUInt64(const wchar_t* szName, QXSTD::uint64 nValue) = 0;
    /// Writes the number of a long value object; a null value writes null.
    /// @param szName member name, not null.
    /// @param pValue the value, or null; not kept after the call.
    virtual void WriteLongValue(const wchar_t* szName, QXPAR::LongValue* pValue) = 0;
    /// Writes a text member as a UTF-8 JSON string; a null text writes null.
    /// Malformed wide text (a lone surrogate) is written as U+FFFD.
    /// @param szName member name, not null.
    /// @param szValue NUL-terminated text, or null.
    virtual void WriteString(const wchar_t* szName, const wchar_t* szValue) = 0;
    /// Writes a text member, as WriteString of the string's characters up to
    /// its first NUL.
    /// @param szName member name, not null.
    /// @param wstrValue the text.
    virtual void WriteStdString(const wchar_t* szName, const std::wstring& wstrValue) = 0;
    /// Writes the text of a string value object; a null value writes null.
    /// @param szName member name, not null.
    /// @param pValue the value, or null; not kept after the call.
    virtual void WriteStringValue(const wchar_t* szName, QXPAR::StringValue* pValue) = 0;
    /// Writes a date-time member as the text "YYYY-MM-DDThh:mm:ssZ" (UTC); a
    /// negative value (unset) writes "". Seconds beyond 2^31 - 1 raise 1192
    /// (see the class).
    /// @param szName member name, not null.
    /// @param nSeconds seconds since 1970-01-01T00:00:00Z, or negative.
    virtual void WriteDateTime(const wchar_t* szName, QXSTD::int64 nSeconds) = 0;
    /// Writes a date-time member, as WriteDateTime of the record's seconds
    /// (the fraction is not written).
    /// @param szName member name, not null.
    /// @param oValue the date-time.
    virtual void WriteDateTimeRef(const wchar_t* szName, const QXPXG2::DateTimeRecord& oValue) = 0;
    /// Writes a date-time member, as WriteDateTime of the same number (where
    /// `long` is wider, its whole value is range-checked).
    /// @param szName member name, not null.
    /// @param nSeconds seconds since 1970-01-01T00:00:00Z, or negative.
    virtual void WriteTime(const wchar_t* szName, const long& nSeconds) = 0;
    /// Writes the seconds of a date-time value object as WriteDateTime does;
    /// a null value writes null.
    /// @param szName member name, not null.
    /// @param pValue the value, or null; not kept after the call.
    virtual void WriteDateTimeValue(const wchar_t* szName, QXPAR::DateTimeValue* pValue) = 0;
    /// Writes a float member, as WriteDouble of the float widened (0.1f
    /// gives 0.10000000149011612).
    /// @param szName member name, not null.
    /// @param fValue the value; NaN and the infinities raise 1192.
    virtual void WriteFloat(const wchar_t* szName, float fValue) = 0;
    /// Writes the number of a float value object as WriteFloat; a null value
    /// writes null.
    /// @param szName member name, not null.
    /// @param pValue the value, or null; not kept after the call.
    virtual void WriteFloatValue(const wchar_t* szName, QXPAR::FloatValue* pValue) = 0;
    /// Writes a double member: the shortest text that reads back to the same
    /// double, with ".0" on whole numbers (2 is "2.0").
    /// @param szName member name, not null.
    /// @param dValue the value; NaN and the infinities raise 1192.
    virtual void WriteDouble(const wchar_t* szName, double dValue) = 0;
    /// Writes the number of a double value object as WriteDouble; a null
    /// value writes null.
    /// @param szName member name, not null.
    /// @param pValue the value, or null; not kept after the call.
    virtual void WriteDoubleValue(const wchar_t* szName, QXPAR::DoubleValue* pValue) = 0;
    /// Writes the bytes of a memory chunk as base64 text; a null chunk or one
    /// without bytes writes null.
    /// @param szName member name, not null.
    /// @param pValue the chunk, or null; not kept after the call.
    virtual void WriteMemoryChunk(const wchar_t* szName, QXSTD::MemoryChunk* pValue) = 0;
    /// Writes the bytes of a binary value object as base64 text; a null value
    /// or one without bytes writes null.
    /// @param szName member name, not null.
    /// @param pValue the value, or null; not kept after the call.
    virtual void WriteBinaryValue(const wchar_t* szName, QXPAR::BinaryValue* pValue) = 0;
    /// Writes bytes as base64 text; no bytes write null. A null data pointer
    /// with a size other than 0 raises the argument error naming "oValue".
    /// @param szName member name, not null.
    /// @param oValue the bytes (pointer and size); not kept after the call.
    virtual void WriteBinary(const wchar_t* szName, const QXPAR::binary_wrapper_t& oValue) = 0;
    /// Writes a container as a JSON object, its members in the container's
    /// order and in their typed form; a null container writes null. The whole
    /// tree is checked before the member's name is written, so a refused
    /// value (see the class) leaves nothing behind; a container that holds
    /// itself is refused as nested too deep.
    /// @param szName member name, not null.
    /// @param pValue the container, or null; not kept after the call.
    virtual void WriteParams(const wchar_t* szName, QXPAR::Params* pValue) = 0;
    /// Writes a value object of any type: a params value as WriteParams
    /// does, a string, bool or int value plainly, any other type (long,
    /// date-time, date, binary, float, double) as a typed object, an array as
    /// a JSON array. A null value writes null.
    /// @param szName member name, not null.
    /// @param pValue the value, or null; not kept after the call.
    virtual void WriteValue(const wchar_t* szName, QXPAR::Value* pValue) = 0;
    /// Closes the root object and hands the rest of the document to the
    /// stream; a writer with no member gives {}. A second call does nothing.
    /// Raises 1192 "Document is incomplete: ..." on a broken writer (see the
    /// class), and whatever the output stream raises.
    virtual void Finish() = 0;

protected:
    ~VarWriter() = default;
};

/// Hands out the root members of one JSON document by name and type.
///
/// The first read of any kind reads and parses the whole document; every
/// read, that one included, then looks the name up (an exact match of the
/// wide text) and converts what it finds. Members can be read in any order
/// and any number of times.
///
/// An absent member is not an error: the caller's variable is left unchanged,
/// so initialise it with its default first. A member holding null leaves
/// plain variables unchanged and clears counted ones (the pointer is released
/// and set to null); each operation says which. Several readers may share one
/// content stream reader: they share its parse and its values.
///
/// Raises (module "QXSTD"):
/// - the argument error (1101) for a null name ("szName") or a null place for
///   the result (the parameter's name, e.g. "pValue");
/// - on the read that parses: 1182 "JSON parse error: <reason> Error symbol
///   position:<offset>" for malformed JSON, 1191 "JSON parse error: data length
///   can't be more than <limit> bytes" past the input limit
///   (QXOAPI_SetContentStreamReaderLimit), 1192 for JSON that is not of the
///   typed format (the root is not an object, a typed object is malformed, a
///   document nested deeper than 512 levels), 1183 when memory runs out, and
///   whatever the input stream raises. A failed parse is final: every later
///   read, on any reader of the same content stream reader, raises the same
///   error again without reading further;
/// - 1192 "Impossible convert value '<name>' with type '<kind>' to '<type>'"
///   when the member's kind does not convert to the type asked for. Kinds are
///   bool, int, uint, int64, double, string, params, array. Integers convert
///   to bool (not 0) and to wider or same-width integers; nothing converts to
///   or from a text, integers do not become doubles nor doubles integers.
///
/// A refused read stores nothing, and the reader stays usable.
/// QueryInterface answers "QXOAPI::VarReader", "QXOAPI::VarListing" (its
/// root members listed, see VarListing) and "QXSTD::QXBaseQI". Not safe
/// for use by two threads at once, nor are two readers sharing one content
/// stream reader.
class VarReader : public QXSTD::QXBaseQI {
public:
    /// Reads a bool; an integer member gives true when it is not 0.
    /// @param szName member name, not null.
    /// @param pValue receives the value; unchanged when the member is absent
    ///        or null.
    virtual void ReadBool(const wchar_t* szName, bool* pValue) = 0;
    /// Reads a bool into a new value object.
    /// @param szName member name, not null.
    /// @param ppValue receives a new value with one reference, owned by the
    ///        caller (what it held is released); cleared for null; unchanged
    ///        when absent.
    virtual void ReadBoolValue(const wchar_t* szName, QXPAR::BoolValue** ppValue) = 0;
    /// Reads a 32-bit integer (an int or uint member; a uint gives its 32-bit
    /// pattern). An int64 member is refused, not narrowed.
    /// @param szName member name, not null.
    /// @param pValue receives the value; unchanged when the member is absent
    ///        or null.
    virtual void ReadLong(const wchar_t* szName, long* pValue) = 0;
    /// Reads an unsigned 32-bit integer, as ReadLong (the 32-bit pattern).
    /// @param szName member name, not null.
    /// @param pValue receives the value; unchanged when the member is absent
    ///        or null.
    virtual void ReadULong(const wchar_t* szName, unsigned long* pValue) = 0;
    /// Reads a 32-bit integer, as ReadLong.
    /// @param szName member name, not null.
    /// @param pValue receives the value; unchanged when the member is absent
    ///        or null.
    virtual void ReadInt(const wchar_t* szName, int* pValue) = 0;
    /// Reads an unsigned 32-bit integer, as ReadLong (the 32-bit pattern:
    /// 3000000000 reads as 3000000000 here and as -1294967296 by ReadInt).
    /// @param szName member name, not null.
    /// @param pValue receives the value; unchanged when the member is absent
    ///        or null.
    virtual void ReadUInt(const wchar_t* szName, unsigned int* pValue) = 0;
    /// Reads a 32-bit integer, as ReadLong.
    /// @param szName member name, not null.
    /// @param pValue receives the value; unchanged when the member is absent
    ///        or null.
    virtual void ReadInt32(const wchar_t* szName, int32_t* pValue) = 0;
    /// Reads an unsigned 32-bit integer, as ReadUInt.
    /// @param szName member name, not null.
    /// @param pValue receives the value; unchanged when the member is absent
    ///        or null.
    virtual void ReadUInt32(const wchar_t* szName, uint32_t* pValue) = 0;
    /// Reads a 32-bit integer into a new value object.
    /// @param szName member name, not null.
    /// @param ppValue receives a new value with one reference, owned by the
    ///        caller (what it held is released); cleared for null; unchanged
    ///        when absent.
    virtual void ReadIntValue(const wchar_t* szName, QXPAR::IntValue** ppValue) = 0;
    /// Reads a 64-bit integer (any integer member, widened).
    /// @param szName member name, not null.
    /// @param pValue receives the value; unchanged when the member is absent
    ///        or null.
    virtual void ReadInt64(const wchar_t* szName, QXSTD::int64* pValue) = 0;
    /// Reads an unsigned 64-bit integer, as ReadInt64 (the 64-bit pattern:
    /// -1 reads as 18446744073709551615).
    /// @param szName member name, not null.
    /// @param pValue receives the value; unchanged when the member is absent
    ///        or null.
    virtual void ReadUInt64(const wchar_t* szName, QXSTD::uint64* pValue) = 0;
    /// Reads a 64-bit integer into a new long value object.
    /// @param szName member name, not null.
    /// @param ppValue receives a new value with one reference, owned by the
    ///        caller (what it held is released); cleared for null; unchanged
    ///        when absent.
    virtual void ReadLongValue(const wchar_t* szName, QXPAR::LongValue** ppValue) = 0;
    /// Reads a text without copying it.
    /// @param szName member name, not null.
    /// @param pszValue receives a pointer to the text, NUL-terminated, owned by
    ///        the content stream reader: valid until it is released (it lives
    ///        at least as long as this reader). Set to null for a null member;
    ///        unchanged when absent.
    virtual void ReadString(const wchar_t* szName, const wchar_t** pszValue) = 0;
    /// Reads a text into a string of the caller's (a copy).
    /// @param szName member name, not null.
    /// @param wstrValue receives the text; unchanged when the member is absent
    ///        or null.
    virtual void ReadStdString(const wchar_t* szName, std::wstring& wstrValue) = 0;
    /// Reads a text into a new string value object (a copy).
    /// @param szName member name, not null.
    /// @param ppValue receives a new value with one reference, owned by the
    ///        caller (what it held is released); cleared for null; unchanged
    ///        when absent.
    virtual void ReadStringValue(const wchar_t* szName, QXPAR::StringValue** ppValue) = 0;
    /// Reads a date-time from its text: "YYYY-MM-DDThh:mm:ssZ" (UTC) or a date
    /// "YYYY-MM-DD" (midnight UTC). The empty text and null give -1 (unset).
    /// Any other text raises 1192 "Time format is not valid:'<text>' Value
    /// name: <name>"; a member that is not a text raises the conversion error.
    /// @param szName member name, not null.
    /// @param pSeconds receives seconds since 1970-01-01T00:00:00Z or -1;
    ///        unchanged when absent.
    virtual void ReadDateTime(const wchar_t* szName, QXSTD::int64* pSeconds) = 0;
    /// Reads a date-time as ReadDateTime into the record's seconds and sets
    /// its fraction to 0, the member absent or not.
    /// @param szName member name, not null.
    /// @param pValue the record; its seconds are unchanged when absent.
    virtual void ReadDateTimeRef(const wchar_t* szName, QXPXG2::DateTimeRecord* pValue) = 0;
    /// Reads a date-time as ReadDateTime into a 32-bit number of seconds.
    /// @param szName member name, not null.
    /// @param pSeconds receives the seconds or -1; unchanged (all of it, where
    ///        `long` is wider) when the member is absent.
    virtual void ReadTime(const wchar_t* szName, long* pSeconds) = 0;
    /// Reads a date-time as ReadDateTime into a new date-time value object
    /// (the empty text gives a value of -1).
    /// @param szName member name, not null.
    /// @param ppValue receives a new value with one reference, owned by the
    ///        caller (what it held is released); cleared for null; unchanged
    ///        when absent.
    virtual void ReadDateTimeValue(const wchar_t* szName, QXPAR::DateTimeValue** ppValue) = 0;
    /// Reads a double member narrowed to the nearest float. Integer members
    /// are refused.
    /// @param szName member name, not null.
    /// @param pValue receives the value; unchanged when the member is absent
    ///        or null.
    virtual void ReadFloat(const wchar_t* szName, float* pValue) = 0;
    /// Reads a double member, narrowed, into a new float value object.
    /// @param szName member name, not null.
    /// @param ppValue receives a new value with one reference, owned by the
    ///        caller (what it held is released); cleared for null; unchanged
    ///        when absent.
    virtual void ReadFloatValue(const wchar_t* szName, QXPAR::FloatValue** ppValue) = 0;
    /// Reads a double member, exactly as written. Integer members (1, not
    /// 1.0) are refused.
    /// @param szName member name, not null.
    /// @param pValue receives the value; unchanged when the member is absent
    ///        or null.
    virtual void ReadDouble(const wchar_t* szName, double* pValue) = 0;
    /// Reads a double member into a new double value object.
    /// @param szName member name, not null.
    /// @param ppValue receives a new value with one reference, owned by the
    ///        caller (what it held is released); cleared for null; unchanged
    ///        when absent.
    virtual void ReadDoubleValue(const wchar_t* szName, QXPAR::DoubleValue** ppValue) = 0;
    /// Reads bytes from base64 text into a new memory chunk. Text that is not
    /// base64 raises module "QXSTD", 1103 "Text is not valid base64 at
    /// position <n>".
    /// @param szName member name, not null.
    /// @param ppValue receives a new chunk with one reference, owned by the
    ///        caller (what it held is released); cleared for null and for the
    ///        empty text; unchanged when absent.
    virtual void ReadMemoryChunk(const wchar_t* szName, QXSTD::MemoryChunk** ppValue) = 0;
    /// Reads bytes as ReadMemoryChunk into a new binary value object.
    /// @param szName member name, not null.
    /// @param ppValue receives a new value with one reference, owned by the
    ///        caller (what it held is released); unchanged when the member is
    ///        absent, null or the empty text.
    virtual void ReadBinaryValue(const wchar_t* szName, QXPAR::BinaryValue** ppValue) = 0;
    /// Reads bytes as ReadMemoryChunk into memory that this reader keeps.
    /// @param szName member name, not null.
    /// @param oValue receives the bytes' pointer and size; unchanged when the
    ///        member is absent, null or the empty text. The bytes belong to
    ///        this reader and stay valid until it is released or until the
    ///        same name is read again with ReadBinary, which frees the earlier
    ///        bytes.
    virtual void ReadBinary(const wchar_t* szName, QXPAR::binary_wrapper_t& oValue) = 0;
    /// Reads a container: the very one the reader built, not a copy. A change
    /// made to it is seen by every later read of the member.
    /// @param szName member name, not null.
    /// @param ppValue receives the container with one added reference, owned
    ///        by the caller (what it held is released); cleared for null;
    ///        unchanged when absent.
    virtual void ReadParams(const wchar_t* szName, QXPAR::Params** ppValue) = 0;
    /// Reads an array: the very one the reader built, not a copy, its
    /// elements as values of their types.
    /// @param szName member name, not null.
    /// @param ppValue receives the array with one added reference, owned by
    ///        the caller (what it held is released); cleared for null;
    ///        unchanged when absent.
    virtual void ReadArray(const wchar_t* szName, QXPAR::ArrayValue** ppValue) = 0;

protected:
    ~VarReader() = default;
};

/// Lists the root members of the document a VarReader reads.
///
/// Asked of a VarReader: QueryInterface("QXOAPI::VarListing") answers this
/// interface of the same object, sharing its parse and its values; nothing is
/// parsed twice. The first call of any operation here, like the first read,
/// parses the document and raises what that read would raise (see VarReader);
/// a failed parse is final for both interfaces.
///
/// Members are listed once each, in the order of their first occurrence in
/// the document; a name that occurs more than once has its last value, as the
/// reads find it. A member's kind is the type of the platform value that
/// GetValue gives for it (QXPAR::Value::Type), or NULL_KIND for null: a root
/// integer within 32 signed bits is INT_T, any other integer LONG_T (one
/// above 2^63 - 1 as its 64 bits, as ReadInt64 gives it; IsUnsigned64 tells
/// such a member), a number with a
/// fraction or an exponent DOUBLE_T, a text STRING_T (a date-time is a text
/// at the root), true and false BOOL_T, an object PARAMS_T and an array
/// ARRAY_T.
///
/// An index past the last member raises the argument error (module "QXSTD",
/// 1101, "Invalid argument 'nIndex'"). QueryInterface answers
/// "QXOAPI::VarListing", "QXOAPI::VarReader" and "QXSTD::QXBaseQI". Not safe
/// for use by two threads at once.
class VarListing : public QXSTD::QXBaseQI {
public:
    /// The kind of a root member that holds null; no platform value has it.
    static constexpr int32_t NULL_KIND = 0;

    /// Counts the root members, each name once.
    /// @return the number of distinct root member names.
    virtual uint32_t GetCount() = 0;
    /// Names a root member.
    /// @param nIndex the member's place, below GetCount.
    /// @return its name, NUL-terminated, owned by the content stream reader:
    ///         valid until that is released.
    virtual const wchar_t* GetName(uint32_t nIndex) = 0;
    /// Tells a root member's kind.
    /// @param nIndex the member's place, below GetCount.
    /// @return a QXPAR::Value::Type, or NULL_KIND for null (see the class).
    virtual int32_t GetKind(uint32_t nIndex) = 0;
    /// Hands out a root member as a platform value of its kind: for params
    /// and arrays the very container and array the reader built (a change is
    /// seen by every later read), for scalars a new value.
    /// @param nIndex the member's place, below GetCount.
    /// @param ppValue receives the value with one reference, owned by the
    ///        caller (what it held is released); cleared for null. Null
    ///        raises the argument error naming "ppValue".
    virtual void GetValue(uint32_t nIndex, QXPAR::Value** ppValue) = 0;
    /// Tells an integer above 2^63 - 1 (up to 2^64 - 1) from the negative
    /// one of the same 64 bits: its kind is LONG_T and GetValue gives those
    /// bits (18446744073709551615 as -1), which read as unsigned are its
    /// value (as ReadUInt64 reads it).
    /// @param nIndex the member's place, below GetCount.
    /// @return true for such a member, false for any other.
    virtual bool IsUnsigned64(uint32_t nIndex) = 0;

protected:
    ~VarListing() = default;
};

}  // namespace QXOAPI

/// Creates a content stream writer on a byte stream.
/// @param pStream the stream the JSON text is written to; the writer keeps a
///        reference to it. Null raises the argument error naming "pStream".
/// @param ppWriter receives the writer with one reference, owned by the
///        caller; what it held is overwritten, not released. Null raises the
///        argument error naming "ppWriter".
QXOAPI_API void QXOAPI_CreateContentStreamWriter(QXSTDSTM::SeqWriteStream* pStream,
                                                 QXOAPI::ContentStreamWriter** ppWriter);
/// Creates a content stream reader on a byte stream. Nothing is read yet; the
/// input limit in force now (QXOAPI_SetContentStreamReaderLimit) applies to it.
/// @param pStream the stream the JSON text is read from; the reader keeps a
///        reference to it. Null raises the argument error naming "pStream".
/// @param ppReader receives the reader with one reference, owned by the
///        caller; what it held is overwritten, not released. Null raises the
///        argument error naming "ppReader".
QXOAPI_API void QXOAPI_CreateContentStreamReader(QXSTDSTM::SeqReadStream* pStream,
                                                 QXOAPI::ContentStreamReader** ppReader);
/// Creates the typed value writer of a document on a content stream writer.
/// Use one VarWriter per content stream writer: it writes one document.
/// @param pStreamWriter a writer made by QXOAPI_CreateContentStreamWriter; the
///        VarWriter keeps a reference to it. Null, or an object of another
///        library, raises the argument error naming "pStreamWriter".
/// @param ppVarWriter receives the writer with one reference, owned by the
///        caller; what it held is overwritten, not released. Null raises the
///        argument error naming "ppVarWriter".
QXOAPI_API void QXOAPI_CreateVarWriter(QXOAPI::ContentStreamWriter* pStreamWriter, QXOAPI::VarWriter** ppVarWriter);
/// Creates a typed value reader on a content stream reader. Nothing is read
/// at creation.
/// @param pStreamReader a reader made by QXOAPI_CreateContentStreamReader; the
///        VarReader keeps a reference to it. Null raises the argument error
///        naming "pStreamReader"; an object of another library makes every
///        read raise it.
/// @param ppVarReader receives the reader with one reference, owned by the
///        caller; what it held is overwritten, not released. Null raises the
///        argument error naming "ppVarReader".
QXOAPI_API void QXOAPI_CreateVarReader(QXOAPI::ContentStreamReader* pStreamReader, QXOAPI::VarReader** ppVarReader);
