// Shared helpers of the bridge tests: caught errors, trace capture with
// levels restored, the environment, and the codec over memory.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "qxoapi/contentstream.h"
#include "qxoapi/proxygen/memstreams.h"
#include "qxstd/qxstd.h"
#include "qxstd/testing.h"

namespace bridge_test {

// What an operation raised; `m_bRaised` false when it returned.
struct RaisedError {
    bool m_bRaised = false;
    std::wstring m_wstrModule;
    int32_t m_nCode = 0;
    std::wstring m_wstrMessage;
};

template <class F>
RaisedError Raised(F&& f) {
    RaisedError o;
    try {
        f();
    } catch (QXERR::Error* pError) {
        QXSTD::CAutoPtr<QXERR::Error> pHeld;
        pHeld.Attach(pError);
        o.m_bRaised = true;
        o.m_wstrModule = pError->GetModule();
        o.m_nCode = pError->GetCode();
        o.m_wstrMessage = pError->GetMessage();
    }
    return o;
}

// The expected error, compared whole.
#define EXPECT_RAISES(expr, module, code, message)                                     \
    do {                                                                              \
        ::bridge_test::RaisedError oRaised_ = ::bridge_test::Raised([&] { expr; });   \
        EXPECT_TRUE(oRaised_.m_bRaised) << #expr " raised nothing";                   \
        EXPECT_EQ(std::wstring(module), oRaised_.m_wstrModule);                      \
        EXPECT_EQ(code, oRaised_.m_nCode);                                            \
        EXPECT_EQ(std::wstring(message), oRaised_.m_wstrMessage);                    \
    } while (0)

// Sets trace levels for its lifetime and captures every line written.
class TraceScope {
public:
    explicit TraceScope(std::vector<std::pair<std::wstring, int32_t>> vecLevels) : m_vecLevels(std::move(vecLevels)) {
        for (auto& o : m_vecLevels) QXSTD_SetModuleTraceLevel(o.first.c_str(), o.second);
        QXSTD_TraceCaptureStart();
        QXSTD_TraceCaptureGet();
    }
    ~TraceScope() {
        QXSTD_TraceCaptureStop();
        for (auto& o : m_vecLevels) QXSTD_SetModuleTraceLevel(o.first.c_str(), 0);
    }
    TraceScope(const TraceScope&) = delete;
    TraceScope& operator=(const TraceScope&) = delete;

    // The lines since the last call.
    std::vector<std::wstring> Lines() { return QXSTD_TraceCaptureGet(); }

private:
    std::vector<std::pair<std::wstring, int32_t>> m_vecLevels;
};

// Sets (or, with null, removes) an environment variable and restores it.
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

// A typed value writer into a text held by the object.
class MemWriter {
public:
    MemWriter();
    QXOAPI::VarWriter* operator->() const { return m_pWriter.get(); }
    QXOAPI::VarWriter* get() const { return m_pWriter.get(); }
    // The document so far (complete after Finish).
    const std::string& Text() const { return m_strText; }

private:
    std::string m_strText;
    QXOAPIPXG::ScopeSeqWriteStream2Mem m_oStream;
    QXSTD::CAutoPtr<QXOAPI::VarWriter> m_pWriter;
};

// A typed value reader over a given JSON text.
class MemReader {
public:
    explicit MemReader(const std::string& strJson);
    QXOAPI::VarReader* operator->() const { return m_pReader.get(); }
    QXOAPI::VarReader* get() const { return m_pReader.get(); }

private:
    QXOAPIPXG::MemInputBuffer m_oText;
    QXOAPIPXG::ScopeSeqReadStream2Mem m_oStream;
    QXSTD::CAutoPtr<QXOAPI::VarReader> m_pReader;
};

// The count of the object's references: one added and taken back.
template <class T>
int32_t RefCount(T* p) {
    p->AddRef();
    return p->Release();
}

}  // namespace bridge_test
