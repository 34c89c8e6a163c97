// The process-wide limit on JSON input, set by
// QXOAPI_SetContentStreamReaderLimit. A content stream reader reads it once
// when it is created, so a change reaches only readers made afterwards.
#pragma once

#include <cstdint>

namespace QXOAPI {

// Bytes of JSON input a new reader accepts; 0 means no limit.
uint32_t GetContentStreamReaderLimit();

}  // namespace QXOAPI
