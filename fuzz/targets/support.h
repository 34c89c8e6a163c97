// Pieces shared by the fuzz targets, their corpus replay and the hardening
// tests: byte streams that can fail, caught errors, the root names of a
// document, and a comparison of value trees.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "qxoapi/contentstream.h"
#include "qxoapi/contentstream/sax_handler.h"
#include "qxstd/qxstd.h"

namespace QXHARDEN {

// The error an injected stream failure raises.
extern const wchar_t* const STREAM_FAILURE_MODULE;  // L"HARDEN"
const int32_t STREAM_FAILURE_CODE = 7;
extern const wchar_t* const STREAM_FAILURE_TEXT;

// Reads a text. Each Read delivers at most m_nChunk bytes; the input ends
// after m_nEndAt bytes; the Read that would deliver byte m_nFailAt raises.
class MemoryReadStreamImpl : public QXSTDSTM::SeqReadStream {
public:
    explicit MemoryReadStreamImpl(std::string strText) : m_strText(std::move(strText)) {}
    virtual ~MemoryReadStreamImpl() = default;
    bool QueryInterface(const char* szName, void** ppObject) override;
    int32_t Read(uint32_t nCount, void* pBuffer) override;

    std::string m_strText;
    size_t m_nPos = 0;
    uint32_t m_nChunk = UINT32_MAX;
    size_t m_nEndAt = SIZE_MAX;
    size_t m_nFailAt = SIZE_MAX;
    uint32_t m_nReads = 0;
};
typedef QXSTD::RcClassImpl<MemoryReadStreamImpl, 1> MemoryReadStream;
QXSTD::CAutoPtr<MemoryReadStream> MakeReadStream(const std::string& strText, uint32_t nChunk = UINT32_MAX);

// Collects what is written. The m_nFailAtWrite-th Write (1 = the first)
// raises; 0 never.
class StringWriteStreamImpl : public QXSTDSTM::SeqWriteStream {
public:
    virtual ~StringWriteStreamImpl() = default;
    bool QueryInterface(const char* szName, void** ppObject) override;
    int32_t Write(uint32_t nCount, const void* pBytes) override;

    std::string m_strText;
    uint32_t m_nWrites = 0;
    uint32_t m_nFailAtWrite = 0;
};
typedef QXSTD::RcClassImpl<StringWriteStreamImpl, 1> StringWriteStream;

struct Caught {
    bool m_bRaised = false;
    bool m_bPlatformError = false;  // a QXERR::Error*; otherwise some other exception
    std::wstring m_wstrModule;
    int32_t m_nCode = 0;
    std::wstring m_wstrMessage;
    std::string m_strOther;  // what() of a standard exception, or "unknown exception"
    // "module code message", "nothing raised", or "exception: ...".
    std::string Text() const;
};

// Runs f and answers what it raised. A platform error is released here.
template <class F>
Caught Catch(F&& f) {
    Caught o;
    try {
        f();
    } catch (QXERR::Error* pError) {
        QXSTD::CAutoPtr<QXERR::Error> pHeld;
        pHeld.Attach(pError);
        o.m_bRaised = true;
        o.m_bPlatformError = true;
        o.m_wstrModule = pError->GetModule();
        o.m_nCode = pError->GetCode();
        o.m_wstrMessage = pError->GetMessage();
    } catch (const std::exception& e) {
        o.m_bRaised = true;
        o.m_strOther = e.what();
    } catch (...) {
        o.m_bRaised = true;
        o.m_strOther = "unknown exception";
    }
    return o;
}

std::string Narrow(const std::wstring& wstr);  // UTF-8

// The names of the root members of a JSON text, converted as the library
// converts names (UTF-16, cut at the first U+0000), each once, in document
// order. Found without the library; a text that is not JSON gives the names
// before the fault.
std::vector<std::wstring> RootNames(const std::string& strJson);

// The builder behind a content stream reader, and whether its document has
// been parsed.
QXOAPI::SaxHandler& HandlerOf(QXOAPI::ContentStreamReader* pReader);
bool IsParsed(QXOAPI::ContentStreamReader* pReader);

// One line for a value tree: "int 5", "params{a:string \"x\",b:none}".
std::string Describe(QXPAR::Value* pValue);
std::string Describe(QXPAR::Params* pParams);  // "params{...}", "params null" for none

// Empty when the two trees are equal; otherwise where they differ. Reals are
// equal when they are the same number (0.0 and -0.0 differ).
std::string CompareValues(QXPAR::Value* pA, QXPAR::Value* pB, const std::string& strPath = "");
std::string CompareParams(QXPAR::Params* pA, QXPAR::Params* pB, const std::string& strPath = "");

// Empty when every container below pParams keeps the typed format's rules
// for what was read: no member without value, and no deeper than nDepthLeft
// levels. Otherwise the first rule broken.
std::string CheckReadTree(QXPAR::Params* pParams, unsigned nDepthLeft);
std::string CheckReadArray(QXPAR::ArrayValue* pArray, unsigned nDepthLeft);

}  // namespace QXHARDEN
