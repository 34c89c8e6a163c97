// Argument checks and assertions.
//
// Choices:
// - The argument error is module "QXSTD", code QXSTD_ERR_INVALID_ARG (1101),
//   "Invalid argument '<name>'", raised with the caller's file and line.
// - A failed assertion is traced only when module "QXSTD" traces at level 1
//   or more, but it is always counted and remembered.
// - debug_break_and_throw_assert breaks only when a debugger is attached (a
//   break without one would end the process), then raises
//   QXSTD_ERR_ASSERT "Assertion '<expression>' failed".
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include <cstdlib>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#undef GetMessage  // windows.h maps it to GetMessageW, hiding Error::GetMessage
#else
#include <csignal>
#include <fstream>
#endif

#include "internal.h"
#include "qxstd/errors.h"
#include "qxstd/testing.h"
#include "qxstd/trace.h"

namespace {

struct AssertState {
    std::atomic<uint32_t> m_nCount{0};
    std::mutex m_mtx;
    std::string m_strLast;
};

AssertState& Asserts() {
    static AssertState* s_p = new AssertState;
    return *s_p;
}

bool DebuggerAttached() {
#if defined(_WIN32)
    return IsDebuggerPresent() != 0;
#else
    std::ifstream oStatus("/proc/self/status");
    std::string strLine;
    while (std::getline(oStatus, strLine)) {
        if (strLine.compare(0, 10, "TracerPid:") == 0) return std::strtol(strLine.c_str() + 10, nullptr, 10) != 0;
    }
    return false;
#endif
}

}  // namespace

void QXSTD_CheckFailed(const char* szName, const char* szFile, int nLine) {
    QXSTDIMPL::RaiseError(L"QXSTD", QXSTD_ERR_INVALID_ARG, szFile, nLine,
                          QXSTD::Format(L"Invalid argument '%hs'", szName));
}

namespace QXSTD {

void assertion_failed(const char* szExpression, const char* szFile, int nLine) {
    AssertState& s = Asserts();
    {
        std::lock_guard<std::mutex> oLock(s.m_mtx);
        s.m_strLast = szExpression ? szExpression : "";
        ++s.m_nCount;
    }
    if (GetModuleTraceLevel(L"QXSTD") >= 1)
        QXSTDIMPL::WriteTraceLine(1, L"QXSTD",
                                  Format(L"Assertion failed: %hs (%hs:%d)", szExpression, szFile, nLine));
}

void debug_break_and_throw_assert(const char* szFile, int nLine, const char* szExpression) {
    assertion_failed(szExpression, szFile, nLine);
    if (DebuggerAttached()) {
#if defined(_WIN32)
        DebugBreak();
#else
        std::raise(SIGTRAP);
#endif
    }
    QXSTDIMPL::RaiseError(L"QXSTD", QXSTD_ERR_ASSERT, szFile, nLine,
                          Format(L"Assertion '%hs' failed", szExpression));
}

}  // namespace QXSTD

uint32_t QXSTD_GetAssertionCount() { return Asserts().m_nCount.load(); }

std::string QXSTD_GetLastAssertion() {
    AssertState& s = Asserts();
    std::lock_guard<std::mutex> oLock(s.m_mtx);
    return s.m_strLast;
}
