// The checked JSON writer over a WriteBuffer: every call goes to RapidJSON's
// Writer, and a call the writer refuses is reported as a failed assertion.
// The calls are inline: the typed value writer makes several per value.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <vector>

#include "qxoapi/contentstream/number_text.h"
#include "qxoapi/contentstream/rapidjson.h"
#include "qxstd/base.h"
#include "qxstd/errors.h"
#include "qxstd/params.h"
#include "qxstd/params_walk.h"
#include "qxstd/streams.h"
#include "std/io/writebuffer.h"

namespace QXOAPI {

class StreamSerializer {
public:
    static const int32_t BUFFER_SIZE = 4096;

    // The seven typed objects, in the order of their heads.
    enum TypedName { TYPED_LONG, TYPED_DATETIME, TYPED_DATE, TYPED_BINARY, TYPED_FLOAT, TYPED_DOUBLE, TYPED_PARAMS };

    explicit StreamSerializer(QXSTDSTM::SeqWriteStream* pStream);
    StreamSerializer(const StreamSerializer&) = delete;
    StreamSerializer& operator=(const StreamSerializer&) = delete;

    // Wide texts end at their first NUL; the forms with a length take at
    // most that many units. The forms without a length check the pointer
    // first, out of line, where the check's failure is known not to return.
    void Key(const wchar_t* key);
    void Key(const wchar_t* key, size_t nLength) {
        QXSTD::assertion_check(m_oWriter.WideText(key, nLength, m_vecUtf8), "m_oWriter.Key(QXSTD_CW2UTF8(key))", Src(),
                               __LINE__);
    }
    void Key(const char* key);  // UTF-8, for the fixed names of typed objects
    void Key(const char* key, size_t nLength) {  // well-formed UTF-8 of nLength bytes
        QXSTD::assertion_check(m_oWriter.Text(key, nLength), "m_oWriter.Key(key)", Src(), __LINE__);
    }
    void Null() { QXSTD::assertion_check(m_oWriter.Null(), "m_oWriter.Null()", Src(), __LINE__); }
    void Bool(bool b) { QXSTD::assertion_check(m_oWriter.Bool(b), "m_oWriter.Bool(b)", Src(), __LINE__); }
    void Int(int32_t i) {
        QXSTD::assertion_check(m_oWriter.Number([i](char* p) { return rapidjson::internal::i32toa(i, p); }),
                               "m_oWriter.Int(i)", Src(), __LINE__);
    }
    void Uint(uint32_t u) {
        QXSTD::assertion_check(m_oWriter.Number([u](char* p) { return rapidjson::internal::u32toa(u, p); }),
                               "m_oWriter.Uint(u)", Src(), __LINE__);
    }
    void Int64(QXSTD::int64 i64) {
        QXSTD::assertion_check(m_oWriter.Number([i64](char* p) { return NumberText::Int64(i64, p); }),
                               "m_oWriter.Int64(i64)", Src(), __LINE__);
    }
    void Uint64(QXSTD::uint64 i64) {
        QXSTD::assertion_check(m_oWriter.Number([i64](char* p) { return NumberText::Uint64(i64, p); }),
                               "m_oWriter.Uint64(i64)", Src(), __LINE__);
    }
    void Double(double d) { QXSTD::assertion_check(m_oWriter.Double(d), "m_oWriter.Double(d)", Src(), __LINE__); }
    void String(const wchar_t* wstr);
    void String(const wchar_t* wstr, size_t nLength) {
        QXSTD::assertion_check(m_oWriter.WideText(wstr, nLength, m_vecUtf8), "m_oWriter.String(QXSTD_CW2UTF8(wstr))",
                               Src(), __LINE__);
    }
    // A text value: the UTF-8 it keeps, as it is, when it keeps one (no
    // widening and narrowing again); else its wide text.
    void String(QXPAR::StringValue* pValue) {
        uint32_t nBytes = 0;
        if (const char* p = QXPAR::_GetUtf8Text(pValue, &nBytes))
            String(p, nBytes);
        else
            String(pValue->GetValue(), pValue->GetLength());
    }
    void String(const char* str);  // UTF-8
    void String(const char* str, size_t nLength) {  // UTF-8 of nLength bytes
        QXSTD::assertion_check(m_oWriter.Text(str, nLength), "m_oWriter.String(str)", Src(), __LINE__);
    }
    // A string of the base64 text of nSize bytes.
    void Base64(const void* pData, size_t nSize) {
        QXSTD::assertion_check(m_oWriter.Base64(static_cast<const uint8_t*>(pData), nSize), "m_oWriter.String(str)",
                               Src(), __LINE__);
    }
    void StartObject() {
        QXSTD::assertion_check(m_oWriter.StartObject(), "m_oWriter.StartObject()", Src(), __LINE__);
    }
    void EndObject() { QXSTD::assertion_check(m_oWriter.EndObject(), "m_oWriter.EndObject()", Src(), __LINE__); }
    void StartArray() {
        QXSTD::assertion_check(m_oWriter.StartArray(), "m_oWriter.StartArray()", Src(), __LINE__);
    }
    void EndArray() { QXSTD::assertion_check(m_oWriter.EndArray(), "m_oWriter.EndArray()", Src(), __LINE__); }

    // StartObject, Key "type", String of the type name, Key "value": the
    // head of a typed object, in one piece; the value and EndObject follow.
    void TypedHead(TypedName eName) {
        QXSTD::assertion_check(m_oWriter.TypedHead(HEADS[eName]), "m_oWriter.StartObject()", Src(), __LINE__);
    }
    // Typed objects whole: the text that TypedHead, the value and EndObject
    // write, in one piece.
    void TypedInt64(QXSTD::int64 i64) {
        m_oWriter.TypedValue(HEADS[TYPED_LONG], [i64](char* p) { return NumberText::Int64(i64, p); });
    }
    void TypedDouble(TypedName eName, double d) {
        if (!std::isfinite(d)) {
            // Refused by the writer: the long way reports it.
            TypedHead(eName);
            Double(d);
            EndObject();
            return;
        }
        m_oWriter.TypedDouble(HEADS[eName], d);
    }
    // A value of UTF-8 text.
    void TypedString(TypedName eName, const char* str, size_t nLength) {
        m_oWriter.TypedString(HEADS[eName], [str, nLength](WriteBuffer& oBuffer) { oBuffer.PutText(str, nLength); });
    }
    // A binary value: the base64 text of nSize bytes.
    void TypedBase64(const void* pData, size_t nSize) {
        const uint8_t* const p = static_cast<const uint8_t*>(pData);
        m_oWriter.TypedString(HEADS[TYPED_BINARY], [p, nSize](WriteBuffer& oBuffer) { oBuffer.PutBase64(p, nSize); });
    }

    // The root value has been written and closed.
    bool IsComplete() const { return m_oWriter.IsComplete(); }

private:
    // The level stack grows in a pool that starts in the serializer's own
    // room and takes further memory from the C runtime heap only for deep
    // documents; what the pool took goes back with the serializer.
    typedef rapidjson::MemoryPoolAllocator<rapidjson::CrtAllocator> LevelAllocator;
    typedef rapidjson::Writer<WriteBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>, LevelAllocator> RJWriter;
    // The first 256 bytes of levels and the pool's header, with room to
    // spare: the pool's header is not public.
    static const size_t LEVEL_ROOM = 256 + 8 * sizeof(void*);
    // What the pool takes at a time once the room is outgrown.
    static const size_t LEVEL_CHUNK = 1024;

    // The head of a typed object, {"type":"<name>","value", in an area that
    // the buffer copies whole.
    struct Head {
        char m_arrText[WriteBuffer::SHORT_RUN / 2];
        size_t m_nLength;
    };
    static const Head HEADS[TYPED_PARAMS + 1];
    // The longest text of RapidJSON's number conversions: a double's.
    static const size_t NUMBER_BYTES = 25;

    // RapidJSON's Writer, with texts, numbers and typed heads put into the
    // buffer in runs instead of one byte at a time: the same separators,
    // escapes and bytes as its own calls, which always succeed on UTF-8
    // text and finite numbers.
    class JsonWriter : public RJWriter {
    public:
        // Given no allocator for its level stack, the Writer would allocate
        // one per document.
        JsonWriter(WriteBuffer& oBuffer, LevelAllocator& oLevels, size_t nLevelDepth)
            : RJWriter(oBuffer, &oLevels, nLevelDepth) {}
        // The Writer's own separator logic on its own level stack, inline:
        // it runs for every value, and out of line its call cost as much as
        // its work. The value count's low bit tells a member's key (even)
        // from its value (odd).
        __attribute__((always_inline)) void Prefix(rapidjson::Type eType) {
            if (RAPIDJSON_UNLIKELY(level_stack_.Empty())) {
                RAPIDJSON_ASSERT(!hasRoot_);  // one root only
                hasRoot_ = true;
                return;
            }
            Level* const pLevel = level_stack_.template Top<Level>();
            const size_t nCount = pLevel->valueCount++;
            const bool bKey = !pLevel->inArray && (nCount & 1) == 0;
            if (nCount > 0) os_->Put(pLevel->inArray || bKey ? ',' : ':');
            if (bKey) RAPIDJSON_ASSERT(eType == rapidjson::kStringType);
        }
        bool StartObject() {
            Prefix(rapidjson::kObjectType);
            new (level_stack_.template Push<Level>()) Level(false);
            return WriteStartObject();
        }
        bool StartArray() {
            Prefix(rapidjson::kArrayType);
            new (level_stack_.template Push<Level>()) Level(true);
            return WriteStartArray();
        }
        bool Null() {
            Prefix(rapidjson::kNullType);
            return Literal("null", 4);
        }
        bool Bool(bool b) {
            Prefix(b ? rapidjson::kTrueType : rapidjson::kFalseType);
            return b ? Literal("true", 4) : Literal("false", 5);
        }
        // UTF-8 text of n bytes.
        bool Text(const char* p, size_t n) {
            Prefix(rapidjson::kStringType);
            os_->PutString(p, n);
            return EndValue(true);
        }
        // The base64 text of n bytes, which needs no escape.
        bool Base64(const uint8_t* p, size_t n) {
            Prefix(rapidjson::kStringType);
            os_->Put('"');
            os_->PutBase64(p, n);
            os_->Put('"');
            return EndValue(true);
        }
        // Wide text of at most n units, up to its first NUL: well-formed
        // characters go straight to the buffer as UTF-8; from the first
        // unit that is none on, the rest goes through the platform's UTF-8
        // conversion (into vecUtf8) first. A character ends before it, so
        // the rest converts as it would within the whole.
        bool WideText(const wchar_t* wstr, size_t n, std::vector<char>& vecUtf8) {
            Prefix(rapidjson::kStringType);
            os_->Put('"');
            const size_t nPut = os_->PutWideText(wstr, n);
            if (nPut < n && wstr[nPut] != 0) {
                const size_t nUtf8 = ConvertRest(wstr + nPut, n - nPut, vecUtf8);
                os_->PutText(vecUtf8.data(), nUtf8);
            }
            os_->Put('"');
            return EndValue(true);
        }
        // A number that fnFormat writes, as Int, Uint, Int64 and Uint64 of
        // the Writer write it.
        template <class F>
        bool Number(F fnFormat) {
            Prefix(rapidjson::kNumberType);
            os_->PutFormatted(fnFormat);
            return EndValue(true);
        }
        bool Double(double d) {
            if (!std::isfinite(d)) return RJWriter::Double(d);
            return Number([this, d](char* p) { return NumberText::Double(d, p, maxDecimalPlaces_); });
        }

        // What StartObject, Key, String and Key write and leave on the level
        // stack, given the text they write (a type name needs no escape):
        // the object's level with its three values, the separators between
        // them, and no flush, as the object stays open.
        bool TypedHead(const Head& oHead) {
            Prefix(rapidjson::kObjectType);
            new (level_stack_.template Push<Level>()) Level(false);
            level_stack_.template Top<Level>()->valueCount = 3;
            os_->PutPadded(oHead.m_arrText, oHead.m_nLength);
            return true;
        }
        // A typed object whole: its head, the colon, the value that
        // fnFormat writes and the closing brace. Its level would be opened
        // and closed again at once, so it is left out.
        template <class F>
        void TypedValue(const Head& oHead, F fnFormat) {
            static_assert(sizeof oHead.m_arrText + 1 + NUMBER_BYTES + 1 <= WriteBuffer::SHORT_RUN, "one piece");
            Prefix(rapidjson::kObjectType);
            os_->PutFormatted([&oHead, &fnFormat](char* p) {
                std::memcpy(p, oHead.m_arrText, sizeof oHead.m_arrText);
                p[oHead.m_nLength] = ':';
                p = fnFormat(p + oHead.m_nLength + 1);
                *p = '}';
                return p + 1;
            });
            EndValue(true);
        }
        void TypedDouble(const Head& oHead, double d) {
            TypedValue(oHead, [this, d](char* p) { return NumberText::Double(d, p, maxDecimalPlaces_); });
        }
        // A typed object of a string whose characters fnPutText puts.
        template <class F>
        void TypedString(const Head& oHead, F fnPutText) {
            Prefix(rapidjson::kObjectType);
            os_->PutPadded(oHead.m_arrText, oHead.m_nLength);
            os_->Put(':');
            os_->Put('"');
            fnPutText(*os_);
            os_->Put('"');
            os_->Put('}');
            EndValue(true);
        }

    private:
        // A literal of at most eight bytes.
        bool Literal(const char* sz, size_t n) {
            os_->PutFormatted([sz, n](char* p) {
                std::memcpy(p, sz, n);
                return p + n;
            });
            return EndValue(true);
        }
        // UTF-8 of at most n units into vecUtf8; answers the bytes up to the
        // first zero byte.
        static size_t ConvertRest(const wchar_t* wstr, size_t n, std::vector<char>& vecUtf8);
    };

    static const char* Src() { return "qxoapi/contentstream/stream_serializer"; }

    // The output block lives in the serializer: a short document needs no
    // allocation for it.
    uint8_t m_arrBlock[WriteBuffer::BlockBytes(BUFFER_SIZE)];
    WriteBuffer m_oBuffer;
    alignas(8) uint8_t m_arrLevelRoom[LEVEL_ROOM];
    LevelAllocator m_oLevelAllocator;  // the writer's level stack's
    JsonWriter m_oWriter;
    std::vector<char> m_vecUtf8;  // wide text that is not well-formed, as UTF-8
};

}  // namespace QXOAPI
