// Environment variables set from a test.
#pragma once

#include <string>

namespace test_support {

// Sets a variable, or with null removes it (on Windows an empty value does).
void SetEnv(const char* szName, const char* szValue);

// Sets (or, with null, removes) a variable and restores it at the end.
class EnvScope {
public:
    EnvScope(const char* szName, const char* szValue);
    ~EnvScope();
    EnvScope(const EnvScope&) = delete;
    EnvScope& operator=(const EnvScope&) = delete;

private:
    std::string m_strName;
    bool m_bHadValue;
    std::string m_strOldValue;
};

}  // namespace test_support
