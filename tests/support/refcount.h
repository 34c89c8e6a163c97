// The count of an object's references: one added and taken back.
#pragma once

#include <cstdint>

#include "qxstd/base.h"

namespace test_support {

inline int32_t RefCount(QXSTD::QXBase* p) {
    p->AddRef();
    return p->Release();
}

}  // namespace test_support
