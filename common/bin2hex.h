// Bytes as uppercase hex text, two characters per byte, high half first.
#pragma once

#include <cstdint>
#include <string>

#include "qxstd/params.h"
#include "qxstd/streams.h"

namespace QXCOMMON {

// The empty text for a null pointer or no bytes.
std::wstring bin2hex(const void* pData, uint32_t nSize);
// The chunk must not be null (argument error "pData").
std::wstring bin2hex(QXSTD::MemoryChunk* pData);
// A null value gives the empty text.
std::wstring bin2hex(QXPAR::BinaryValue* pValue);

}  // namespace QXCOMMON
