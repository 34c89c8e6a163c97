// What a call raised, caught as plain values, and the checks that compare a
// raised error whole: module, code and message.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "qxstd/base.h"
#include "qxstd/errors.h"

namespace test_support {

// What a call raised; `m_bRaised` false when it returned.
struct RaisedError {
    bool m_bRaised = false;
    std::wstring m_wstrModule;
    int32_t m_nCode = 0;
    std::wstring m_wstrMessage;
    std::string m_strFile;
    int32_t m_nLine = 0;
    // "module code message", or "nothing raised".
    std::wstring Text() const;
};

// Runs fn; the error's reference is given back once it is copied out.
RaisedError Raised(const std::function<void()>& fn);

// The error fn raised, held, or null when it returned.
QXSTD::CAutoPtr<QXERR::Error> CatchError(const std::function<void()>& fn);
// The same for a call that must raise: returning fails the test.
QXSTD::CAutoPtr<QXERR::Error> MustRaise(const std::function<void()>& fn);

// Module, code and whole message of a held error; none fails the test.
void ExpectError(QXERR::Error* pError, const wchar_t* szModule, int32_t nCode, const wchar_t* szMessage);

}  // namespace test_support

#define TEST_SUPPORT_EXPECT_ERROR_(raised, what, module, code, message)     \
    do {                                                                   \
        const ::test_support::RaisedError& oRaised_ = (raised);            \
        EXPECT_TRUE(oRaised_.m_bRaised) << what " raised nothing";         \
        EXPECT_EQ(std::wstring(module), oRaised_.m_wstrModule);            \
        EXPECT_EQ(code, oRaised_.m_nCode);                                 \
        EXPECT_EQ(std::wstring(message), oRaised_.m_wstrMessage);          \
    } while (0)

// A RaisedError against the expected error.
#define EXPECT_RAISED(raised, module, code, message) \
    TEST_SUPPORT_EXPECT_ERROR_(raised, #raised, module, code, message)

// What a statement raises against the expected error.
#define EXPECT_RAISES(expr, module, code, message) \
    TEST_SUPPORT_EXPECT_ERROR_(::test_support::Raised([&] { expr; }), #expr, module, code, message)
