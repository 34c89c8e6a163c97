// Compiled alone, with no other code of the program beside it, so that the
// compiler inlines the reader as it does in a program of its own; in a large
// translation unit it leaves more of it out of line, which slows it by a
// quarter and flatters every ratio to it. scripts/bench.sh builds this same
// file again as a program of its own (limit_alone.cpp) to check that.
#include "limit.h"

#include <rapidjson/reader.h>

namespace QXBENCH {

namespace {

// RapidJSON's reader as the library makes it: default flags, a level stack
// of 256 bytes on the C runtime heap.
typedef rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, rapidjson::CrtAllocator> Reader;
const size_t READER_STACK_CAPACITY = 256;

// Answers every event and does nothing with it.
struct IgnoringHandler : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, IgnoringHandler> {
    bool Default() { return true; }
};

}  // namespace

bool ParseLimit(const char* szText) {
    rapidjson::StringStream oStream(szText);
    Reader oReader(nullptr, READER_STACK_CAPACITY);
    IgnoringHandler oHandler;
    return !oReader.Parse<rapidjson::kParseDefaultFlags>(oStream, oHandler).IsError();
}

}  // namespace QXBENCH
