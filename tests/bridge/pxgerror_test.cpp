// Errors to containers and back: layouts, localisation, the database message
// rule, and localisations that cannot be rebuilt.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge_test_support.h"
#include "qxoapi/pxgoapi.h"
#include "qxstd/testing.h"
#include "support/env_scope.h"
#include "support/trace_scope.h"

using test_support::EnvScope;
using bridge_test::MemReader;
using bridge_test::MemWriter;
using test_support::TraceScope;

namespace {

// File and line are fixed at "src/some/file" and 42, and the tests compare against these values.
// The subcode is set afterwards because the create call here takes none.
QXSTD::CAutoPtr<QXERR::Error> MakeError(const wchar_t* szModule, int32_t nCode, const wchar_t* szMessage,
                                        int32_t nSubcode = 0) {
    QXSTD::CAutoPtr<QXERR::Error> pError;
    QXERR_CreateError(&pError, szModule, nCode, "src/some/file", 42, szMessage);
    pError->SetSubcode(nSubcode);
    return pError;
}

// Returns the names in the order GetParamsNames delivers them. The tests compare whole vectors, so
// a changed order of members fails as much as a missing one.
std::vector<std::wstring> Names(QXPAR::Params* pParams) {
    std::vector<std::wstring> vecNames;
    QXPAR::GetParamsNames(pParams, vecNames);
    return vecNames;
}

// Sets an array of the given texts ("" for an element without value) or
// one number as "args".
void SetArgs(QXPAR::Params* pLocData, const std::vector<const wchar_t*>& vecArgs) {
    QXSTD::CAutoPtr<QXPAR::ValuesFactory> pFactory;
    QXPAR_CreateValuesFactory(&pFactory);
    QXSTD::CAutoPtr<QXPAR::ArrayValue> pArray;
    pFactory->CreateArrayValue(&pArray);
    pArray->Resize(static_cast<uint32_t>(vecArgs.size()));
    for (size_t i = 0; i < vecArgs.size(); ++i) {
        // A null entry is skipped but keeps its index, so the slot stays as Resize left it,
        // without a value. {a, null, b} gives an array of three with a gap at index 1.
        if (!vecArgs[i]) continue;
        QXSTD::CAutoPtr<QXPAR::StringValue> pText;
        QXPAR::CreateValue(vecArgs[i], &pText);
        pArray->SetAt(static_cast<uint32_t>(i), pText);
    }
    pLocData->AddValue(L"args", pArray);
}

// Also used to overwrite a member that the conversion has written, such as "format-id".
void SetInt(QXPAR::Params* pParams, const wchar_t* szName, int32_t n) {
    QXSTD::CAutoPtr<QXPAR::IntValue> pValue;
    QXPAR::CreateValue(n, &pValue);
    pParams->AddValue(szName, pValue);
}

void SetString(QXPAR::Params* pParams, const wchar_t* szName, const wchar_t* sz) {
    QXSTD::CAutoPtr<QXPAR::StringValue> pValue;
    QXPAR::CreateValue(sz, &pValue);
    pParams->AddValue(szName, pValue);
}

// Tests change the returned object and then convert the container again, so they rely on getting
// the container's own nested params and not a copy.
QXSTD::CAutoPtr<QXPAR::Params> LocData(QXPAR::Params* pContainer) {
    return QXPAR::GetParamsValue(pContainer, L"locdata");
}

std::vector<std::wstring> LocArgs(QXERR::Error* pError) {
    std::vector<std::wstring> vecArgs;
    QXSTD::CAutoPtr<QXERR::ErrorLocalization> pLoc;
    pError->QueryInterface("QXERR::ErrorLocalization", reinterpret_cast<void**>(&pLoc));
    if (!pLoc) return vecArgs;
    // Arguments are numbered from 1, so the count itself is the last valid index. An error without
    // localisation gives an empty list, just like a localised one without arguments; tests that
    // care about the difference check it separately.
    for (int32_t k = 1; k <= pLoc->GetArgCount(); ++k) vecArgs.push_back(pLoc->GetArg(k));
    return vecArgs;
}

class ErrorConversionTest : public ::testing::Test {
protected:
    // Compares with the count at the start and not with zero, so objects that were alive before
    // the test do not matter. The locals of a test body are gone before TearDown runs, so whatever
    // is still counted extra then was leaked by the test or the conversion.
    void SetUp() override { m_nLiveAtStart = QXSTD_TestLiveObjects(); }
    void TearDown() override { EXPECT_EQ(m_nLiveAtStart, QXSTD_TestLiveObjects()); }

    // The database rule depends on the environment; tests set it themselves.
    EnvScope m_oUnitTestUnset{"QXCS_UNIT_TEST", nullptr};
    int32_t m_nLiveAtStart = 0;
};

TEST_F(ErrorConversionTest, NullGoesToNullBothWays) {
    EXPECT_EQ(nullptr, QXPXGOAPI::ErrorToParams(nullptr).get());
    EXPECT_EQ(nullptr, QXPXGOAPI::ParamsToError(nullptr).get());
}

TEST_F(ErrorConversionTest, PlainErrorGivesTheSixMembers) {
    QXSTD::CAutoPtr<QXERR::Error> pError = MakeError(L"QXSTD", 1192, L"bad data", 3);
    QXSTD::CAutoPtr<QXPAR::Params> pParams = QXPXGOAPI::ErrorToParams(pError);
    ASSERT_NE(nullptr, pParams.get());
    // The exact list also shows that an error without localisation gets no "locdata" member.
    EXPECT_EQ((std::vector<std::wstring>{L"code", L"subcode", L"module", L"file", L"line", L"message"}),
              Names(pParams));
    EXPECT_EQ(1192, QXPAR::GetIntValue(pParams, L"code"));
    EXPECT_EQ(3, QXPAR::GetIntValue(pParams, L"subcode"));
    EXPECT_EQ(L"QXSTD", QXPAR::GetStringValue(pParams, L"module"));
    EXPECT_EQ(L"src/some/file", QXPAR::GetStringValue(pParams, L"file"));
    EXPECT_EQ(42, QXPAR::GetIntValue(pParams, L"line"));
    EXPECT_EQ(L"bad data", QXPAR::GetStringValue(pParams, L"message"));
}

struct RoundTripRow {
    const char* m_szLabel;
    int32_t m_nFormatId;  // 0: no localisation
    std::vector<const wchar_t*> m_vecArgs;
};

// Through the JSON wire as an answer's "PxgError" member, as the connections
// carry it.
TEST_F(ErrorConversionTest, RoundTripKeepsErrorAndLocalisation) {
    // The container is expected to carry the format text itself, which the error holds just by id
    // and module, so the text has to be registered before the conversion.
    QXERR_RegisterLocalizationFormat(L"QXLOC", 12, L"Value %1 of %2");
    const std::vector<RoundTripRow> vecRows = {
        {"not localised", 0, {}},
        {"no arguments", 12, {}},
        {"one argument", 12, {L"a"}},
        {"nine arguments", 12, {L"1", L"2", L"3", L"4", L"5", L"6", L"7", L"8", L"9"}},
    };
    for (const RoundTripRow& oRow : vecRows) {
        SCOPED_TRACE(oRow.m_szLabel);
        QXSTD::CAutoPtr<QXERR::Error> pError = MakeError(L"QXSRV", 1182, L"went wrong: ü", 7);
        if (oRow.m_nFormatId) {
            std::vector<const wchar_t*> a = oRow.m_vecArgs;
            // The call below takes exactly nine arguments, so shorter rows are filled up with
            // null: {a} becomes a and eight nulls. A row with more than nine would be cut here.
            a.resize(9, nullptr);
            QXERR_SetErrorLocalization(pError, oRow.m_nFormatId, L"QXLOC", a[0], a[1], a[2], a[3], a[4], a[5], a[6],
                                       a[7], a[8]);
        }
        QXSTD::CAutoPtr<QXPAR::Params> pParams = QXPXGOAPI::ErrorToParams(pError);
        ASSERT_NE(nullptr, pParams.get());
        if (oRow.m_nFormatId) {
            QXSTD::CAutoPtr<QXPAR::Params> pLoc = LocData(pParams);
            ASSERT_NE(nullptr, pLoc.get());
            std::vector<std::wstring> vecLocNames = {L"format-id", L"format", L"locmodule"};
            // Without arguments the "args" member is left out altogether; an empty array would
            // fail the comparison of names.
            if (!oRow.m_vecArgs.empty()) vecLocNames.push_back(L"args");
            EXPECT_EQ(vecLocNames, Names(pLoc));
            // The placeholders are still in the text: the container carries the format and the
            // arguments separately, so the receiver can put them together itself.
            EXPECT_EQ(L"Value %1 of %2", QXPAR::GetStringValue(pLoc, L"format"));
        } else {
            EXPECT_FALSE(pParams->HasValue(L"locdata"));
        }

        MemWriter oWriter;
        oWriter->WriteParams(L"PxgError", pParams);
        // The text is complete only after Finish, so the reader must not be created earlier.
        oWriter->Finish();
        MemReader oReader(oWriter.Text());
        QXSTD::CAutoPtr<QXPAR::Params> pRead;
        oReader->ReadParams(L"PxgError", &pRead);
        ASSERT_NE(nullptr, pRead.get());
        QXSTD::CAutoPtr<QXERR::Error> pBack = QXPXGOAPI::ParamsToError(pRead);
        ASSERT_NE(nullptr, pBack.get());
        EXPECT_EQ(std::wstring(L"QXSRV"), pBack->GetModule());
        EXPECT_EQ(1182, pBack->GetCode());
        EXPECT_EQ(7, pBack->GetSubcode());
        EXPECT_EQ(std::string("src/some/file"), pBack->GetFile());
        EXPECT_EQ(42, pBack->GetLine());
        // The letter outside ASCII shows that the message survives the way into JSON text and
        // back.
        EXPECT_EQ(std::wstring(L"went wrong: ü"), pBack->GetMessage());
        EXPECT_EQ(oRow.m_nFormatId != 0, QXERR_IsErrorLocalized(pBack));
        if (oRow.m_nFormatId) {
            QXSTD::CAutoPtr<QXERR::ErrorLocalization> pLoc;
            pBack->QueryInterface("QXERR::ErrorLocalization", reinterpret_cast<void**>(&pLoc));
            ASSERT_NE(nullptr, pLoc.get());
            EXPECT_EQ(12, pLoc->GetFormatId());
            EXPECT_EQ(std::wstring(L"QXLOC"), pLoc->GetModule());
            // Both sides are built as wide strings, so the contents are compared; the pointers of
            // the row would never equal those of the rebuilt error.
            EXPECT_EQ(std::vector<std::wstring>(oRow.m_vecArgs.begin(), oRow.m_vecArgs.end()), LocArgs(pBack));
        }
    }
}

struct ArgsRow {
    const char* m_szLabel;
    std::vector<const wchar_t*> m_vecArgs;  // null: an element without value
    std::vector<std::wstring> m_vecExpected;
};

// The limit of nine counts values and not positions. In the last row index 0 is a gap and ten
// texts follow: "1" to "9" arrive and "10" is dropped. Counting positions would have ended at "8".
TEST_F(ErrorConversionTest, ArgumentsSkipGapsAndStopAtNine) {
    const std::vector<ArgsRow> vecRows = {
        {"a gap closes up", {L"a", nullptr, L"b"}, {L"a", L"b"}},
        {"eleven give nine",
         {L"1", L"2", L"3", L"4", L"5", L"6", L"7", L"8", L"9", L"10", L"11"},
         {L"1", L"2", L"3", L"4", L"5", L"6", L"7", L"8", L"9"}},
        {"nine after a gap", {nullptr, L"1", L"2", L"3", L"4", L"5", L"6", L"7", L"8", L"9", L"10"},
         {L"1", L"2", L"3", L"4", L"5", L"6", L"7", L"8", L"9"}},
    };
    for (const ArgsRow& oRow : vecRows) {
        SCOPED_TRACE(oRow.m_szLabel);
        QXSTD::CAutoPtr<QXERR::Error> pError = MakeError(L"QXSRV", 1182, L"m");
        // The one argument is there to make the error localised, so that the conversion writes a
        // "locdata" to work on.
        QXERR_SetErrorLocalization(pError, 5, L"QXLOC", L"x", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr);
        QXSTD::CAutoPtr<QXPAR::Params> pParams = QXPXGOAPI::ErrorToParams(pError);
        QXSTD::CAutoPtr<QXPAR::Params> pLoc = LocData(pParams);
        ASSERT_NE(nullptr, pLoc.get());
        // Takes the place of the "args" written by the conversion; the "x" from above must not
        // turn up in the result.
        SetArgs(pLoc, oRow.m_vecArgs);
        QXSTD::CAutoPtr<QXERR::Error> pBack = QXPXGOAPI::ParamsToError(pParams);
        ASSERT_NE(nullptr, pBack.get());
        EXPECT_EQ(oRow.m_vecExpected, LocArgs(pBack));
    }
}

// The container is put together by hand, because a converted error would carry the very members
// whose absence is tested here.
TEST_F(ErrorConversionTest, MissingLocModuleAndSubcodeFallBack) {
    QXSTD::CAutoPtr<QXPAR::Params> pParams;
    QXPAR_CreateParams(&pParams);
    SetInt(pParams, L"code", 10);
    SetString(pParams, L"module", L"QXMOD");
    SetString(pParams, L"file", L"f");
    SetInt(pParams, L"line", 1);
    SetString(pParams, L"message", L"m");
    SetString(pParams, L"subcode", L"4");  // not an int value: 0
    QXSTD::CAutoPtr<QXPAR::Params> pLoc;
    QXPAR_CreateParams(&pLoc);
    // The format id is the one member given: no format text, no module and no arguments.
    SetInt(pLoc, L"format-id", 8);
    QXSTD::CAutoPtr<QXPAR::ParamsValue> pLocValue;
    // Params go into other params as a value, so the nested object is wrapped before it is added.
    QXPAR::CreateValue(pLoc.get(), &pLocValue);
    pParams->AddValue(L"locdata", pLocValue);

    QXSTD::CAutoPtr<QXERR::Error> pBack = QXPXGOAPI::ParamsToError(pParams);
    ASSERT_NE(nullptr, pBack.get());
    EXPECT_EQ(0, pBack->GetSubcode());
    QXSTD::CAutoPtr<QXERR::ErrorLocalization> pBackLoc;
    pBack->QueryInterface("QXERR::ErrorLocalization", reinterpret_cast<void**>(&pBackLoc));
    ASSERT_NE(nullptr, pBackLoc.get());
    EXPECT_EQ(8, pBackLoc->GetFormatId());
    // Without a "locmodule" the localisation takes the module of the error itself, here QXMOD.
    EXPECT_EQ(std::wstring(L"QXMOD"), pBackLoc->GetModule());
    EXPECT_EQ(0, pBackLoc->GetArgCount());
}

// One setting of QXCS_UNIT_TEST and whether the message of code 1950 is then replaced.
struct DbRuleRow {
    const char* m_szValue;  // null: unset
    bool m_bReplaced;
};

TEST_F(ErrorConversionTest, DatabaseMessageHiddenUnlessUnitTestIsExactlyOne) {
    // The value is compared as a whole: "true" does not count as set, and neither does "1 " with
    // its trailing blank.
    const std::vector<DbRuleRow> vecRows = {
        {nullptr, true}, {"1", false}, {"0", true}, {"true", true}, {"1 ", true},
    };
    for (const DbRuleRow& oRow : vecRows) {
        SCOPED_TRACE(oRow.m_szValue ? oRow.m_szValue : "(unset)");
        // Lives for one row and hides the fixture's setting, so each row meets its own value.
        EnvScope oEnv("QXCS_UNIT_TEST", oRow.m_szValue);
        QXSTD::CAutoPtr<QXERR::Error> pDbError = MakeError(L"QXDB", 1950, L"table users: constraint c7");
        QXSTD::CAutoPtr<QXPAR::Params> pParams = QXPXGOAPI::ErrorToParams(pDbError);
        // The replacement is a fixed name, so the table and constraint in the original message do
        // not reach the receiver.
        EXPECT_EQ(oRow.m_bReplaced ? L"QXDB::DB_ERR_GENERAL" : L"table users: constraint c7",
                  QXPAR::GetStringValue(pParams, L"message"));
        // Only code 1950 is concerned, whatever the module.
        QXSTD::CAutoPtr<QXERR::Error> pOther = MakeError(L"QXDB", 1951, L"kept");
        // The container is a temporary that lives to the end of the full expression, so it is
        // still there while the message is read and compared.
        EXPECT_EQ(L"kept", QXPAR::GetStringValue(QXPXGOAPI::ErrorToParams(pOther), L"message"));
        // The same code under another module is replaced too, so the rule looks at the code and
        // not at the module.
        QXSTD::CAutoPtr<QXERR::Error> pOtherModule = MakeError(L"QXSTD", 1950, L"detail");
        EXPECT_EQ(oRow.m_bReplaced ? L"QXDB::DB_ERR_GENERAL" : L"detail",
                  QXPAR::GetStringValue(QXPXGOAPI::ErrorToParams(pOtherModule), L"message"));
    }
}

struct BadArgsRow {
    const char* m_szLabel;
    bool m_bWithFormatId;
};

// One bad element costs the whole localisation, including the good argument in front of it, but
// code, subcode and message still come back.
TEST_F(ErrorConversionTest, BadArgumentIsReportedTwiceAndDroppedWhileTheErrorSurvives) {
    for (const BadArgsRow& oRow : {BadArgsRow{"with format id", true}, BadArgsRow{"format id 0", false}}) {
        SCOPED_TRACE(oRow.m_szLabel);
        QXSTD::CAutoPtr<QXERR::Error> pError = MakeError(L"QXSRV", 1182, L"m", 2);
        QXERR_SetErrorLocalization(pError, 5, L"QXLOC", L"x", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr);
        QXSTD::CAutoPtr<QXPAR::Params> pParams = QXPXGOAPI::ErrorToParams(pError);
        QXSTD::CAutoPtr<QXPAR::Params> pLoc = LocData(pParams);
        // With format id 0 the arguments are still looked at: this row expects the same two
        // reports as the other.
        if (!oRow.m_bWithFormatId) SetInt(pLoc, L"format-id", 0);
        QXSTD::CAutoPtr<QXPAR::ValuesFactory> pFactory;
        QXPAR_CreateValuesFactory(&pFactory);
        QXSTD::CAutoPtr<QXPAR::ArrayValue> pArray;
        pFactory->CreateArrayValue(&pArray);
        pArray->Resize(2);
        QXSTD::CAutoPtr<QXPAR::StringValue> pText;
        QXPAR::CreateValue(L"ok", &pText);
        pArray->SetAt(0, pText);
        // A number where a text is expected is the bad argument. It stands at index 1, behind a
        // valid text, so the conversion fails after it has already accepted one.
        QXSTD::CAutoPtr<QXPAR::IntValue> pNumber;
        QXPAR::CreateValue(int32_t(3), &pNumber);
        pArray->SetAt(1, pNumber);
        pLoc->AddValue(L"args", pArray);

        // Opened after the containers are built, so that the lines collected come from the
        // conversion back and not from the preparation.
        TraceScope oTrace({{L"QXSTD", 5}});
        QXSTD::CAutoPtr<QXERR::Error> pBack = QXPXGOAPI::ParamsToError(pParams);
        ASSERT_NE(nullptr, pBack.get());
        EXPECT_EQ(1182, pBack->GetCode());
        EXPECT_EQ(2, pBack->GetSubcode());
        EXPECT_EQ(std::wstring(L"m"), pBack->GetMessage());
        EXPECT_FALSE(QXERR_IsErrorLocalized(pBack));

        std::vector<std::wstring> vecReports;
        // Other trace lines may be collected as well, so only those naming the conversion are
        // counted.
        for (const std::wstring& wstrLine : oTrace.Lines())
            if (wstrLine.find(L"QXPXGOAPI::ParamsToError") != std::wstring::npos) vecReports.push_back(wstrLine);
        ASSERT_EQ(2u, vecReports.size());
        for (const std::wstring& wstrLine : vecReports) {
            EXPECT_NE(std::wstring::npos, wstrLine.find(L"qxoapi/proxygen/pxgclientconn")) << "source named";
            // The report has to carry the module and code of the refused value and not just say
            // that something failed.
            EXPECT_NE(std::wstring::npos, wstrLine.find(L"module QXPAR, code 1042")) << "the refusal itself";
        }
    }
}

TEST_F(ErrorConversionTest, BothDirectionsAreTimed) {
    QXSTD::CAutoPtr<QXERR::Error> pError = MakeError(L"QXSTD", 1, L"m");
    QXDBG_TestSetMeasuring(true);
    // The result is dropped on purpose: the comparison below is exact, so entries recorded earlier
    // must be out of the log first.
    QXDBG_TestGetLog();
    QXSTD::CAutoPtr<QXPAR::Params> pParams = QXPXGOAPI::ErrorToParams(pError);
    QXSTD::CAutoPtr<QXERR::Error> pBack = QXPXGOAPI::ParamsToError(pParams);
    std::vector<std::string> vecLog = QXDBG_TestGetLog();
    // The switch is global and would otherwise stay on for the tests that follow in the same
    // process.
    QXDBG_TestSetMeasuring(false);
    // Each end comes directly after its start, so neither conversion may run another timed section
    // inside its own.
    EXPECT_EQ((std::vector<std::string>{"start 4 QXPXGOAPI::ErrorToParams", "end 4 QXPXGOAPI::ErrorToParams",
                                        "start 4 QXPXGOAPI::ParamsToError", "end 4 QXPXGOAPI::ParamsToError"}),
              vecLog);
}

}  // namespace
