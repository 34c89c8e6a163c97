// The one way the library includes RapidJSON: every source sees the same
// configuration. A failed RapidJSON assertion raises an error instead of
// aborting the process.
#pragma once

namespace QXOAPI {
// Raises module "QXSTD", code 1182 for a failed RapidJSON assertion.
[[noreturn]] void RapidJsonAssertFailed(const char* szExpression);
}  // namespace QXOAPI

#define RAPIDJSON_ASSERT(x)                                        \
    do {                                                           \
        if (!(x)) ::QXOAPI::RapidJsonAssertFailed(#x);             \
    } while (0)

#include <rapidjson/encodings.h>
#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>
#include <rapidjson/writer.h>
