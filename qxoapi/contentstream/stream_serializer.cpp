#include "qxoapi/contentstream/stream_serializer.h"

#include <cstring>
#include <exception>
#include <cwchar>

#include "qxstd/errors.h"
#include "std/conv/qxconv_uf8.h"

namespace {

const char* const SRC = "qxoapi/contentstream/stream_serializer";

// The writer's level stack starts at 256 bytes; a level is a count and a flag.
const size_t LEVEL_DEPTH = 256 / (2 * sizeof(size_t));

}  // namespace

namespace QXOAPI {

StreamSerializer::StreamSerializer(QXSTDSTM::SeqWriteStream* pStream)
    : m_oBuffer(pStream, BUFFER_SIZE), m_oWriter(m_oBuffer, LEVEL_DEPTH) {}

size_t StreamSerializer::JsonWriter::ConvertRest(const wchar_t* wstr, std::vector<char>& vecUtf8) {
    const size_t nLength = std::wcslen(wstr);
    // Four bytes cover any unit (a surrogate pair takes four for two); the
    // same limits and errors as the converter's.
    if (nLength > (SIZE_MAX - 4) / 4) detail::ConvNoMemory(__LINE__);
    size_t nNeeded = nLength * 4 + 4;
    for (int nPass = 0; nPass < 2; ++nPass) {
        if (vecUtf8.size() < nNeeded) {
            if (nNeeded > static_cast<size_t>(PTRDIFF_MAX)) detail::ConvNoMemory(__LINE__);
            try {
                vecUtf8.resize(nNeeded);
            } catch (const std::exception&) {
                detail::ConvNoMemory(__LINE__);
            }
        }
        nNeeded = QXSTD_WideToUtf8HelperN(vecUtf8.data(), wstr, nLength, vecUtf8.size());
        if (nNeeded <= vecUtf8.size()) break;
    }
    if (nNeeded == 0 || nNeeded > vecUtf8.size()) return 0;
    // The text ends at its first zero byte.
    return std::strlen(vecUtf8.data());
}

bool StreamSerializer::WideText(const wchar_t* wstr) {
    return m_oWriter.WideText(wstr, m_vecUtf8);
}

void StreamSerializer::Key(const wchar_t* key) {
    QXSTD_Check(key != nullptr, "key", SRC, __LINE__);
    QXSTD::assertion_check(WideText(key), "m_oWriter.Key(QXSTD_CW2UTF8(key))", SRC, __LINE__);
}

void StreamSerializer::Key(const char* key) {
    QXSTD_Check(key != nullptr, "key", SRC, __LINE__);
    QXSTD::assertion_check(m_oWriter.Text(key, std::strlen(key)), "m_oWriter.Key(key)", SRC, __LINE__);
}

void StreamSerializer::TypedHead(const char* szType) {
    // {"type":"<name>","value"
    char arrHead[64];
    const size_t nType = std::strlen(szType);
    static const char HEAD[] = "{\"type\":\"";
    static const char TAIL[] = "\",\"value\"";
    const size_t nHead = sizeof HEAD - 1, nTail = sizeof TAIL - 1;
    bool bPlain = nHead + nType + nTail <= sizeof arrHead;
    for (size_t i = 0; bPlain && i < nType; ++i) {
        const unsigned char c = static_cast<unsigned char>(szType[i]);
        bPlain = c >= 0x20 && c != '"' && c != '\\';
    }
    if (!bPlain) {
        // A name that needs escapes, or a long one, the long way.
        StartObject();
        Key("type");
        String(szType);
        Key("value");
        return;
    }
    std::memcpy(arrHead, HEAD, nHead);
    std::memcpy(arrHead + nHead, szType, nType);
    std::memcpy(arrHead + nHead + nType, TAIL, nTail);
    TypedHead(arrHead, nHead + nType + nTail);
}

void StreamSerializer::TypedHead(const char* pHead, size_t nHead) {
    QXSTD::assertion_check(m_oWriter.TypedHead(pHead, nHead), "m_oWriter.StartObject()", SRC, __LINE__);
}

void StreamSerializer::Null() { QXSTD::assertion_check(m_oWriter.Null(), "m_oWriter.Null()", SRC, __LINE__); }

void StreamSerializer::Bool(bool b) { QXSTD::assertion_check(m_oWriter.Bool(b), "m_oWriter.Bool(b)", SRC, __LINE__); }

void StreamSerializer::Int(int32_t i) { QXSTD::assertion_check(m_oWriter.Int(i), "m_oWriter.Int(i)", SRC, __LINE__); }

void StreamSerializer::Uint(uint32_t u) {
    QXSTD::assertion_check(m_oWriter.Uint(u), "m_oWriter.Uint(u)", SRC, __LINE__);
}

void StreamSerializer::Int64(QXSTD::int64 i64) {
    QXSTD::assertion_check(m_oWriter.Int64(i64), "m_oWriter.Int64(i64)", SRC, __LINE__);
}

void StreamSerializer::Uint64(QXSTD::uint64 i64) {
    QXSTD::assertion_check(m_oWriter.Uint64(i64), "m_oWriter.Uint64(i64)", SRC, __LINE__);
}

void StreamSerializer::Double(double d) {
    QXSTD::assertion_check(m_oWriter.Double(d), "m_oWriter.Double(d)", SRC, __LINE__);
}

void StreamSerializer::String(const wchar_t* wstr) {
    QXSTD_Check(wstr != nullptr, "wstr", SRC, __LINE__);
    QXSTD::assertion_check(WideText(wstr), "m_oWriter.String(QXSTD_CW2UTF8(wstr))", SRC, __LINE__);
}

void StreamSerializer::String(const char* str) {
    QXSTD_Check(str != nullptr, "str", SRC, __LINE__);
    QXSTD::assertion_check(m_oWriter.Text(str, std::strlen(str)), "m_oWriter.String(str)", SRC, __LINE__);
}

void StreamSerializer::StartObject() {
    QXSTD::assertion_check(m_oWriter.StartObject(), "m_oWriter.StartObject()", SRC, __LINE__);
}

void StreamSerializer::EndObject() {
    QXSTD::assertion_check(m_oWriter.EndObject(), "m_oWriter.EndObject()", SRC, __LINE__);
}

void StreamSerializer::StartArray() {
    QXSTD::assertion_check(m_oWriter.StartArray(), "m_oWriter.StartArray()", SRC, __LINE__);
}

void StreamSerializer::EndArray() {
    QXSTD::assertion_check(m_oWriter.EndArray(), "m_oWriter.EndArray()", SRC, __LINE__);
}

}  // namespace QXOAPI
