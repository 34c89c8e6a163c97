// The counted error object, its localisation, raising and converting errors,
// and failure reports.
//
// Choices:
// - Error::QueryInterface answers "QXERR::Error", "QXSTD::QXBaseQI" and, when
//   a localisation is attached, "QXERR::ErrorLocalization" (the localisation
//   object, which answers that name and "QXSTD::QXBaseQI" itself). A null
//   out-pointer raises the argument error naming "ppObject".
// - A null module or file is kept as ""; a null or empty message gives "".
// - Out-pointers of the creating calls are overwritten, not released: they
//   are expected to be empty.
// - A null error (or one not made by this library) handed to
//   QXERR_SetErrorLocalization, or a null one to QXERR_IsErrorLocalized,
//   raises the argument error naming "pError".
// - A second localisation replaces the first. GetFormat looks the registry up
//   at each call, so a format registered later is seen; the text it answers
//   stays valid until the next GetFormat of that localisation.
// - QXERR_ConvertException hands out a new reference to the same error; a
//   null one becomes the unknown-exception error. A null text handed to
//   QXERR_ConvertExceptionFromStringA gives the unknown-exception error too.
//   Converted errors carry file "" and line 0: where they arose is unknown.
// - SayFailure2 writes, when the module's level is at least nLevel:
//   "Failure in <function> (<file>:<line>): module <module>, code <code>,
//   subcode <subcode>: <message>", or "... : no error" for a null error.
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "internal.h"
#include "qxstd/errors.h"
#include "qxstd/trace.h"

namespace {

const char kSource[] = "platform/std/errors";

struct FormatRegistry {
    std::mutex m_mtx;
    std::map<std::pair<std::wstring, int32_t>, std::wstring> m_mapFormats;
};

FormatRegistry& Registry() {
    static FormatRegistry* s_p = new FormatRegistry;
    return *s_p;
}

bool NameIs(const char* szName, const char* szWanted) { return szName && std::strcmp(szName, szWanted) == 0; }

class ErrorLocalizationImpl : public QXERR::ErrorLocalization {
public:
    ErrorLocalizationImpl(int32_t nFormatId, std::wstring wstrModule, std::vector<std::wstring> vecArgs)
        : m_nFormatId(nFormatId), m_wstrModule(std::move(wstrModule)), m_vecArgs(std::move(vecArgs)) {}
    virtual ~ErrorLocalizationImpl() = default;

    bool QueryInterface(const char* szName, void** ppObject) override {
        QXSTD_ChkOutPtr(ppObject, "ppObject", kSource, __LINE__);
        if (NameIs(szName, "QXERR::ErrorLocalization")) {
            *ppObject = static_cast<QXERR::ErrorLocalization*>(this);
        } else if (NameIs(szName, "QXSTD::QXBaseQI")) {
            *ppObject = static_cast<QXSTD::QXBaseQI*>(this);
        } else {
            *ppObject = nullptr;
            return false;
        }
        AddRef();
        return true;
    }

    int32_t GetFormatId() override { return m_nFormatId; }
    const wchar_t* GetFormat() override {
        FormatRegistry& r = Registry();
        std::lock_guard<std::mutex> oLock(r.m_mtx);
        auto it = r.m_mapFormats.find(std::make_pair(m_wstrModule, m_nFormatId));
        m_wstrFormat = it != r.m_mapFormats.end() ? it->second : std::wstring();
        return m_wstrFormat.c_str();
    }
    const wchar_t* GetModule() override { return m_wstrModule.c_str(); }
    int32_t GetArgCount() override { return static_cast<int32_t>(m_vecArgs.size()); }
    const wchar_t* GetArg(int32_t k) override {
        if (k < 1 || k > static_cast<int32_t>(m_vecArgs.size())) return nullptr;
        return m_vecArgs[static_cast<size_t>(k - 1)].c_str();
    }

private:
    int32_t m_nFormatId;
    std::wstring m_wstrModule;
    std::vector<std::wstring> m_vecArgs;
    std::wstring m_wstrFormat;
    QXSTDIMPL::LiveObject m_oLive;
};

class ErrorImpl : public QXERR::Error {
public:
    ErrorImpl(const wchar_t* szModule, int32_t nCode, const char* szFile, int32_t nLine, std::wstring wstrMessage)
        : m_wstrModule(szModule ? szModule : L""),
          m_nCode(nCode),
          m_nSubcode(0),
          m_strFile(szFile ? szFile : ""),
          m_nLine(nLine),
          m_wstrMessage(std::move(wstrMessage)) {}
    virtual ~ErrorImpl() = default;

    bool QueryInterface(const char* szName, void** ppObject) override {
        QXSTD_ChkOutPtr(ppObject, "ppObject", kSource, __LINE__);
        if (NameIs(szName, "QXERR::Error")) {
            *ppObject = static_cast<QXERR::Error*>(this);
            AddRef();
            return true;
        }
        if (NameIs(szName, "QXSTD::QXBaseQI")) {
            *ppObject = static_cast<QXSTD::QXBaseQI*>(this);
            AddRef();
            return true;
        }
        if (NameIs(szName, "QXERR::ErrorLocalization") && m_pLocalization) {
            QXERR::ErrorLocalization* p = m_pLocalization.get();
            p->AddRef();
            *ppObject = p;
            return true;
        }
        *ppObject = nullptr;
        return false;
    }

    const wchar_t* GetModule() override { return m_wstrModule.c_str(); }
    int32_t GetCode() override { return m_nCode; }
    int32_t GetSubcode() override { return m_nSubcode; }
    void SetSubcode(int32_t nSubcode) override { m_nSubcode = nSubcode; }
    const char* GetFile() override { return m_strFile.c_str(); }
    int32_t GetLine() override { return m_nLine; }
    const wchar_t* GetMessage() override { return m_wstrMessage.c_str(); }

    void SetLocalization(QXERR::ErrorLocalization* pLocalization) { m_pLocalization.Attach(pLocalization); }
    bool IsLocalized() const { return m_pLocalization.get() != nullptr; }

private:
    std::wstring m_wstrModule;
    int32_t m_nCode;
    int32_t m_nSubcode;
    std::string m_strFile;
    int32_t m_nLine;
    std::wstring m_wstrMessage;
    QXSTD::CAutoPtr<QXERR::ErrorLocalization> m_pLocalization;
    QXSTDIMPL::LiveObject m_oLive;
};

QXERR::Error* NewError(const wchar_t* szModule, int32_t nCode, const char* szFile, int32_t nLine,
                       std::wstring wstrMessage) {
    return new QXSTD::RcClassImpl<ErrorImpl>(szModule, nCode, szFile, nLine, std::move(wstrMessage));
}

QXERR::Error* NewUnknownException() {
    return NewError(L"QXSTD", QXSTD_ERR_UNKNOWN_EXCEPTION, "", 0, L"Unknown exception");
}

}  // namespace

namespace QXSTDIMPL {

void RaiseError(const wchar_t* szModule, int32_t nCode, const char* szFile, int32_t nLine,
                const std::wstring& wstrMessage) {
    throw NewError(szModule, nCode, szFile, nLine, wstrMessage);
}

}  // namespace QXSTDIMPL

void QXERR_CreateError(QXERR::Error** ppError, const wchar_t* szModule, int32_t nCode, const char* szFile,
                       int32_t nLine, const wchar_t* szMessage) {
    QXSTD_ChkOutPtr(ppError, "ppError", kSource, __LINE__);
    *ppError = nullptr;
    *ppError = NewError(szModule, nCode, szFile, nLine, szMessage ? szMessage : L"");
}

void QXERR_SetErrorLocalization(QXERR::Error* pError, int32_t nFormatId, const wchar_t* szModule,
                                const wchar_t* a1, const wchar_t* a2, const wchar_t* a3, const wchar_t* a4,
                                const wchar_t* a5, const wchar_t* a6, const wchar_t* a7, const wchar_t* a8,
                                const wchar_t* a9) {
    ErrorImpl* pImpl = dynamic_cast<ErrorImpl*>(pError);
    QXSTD_Check(pImpl != nullptr, "pError", kSource, __LINE__);
    const wchar_t* arrArgs[] = {a1, a2, a3, a4, a5, a6, a7, a8, a9};
    std::vector<std::wstring> vecArgs;
    for (const wchar_t* sz : arrArgs) {
        if (!sz) break;
        vecArgs.push_back(sz);
    }
    pImpl->SetLocalization(
        new QXSTD::RcClassImpl<ErrorLocalizationImpl>(nFormatId, szModule ? szModule : L"", std::move(vecArgs)));
}

bool QXERR_IsErrorLocalized(QXERR::Error* pError) {
    QXSTD_Check(pError != nullptr, "pError", kSource, __LINE__);
    if (ErrorImpl* pImpl = dynamic_cast<ErrorImpl*>(pError)) return pImpl->IsLocalized();
    // Another implementation: ask it.
    void* p = nullptr;
    if (!pError->QueryInterface("QXERR::ErrorLocalization", &p) || !p) return false;
    static_cast<QXERR::ErrorLocalization*>(p)->Release();
    return true;
}

void QXERR_RegisterLocalizationFormat(const wchar_t* szModule, int32_t nFormatId, const wchar_t* szFormat) {
    FormatRegistry& r = Registry();
    std::lock_guard<std::mutex> oLock(r.m_mtx);
    auto oKey = std::make_pair(std::wstring(szModule ? szModule : L""), nFormatId);
    if (szFormat)
        r.m_mapFormats[oKey] = szFormat;
    else
        r.m_mapFormats.erase(oKey);
}

void QXERR_ConvertException(QXERR::Error* pCaught, QXERR::Error** ppError) {
    QXSTD_ChkOutPtr(ppError, "ppError", kSource, __LINE__);
    *ppError = nullptr;
    if (!pCaught) {
        *ppError = NewUnknownException();
        return;
    }
    pCaught->AddRef();
    *ppError = pCaught;
}

void QXERR_ConvertExceptionFromStringA(const char* szText, QXERR::Error** ppError) {
    QXSTD_ChkOutPtr(ppError, "ppError", kSource, __LINE__);
    *ppError = nullptr;
    if (!szText) {
        *ppError = NewUnknownException();
        return;
    }
    *ppError = NewError(L"QXSTD", QXSTD_ERR_STD_EXCEPTION, "", 0, QXSTDIMPL::DecodeUtf8(szText, std::strlen(szText)));
}

void QXERR_CreateUnknownException(QXERR::Error** ppError) {
    QXSTD_ChkOutPtr(ppError, "ppError", kSource, __LINE__);
    *ppError = nullptr;
    *ppError = NewUnknownException();
}

void QXERR_throwErrorTyped(const wchar_t* szModule, int32_t nCode, const char* szFile, int32_t nLine,
                           const wchar_t* szFormat, const int* pTypes, const void* const* ppValues, int nCount) {
    std::wstring wstrMessage = szFormat ? QXSTD::FormatTyped(szFormat, pTypes, ppValues, nCount) : std::wstring();
    throw NewError(szModule, nCode, szFile, nLine, std::move(wstrMessage));
}

namespace QXERR {

void SayFailure2(int nLevel, Error* pError, const wchar_t* szModule, const char* szFile, int nLine,
                 const char* szFunction) {
    const wchar_t* szTraceModule = szModule && *szModule ? szModule : L"QXSTD";
    if (QXSTD::GetModuleTraceLevel(szTraceModule) < nLevel) return;
    std::wstring wstrText;
    if (pError) {
        wstrText = QXSTD::Format(L"Failure in %hs (%hs:%d): module %ls, code %d, subcode %d: %ls", szFunction,
                                 szFile, nLine, pError->GetModule(), pError->GetCode(), pError->GetSubcode(),
                                 pError->GetMessage());
    } else {
        wstrText = QXSTD::Format(L"Failure in %hs (%hs:%d): no error", szFunction, szFile, nLine);
    }
    QXSTDIMPL::WriteTraceLine(nLevel, szTraceModule, wstrText);
}

}  // namespace QXERR
