/*
 * Turns bytes into hex text; the chunk and value overloads hand their data and size to the pointer
 * overload, which does the work. Running out of memory there leaves as the library's own error,
 * not as a standard exception.
 */
#include "common/bin2hex.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "qxstd/errors.h"
#include "std/err/qxerrors.h"

namespace {
const char* const SRC = "common/bin2hex";
const wchar_t* const DIGITS = L"0123456789ABCDEF";
}  // namespace

namespace QXCOMMON {

std::wstring bin2hex(const void* pData, uint32_t nSize) {
    std::wstring wstrHex;
    if (!pData || nSize == 0) return wstrHex;
    // Widened to 64 bits first: 0x80000000 bytes need 0x100000000 characters, which would wrap to
    // 0 in 32 bits.
    const uint64_t nWanted = 2ull * nSize;
    const uint64_t nCap = std::min<uint64_t>(UINT32_MAX, wstrHex.max_size());
    try {
        // Only a reservation: a text longer than the cap still grows as it is appended.
        wstrHex.reserve(static_cast<size_t>(std::min(nWanted, nCap)));
        const uint8_t* pBytes = static_cast<const uint8_t*>(pData);
        for (uint32_t i = 0; i < nSize; ++i) {
            // 0x3A gives "3", then "A".
            wstrHex += DIGITS[pBytes[i] >> 4];
            wstrHex += DIGITS[pBytes[i] & 0x0F];
        }
    } catch (const std::bad_alloc&) {
        QXERR_throwError(QXOAPI::ERR_MODULE, QXOAPI::ERR_NO_MEMORY, SRC, __LINE__, nullptr);
    } catch (const std::length_error&) {
        QXERR_throwError(QXOAPI::ERR_MODULE, QXOAPI::ERR_NO_MEMORY, SRC, __LINE__, nullptr);
    }
    return wstrHex;
}

std::wstring bin2hex(QXSTD::MemoryChunk* pData) {
    QXSTD_Check(pData != nullptr, "pData", SRC, __LINE__);
    return bin2hex(pData->GetData(), pData->GetSize());
}

std::wstring bin2hex(QXPAR::BinaryValue* pValue) {
    if (!pValue) return bin2hex(nullptr, 0);
    return bin2hex(pValue->GetData(), pValue->GetSize());
}

}  // namespace QXCOMMON
