// The debug break of the fatal stop: the process stops there unless a
// debugger takes it.
#pragma once

#if defined(_WIN32)
#include <windows.h>
// <windows.h> renames GetMessage, which the platform's error interface uses.
#undef GetMessage
inline void QXKERNEL_DebugBreak() { DebugBreak(); }
#else
#include <csignal>
inline void QXKERNEL_DebugBreak() { std::raise(SIGTRAP); }
#endif
