// The checked JSON writer over a WriteBuffer: every call goes to RapidJSON's
// Writer, and a call the writer refuses is reported as a failed assertion.
#pragma once

#include <cstdint>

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

    // The root value has been written and closed.
    bool IsComplete() const { return m_oWriter.IsComplete(); }

private:
    typedef rapidjson::Writer<WriteBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>, rapidjson::CrtAllocator> JsonWriter;

    WriteBuffer m_oBuffer;
    JsonWriter m_oWriter;
};

}  // namespace QXOAPI
