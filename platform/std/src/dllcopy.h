// Byte copies and the wide-text length of the Windows DLLs. msvcrt's
// memcpy, memmove and wcslen are calls through an import, and under Wine
// they cost three to five times what glibc's do on the short lengths that
// names, values and number texts have: each DLL that links dllcopy.cpp binds
// its own calls to these instead.
#pragma once

#include <cstddef>

namespace QXSTDIMPL {

// memmove: nBytes from pSource to pTarget, which may overlap; answers pTarget.
void* MoveBytes(void* pTarget, const void* pSource, size_t nBytes);
// wcslen.
size_t WideLength(const wchar_t* sz);

}  // namespace QXSTDIMPL
