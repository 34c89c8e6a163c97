// Compiled alone, as the limit is (limit.cpp): beside the other benchmarks
// the compiler shares RapidJSON's encoder with them and leaves it out of
// line in the wrapper's string loop, which would charge the wrapper for the
// benchmark's own layout.
#include "wrapper_parse.h"

// First, so that RapidJSON is configured as the library configures it.
#include "qxoapi/contentstream/rjson_stream_wrapper.h"

#include "bench_support.h"

namespace QXBENCH {

namespace {

// The reader as the limit makes it: default flags, a level stack of 256
// bytes on the C runtime heap.
typedef rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, rapidjson::CrtAllocator> Reader;
const size_t READER_STACK_CAPACITY = 256;

// Answers every event and does nothing with it. Named apart from the
// limit's handler, whose machine code scripts/bench.sh finds by its name.
struct NullHandler : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, NullHandler> {
    bool Default() { return true; }
};

}  // namespace

bool ParseThroughWrapper(const char* pText, size_t nBytes) {
    ScopeReadStream oStream(pText, nBytes);
    QXOAPI::RJsonStreamWrapper::Input oInput(&oStream, 0);
    QXOAPI::RJsonStreamWrapper oWrapper(oInput);
    Reader oReader(nullptr, READER_STACK_CAPACITY);
    NullHandler oHandler;
    return !oReader.Parse<rapidjson::kParseDefaultFlags>(oWrapper, oHandler).IsError();
}

}  // namespace QXBENCH
