/// @file
/// The proxy-call framework: the interfaces through which generated proxy code
/// moves a call's parameters, its start and stop, and the call entry that runs
/// a server-side method registered in this process.
///
/// A call, as proxy code makes it: ConnectionWrapper::CreateCall;
/// MethodCall::GetInParameters; the in-parameters written with
/// VarWriteSet::WriteVar; MethodCall::GetOutParameters, which runs the call;
/// the out-parameters read with VarReadSet::ReadVar; release the sets and the
/// call. None of these objects is safe for use by two threads at once.
#pragma once

#include <cstdint>

#include "qxstd/base.h"
#include "qxstd/params.h"
#include "qxstd/streams.h"

/// The proxy-call framework.
namespace QXPXG2 {

/// A date-time as the framework passes it.
struct DateTimeRecord {
    /// since 1970-01-01T00:00:00Z; negative: unset
    QXSTD::int64 m_nSeconds;  // since 1970-01-01T00:00:00Z
    /// not carried over the wire; reads set it to 0
    uint32_t m_nFraction;
};

/// The in-parameters of a call (or the out-parameters a method writes): one
/// named value per WriteVar, each written as the typed value writer's
/// operation of that type does (QXOAPI::VarWriter), with the same errors. A
/// value marked sensitive is written all the same but never traced.
/// Counted values are not kept after the call.
class VarWriteSet : public QXSTD::QXBase {
public:
    /// Writes an array as a JSON array, as VarWriter::WriteValue.
    /// @param szName the name. @param pValue the value.
    /// @param bSensitive true to keep the value out of traces.
    virtual void WriteVar(const wchar_t* szName, QXPAR::ArrayValue* pValue, bool bSensitive) = 0;
    /// Writes a container, as VarWriter::WriteParams.
    /// @param szName the name. @param pValue the value.
    /// @param bSensitive true to keep the value out of traces.
    virtual void WriteVar(const wchar_t* szName, QXPAR::Params* pValue, bool bSensitive) = 0;
    /// Writes a date-time, as VarWriter::WriteDateTimeRef.
    /// @param szName the name. @param oValue the value.
    /// @param bSensitive true to keep the value out of traces.
    virtual void WriteVar(const wchar_t* szName, const DateTimeRecord& oValue, bool bSensitive) = 0;
    /// Writes the bytes of a chunk, as VarWriter::WriteMemoryChunk.
    /// @param szName the name. @param pValue the value.
    /// @param bSensitive true to keep the value out of traces.
    virtual void WriteVar(const wchar_t* szName, QXSTD::MemoryChunk* pValue, bool bSensitive) = 0;
    /// Writes the bytes of a binary value, as VarWriter::WriteBinaryValue.
    /// @param szName the name. @param pValue the value.
    /// @param bSensitive true to keep the value out of traces.
    virtual void WriteVar(const wchar_t* szName, QXPAR::BinaryValue* pValue, bool bSensitive) = 0;
    /// Writes bytes, as VarWriter::WriteBinary.
    /// @param szName the name. @param oValue the value.
    /// @param bSensitive true to keep the value out of traces.
    virtual void WriteVar(const wchar_t* szName, const QXPAR::binary_wrapper_t& oValue, bool bSensitive) = 0;
    /// Writes a text, as VarWriter::WriteString.
    /// @param szName the name. @param szValue the value.
    /// @param bSensitive true to keep the value out of traces.
    virtual void WriteVar(const wchar_t* szName, const wchar_t* szValue, bool bSensitive) = 0;
    /// Writes a float, as VarWriter::WriteFloat.
    /// @param szName the name. @param fValue the value.
    /// @param bSensitive true to keep the value out of traces.
    virtual void WriteVar(const wchar_t* szName, float fValue, bool bSensitive) = 0;
    /// Writes a double, as VarWriter::WriteDouble.
    /// @param szName the name. @param dValue the value.
    /// @param bSensitive true to keep the value out of traces.
    virtual void WriteVar(const wchar_t* szName, double dValue, bool bSensitive) = 0;
    /// Writes an unsigned 64-bit integer, as VarWriter::WriteUInt64.
    /// @param szName the name. @param nValue the value.
    /// @param bSensitive true to keep the value out of traces.
    virtual void WriteVar(const wchar_t* szName, QXSTD::uint64 nValue, bool bSensitive) = 0;
    /// Writes a signed 64-bit integer, as VarWriter::WriteInt64.
    /// @param szName the name. @param nValue the value.
    /// @param bSensitive true to keep the value out of traces.
    virtual void WriteVar(const wchar_t* szName, QXSTD::int64 nValue, bool bSensitive) = 0;
    /// Writes an unsigned 32-bit integer, as VarWriter::WriteULong.
    /// @param szName the name. @param nValue the value.
    /// @param bSensitive true to keep the value out of traces.
    virtual void WriteVar(const wchar_t* szName, unsigned long nValue, bool bSensitive) = 0;
    /// Writes a signed 32-bit integer, as VarWriter::WriteLong.
    /// @param szName the name. @param nValue the value.
    /// @param bSensitive true to keep the value out of traces.
    virtual void WriteVar(const wchar_t* szName, long nValue, bool bSensitive) = 0;
    /// Writes a bool, as VarWriter::WriteBool.
    /// @param szName the name. @param bValue the value.
    /// @param bSensitive true to keep the value out of traces.
    virtual void WriteVar(const wchar_t* szName, bool bValue, bool bSensitive) = 0;

protected:
    ~VarWriteSet() = default;
};

/// The out-parameters of a call (or the in-parameters a method reads), read
/// by name in any order as the typed value reader's operation of that type
/// does (QXOAPI::VarReader), with the same errors: an absent member leaves
/// the place unchanged. Counted objects (arrays, containers, chunks, binary
/// values) are stored with one reference owned by the caller, or null when
/// nothing was read; pass an empty place, as what it held is overwritten, not
/// released. Texts and the bytes of binary_wrapper_t stay valid as long as
/// the set. A value marked sensitive is read all the same but never traced.
class VarReadSet : public QXSTD::QXBase {
public:
    /// Reads an array, as VarReader::ReadArray.
    /// @param szName the name. @param ppValue receives the value.
    /// @param bSensitive true to keep the value out of traces.
    virtual void ReadVar(const wchar_t* szName, QXPAR::ArrayValue** ppValue, bool bSensitive) = 0;
    /// Reads a container, as VarReader::ReadParams.
    /// @param szName the name. @param ppValue receives the value.
    /// @param bSensitive true to keep the value out of traces.
    virtual void ReadVar(const wchar_t* szName, QXPAR::Params** ppValue, bool bSensitive) = 0;
    /// Reads a date-time, as VarReader::ReadDateTimeRef.
    /// @param szName the name. @param pValue receives the value.
    /// @param bSensitive true to keep the value out of traces.
    virtual void ReadVar(const wchar_t* szName, DateTimeRecord* pValue, bool bSensitive) = 0;
    /// Reads bytes into a chunk, as VarReader::ReadMemoryChunk.
    /// @param szName the name. @param ppValue receives the value.
    /// @param bSensitive true to keep the value out of traces.
    virtual void ReadVar(const wchar_t* szName, QXSTD::MemoryChunk** ppValue, bool bSensitive) = 0;
    /// Reads bytes into a binary value, as VarReader::ReadBinaryValue.
    /// @param szName the name. @param ppValue receives the value.
    /// @param bSensitive true to keep the value out of traces.
    virtual void ReadVar(const wchar_t* szName, QXPAR::BinaryValue** ppValue, bool bSensitive) = 0;
    /// Reads bytes, as VarReader::ReadBinary.
    /// @param szName the name. @param oValue receives the value.
    /// @param bSensitive true to keep the value out of traces.
    virtual void ReadVar(const wchar_t* szName, QXPAR::binary_wrapper_t& oValue, bool bSensitive) = 0;
    /// Reads a text, as VarReader::ReadString.
    /// @param szName the name. @param pszValue receives the value.
    /// @param bSensitive true to keep the value out of traces.
    virtual void ReadVar(const wchar_t* szName, const wchar_t** pszValue, bool bSensitive) = 0;
    /// Reads a float, as VarReader::ReadFloat.
    /// @param szName the name. @param pValue receives the value.
    /// @param bSensitive true to keep the value out of traces.
    virtual void ReadVar(const wchar_t* szName, float* pValue, bool bSensitive) = 0;
    /// Reads a double, as VarReader::ReadDouble.
    /// @param szName the name. @param pValue receives the value.
    /// @param bSensitive true to keep the value out of traces.
    virtual void ReadVar(const wchar_t* szName, double* pValue, bool bSensitive) = 0;
    /// Reads an unsigned 64-bit integer, as VarReader::ReadUInt64.
    /// @param szName the name. @param pValue receives the value.
    /// @param bSensitive true to keep the value out of traces.
    virtual void ReadVar(const wchar_t* szName, QXSTD::uint64* pValue, bool bSensitive) = 0;
    /// Reads a signed 64-bit integer, as VarReader::ReadInt64.
    /// @param szName the name. @param pValue receives the value.
    /// @param bSensitive true to keep the value out of traces.
    virtual void ReadVar(const wchar_t* szName, QXSTD::int64* pValue, bool bSensitive) = 0;
    /// Reads an unsigned 32-bit integer, as VarReader::ReadULong.
    /// @param szName the name. @param pValue receives the value.
    /// @param bSensitive true to keep the value out of traces.
    virtual void ReadVar(const wchar_t* szName, unsigned long* pValue, bool bSensitive) = 0;
    /// Reads a signed 32-bit integer, as VarReader::ReadLong.
    /// @param szName the name. @param pValue receives the value.
    /// @param bSensitive true to keep the value out of traces.
    virtual void ReadVar(const wchar_t* szName, long* pValue, bool bSensitive) = 0;
    /// Reads a bool, as VarReader::ReadBool.
    /// @param szName the name. @param pValue receives the value.
    /// @param bSensitive true to keep the value out of traces.
    virtual void ReadVar(const wchar_t* szName, bool* pValue, bool bSensitive) = 0;

protected:
    ~VarReadSet() = default;
};

/// One call of a method. QueryInterface answers "QXPXG2::MethodCall".
class MethodCall : public QXSTD::QXBaseQI {
public:
    /// Begins the call and hands out the set its in-parameters go into. A
    /// second call begins the call anew. Over HTTP a null or empty class or
    /// method name raises the argument error here.
    /// @param ppInParameters receives the set with one reference, owned by
    ///        the caller. Null raises the argument error naming
    ///        "ppInParameters".
    virtual void GetInParameters(VarWriteSet** ppInParameters) = 0;
    /// Finishes the in-parameters, runs the call and hands out its
    /// out-parameters. Errors of the call (the method's own, the server's
    /// "PxgError", HTTP and transport failures) are raised here and nothing
    /// is stored. Without a successful GetInParameters first it raises module
    /// "QXSTD" 1192 "Method call '<class>.<method>' has no input parameters;
    /// call GetInParameters first".
    /// @param ppOutParameters receives the set with one reference, owned by
    ///        the caller; read it before the connection's next call completes.
    ///        Null raises the argument error naming "ppOutParameters".
    virtual void GetOutParameters(VarReadSet** ppOutParameters) = 0;

protected:
    ~MethodCall() = default;
};

/// A connection to a server, made by QXOAPIPXG_WrapConnection.
/// QueryInterface answers "QXPXG2::ConnectionWrapper". Calls made from one
/// wrapper share its connection and run one after the other.
class ConnectionWrapper : public QXSTD::QXBaseQI {
public:
    /// Makes a call of a method; nothing is sent yet.
    /// @param szwObject object name, or null or empty for none.
    /// @param szwClass class name. @param szwMethod method name.
    /// @param ppCall receives the call with one reference, owned by the
    ///        caller; it keeps the connection alive. Null raises the argument
    ///        error naming "ppCall".
    virtual void CreateCall(const wchar_t* szwObject, const wchar_t* szwClass, const wchar_t* szwMethod,
                            MethodCall** ppCall) = 0;

protected:
    ~ConnectionWrapper() = default;
};

/// A server-side method: reads its in-parameters from pIn and writes its
/// out-parameters into pOut; raises errors as every platform call does.
/// The sets are valid only during the call.
typedef void (*MethodProc)(void* pContext, const wchar_t* szwObject, VarReadSet* pIn, VarWriteSet* pOut);

/// Sees one registered method, for QXPXG2_ListMethods.
typedef void (*MethodNameProc)(void* pContext, const char* szClass, const char* szMethod);

/// Runs the method registered under (szClass, szMethod); an unknown method
/// raises "QXSTD" QXSTD_ERR_NO_METHOD. szwUser and szTransport are handed to
/// nothing here but are part of the framework's call signature. Errors the
/// method raises pass on.
/// @param szwUser the calling user. @param szwObject object name.
/// @param szClass class name (UTF-8). @param szMethod method name (UTF-8).
/// @param pIn the in-parameters. @param pOut the out-parameters.
/// @param szTransport the transport's name.
QXSTD_API void Call(const wchar_t* szwUser, const wchar_t* szwObject, const char* szClass, const char* szMethod,
                    VarReadSet* pIn, VarWriteSet* pOut, const char* szTransport);

}  // namespace QXPXG2

/// Registers (or, with a null proc, removes) a server-side method. Thread-safe.
/// @param szClass class name (UTF-8; copied). @param szMethod method name.
/// @param pProc the method, or null to remove it.
/// @param pContext handed to the method as its first argument; must outlive
///        the registration.
QXSTD_API void QXPXG2_RegisterMethod(const char* szClass, const char* szMethod, QXPXG2::MethodProc pProc,
                                     void* pContext);

/// Hands the class and method name (UTF-8) of each registered method to
/// pEach, sorted by class, then method. Thread-safe: the names are copied
/// before the first is handed on, so pEach may register or remove methods;
/// an error it raises passes on and ends the listing.
/// @param pEach called once a method; null raises the argument error naming
///        "pEach". @param pContext handed to pEach as its first argument.
QXSTD_API void QXPXG2_ListMethods(QXPXG2::MethodNameProc pEach, void* pContext);

/// Start of the framework (QXOAPI_Initialize calls it); raises when a test
/// asked it to fail.
QXSTD_API void QXPXG2_Initialize();
/// Stop of the framework (QXOAPI_Deinitialize calls it); raises when a test
/// asked it to fail.
QXSTD_API void QXPXG2_Deinitialize();
