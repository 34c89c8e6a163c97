// The process-wide set-up object, run from the library's static
// initialisation: the library's load completes only when it succeeds.
#include "safeload/safeload.h"

namespace {

QXOAPI::SafeLoadFailureText g_wszSafeLoadFailure;

class SafeLoader {
public:
    SafeLoader() { QXOAPI::RunSafeLoad(QXOAPI::SafeLoadSystemKernel(), g_wszSafeLoadFailure); }
    SafeLoader(const SafeLoader&) = delete;
    SafeLoader& operator=(const SafeLoader&) = delete;
    // Nothing to undo: the narrowed search path outlives the library.
};

// Before every other static object of the library, so that none of their
// initialisers loads a library through the wide search path.
SafeLoader g_oSafeLoader __attribute__((init_priority(101)));

}  // namespace

namespace QXOAPI {

const wchar_t* GetSafeLoadFailureText() { return g_wszSafeLoadFailure; }

}  // namespace QXOAPI
