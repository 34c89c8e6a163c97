/*
 * Sets up the JSON writer and holds its slower, out-of-line parts. Calls that take a bare pointer
 * check it, measure the text and pass it on with its length to the inline forms or the writer. The
 * table of heads gives typed objects their opening text in one piece. Wide text that is not
 * well-formed ends up in a conversion that fills a byte vector reused from call to call.
 */
#include "qxoapi/contentstream/stream_serializer.h"

#include <cstring>
#include <cwchar>
#include <exception>

#include "std/conv/qxconv_uf8.h"

namespace {

// The writer's level stack starts at 256 bytes; a level is a count and a flag.
const size_t LEVEL_DEPTH = 256 / (2 * sizeof(size_t));

}  // namespace

namespace QXOAPI {

// The length leaves out the literal's NUL: for "long" it is 9 + 4 + 9 = 22. The colon is not part
// of the head; whatever writes the value puts it.
#define QXOAPI_TYPED_HEAD(name) {"{\"type\":\"" name "\",\"value\"", sizeof "{\"type\":\"" name "\",\"value\"" - 1}
// Indexed by TypedName, so the order here must match that enum.
const StreamSerializer::Head StreamSerializer::HEADS[TYPED_PARAMS + 1] = {
    QXOAPI_TYPED_HEAD("long"),  QXOAPI_TYPED_HEAD("datetime"), QXOAPI_TYPED_HEAD("date"),
    QXOAPI_TYPED_HEAD("binary"), QXOAPI_TYPED_HEAD("float"),    QXOAPI_TYPED_HEAD("double"),
    QXOAPI_TYPED_HEAD("params"),
};
#undef QXOAPI_TYPED_HEAD

// The writer keeps using the buffer and the allocator, so both must stay declared before it.
StreamSerializer::StreamSerializer(QXSTDSTM::SeqWriteStream* pStream)
    : m_oBuffer(pStream, m_arrBlock, BUFFER_SIZE),
      m_oLevelAllocator(m_arrLevelRoom, LEVEL_ROOM, LEVEL_CHUNK),
      m_oWriter(m_oBuffer, m_oLevelAllocator, LEVEL_DEPTH) {}

void StreamSerializer::Key(const wchar_t* key) {
    QXSTD_Check(key != nullptr, "key", Src(), __LINE__);
    Key(key, std::wcslen(key));
}

void StreamSerializer::Key(const char* key) {
    QXSTD_Check(key != nullptr, "key", Src(), __LINE__);
    QXSTD::assertion_check(m_oWriter.Text(key, std::strlen(key)), "m_oWriter.Key(key)", Src(), __LINE__);
}

void StreamSerializer::String(const wchar_t* wstr) {
    QXSTD_Check(wstr != nullptr, "wstr", Src(), __LINE__);
    String(wstr, std::wcslen(wstr));
}

void StreamSerializer::String(const char* str) {
    QXSTD_Check(str != nullptr, "str", Src(), __LINE__);
    String(str, std::strlen(str));
}

size_t StreamSerializer::JsonWriter::ConvertRest(const wchar_t* wstr, size_t n, std::vector<char>& vecUtf8) {
    size_t nLength = 0;
    while (nLength < n && wstr[nLength]) ++nLength;
    // Four bytes cover any unit (a surrogate pair takes four for two); the
    // same limits and errors as the converter's.
    if (nLength > (SIZE_MAX - 4) / 4) detail::ConvNoMemory(__LINE__);
    size_t nNeeded = nLength * 4 + 4;
    for (int nPass = 0; nPass < 2; ++nPass) {
        // The vector only grows, so later texts reuse its room.
        if (vecUtf8.size() < nNeeded) {
            if (nNeeded > static_cast<size_t>(PTRDIFF_MAX)) detail::ConvNoMemory(__LINE__);
            try {
                vecUtf8.resize(nNeeded);
            } catch (const std::exception&) {
                detail::ConvNoMemory(__LINE__);
            }
        }
        // The result is the size needed: if it exceeds the vector, the second pass grows to it and
        // converts again.
        nNeeded = QXSTD_WideToUtf8HelperN(vecUtf8.data(), wstr, nLength, vecUtf8.size());
        if (nNeeded <= vecUtf8.size()) break;
    }
    // An empty rest leaves the string with just the characters WideText had already put.
    if (nNeeded == 0 || nNeeded > vecUtf8.size()) return 0;
    // The text ends at its first zero byte.
    return std::strlen(vecUtf8.data());
}

}  // namespace QXOAPI
