/*
 * Changes an environment variable for the length of a scope: the constructor saves the old state
 * before it calls SetEnv, and the destructor passes that back, with null for a variable that was
 * not set.
 */
#include "support/env_scope.h"

#include <cstdlib>

namespace test_support {

void SetEnv(const char* szName, const char* szValue) {
#if defined(_WIN32)
    // An empty value removes the variable on Windows.
    _putenv_s(szName, szValue ? szValue : "");
#else
    if (szValue)
        setenv(szName, szValue, 1);
    else
        unsetenv(szName);
#endif
}

EnvScope::EnvScope(const char* szName, const char* szValue) : m_strName(szName), m_bHadValue(false) {
    if (const char* szOld = std::getenv(szName)) {
        m_bHadValue = true;
        // Copied, because SetEnv below may invalidate what getenv returned.
        m_strOldValue = szOld;
    }
    SetEnv(szName, szValue);
}

EnvScope::~EnvScope() { SetEnv(m_strName.c_str(), m_bHadValue ? m_strOldValue.c_str() : nullptr); }

}  // namespace test_support
