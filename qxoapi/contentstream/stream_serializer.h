// The checked JSON writer over a WriteBuffer: every call goes to RapidJSON's
// Writer, and a call the writer refuses is reported as a failed assertion.
#pragma once

#include <cstdint>
#include <cwchar>
#include <vector>

#include "qxoapi/contentstream/rapidjson.h"
#include "qxstd/base.h"
#include "qxstd/streams.h"
#include "std/io/writebuffer.h"

namespace QXOAPI {

class StreamSerializer {
public:
    static const int32_t BUFFER_SIZE = 4096;

    explicit StreamSerializer(QXSTDSTM::SeqWriteStream* pStream);
    StreamSerializer(const StreamSerializer&) = delete;
    StreamSerializer& operator=(const StreamSerializer&) = delete;

    void Key(const wchar_t* key);
    void Key(const char* key);  // UTF-8, for the fixed names of typed objects
    void Null();
    void Bool(bool b);
    void Int(int32_t i);
    void Uint(uint32_t u);
    void Int64(QXSTD::int64 i64);
    void Uint64(QXSTD::uint64 i64);
    void Double(double d);
    void String(const wchar_t* wstr);
    void String(const char* str);  // UTF-8
    void StartObject();
    void EndObject();
    void StartArray();
    void EndArray();

    // StartObject, Key "type", String of the type name, Key "value": the
    // head of a typed object, in one piece.
    void TypedHead(const char* szType);
    // The same for a head whose text is known: {"type":"<name>","value"
    // with a name that needs no escape.
    void TypedHead(const char* pHead, size_t nHead);

    // The root value has been written and closed.
    bool IsComplete() const { return m_oWriter.IsComplete(); }

private:
    typedef rapidjson::Writer<WriteBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>, rapidjson::CrtAllocator> RJWriter;

    // RapidJSON's Writer, with the text of strings and keys put into the
    // buffer in runs instead of one byte at a time: the same separators,
    // escapes and bytes as its String, which always succeeds on UTF-8 text.
    class JsonWriter : public RJWriter {
    public:
        JsonWriter(WriteBuffer& oBuffer, size_t nLevelDepth) : RJWriter(oBuffer, nullptr, nLevelDepth) {}
        // UTF-8 text, or wide text that is all ASCII; n characters, none of
        // them zero.
        template <class T>
        bool Text(const T* p, size_t n) {
            Prefix(rapidjson::kStringType);
            os_->PutString(p, n);
            return EndValue(true);
        }
        // Wide text: well-formed characters go straight to the buffer as
        // UTF-8; from the first unit that is none on, the rest goes through
        // the platform's UTF-8 conversion (into vecUtf8) first. A character
        // ends before it, so the rest converts as it would within the whole.
        bool WideText(const wchar_t* wstr, std::vector<char>& vecUtf8) {
            Prefix(rapidjson::kStringType);
            os_->Put('"');
            const size_t nLength = std::wcslen(wstr);
            const size_t nPut = os_->PutWideText(wstr, nLength);
            if (nPut < nLength) {
                const size_t nUtf8 = ConvertRest(wstr + nPut, vecUtf8);
                os_->PutText(vecUtf8.data(), nUtf8);
            }
            os_->Put('"');
            return EndValue(true);
        }

        // What StartObject, Key, String and Key write and leave on the level
        // stack, given the text they write (a type name needs no escape):
        // the object's level with its three values, the separators between
        // them, and no flush, as the object stays open.
        bool TypedHead(const char* pText, size_t nText) {
            Prefix(rapidjson::kObjectType);
            new (level_stack_.template Push<Level>()) Level(false);
            level_stack_.template Top<Level>()->valueCount = 3;
            os_->PutRaw(pText, nText);
            return true;
        }

    private:
        // UTF-8 of the text into the buffer; answers the bytes up to the
        // first zero byte.
        static size_t ConvertRest(const wchar_t* wstr, std::vector<char>& vecUtf8);
    };
    // Writes wide text as a string or key: ASCII goes straight to the
    // buffer, other text through the UTF-8 converter.
    bool WideText(const wchar_t* wstr);

    WriteBuffer m_oBuffer;
    JsonWriter m_oWriter;
    std::vector<char> m_vecUtf8;  // wide text that is not ASCII, as UTF-8
};

}  // namespace QXOAPI
