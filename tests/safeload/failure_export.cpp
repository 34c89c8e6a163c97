// Test builds of the safe-loading sources export the failure text, which
// the library itself never hands out.
#include "safeload/safeload.h"

#if defined(_WIN32)
#define SAFELOAD_TEST_EXPORT __declspec(dllexport)
#else
#define SAFELOAD_TEST_EXPORT __attribute__((visibility("default")))
#endif

extern "C" SAFELOAD_TEST_EXPORT const wchar_t* SafeLoadTest_FailureText() { return QXOAPI::GetSafeLoadFailureText(); }
