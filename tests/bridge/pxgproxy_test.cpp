// Method calls over a small connection of the test's own: the in-parameters
// written through the set, the out-parameters read back, the writer's life,
// and calls used out of order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge_test_support.h"
#include "qxoapi/objmodel.h"
#include "qxoapi/proxygen/pxgproxy.h"
#include "qxoapi/pxgoapi.h"
#include "qxstd/testing.h"
#include "support/raised.h"
#include "support/refcount.h"
#include "support/trace_scope.h"

using test_support::RefCount;
using test_support::TraceScope;
using QXOAPIPXG::ClientConnection;

namespace {

// What the test connection saw; outlives the connection.
struct ConnectionLog {
    // Counted on entry to BeginCall, so a refused begin is included; the same holds for m_nWait
    // and WaitForResult.
    int m_nBegin = 0;
    int m_nWait = 0;
    int m_nFinish = 0;
    // Raised and lowered by the constructor and destructor of CountingWriter. The two flags below
    // are snapshots of whether it was above zero at one moment.
    int m_nWritersAlive = 0;
    // Overwritten by each BeginCall, so it describes the latest one.
    bool m_bWriterAliveAtBegin = false;
    bool m_bWriterAliveAtDestruction = false;
    bool m_bDestroyed = false;
    std::vector<std::wstring> m_vecTexts;  // object, class, method of each operation
    // The document text as it stood on entry to the latest WaitForResult. It holds a complete JSON
    // object only if the writer was finished before the wait.
    std::string m_strInAtWait;
};

// Forwards to the codec's writer and counts Finish.
class CountingWriter : public QXOAPI::VarWriter {
public:
    // m_pInner must hold a reference of its own, since BeginCall drops its pointer to the codec on
    // return.
    CountingWriter(QXOAPI::VarWriter* pInner, ConnectionLog* pLog) : m_pInner(pInner), m_pLog(pLog) {
        ++m_pLog->m_nWritersAlive;
    }
    virtual ~CountingWriter() { --m_pLog->m_nWritersAlive; }

    bool QueryInterface(const char* szName, void** ppObject) override {
        return QXOAPI::AnswerInterface(static_cast<QXOAPI::VarWriter*>(this), "QXOAPI::VarWriter", szName, ppObject,
                                       "tests/bridge/pxgproxy_test", __LINE__);
    }
    // The write methods pass name and value on untouched, so the document under test is exactly
    // what the real codec makes of the calls. A method added to VarWriter needs a forwarder here
    // as well.
    void WriteBool(const wchar_t* n, bool v) override { m_pInner->WriteBool(n, v); }
    void WriteBoolValue(const wchar_t* n, QXPAR::BoolValue* v) override { m_pInner->WriteBoolValue(n, v); }
    void WriteLong(const wchar_t* n, long v) override { m_pInner->WriteLong(n, v); }
    void WriteULong(const wchar_t* n, unsigned long v) override { m_pInner->WriteULong(n, v); }
    void WriteInt(const wchar_t* n, int v) override { m_pInner->WriteInt(n, v); }
    void WriteUInt(const wchar_t* n, unsigned int v) override { m_pInner->WriteUInt(n, v); }
    void WriteInt32(const wchar_t* n, int32_t v) override { m_pInner->WriteInt32(n, v); }
    void WriteUInt32(const wchar_t* n, uint32_t v) override { m_pInner->WriteUInt32(n, v); }
    void WriteIntValue(const wchar_t* n, QXPAR::IntValue* v) override { m_pInner->WriteIntValue(n, v); }
    void WriteInt64(const wchar_t* n, QXSTD::int64 v) override { m_pInner->WriteInt64(n, v); }
    void WriteUInt64(const wchar_t* n, QXSTD::uint64 v) override { m_pInner->WriteUInt64(n, v); }
    void WriteLongValue(const wchar_t* n, QXPAR::LongValue* v) override { m_pInner->WriteLongValue(n, v); }
    void WriteString(const wchar_t* n, const wchar_t* v) override { m_pInner->WriteString(n, v); }
    void WriteStdString(const wchar_t* n, const std::wstring& v) override { m_pInner->WriteStdString(n, v); }
    void WriteStringValue(const wchar_t* n, QXPAR::StringValue* v) override { m_pInner->WriteStringValue(n, v); }
    void WriteDateTime(const wchar_t* n, QXSTD::int64 v) override { m_pInner->WriteDateTime(n, v); }
    void WriteDateTimeRef(const wchar_t* n, const QXPXG2::DateTimeRecord& v) override {
        m_pInner->WriteDateTimeRef(n, v);
    }
    void WriteTime(const wchar_t* n, const long& v) override { m_pInner->WriteTime(n, v); }
    void WriteDateTimeValue(const wchar_t* n, QXPAR::DateTimeValue* v) override { m_pInner->WriteDateTimeValue(n, v); }
    void WriteFloat(const wchar_t* n, float v) override { m_pInner->WriteFloat(n, v); }
    void WriteFloatValue(const wchar_t* n, QXPAR::FloatValue* v) override { m_pInner->WriteFloatValue(n, v); }
    void WriteDouble(const wchar_t* n, double v) override { m_pInner->WriteDouble(n, v); }
    void WriteDoubleValue(const wchar_t* n, QXPAR::DoubleValue* v) override { m_pInner->WriteDoubleValue(n, v); }
    void WriteMemoryChunk(const wchar_t* n, QXSTD::MemoryChunk* v) override { m_pInner->WriteMemoryChunk(n, v); }
    void WriteBinaryValue(const wchar_t* n, QXPAR::BinaryValue* v) override { m_pInner->WriteBinaryValue(n, v); }
    void WriteBinary(const wchar_t* n, const QXPAR::binary_wrapper_t& v) override { m_pInner->WriteBinary(n, v); }
    void WriteParams(const wchar_t* n, QXPAR::Params* v) override { m_pInner->WriteParams(n, v); }
    void WriteValue(const wchar_t* n, QXPAR::Value* v) override { m_pInner->WriteValue(n, v); }
    void Finish() override {
        // Counted before forwarding, so a Finish that raises is counted too.
        ++m_pLog->m_nFinish;
        m_pInner->Finish();
    }

private:
    QXSTD::CAutoPtr<QXOAPI::VarWriter> m_pInner;
    // Not owned: the log belongs to the fixture and must outlive each writer, whose destructor
    // still writes to it.
    ConnectionLog* m_pLog;
};

// Collects the in-parameter document and answers with a fixed one.
class TestConnection : public ClientConnection {
public:
    TestConnection(ConnectionLog* pLog, std::string strReply) : m_pLog(pLog), m_strReply(std::move(strReply)) {}
    virtual ~TestConnection() {
        // Sampled at the very moment of destruction, because the codec's stream writes into
        // m_strIn and a writer that lived longer would point into a dead connection.
        m_pLog->m_bWriterAliveAtDestruction = m_pLog->m_nWritersAlive > 0;
        m_pLog->m_bDestroyed = true;
    }

    void BeginCall(const wchar_t* szwObject, const wchar_t* szwClass, const wchar_t* szwMethod,
                   QXOAPI::VarWriter** ppInWriter) override {
        ++m_pLog->m_nBegin;
        m_pLog->m_bWriterAliveAtBegin = m_pLog->m_nWritersAlive > 0;
        // Counted and recorded before the failure switch is looked at, so a refused call still
        // shows in the log.
        Record(szwObject, szwClass, szwMethod);
        // Raises before the old text is cleared and before a writer is stored, so the caller's
        // place stays as it was.
        if (m_bFailBegin)
            QXERR_throwError(L"QXTEST", 1, "tests/bridge/pxgproxy_test", __LINE__, L"begin refused");
        // Each begin starts a new document; what an earlier writer left behind is dropped.
        m_strIn.clear();
        QXSTD::CAutoPtr<QXSTDSTM::SeqWriteStream> pStream;
        // Attach takes over the new stream's creation reference. The stream keeps the address of
        // m_strIn, which ties the writer's useful life to this connection.
        pStream.Attach(new QXOAPIPXG::HeapSeqWriteStream2Mem(&m_strIn));
        QXSTD::CAutoPtr<QXOAPI::VarWriter> pCodec = QXOAPIPXG::MakeVarWriter(pStream);
        *ppInWriter = new QXSTD::RcClassImpl<CountingWriter, 1>(pCodec.get(), m_pLog);
    }

    void WaitForResult(const wchar_t* szwObject, const wchar_t* szwClass, const wchar_t* szwMethod,
                       QXOAPI::VarReader** ppOutReader) override {
        ++m_pLog->m_nWait;
        Record(szwObject, szwClass, szwMethod);
        // Saved before either switch can end the call, so the tests for a failed wait can look at
        // the text as well.
        m_pLog->m_strInAtWait = m_strIn;
        if (m_bFailWait) QXERR_throwError(L"QXTEST", 2, "tests/bridge/pxgproxy_test", __LINE__, L"call failed");
        // Returns normally with the caller's place untouched: a call that reports success but
        // delivers no reader.
        if (m_bNoReader) return;
        // The reply is kept in a member because the stream, and so the reader handed out, refers
        // to this buffer after the method has returned.
        m_oOut.Assign(m_strReply);
        QXSTD::CAutoPtr<QXSTDSTM::SeqReadStream> pStream;
        pStream.Attach(new QXOAPIPXG::HeapSeqReadStream2Mem(&m_oOut));
        *ppOutReader = QXOAPIPXG::MakeVarReader(pStream).Detach();
    }

    // The tests change these switches between calls, so one connection can fail first and then
    // behave differently.
    bool m_bFailBegin = false;
    bool m_bFailWait = false;
    bool m_bNoReader = false;

private:
    void Record(const wchar_t* szwObject, const wchar_t* szwClass, const wchar_t* szwMethod) {
        // Building a wstring from a null pointer is undefined, so this relies on the names
        // arriving as texts. Null names given to CreateCall must have become empty before they get
        // here.
        m_pLog->m_vecTexts.push_back(std::wstring(szwObject) + L"|" + szwClass + L"|" + szwMethod);
    }

    ConnectionLog* m_pLog;
    std::string m_strReply;
    std::string m_strIn;
    QXOAPIPXG::MemInputBuffer m_oOut;
};

typedef QXSTD::RcClassImpl<TestConnection, 1> HeapTestConnection;

class MethodCallTest : public ::testing::Test {
protected:
    // The live-object count is taken before the connection and the wrapper are created, so both
    // must be gone again for TearDown to pass.
    void SetUp() override {
        m_nLiveAtStart = QXSTD_TestLiveObjects();
        // The fixed reply has a number and a text; a test that reads any other name sees an absent
        // member.
        m_pConnection = new HeapTestConnection(&m_oLog, "{\"result\":7,\"tag\":\"ok\"}");
        m_pWrapper.Attach(new QXSTD::RcClassImpl<QXOAPIPXG::ConnectionWrapperImpl, 1>(m_pConnection));
    }
    void TearDown() override {
        // The wrapper goes first and then the test's own reference, after which nothing may hold
        // the connection. A call that leaked it would show as m_bDestroyed still being false.
        m_pWrapper.Reset();
        // One test gives up this reference itself and sees the connection destroyed. The flag
        // keeps TearDown from releasing a dead object.
        if (!m_oLog.m_bDestroyed) m_pConnection->Release();
        EXPECT_TRUE(m_oLog.m_bDestroyed);
        EXPECT_EQ(m_nLiveAtStart, QXSTD_TestLiveObjects());
    }

    QXSTD::CAutoPtr<QXPXG2::MethodCall> Call(const wchar_t* szwObject, const wchar_t* szwClass,
                                             const wchar_t* szwMethod) {
        QXSTD::CAutoPtr<QXPXG2::MethodCall> pCall;
        m_pWrapper->CreateCall(szwObject, szwClass, szwMethod, &pCall);
        return pCall;
    }

    // Declared ahead of the wrapper and therefore destroyed after it, since the connection's
    // destructor writes into this log.
    ConnectionLog m_oLog;
    TestConnection* m_pConnection = nullptr;  // the test's own creation reference
    QXSTD::CAutoPtr<QXPXG2::ConnectionWrapper> m_pWrapper;
    int32_t m_nLiveAtStart = 0;
};

// Runs one call in its intended order: take the in-parameters, write them, ask for the
// out-parameters, read them.
TEST_F(MethodCallTest, CallWritesInParametersAndReadsOutParametersThroughTheSets) {
    TraceScope oTrace({{L"QXOAPIPXG", 4}});
    QXSTD::CAutoPtr<QXPXG2::MethodCall> pCall = Call(L"obj", L"Calc", L"Add");
    {
        // The set is released before the call is completed, so from then on the writer is kept by
        // the call.
        QXSTD::CAutoPtr<QXPXG2::VarWriteSet> pIn;
        pCall->GetInParameters(&pIn);
        ASSERT_NE(nullptr, pIn.get());
        pIn->WriteVar(L"count", 5L, false);
        pIn->WriteVar(L"name", L"x", false);
        pIn->WriteVar(L"secret", L"pw", true);
    }
    QXSTD::CAutoPtr<QXPXG2::VarReadSet> pOut;
    // This one step finishes the writer, waits on the connection and wraps the reply's reader in a
    // set.
    pCall->GetOutParameters(&pOut);
    ASSERT_NE(nullptr, pOut.get());
    long nResult = 0;
    const wchar_t* szTag = nullptr;
    // The reply has no such member, so -4 must survive the read, and it is also what the trace
    // shows.
    long nMissing = -4;
    pOut->ReadVar(L"result", &nResult, false);
    pOut->ReadVar(L"tag", &szTag, false);
    pOut->ReadVar(L"missing", &nMissing, false);

    // The snapshot is already a closed object, so Finish ran before WaitForResult. The secret
    // stands here in clear, although its trace line is masked.
    EXPECT_EQ("{\"count\":5,\"name\":\"x\",\"secret\":\"pw\"}", m_oLog.m_strInAtWait);
    EXPECT_EQ(7, nResult);
    ASSERT_NE(nullptr, szTag);
    EXPECT_EQ(std::wstring(L"ok"), szTag);
    EXPECT_EQ(-4, nMissing);
    EXPECT_EQ((std::vector<std::wstring>{L"QXOAPIPXG: count=5", L"QXOAPIPXG: name=x",
                                         L"QXOAPIPXG: secret=User sensitive data", L"QXOAPIPXG: result=7",
                                         L"QXOAPIPXG: tag=ok", L"QXOAPIPXG: missing=-4"}),
              oTrace.Lines());
    // One entry comes from BeginCall and one from WaitForResult, so both steps were given the same
    // three names.
    EXPECT_EQ((std::vector<std::wstring>{L"obj|Calc|Add", L"obj|Calc|Add"}), m_oLog.m_vecTexts);
    EXPECT_EQ(1, m_oLog.m_nFinish) << "the writer is finished exactly once";
}

TEST_F(MethodCallTest, NullNamesAreKeptAsEmptyTexts) {
    QXSTD::CAutoPtr<QXPXG2::MethodCall> pCall = Call(nullptr, nullptr, nullptr);
    QXSTD::CAutoPtr<QXPXG2::VarWriteSet> pIn;
    pCall->GetInParameters(&pIn);
    QXSTD::CAutoPtr<QXPXG2::VarReadSet> pOut;
    pCall->GetOutParameters(&pOut);
    // Two bars with nothing around them mean three empty texts, at the begin and again at the
    // wait.
    EXPECT_EQ((std::vector<std::wstring>{L"||", L"||"}), m_oLog.m_vecTexts);
    // A call with no parameters still sends a finished, empty object rather than an empty text.
    EXPECT_EQ("{}", m_oLog.m_strInAtWait);
}

TEST_F(MethodCallTest, NullOutPointersAreRefusedByName) {
    EXPECT_RAISES(m_pWrapper->CreateCall(L"o", L"C", L"M", nullptr), L"QXSTD", 1101, L"Invalid argument 'ppCall'");
    QXSTD::CAutoPtr<QXPXG2::MethodCall> pCall = Call(L"o", L"C", L"M");
    EXPECT_RAISES(pCall->GetInParameters(nullptr), L"QXSTD", 1101, L"Invalid argument 'ppInParameters'");
    // No in-parameters were taken yet, but the error is the one for the null pointer: that check
    // comes before the check of the order of calls.
    EXPECT_RAISES(pCall->GetOutParameters(nullptr), L"QXSTD", 1101, L"Invalid argument 'ppOutParameters'");
    // Both counts at zero show that the arguments are refused before the connection is touched.
    EXPECT_EQ(0, m_oLog.m_nBegin);
    EXPECT_EQ(0, m_oLog.m_nWait);
}

TEST_F(MethodCallTest, InterfacesAnswerTheirNames) {
    QXSTD::CAutoPtr<QXPXG2::MethodCall> pCall = Call(L"o", L"C", L"M");
    struct Row {
        QXSTD::QXBaseQI* m_pObject;
        const char* m_szName;
        bool m_bAnswers;
    };
    // Each object answers to its own interface and to the common base, and refuses the other
    // object's interface.
    const Row arrRows[] = {
        {pCall.get(), "QXPXG2::MethodCall", true},
        {pCall.get(), "QXSTD::QXBaseQI", true},
        {pCall.get(), "QXPXG2::ConnectionWrapper", false},
        {m_pWrapper.get(), "QXPXG2::ConnectionWrapper", true},
        {m_pWrapper.get(), "QXSTD::QXBaseQI", true},
        {m_pWrapper.get(), "QXPXG2::MethodCall", false},
    };
    for (const Row& oRow : arrRows) {
        SCOPED_TRACE(oRow.m_szName);
        int32_t nRefs = RefCount(oRow.m_pObject);
        // Starts as a non-null marker, so a refused query is seen to write null and not merely to
        // leave the place alone.
        void* p = reinterpret_cast<void*>(uintptr_t(1));
        EXPECT_EQ(oRow.m_bAnswers, oRow.m_pObject->QueryInterface(oRow.m_szName, &p));
        // A successful query gives the same address for the interface and for the base.
        EXPECT_EQ(oRow.m_bAnswers ? static_cast<void*>(oRow.m_pObject) : nullptr, p);
        // Success adds one reference for the caller, which is released just below; a refusal must
        // leave the count alone.
        EXPECT_EQ(nRefs + (oRow.m_bAnswers ? 1 : 0), RefCount(oRow.m_pObject));
        if (p) oRow.m_pObject->Release();
    }
}

TEST_F(MethodCallTest, SecondGetInParametersReleasesTheFirstWriterAndBeginsAnew) {
    QXSTD::CAutoPtr<QXPXG2::MethodCall> pCall = Call(L"o", L"C", L"M");
    {
        QXSTD::CAutoPtr<QXPXG2::VarWriteSet> pIn;
        pCall->GetInParameters(&pIn);
        pIn->WriteVar(L"first", 1L, false);
    }
    // At the first begin there was no earlier writer; this gives the starting value for the check
    // after the second begin.
    EXPECT_FALSE(m_oLog.m_bWriterAliveAtBegin);
    {
        QXSTD::CAutoPtr<QXPXG2::VarWriteSet> pIn;
        pCall->GetInParameters(&pIn);
        pIn->WriteVar(L"second", 2L, false);
    }
    EXPECT_EQ(2, m_oLog.m_nBegin);
    EXPECT_FALSE(m_oLog.m_bWriterAliveAtBegin) << "the first writer went before the second BeginCall";
    // Only the second writer is left, held by the call even though its set is gone.
    EXPECT_EQ(1, m_oLog.m_nWritersAlive);
    QXSTD::CAutoPtr<QXPXG2::VarReadSet> pOut;
    pCall->GetOutParameters(&pOut);
    // Nothing of the first document is sent. The single Finish below shows that the abandoned
    // writer was dropped without being finished.
    EXPECT_EQ("{\"second\":2}", m_oLog.m_strInAtWait);
    EXPECT_EQ(1, m_oLog.m_nFinish);
}

TEST_F(MethodCallTest, OutParametersWithoutInParametersAreRefused) {
    QXSTD::CAutoPtr<QXPXG2::MethodCall> pCall = Call(L"o", L"Calc", L"Add");
    // A marker that is never followed. Finding it unchanged later shows that the failed call did
    // not even write null.
    QXPXG2::VarReadSet* pOut = reinterpret_cast<QXPXG2::VarReadSet*>(uintptr_t(0x20));
    uint32_t nAssertions = QXSTD_GetAssertionCount();
    // The text names the class and the method but not the object, so Calc and Add appear in it and
    // o does not.
    EXPECT_RAISES(pCall->GetOutParameters(&pOut), L"QXSTD", 1192,
                  L"Method call 'Calc.Add' has no input parameters; call GetInParameters first");
    // The misuse is also reported as exactly one assertion, whose text is the condition that
    // failed.
    EXPECT_EQ(nAssertions + 1, QXSTD_GetAssertionCount());
    EXPECT_EQ("m_pInWriter", QXSTD_GetLastAssertion());
    EXPECT_EQ(reinterpret_cast<QXPXG2::VarReadSet*>(uintptr_t(0x20)), pOut) << "nothing stored";
    EXPECT_EQ(0, m_oLog.m_nWait) << "no call completed";

    // The same after a GetInParameters that failed.
    m_pConnection->m_bFailBegin = true;
    QXPXG2::VarWriteSet* pIn = reinterpret_cast<QXPXG2::VarWriteSet*>(uintptr_t(0x20));
    // The connection's own error reaches the caller unchanged and the place is left alone. The
    // call then behaves as if GetInParameters had never been called, which the next check
    // confirms.
    EXPECT_RAISES(pCall->GetInParameters(&pIn), L"QXTEST", 1, L"begin refused");
    EXPECT_EQ(reinterpret_cast<QXPXG2::VarWriteSet*>(uintptr_t(0x20)), pIn);
    EXPECT_RAISES(pCall->GetOutParameters(&pOut), L"QXSTD", 1192,
                  L"Method call 'Calc.Add' has no input parameters; call GetInParameters first");
    EXPECT_EQ(0, m_oLog.m_nWait);
}

TEST_F(MethodCallTest, FailedCompletionStoresNothingAndKeepsTheFinishedWriter) {
    QXSTD::CAutoPtr<QXPXG2::MethodCall> pCall = Call(L"o", L"C", L"M");
    QXSTD::CAutoPtr<QXPXG2::VarWriteSet> pIn;
    pCall->GetInParameters(&pIn);
    // The test's set is gone, so the writer counted below is kept alive by the call.
    pIn.Reset();
    QXPXG2::VarReadSet* pOut = nullptr;

    m_pConnection->m_bFailWait = true;
    EXPECT_RAISES(pCall->GetOutParameters(&pOut), L"QXTEST", 2, L"call failed");
    EXPECT_EQ(nullptr, pOut);
    // The failed wait did not cost the call its writer, so GetOutParameters can be tried again
    // without writing the parameters anew.
    EXPECT_EQ(1, m_oLog.m_nWritersAlive);

    m_pConnection->m_bFailWait = false;
    m_pConnection->m_bNoReader = true;
    // The retry gets as far as the wait, but no reader comes back. The error is the read set
    // factory's refusal of a null reader, not the one about missing in-parameters.
    EXPECT_RAISES(pCall->GetOutParameters(&pOut), L"QXSTD", 1101, L"Invalid argument 'pReadData'");
    EXPECT_EQ(nullptr, pOut);
    // The second wait still found the complete document made before the first failure.
    EXPECT_EQ("{}", m_oLog.m_strInAtWait);
}

TEST_F(MethodCallTest, ConnectionLivesWhileWrapperOrCallHoldsItAndOutlivesTheWriter) {
    // Gives up the creation reference early. TearDown sees from m_bDestroyed that it must not
    // release it again.
    m_pConnection->Release();  // from here on only the wrapper and its calls hold it
    EXPECT_FALSE(m_oLog.m_bDestroyed);
    QXSTD::CAutoPtr<QXPXG2::MethodCall> pCall = Call(L"o", L"C", L"M");
    QXSTD::CAutoPtr<QXPXG2::VarWriteSet> pIn;
    pCall->GetInParameters(&pIn);
    pIn.Reset();
    // The wrapper may go before its calls: a call holds the connection by itself.
    m_pWrapper.Reset();
    EXPECT_FALSE(m_oLog.m_bDestroyed) << "the call keeps the connection";
    // Ends the last holder. The call has to drop its writer before the connection, because the
    // writer's stream still points at the connection's text.
    pCall.Reset();
    EXPECT_TRUE(m_oLog.m_bDestroyed);
    EXPECT_FALSE(m_oLog.m_bWriterAliveAtDestruction) << "the writer went before the connection";
}

// ---------------------------------------------------------------- codec over memory

TEST(MakeVarWriterReader, ScopeOwnedStreamsCarryADocumentThereAndBack) {
    std::string strText;
    {
        // The stream lives on the stack, so the writer is declared after it and is destroyed
        // first. The inner block ends both before the text is read.
        QXOAPIPXG::ScopeSeqWriteStream2Mem oStream(&strText);
        QXSTD::CAutoPtr<QXOAPI::VarWriter> pWriter = QXOAPIPXG::MakeVarWriter(&oStream);
        EXPECT_EQ(1, RefCount(pWriter.get())) << "one reference, kept by the caller alone";
        pWriter->WriteInt(L"a", 1);
        pWriter->WriteString(L"b", L"x");
        // Closes the JSON object; the text is compared after this.
        pWriter->Finish();
    }
    EXPECT_EQ("{\"a\":1,\"b\":\"x\"}", strText);
    QXOAPIPXG::MemInputBuffer oIn;
    oIn.Assign(strText);
    // Buffer, stream and reader are declared in that order, so they are destroyed in reverse and
    // the reader never outlives what it reads from.
    QXOAPIPXG::ScopeSeqReadStream2Mem oStream(&oIn);
    QXSTD::CAutoPtr<QXOAPI::VarReader> pReader = QXOAPIPXG::MakeVarReader(&oStream);
    // As with the writer, the new reader is held by the returned pointer alone, so it ends with
    // that pointer.
    EXPECT_EQ(1, RefCount(pReader.get()));
    int n = 0;
    std::wstring wstr;
    pReader->ReadInt(L"a", &n);
    pReader->ReadStdString(L"b", wstr);
    EXPECT_EQ(1, n);
    EXPECT_EQ(L"x", wstr);
}

}  // namespace
