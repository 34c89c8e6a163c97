// Values, containers and memory chunks made in one call.
#pragma once

#include <string>
#include <vector>

#include "qxstd/base.h"
#include "qxstd/params.h"
#include "qxstd/streams.h"

namespace test_support {

// A value of type T holding v.
template <class T, class V>
QXSTD::CAutoPtr<T> Make(const V& v) {
    QXSTD::CAutoPtr<T> p;
    QXPAR::CreateValue(v, &p);
    return p;
}

QXSTD::CAutoPtr<QXPAR::Params> MakeParams();
// An array of these elements; null ones stay holes.
QXSTD::CAutoPtr<QXPAR::ArrayValue> MakeArray(const std::vector<QXPAR::Value*>& vecElements);
// A container as a value.
QXSTD::CAutoPtr<QXPAR::ParamsValue> Wrap(QXPAR::Params* p);
QXSTD::CAutoPtr<QXPAR::BinaryValue> MakeBinary(const std::string& strBytes);
QXSTD::CAutoPtr<QXSTD::MemoryChunk> MakeChunk(const std::string& strBytes);

}  // namespace test_support
