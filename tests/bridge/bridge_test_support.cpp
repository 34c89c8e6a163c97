#include "bridge_test_support.h"

#include <cstdlib>

#include "qxoapi/proxygen/pxgproxy.h"

namespace bridge_test {

namespace {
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
}  // namespace

EnvScope::EnvScope(const char* szName, const char* szValue) : m_strName(szName), m_bHadValue(false) {
    if (const char* szOld = std::getenv(szName)) {
        m_bHadValue = true;
        m_strOldValue = szOld;
    }
    SetEnv(szName, szValue);
}

EnvScope::~EnvScope() { SetEnv(m_strName.c_str(), m_bHadValue ? m_strOldValue.c_str() : nullptr); }

MemWriter::MemWriter() : m_oStream(&m_strText), m_pWriter(QXOAPIPXG::MakeVarWriter(&m_oStream)) {}

MemReader::MemReader(const std::string& strJson) : m_oStream(&m_oText) {
    m_oText.Assign(strJson);
    QXSTD::CAutoPtr<QXOAPI::VarReader> pReader = QXOAPIPXG::MakeVarReader(&m_oStream);
    m_pReader.Attach(pReader.Detach());
}

}  // namespace bridge_test
