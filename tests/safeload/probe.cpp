// A library that is only ever looked for: where it is found tells which
// directories a load searches.
#if defined(_WIN32)
#define PROBE_EXPORT __declspec(dllexport)
#else
#define PROBE_EXPORT __attribute__((visibility("default")))
#endif

extern "C" PROBE_EXPORT int SafeLoadProbe() { return 1; }
