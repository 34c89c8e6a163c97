// Values marked sensitive reach no trace at any level, in process and over
// HTTP: every line captured with every module at the level is scanned for
// them. Only the setting that asks for whole bodies shows them, which is also
// the control that the scan finds a value that is there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http_peer.h"
#include "http_test_support.h"
#include "support/env_scope.h"
#include "support/trace_scope.h"

using namespace QXHTTPTEST;
using test_support::RaisedError;
using test_support::TraceScope;

namespace {

const std::vector<std::wstring> MODULES = {L"QXOAPI", L"QXOAPIPXG", L"QXOAPIPXGTR", L"QXSTD", L"QXTR"};
const std::vector<std::wstring> SECRETS = {L"hunter2", L"424242", L"s3cr3t-tok"};
const char* const ANSWER = "{\"token\":\"s3cr3t-tok\",\"count\":3}";

void Open(void*, const wchar_t*, QXPXG2::VarReadSet* pIn, QXPXG2::VarWriteSet* pOut) {
    const wchar_t* szPin = nullptr;
    QXSTD::int64 nKey = 0;
    pIn->ReadVar(L"pin", &szPin, true);
    pIn->ReadVar(L"key", &nKey, true);
    const bool bRight = szPin && std::wstring(szPin) == L"hunter2" && nKey == 424242424242LL;
    pOut->WriteVar(L"token", bRight ? L"s3cr3t-tok" : L"wrong", true);
    pOut->WriteVar(L"count", static_cast<long>(3), false);
}

class Secrets : public ::testing::Test {
protected:
    static void SetUpTestSuite() { QXPXG2_RegisterMethod("Vault", "Open", Open, nullptr); }
    static void TearDownTestSuite() { QXPXG2_RegisterMethod("Vault", "Open", nullptr, nullptr); }

    // One call with sensitive in- and out-parameters; answers every line
    // traced meanwhile.
    static std::vector<std::wstring> CallTraced(QXTRAP::TransportProxy* pProxy, int32_t nLevel) {
        auto pWrapper = Wrap(pProxy);
        TraceScope oTrace(MODULES, nLevel);
        std::wstring wstrToken;
        long nCount = 0;
        RaisedError oErr = MakeCall(
            pWrapper, L"", L"Vault", L"Open",
            [](QXPXG2::VarWriteSet* pIn) {
                pIn->WriteVar(L"pin", L"hunter2", true);
                pIn->WriteVar(L"key", QXSTD::int64(424242424242LL), true);
            },
            [&](QXPXG2::VarReadSet* pOut) {
                const wchar_t* szToken = nullptr;
                pOut->ReadVar(L"token", &szToken, true);
                if (szToken) wstrToken = szToken;
                pOut->ReadVar(L"count", &nCount, false);
            });
        EXPECT_FALSE(oErr.m_bRaised) << Narrow(oErr.m_wstrMessage);
        // The values travelled whole.
        EXPECT_EQ(L"s3cr3t-tok", wstrToken);
        EXPECT_EQ(3, nCount);
        return oTrace.Lines();
    }

    static std::vector<std::wstring> LinesWithSecrets(const std::vector<std::wstring>& vecLines) {
        std::vector<std::wstring> vecFound;
        for (const std::wstring& wstrLine : vecLines)
            for (const std::wstring& wstrSecret : SECRETS)
                if (wstrLine.find(wstrSecret) != std::wstring::npos) {
                    vecFound.push_back(wstrLine);
                    break;
                }
        return vecFound;
    }
};

std::string Joined(const std::vector<std::wstring>& vecLines) {
    std::string str;
    for (const std::wstring& wstr : vecLines) str += Narrow(wstr) + "\n";
    return str;
}

}  // namespace

TEST_F(Secrets, NoSensitiveValueReachesATraceUnlessWholeBodiesAreAskedFor) {
    Peer& oPeer = Peer::Get();
    RegisteredConnection oConn(oPeer.BaseUrl());
    TRHTTP::HttpTransportProxy oHttp(oConn.Id());
    PeerAnswer oAnswer;
    oAnswer.m_strBody = ANSWER;
    oPeer.Answer(oAnswer);
    struct Case {
        const char* m_szConnection;
        QXTRAP::TransportProxy* m_pProxy;
    } arrConnections[] = {{"in process", QXOAPIPXG_INPROCESS_PROXY}, {"http", &oHttp}};
    for (const Case& c : arrConnections) {
        for (int32_t nLevel : {4, 5, 9}) {
            SCOPED_TRACE(std::string(c.m_szConnection) + " level " + std::to_string(nLevel));
            test_support::EnvScope oUnset("QXOAPI_TRACE_BODIES", nullptr);
            const std::vector<std::wstring> vecLines = CallTraced(c.m_pProxy, nLevel);
            EXPECT_FALSE(vecLines.empty());
            EXPECT_EQ("", Joined(LinesWithSecrets(vecLines)));
        }
        SCOPED_TRACE(std::string(c.m_szConnection) + " whole bodies");
        test_support::EnvScope oWhole("QXOAPI_TRACE_BODIES", "1");
        EXPECT_FALSE(LinesWithSecrets(CallTraced(c.m_pProxy, 5)).empty());
    }
    oPeer.Take();
}

// In process the connection holds both documents, and says what it left out.
TEST_F(Secrets, InProcessBodyTracesSayTheBodyIsLeftOut) {
    test_support::EnvScope oUnset("QXOAPI_TRACE_BODIES", nullptr);
    std::vector<std::wstring> vecBodies;
    for (const std::wstring& wstrLine : CallTraced(QXOAPIPXG_INPROCESS_PROXY, 5))
        if (wstrLine.find(L" -- ") != std::wstring::npos) vecBodies.push_back(wstrLine);
    const std::wstring wstrStart =
        L"QXOAPIPXG: QXOAPIPXG::PseudoClientConnectionImpl::WaitForResult: serialized ";
    const std::wstring wstrLeftOut =
        L" left out, as it may hold sensitive values (QXOAPI_TRACE_BODIES=1 traces whole bodies)";
    EXPECT_EQ((std::vector<std::wstring>{
                  wstrStart + L"input parameters before call Vault.Open:'' -- body of 36 bytes" + wstrLeftOut,
                  wstrStart + L"output parameters after call Vault.Open:'' -- body of 32 bytes" + wstrLeftOut,
              }),
              vecBodies);
}
