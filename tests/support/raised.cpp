/*
 * Runs a callable and turns a thrown QXERR::Error pointer into something a test can compare.
 * CatchError does the catching, Raised copies the fields out of its result, and MustRaise reports
 * a failure when there is none. Exceptions of other types pass through to the caller.
 */
#include "support/raised.h"

namespace test_support {

std::wstring RaisedError::Text() const {
    if (!m_bRaised) return L"nothing raised";
    return m_wstrModule + L" " + std::to_wstring(m_nCode) + L" " + m_wstrMessage;
}

RaisedError Raised(const std::function<void()>& fn) {
    RaisedError o;
    // Held only until return, which is why the texts are copied into o.
    QXSTD::CAutoPtr<QXERR::Error> pError = CatchError(fn);
    if (pError) {
        o.m_bRaised = true;
        o.m_wstrModule = pError->GetModule();
        o.m_nCode = pError->GetCode();
        o.m_wstrMessage = pError->GetMessage();
        o.m_strFile = pError->GetFile();
        o.m_nLine = pError->GetLine();
    }
    return o;
}

QXSTD::CAutoPtr<QXERR::Error> CatchError(const std::function<void()>& fn) {
    QXSTD::CAutoPtr<QXERR::Error> pError;
    try {
        fn();
    } catch (QXERR::Error* p) {
        pError.Attach(p);  // the throw handed over one reference
    }
    return pError;
}

QXSTD::CAutoPtr<QXERR::Error> MustRaise(const std::function<void()>& fn) {
    QXSTD::CAutoPtr<QXERR::Error> pError = CatchError(fn);
    // Does not stop the test; the caller still gets null back.
    if (!pError) ADD_FAILURE() << "nothing was raised";
    return pError;
}

void ExpectError(QXERR::Error* pError, const wchar_t* szModule, int32_t nCode, const wchar_t* szMessage) {
    // Leaves only this function, before the null is used; the calling test goes on.
    ASSERT_NE(nullptr, pError) << "no error raised";
    EXPECT_STREQ(szModule, pError->GetModule());
    EXPECT_EQ(nCode, pError->GetCode());
    EXPECT_STREQ(szMessage, pError->GetMessage());
}

}  // namespace test_support
