// The typed value writer: one named root member per call, in the typed JSON
// format, through the serializer of a content stream writer.
#pragma once

#include <cstdint>
#include <string>

#include "qxoapi/contentstream.h"
#include "qxoapi/contentstream/stream_serializer.h"
#include "qxstd/base.h"
#include "qxstd/params.h"
#include "qxstd/params_walk.h"
#include "qxstd/pxg.h"
#include "qxstd/streams.h"

namespace QXOAPI {

// Writes one platform value, and below a container every value in it, in the
// nested form. Made for one call.
class ValueTreeWriter {
public:
    explicit ValueTreeWriter(StreamSerializer* pSerializer) : m_pSerializer(pSerializer) {}

    // The first members of a container, read once for its check and its
    // write: in a small container, every member.
    struct FirstMembers {
        static const uint32_t BATCH = 8;
        QXPAR::MemberUtf8View m_arrMembers[BATCH];
        uint32_t m_nCount;  // members given, or QXPAR::NOT_OWN_CONTAINER
    };

    // A value read once: its type (0 for none) and what Write needs of it
    // beyond that.
    struct Item {
        QXPAR::Value* m_pValue;
        int32_t m_nType;
        struct Bytes {
            const void* m_pData;
            uint32_t m_nSize;
        };
        union {
            double m_dReal;             // float, double
            QXSTD::int64 m_nNumber;     // long, date-time
            QXPAR::Params* m_pParams;   // params: its container or null
            Bytes m_oBytes;             // binary
        };
        FirstMembers* m_pFirst;  // params: its container's, read by the check
    };

    // Reads the value and raises what would make it unwritable at this
    // place (a number that is not finite, a date-time out of range, a type
    // the format does not know, a container too deep) before anything of it
    // is written. nLevel is the level of the object or array the value goes
    // into, the root object being level 1; bRoot takes a params value as the
    // plain object. Containers are checked as far as their own levels;
    // their members when written.
    // A name of m_nLength units, or up to its zero with NAME_TO_ZERO (the
    // platform's containers keep their names without one); or the UTF-8 of
    // m_nLength bytes that the stand-in's containers hold. Made wide only
    // for the text of an error.
    static const size_t NAME_TO_ZERO = SIZE_MAX;
    struct NameRef {
        NameRef(const wchar_t* szName, size_t nLength = NAME_TO_ZERO)
            : m_pWide(szName), m_pUtf8(nullptr), m_nLength(nLength) {}
        NameRef(const char* pName, size_t nBytes) : m_pWide(nullptr), m_pUtf8(pName), m_nLength(nBytes) {}
        const wchar_t* m_pWide;
        const char* m_pUtf8;
        size_t m_nLength;
    };
    // oFirst receives the first members of a params value's container; it
    // must last until the value is written.
    static Item Inspect(QXPAR::Value* pValue, const NameRef& oName, bool bRoot, unsigned nLevel, FirstMembers& oFirst);

    // The value that Inspect read, at the same place.
    void Write(const Item& oItem, bool bRoot, unsigned nLevel);
    // The members of a container as one object at nLevel + 1; oFirst as
    // its check left it.
    void WriteContainer(QXPAR::Params* pParams, unsigned nLevel, FirstMembers& oFirst);

    // Shared with the root writes of VarWriterImpl.
    static void CheckFinite(double d, const NameRef& oName);
    static void CheckDateTime(QXSTD::int64 nSeconds, const NameRef& oName);
    // Bytes announced without a pointer to them (by a chunk or value of
    // another make) cannot be read.
    static void CheckBytes(const void* pData, uint32_t nSize);
    // A container whose member "type" comes before a member "value" written
    // as an object reads back as a typed object, not as itself: refused
    // before anything of it is written.
    // Reads the container's first members into oFirst.
    static void CheckReadsBack(QXPAR::Params* pParams, const NameRef& oName, FirstMembers& oFirst);
    // The date-time text into pText (room for DATETIME_TEXT_BYTES); 0 bytes
    // for an unset (negative) time. The range is checked already.
    static size_t DateTimeText(QXSTD::int64 nSeconds, char* pText);

private:
    static std::wstring NameText(const NameRef& oName);
    // CheckReadsBack through the container's interface: one of another
    // origin, or one with more members than a batch holds.
    static void CheckReadsBackByName(QXPAR::Params* pParams, const NameRef& oName);
    [[noreturn]] static void RaiseReadsAsTyped(const NameRef& oName);
    // Containers and arrays of the platform's own making are walked where
    // their members lie (false for one of another origin, nothing written);
    // the others through their interface, by name and by index.
    bool WriteOwnMembers(QXPAR::Params* pParams, unsigned nInner, FirstMembers& oBatch);
    void WriteMembersByName(QXPAR::Params* pParams, unsigned nInner);
    // A member: its key in the name's own form, then its value.
    void WriteMember(QXPAR::Value* pValue, const NameRef& oName, unsigned nInner);
    void WriteArray(QXPAR::ArrayValue* pArray, unsigned nLevel);

    StreamSerializer* m_pSerializer;
};

class VarWriterImpl : public VarWriter {
public:
    explicit VarWriterImpl(ContentStreamWriter* pStreamWriter);
    virtual ~VarWriterImpl();
    VarWriterImpl(const VarWriterImpl&) = delete;
    VarWriterImpl& operator=(const VarWriterImpl&) = delete;

    bool QueryInterface(const char* szName, void** ppObject) override;

    void WriteBool(const wchar_t* szName, bool bValue) override;
    void WriteBoolValue(const wchar_t* szName, QXPAR::BoolValue* pValue) override;
    void WriteLong(const wchar_t* szName, long nValue) override;
    void WriteULong(const wchar_t* szName, unsigned long nValue) override;
    void WriteInt(const wchar_t* szName, int nValue) override;
    void WriteUInt(const wchar_t* szName, unsigned int nValue) override;
    void WriteInt32(const wchar_t* szName, int32_t nValue) override;
    void WriteUInt32(const wchar_t* szName, uint32_t nValue) override;
    void WriteIntValue(const wchar_t* szName, QXPAR::IntValue* pValue) override;
    void WriteInt64(const wchar_t* szName, QXSTD::int64 nValue) override;
    void WriteUInt64(const wchar_t* szName, QXSTD::uint64 nValue) override;
    void WriteLongValue(const wchar_t* szName, QXPAR::LongValue* pValue) override;
    void WriteString(const wchar_t* szName, const wchar_t* szValue) override;
    void WriteStdString(const wchar_t* szName, const std::wstring& wstrValue) override;
    void WriteStringValue(const wchar_t* szName, QXPAR::StringValue* pValue) override;
    void WriteDateTime(const wchar_t* szName, QXSTD::int64 nSeconds) override;
    void WriteDateTimeRef(const wchar_t* szName, const QXPXG2::DateTimeRecord& oValue) override;
    void WriteTime(const wchar_t* szName, const long& nSeconds) override;
    void WriteDateTimeValue(const wchar_t* szName, QXPAR::DateTimeValue* pValue) override;
    void WriteFloat(const wchar_t* szName, float fValue) override;
    void WriteFloatValue(const wchar_t* szName, QXPAR::FloatValue* pValue) override;
    void WriteDouble(const wchar_t* szName, double dValue) override;
    void WriteDoubleValue(const wchar_t* szName, QXPAR::DoubleValue* pValue) override;
    void WriteMemoryChunk(const wchar_t* szName, QXSTD::MemoryChunk* pValue) override;
    void WriteBinaryValue(const wchar_t* szName, QXPAR::BinaryValue* pValue) override;
    void WriteBinary(const wchar_t* szName, const QXPAR::binary_wrapper_t& oValue) override;
    void WriteParams(const wchar_t* szName, QXPAR::Params* pValue) override;
    void WriteValue(const wchar_t* szName, QXPAR::Value* pValue) override;
    void Finish() override;

private:
    // Every write operation: checks the member, runs fnWrite, and marks
    // the document broken when an error leaves fnWrite after output began.
    // A handler, not a guard asking for uncaught exceptions, which costs
    // two look-ups of the thread's exception state per member.
    template <class F>
    void WriteMember(const wchar_t* szName, F fnWrite) {
        CheckMember(szName);
        m_bMemberBegun = false;
        try {
            fnWrite();
        } catch (...) {
            if (m_bMemberBegun) m_bBroken = true;
            throw;
        }
    }

    // A member whose key goes out before anything is checked: the key, then
    // what fnValue writes.
    template <class F>
    void WriteKeyed(const wchar_t* szName, F fnValue) {
        WriteMember(szName, [&] {
            BeginMember(szName);
            fnValue();
        });
    }
    // A member from a value object: what fnValue writes of it, or null
    // without one.
    template <class V, class F>
    void WriteValueOrNull(const wchar_t* szName, V* pValue, F fnValue) {
        WriteKeyed(szName, [&] {
            if (pValue)
                fnValue(pValue);
            else
                m_pSerializer->Null();
        });
    }
    // The same for values checked before their key is written: fnMember
    // writes key and value from the object's value, or the member is null.
    template <class V, class F>
    void WriteCheckedOrNull(const wchar_t* szName, V* pValue, F fnMember) {
        WriteMember(szName, [&] {
            if (pValue) {
                fnMember(pValue->GetValue());
            } else {
                BeginMember(szName);
                m_pSerializer->Null();
            }
        });
    }

    // Refuses a null name, a complete and a broken document; nothing is
    // written.
    void CheckMember(const wchar_t* szName);
    void CheckBroken();
    // Opens the root on the first member, then writes the key.
    void BeginMember(const wchar_t* szName);
    void WriteBase64Member(const wchar_t* szName, const void* pData, uint32_t nSize);
    void WriteRealMember(const wchar_t* szName, double dValue);
    void WriteDateTimeMember(const wchar_t* szName, QXSTD::int64 nSeconds);

    QXSTD::CAutoPtr<ContentStreamWriter> m_pStreamWriter;
    StreamSerializer* m_pSerializer;  // lives inside m_pStreamWriter
    bool m_bStarted;
    bool m_bMemberBegun;  // output of the current operation began
    bool m_bBroken;       // an operation failed after its output began
};

}  // namespace QXOAPI
