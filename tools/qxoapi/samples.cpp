#include "samples.h"

#include <climits>

#include "qxstd/errors.h"
#include "qxstd/params.h"
#include "qxstd/pxg.h"
#include "qxstd/streams.h"
#include "qxstd/typedargs.h"

namespace QXTOOL {

namespace {

const char* const SRC = "tools/qxoapi/samples";
const wchar_t* const MODULE = L"SAMPLE";
const int32_t ERR_FAIL = 4001;
const int32_t ERR_OVERFLOW = 4002;
const int32_t FAIL_SUBCODE = 7;

// Echo hands back what it was given, so that a caller sees each form make
// the round trip: text (string), when (datetime), blob (binary), data
// (params) and items (array), each only when it was there; object is the
// object name the call named.
void Echo(void*, const wchar_t* szwObject, QXPXG2::VarReadSet* pIn, QXPXG2::VarWriteSet* pOut) {
    const wchar_t* const ABSENT = L"";
    const wchar_t* szText = ABSENT;
    pIn->ReadVar(L"text", &szText, false);
    QXPXG2::DateTimeRecord oWhen = {LLONG_MIN, 0};
    pIn->ReadVar(L"when", &oWhen, false);
    QXSTD::CAutoPtr<QXSTD::MemoryChunk> pBlob;
    pIn->ReadVar(L"blob", &pBlob, false);
    QXSTD::CAutoPtr<QXPAR::Params> pData;
    pIn->ReadVar(L"data", &pData, false);
    QXSTD::CAutoPtr<QXPAR::ArrayValue> pItems;
    pIn->ReadVar(L"items", &pItems, false);

    if (szText != ABSENT) pOut->WriteVar(L"text", szText, false);
    if (oWhen.m_nSeconds != LLONG_MIN) pOut->WriteVar(L"when", oWhen, false);
    if (pBlob) pOut->WriteVar(L"blob", pBlob.get(), false);
    if (pData) pOut->WriteVar(L"data", pData.get(), false);
    if (pItems) pOut->WriteVar(L"items", pItems.get(), false);
    pOut->WriteVar(L"object", szwObject ? szwObject : L"", false);
}

void Sum(void*, const wchar_t*, QXPXG2::VarReadSet* pIn, QXPXG2::VarWriteSet* pOut) {
    QXSTD::int64 nA = 0, nB = 0;
    pIn->ReadVar(L"a", &nA, false);
    pIn->ReadVar(L"b", &nB, false);
    QXSTD::int64 nSum = 0;
    if (__builtin_add_overflow(nA, nB, &nSum))
        QXERR_throwError(MODULE, ERR_OVERFLOW, SRC, __LINE__, L"The sum of %lld and %lld does not fit 64 bits", nA, nB);
    pOut->WriteVar(L"sum", nSum, false);
}

// Raises a localised error, as a server method of the platform does when
// the failure is to be shown to a user in their language.
void Fail(void*, const wchar_t*, QXPXG2::VarReadSet* pIn, QXPXG2::VarWriteSet*) {
    const wchar_t* szReason = nullptr;
    pIn->ReadVar(L"reason", &szReason, false);
    std::wstring wstrReason = szReason && szReason[0] ? szReason : L"no reason given";

    QXERR::Error* pError = nullptr;
    QXERR_CreateError(&pError, MODULE, ERR_FAIL, SRC, __LINE__,
                      QXSTD::Format(L"The sample call failed: %ls", wstrReason.c_str()).c_str());
    pError->SetSubcode(FAIL_SUBCODE);
    QXERR_SetErrorLocalization(pError, ERR_FAIL, MODULE, wstrReason.c_str(), nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr);
    throw pError;
}

}  // namespace

void RegisterSampleFormats() { QXERR_RegisterLocalizationFormat(MODULE, ERR_FAIL, L"The sample call failed: %1"); }

namespace {

struct SampleMethod {
    const char* m_szMethod;
    QXPXG2::MethodProc m_pProc;
};
const SampleMethod SAMPLE_METHODS[] = {{"Echo", &Echo}, {"Sum", &Sum}, {"Fail", &Fail}};

}  // namespace

void RegisterSampleMethods() {
    RegisterSampleFormats();
    for (const SampleMethod& o : SAMPLE_METHODS) QXPXG2_RegisterMethod("Sample", o.m_szMethod, o.m_pProc, nullptr);
}

const char* const SAMPLES_HELP =
    "Sample methods (class Sample):\n"
    "  Sample.Echo  in: text (string), when (datetime), blob (binary), data (params),\n"
    "               items (array); answers each one given, and object (the --object name)\n"
    "  Sample.Sum   in: a, b (long); answers sum (long); a sum beyond 64 bits raises\n"
    "               SAMPLE 4002\n"
    "  Sample.Fail  in: reason (string); raises SAMPLE 4001, subcode 7, localised with\n"
    "               format-id 4001 and the reason as its argument\n";

}  // namespace QXTOOL
