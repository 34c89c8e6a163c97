// Errors to and from their "PxgError" containers.
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "qxoapi/objmodel.h"
#include "qxoapi/pxgoapi.h"
#include "qxstd/errors.h"
#include "qxstd/params.h"
#include "qxstd/trace.h"
#include "std/conv/qxconv.h"

namespace {

// The error conversion reports under the client connection's source.
const char* const SRC = "qxoapi/proxygen/pxgclientconn";
const wchar_t* const TR_MODULE = L"QXOAPIPXGTR";
// Matches the nine argument slots that ApplyLocalization hands to QXERR_SetErrorLocalization;
// raising it alone would collect texts that the call never passes on.
const int MAX_LOC_ARGS = 9;
const int32_t DB_GENERAL_ERROR_CODE = 1950;

void AddInt(QXPAR::Params* pParams, const wchar_t* szName, int32_t nValue) {
    QXSTD::CAutoPtr<QXPAR::IntValue> pValue;
    QXPAR::CreateValue(nValue, &pValue);
    pParams->AddValue(szName, pValue);
}

// A null text is stored as an empty one, so the member is present in either case: ParamsToError
// reads module, file and message without first asking whether they exist.
void AddString(QXPAR::Params* pParams, const wchar_t* szName, const wchar_t* szValue) {
    QXSTD::CAutoPtr<QXPAR::StringValue> pValue;
    QXPAR::CreateValue(szValue ? szValue : L"", &pValue);
    pParams->AddValue(szName, pValue);
}

void AddParams(QXPAR::Params* pParams, const wchar_t* szName, QXPAR::Params* pMember) {
    QXSTD::CAutoPtr<QXPAR::ParamsValue> pValue;
    QXPAR::CreateValue(pMember, &pValue);
    pParams->AddValue(szName, pValue);
}

// The number of an int member; 0 when it is absent or of another type.
int32_t IntOrZero(QXPAR::Params* pParams, const wchar_t* szName) {
    QXSTD::CAutoPtr<QXPAR::Value> pValue;
    pParams->GetValue(szName, &pValue);
    // The cast below checks nothing, so the type is tested first: a subcode sent as a string gives
    // 0 instead of being read as an IntValue.
    if (!pValue || pValue->GetType() != QXPAR::Value::INT_T) return 0;
    return static_cast<QXPAR::IntValue*>(pValue.get())->GetValue();
}

// Database failures keep their details on the server unless a unit test
// asks for them.
bool KeepDbMessage() {
    // Asked anew at each call. Only the exact text "1" counts: "true", "01" and an unset variable
    // all keep the message back.
    const char* szValue = std::getenv("QXCS_UNIT_TEST");
    return szValue && std::strcmp(szValue, "1") == 0;
}

// Nests the localisation under "locdata". ApplyLocalization reads back format-id, locmodule and
// args; the format text travels along but is not used there. With no arguments the args member is
// left out, which the reading side takes as an empty list.
void AddLocalization(QXPAR::Params* pResult, QXERR::ErrorLocalization* pLoc) {
    QXSTD::CAutoPtr<QXPAR::Params> pLocData;
    QXPAR_CreateParams(&pLocData);
    AddInt(pLocData, L"format-id", pLoc->GetFormatId());
    AddString(pLocData, L"format", pLoc->GetFormat());
    AddString(pLocData, L"locmodule", pLoc->GetModule());
    int32_t nArgs = pLoc->GetArgCount();
    if (nArgs > 0) {
        QXSTD::CAutoPtr<QXPAR::ValuesFactory> pFactory;
        QXPAR_CreateValuesFactory(&pFactory);
        QXSTD::CAutoPtr<QXPAR::ArrayValue> pArgs;
        pFactory->CreateArrayValue(&pArgs);
        pArgs->Resize(static_cast<uint32_t>(nArgs));
        for (int32_t i = 0; i < nArgs; ++i) {
            // Arguments count from 1 and array places from 0: GetArg(1) lands at place 0,
            // GetArg(2) at place 1.
            QXSTD::CAutoPtr<QXPAR::StringValue> pArg;
            // An argument the localisation cannot give keeps its place empty-texted.
            QXPAR::CreateValue(pLoc->GetArg(i + 1) ? pLoc->GetArg(i + 1) : L"", &pArg);
            pArgs->SetAt(static_cast<uint32_t>(i), pArg);
        }
        pLocData->AddValue(L"args", pArgs);
    }
    AddParams(pResult, L"locdata", pLocData);
}

// The guarded part of ParamsToError: attaches the localisation, or raises.
void ApplyLocalization(QXERR::Error* pError, QXPAR::Params* pLocData, const std::wstring& wstrModule) {
    // An absent id reads as 0 and means there is nothing to attach, but the return for it comes
    // only after the arguments are read, so a mistyped argument raises even then.
    int32_t nFormatId = IntOrZero(pLocData, L"format-id");
    // A localisation that names no module is taken to belong to the error's own.
    std::wstring wstrLocModule =
        pLocData->HasValue(L"locmodule") ? QXPAR::GetStringValue(pLocData, L"locmodule") : wstrModule;

    std::vector<std::wstring> vecArgs;
    QXSTD::CAutoPtr<QXPAR::Value> pArgsValue;
    pLocData->GetValue(L"args", &pArgsValue);
    if (pArgsValue && pArgsValue->GetType() == QXPAR::Value::ARRAY_T) {
        QXPAR::ArrayValue* pArgs = static_cast<QXPAR::ArrayValue*>(pArgsValue.get());
        uint32_t nSize = pArgs->GetSize();
        for (uint32_t i = 0; i < nSize; ++i) {
            QXSTD::CAutoPtr<QXPAR::Value> pElement;
            pArgs->GetAt(i, &pElement);
            if (!pElement) continue;
            // One argument that is not a string gives up the whole localisation: ParamsToError
            // catches this and returns the error without it.
            if (pElement->GetType() != QXPAR::Value::STRING_T)
                QXERR_throwError(L"QXPAR", QXPAR::QXPAR_ERR_CONVERSION, "include/std/par/par_conv", __LINE__,
                                 nullptr, "p");
            vecArgs.push_back(static_cast<QXPAR::StringValue*>(pElement.get())->GetValue());
        }
    }

    if (nFormatId == 0) return;
    // Slots past the last argument stay null: two arguments fill places 0 and 1 and leave seven
    // null, while of eleven the last two are dropped. The pointers lead into vecArgs, which must
    // not change until the call below returns.
    const wchar_t* arrArgs[MAX_LOC_ARGS] = {};
    for (size_t i = 0; i < vecArgs.size() && i < MAX_LOC_ARGS; ++i) arrArgs[i] = vecArgs[i].c_str();
    QXERR_SetErrorLocalization(pError, nFormatId, wstrLocModule.c_str(), arrArgs[0], arrArgs[1], arrArgs[2],
                               arrArgs[3], arrArgs[4], arrArgs[5], arrArgs[6], arrArgs[7], arrArgs[8]);
}

}  // namespace

namespace QXPXGOAPI {

// A null error gives a null container, not an empty one. ParamsToError takes the same members
// apart, so a change of name or type here has to be made there too.
QXSTD::CAutoPtr<QXPAR::Params> ErrorToParams(QXERR::Error* pError) {
    QXOAPI_MEASURE(TR_MODULE, "QXPXGOAPI::ErrorToParams", 4);
    QXSTD::CAutoPtr<QXPAR::Params> pResult;
    if (pError) {
        int32_t nCode = pError->GetCode();
        QXPAR_CreateParams(&pResult);
        AddInt(pResult, L"code", nCode);
        AddInt(pResult, L"subcode", pError->GetSubcode());
        AddString(pResult, L"module", pError->GetModule());
        const char* szFile = pError->GetFile();
        QXSTD_CA2W wszFile(szFile ? szFile : "");
        AddString(pResult, L"file", wszFile);
        AddInt(pResult, L"line", pError->GetLine());
        const wchar_t* szMessage = pError->GetMessage();
        // Only the text is swapped; code, subcode, module, file and line go out as they are. The
        // log call below sees the container with the replaced message.
        if (nCode == DB_GENERAL_ERROR_CODE && !KeepDbMessage()) szMessage = L"QXDB::DB_ERR_GENERAL";
        AddString(pResult, L"message", szMessage);

        if (QXERR_IsErrorLocalized(pError)) {
            QXSTD::CAutoPtr<QXERR::ErrorLocalization> pLoc;
            pError->QueryInterface("QXERR::ErrorLocalization", reinterpret_cast<void**>(&pLoc));
            if (pLoc) AddLocalization(pResult, pLoc);
        }
    }
    QXPARLOG_LogParams2(4, TR_MODULE, pResult);
    return pResult;
}

QXSTD::CAutoPtr<QXERR::Error> ParamsToError(QXPAR::Params* pParams) {
    QXOAPI_MEASURE(TR_MODULE, "QXPXGOAPI::ParamsToError", 4);
    QXPARLOG_LogParams2(4, TR_MODULE, pParams);
    QXSTD::CAutoPtr<QXERR::Error> pResult;
    if (!pParams) return pResult;

    // These reads stand outside the guarded part, so whatever they raise reaches the caller:
    // without them there is no error to rebuild. The subcode is read leniently later and falls
    // back to 0.
    int32_t nCode = QXPAR::GetIntValue(pParams, L"code");
    std::wstring wstrModule = QXPAR::GetStringValue(pParams, L"module");
    std::wstring wstrFile = QXPAR::GetStringValue(pParams, L"file");
    int32_t nLine = QXPAR::GetIntValue(pParams, L"line");
    std::wstring wstrMessage = QXPAR::GetStringValue(pParams, L"message");

    QXSTD_CW2A szFile(wstrFile.c_str());
    QXERR_CreateError(&pResult, wstrModule.c_str(), nCode, szFile, nLine, wstrMessage.c_str());
    pResult->SetSubcode(IntOrZero(pParams, L"subcode"));

    if (!pParams->HasValue(L"locdata")) return pResult;
    QXSTD::CAutoPtr<QXPAR::Params> pLocData = QXPAR::GetParamsValue(pParams, L"locdata");
    if (!pLocData) return pResult;

    // A localisation that cannot be rebuilt is reported and dropped; the
    // error itself still goes back.
    QXSTD::CAutoPtr<QXERR::Error> pCaught;
    try {
        ApplyLocalization(pResult, pLocData, wstrModule);
    } catch (QXERR::Error* pThrown) {
        QXSTD::CAutoPtr<QXERR::Error> pHeld;
        // Errors are thrown as bare pointers whose reference passes to the catcher, as
        // WaitForResult does with Detach. Attaching takes that reference over without adding one,
        // and pHeld gives it up when the handler ends.
        pHeld.Attach(pThrown);
        QXERR_ConvertException(pHeld, &pCaught);
    } catch (const std::exception& e) {
        QXERR_ConvertExceptionFromStringA(e.what(), &pCaught);
    } catch (...) {
        QXERR_CreateUnknownException(&pCaught);
    }
    // The error was complete before the try, so it is returned either way, with at most its
    // localisation missing.
    if (pCaught) {
        QXERR::SayFailure2(5, pCaught, L"", SRC, __LINE__, "QXPXGOAPI::ParamsToError");
        QXERR::SayFailure2(1, pCaught, L"", SRC, __LINE__, "QXPXGOAPI::ParamsToError");
    }
    return pResult;
}

}  // namespace QXPXGOAPI
