// The object model every class follows: interface look-up, factories,
// internal interfaces, counting, measurement and tracing.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "qxoapi/objmodel.h"
#include "qxstd/errors.h"
#include "qxstd/testing.h"
#include "qxstd/trace.h"
#include "support/raised.h"
#include "support/refcount.h"

using test_support::Raised;
using test_support::RefCount;

namespace {

const char* const FILE_NAME = "tests/frame/objmodel_test";

// A class with two bases, like the content streams: a public interface and
// an internal one that other objects of the library reach through look-up.
class PublicItf : public QXSTD::QXBaseQI {
protected:
    // Protected, so that code holding only the interface cannot delete the object and has to go
    // through Release.
    ~PublicItf() = default;
};

class InternalItf : public QXSTD::QXBaseQI {
public:
    virtual int* GetPayload() = 0;

protected:
    ~InternalItf() = default;
};

// Each base brings its own QXBaseQI, so a conversion straight to the root would be ambiguous. The
// tests therefore cast to one of the two bases before they call QueryInterface, AddRef or Release.
class TwoBaseImpl : public PublicItf, public InternalItf {
public:
    // The count is static and shared by the tests, so a test that checks it sets it to 0 first.
    virtual ~TwoBaseImpl() { ++s_nDestroyed; }
    bool QueryInterface(const char* szName, void** ppObject) override {
        // The cast picks which base address is stored. Callers turn the void pointer back into an
        // InternalItf pointer without any adjustment, so the address of the PublicItf part would
        // be wrong here.
        return QXOAPI::AnswerInterface(static_cast<InternalItf*>(this), "Frame::InternalItf", szName, ppObject,
                                       FILE_NAME, __LINE__);
    }
    int* GetPayload() override { return &m_nPayload; }

    int m_nPayload = 42;
    static int s_nDestroyed;
};
int TwoBaseImpl::s_nDestroyed = 0;

// One base, answering its own name with itself.
class SingleItf : public QXSTD::QXBaseQI {
protected:
    ~SingleItf() = default;
};

class SingleImpl : public SingleItf {
public:
    virtual ~SingleImpl() = default;
    bool QueryInterface(const char* szName, void** ppObject) override {
        return QXOAPI::AnswerInterface(static_cast<SingleItf*>(this), "Frame::SingleItf", szName, ppObject,
                                       FILE_NAME, __LINE__);
    }
};

// Names have to match whole and in case: a trailing space, a shortened name and a lower-case
// spelling are all refused. The public interface's own name is refused too, as are the empty and
// the null name.
TEST(QueryInterface, AnswersOnlyTheInternalAndTheRootName) {
    struct Row {
        const char* szName;
        bool bAnswers;
    };
    const Row arrRows[] = {
        {"Frame::InternalItf", true}, {"QXSTD::QXBaseQI", true},    {"Frame::PublicItf", false},
        {"QXSTD::QXBase", false},     {"qxstd::qxbaseqi", false},   {"Frame::InternalItf ", false},
        {"Frame::Internal", false},   {"", false},                  {nullptr, false},
    };
    auto* pObject = new QXSTD::RcClassImpl<TwoBaseImpl, 1>();
    // This conversion moves the pointer to the InternalItf part. That is the address expected for
    // both accepted names, even when the question comes in through PublicItf.
    InternalItf* pExpected = pObject;
    for (const Row& oRow : arrRows) {
        SCOPED_TRACE(oRow.szName ? oRow.szName : "(null)");
        // Starts as a non-null value, so that a refused look-up is seen to store null and not
        // merely to leave the pointer alone.
        void* pAnswer = reinterpret_cast<void*>(uintptr_t(1));
        EXPECT_EQ(oRow.bAnswers, static_cast<PublicItf*>(pObject)->QueryInterface(oRow.szName, &pAnswer));
        EXPECT_EQ(oRow.bAnswers ? static_cast<void*>(pExpected) : nullptr, pAnswer);
        // The creator's reference makes 1 and a successful look-up adds one, which makes 2. A
        // refused look-up must leave 1.
        EXPECT_EQ(oRow.bAnswers ? 2 : 1, RefCount(static_cast<PublicItf*>(pObject)));
        // Gives the look-up's reference back, so that the next row starts from 1 again.
        if (oRow.bAnswers) static_cast<InternalItf*>(pAnswer)->Release();
    }
    // Asked through either base, the same object answers.
    void* pAnswer = nullptr;
    ASSERT_TRUE(static_cast<InternalItf*>(pObject)->QueryInterface("QXSTD::QXBaseQI", &pAnswer));
    EXPECT_EQ(static_cast<void*>(pExpected), pAnswer);
    // The look-up's reference goes first and leaves the creator's, hence 1. The release through
    // the other base then ends the object, hence 0: both bases share one count.
    EXPECT_EQ(1, static_cast<InternalItf*>(pAnswer)->Release());
    EXPECT_EQ(0, static_cast<PublicItf*>(pObject)->Release());
}

TEST(QueryInterface, SingleBaseAnswersItself) {
    auto* pObject = new QXSTD::RcClassImpl<SingleImpl, 1>();
    QXSTD::CAutoPtr<SingleItf> pAnswer;
    // The smart pointer takes over the reference that the look-up added and adds none of its own,
    // so the count below is 2 and not 3.
    ASSERT_TRUE(pObject->QueryInterface("Frame::SingleItf", reinterpret_cast<void**>(&pAnswer)));
    EXPECT_EQ(static_cast<SingleItf*>(pObject), pAnswer.get());
    EXPECT_EQ(2, RefCount(pObject));
    // Has to come before the last Release, which answers 0 only when no other reference is left.
    pAnswer.Reset();
    EXPECT_EQ(0, pObject->Release());
}

// The argument error must neither add a reference nor drop one. The count is still 1 afterwards,
// and the object dies at the test's own Release and not before.
TEST(QueryInterface, NullOutPointerRaisesAndLeavesTheObjectAlone) {
    TwoBaseImpl::s_nDestroyed = 0;
    auto* pObject = new QXSTD::RcClassImpl<TwoBaseImpl, 1>();
    EXPECT_EQ(L"QXSTD 1101 Invalid argument 'ppObject'",
              Raised([&] { static_cast<PublicItf*>(pObject)->QueryInterface("QXSTD::QXBaseQI", nullptr); }).Text());
    EXPECT_EQ(1, RefCount(static_cast<PublicItf*>(pObject)));
    EXPECT_EQ(0, TwoBaseImpl::s_nDestroyed);
    EXPECT_EQ(0, static_cast<PublicItf*>(pObject)->Release());
    EXPECT_EQ(1, TwoBaseImpl::s_nDestroyed);
}

// The calls alternate between the two bases and the count runs 1, 2, 3, 2, 1, 0. Separate counts
// per base would already fail at the 3.
TEST(Counting, ReleaseThatDestroysAnswersZero) {
    TwoBaseImpl::s_nDestroyed = 0;
    auto* pObject = new QXSTD::RcClassImpl<TwoBaseImpl, 1>();
    PublicItf* p = pObject;
    EXPECT_EQ(2, p->AddRef());
    EXPECT_EQ(3, static_cast<InternalItf*>(pObject)->AddRef());
    EXPECT_EQ(2, p->Release());
    EXPECT_EQ(1, static_cast<InternalItf*>(pObject)->Release());
    EXPECT_EQ(0, TwoBaseImpl::s_nDestroyed);
    EXPECT_EQ(0, p->Release());
    EXPECT_EQ(1, TwoBaseImpl::s_nDestroyed);
}

// Here the block owns the object and not the count. Three releases against two AddRefs would
// destroy a counted object, but this one lives until the closing brace.
TEST(Counting, ScopeOwnedObjectAlwaysAnswersZero) {
    TwoBaseImpl::s_nDestroyed = 0;
    {
        QXSTD::StackRcClassImpl<TwoBaseImpl, 1> oObject;
        PublicItf* p = &oObject;
        EXPECT_EQ(0, p->AddRef());
        EXPECT_EQ(0, p->AddRef());
        EXPECT_EQ(0, p->Release());
        EXPECT_EQ(0, p->Release());
        EXPECT_EQ(0, p->Release());
        // Look-up still adds its reference through the answer, which counts
        // nothing here.
        void* pAnswer = nullptr;
        ASSERT_TRUE(p->QueryInterface("Frame::InternalItf", &pAnswer));
        EXPECT_EQ(0, static_cast<InternalItf*>(pAnswer)->Release());
        EXPECT_EQ(0, TwoBaseImpl::s_nDestroyed);
    }
    EXPECT_EQ(1, TwoBaseImpl::s_nDestroyed);
}

// --- Factories -------------------------------------------------------------

// The input a factory builds on: a counted object whose references the test
// can see.
class InputItf : public QXSTD::QXBaseQI {
public:
    // Lets the input decide whether the product's constructor raises, so a test can cause the
    // failure from outside the factory.
    virtual bool FailConstruction() = 0;

protected:
    ~InputItf() = default;
};

class InputImpl : public InputItf {
public:
    virtual ~InputImpl() = default;
    bool QueryInterface(const char* szName, void** ppObject) override {
        return QXOAPI::AnswerInterface(static_cast<InputItf*>(this), "Frame::InputItf", szName, ppObject, FILE_NAME,
                                       __LINE__);
    }
    bool FailConstruction() override { return m_bFail; }
    bool m_bFail = false;
};

class ProductImpl : public SingleItf {
public:
    // The member takes its reference on the input before the body runs. When the body then raises,
    // the destructor of ProductImpl does not run, but that of the finished member does, and it
    // gives the reference back.
    explicit ProductImpl(InputItf* pInput) : m_pInput(pInput) {
        if (pInput->FailConstruction())
            QXERR_throwError(L"QXSTD", 1192, FILE_NAME, __LINE__, L"construction failed at %d", 7);
    }
    virtual ~ProductImpl() = default;
    bool QueryInterface(const char* szName, void** ppObject) override {
        return QXOAPI::AnswerInterface(static_cast<SingleItf*>(this), "Frame::SingleItf", szName, ppObject,
                                       FILE_NAME, __LINE__);
    }

    // Allocations of this class that are not freed yet.
    static void* operator new(size_t nSize) {
        // Classes derived from ProductImpl inherit this operator, so a counted wrapper around it
        // is included.
        ++s_nLiveAllocations;
        return ::operator new(nSize);
    }
    // The language also calls this when a constructor raises inside a new expression, which brings
    // the count back to 0 without a destructor call.
    static void operator delete(void* p) {
        --s_nLiveAllocations;
        ::operator delete(p);
    }
    static int s_nLiveAllocations;

private:
    QXSTD::CAutoPtr<InputItf> m_pInput;
};
int ProductImpl::s_nLiveAllocations = 0;

// The two strings are the argument names that appear in the error texts the tests compare.
void CreateProduct(InputItf* pInput, SingleItf** ppProduct) {
    QXOAPI::CreateObject<ProductImpl>(pInput, "pInput", ppProduct, "ppProduct", FILE_NAME, __LINE__);
}

// The fixture owns one reference on the input. TearDown expects its release to answer 0, so a
// reference left behind by a product fails whichever test caused it.
class Factory : public ::testing::Test {
protected:
    void SetUp() override { ProductImpl::s_nLiveAllocations = 0; }
    void TearDown() override { EXPECT_EQ(0, m_pInput->Release()); }

    QXSTD::RcClassImpl<InputImpl, 1>* m_pInput = new QXSTD::RcClassImpl<InputImpl, 1>();
    // An address that is compared but never followed. It tells an out pointer that was not touched
    // from one that was set to null.
    SingleItf* const m_pSentinel = reinterpret_cast<SingleItf*>(uintptr_t(0x10));
};

TEST_F(Factory, HandsOutOneReferenceAndHoldsOneOnTheInput) {
    SingleItf* pProduct = m_pSentinel;
    CreateProduct(m_pInput, &pProduct);
    ASSERT_NE(nullptr, pProduct);
    ASSERT_NE(m_pSentinel, pProduct);
    EXPECT_EQ(1, RefCount(pProduct));
    EXPECT_EQ(2, RefCount(m_pInput));
    EXPECT_EQ(0, pProduct->Release());
    EXPECT_EQ(0, ProductImpl::s_nLiveAllocations);
    EXPECT_EQ(1, RefCount(m_pInput));
}

// The input is checked first: the out pointer still holds the sentinel, not null.
TEST_F(Factory, NullInputRaisesBeforeTheOutPointerIsTouched) {
    SingleItf* pProduct = m_pSentinel;
    EXPECT_EQ(L"QXSTD 1101 Invalid argument 'pInput'", Raised([&] { CreateProduct(nullptr, &pProduct); }).Text());
    EXPECT_EQ(m_pSentinel, pProduct);
    EXPECT_EQ(0, ProductImpl::s_nLiveAllocations);
}

TEST_F(Factory, NullOutPointerRaisesAndBuildsNothing) {
    EXPECT_EQ(L"QXSTD 1101 Invalid argument 'ppProduct'", Raised([&] { CreateProduct(m_pInput, nullptr); }).Text());
    EXPECT_EQ(0, ProductImpl::s_nLiveAllocations);
    EXPECT_EQ(1, RefCount(m_pInput));
}

// Unlike with a null input, the out pointer has been set to null by the time the error arrives, so
// the caller is not left with a stale value.
TEST_F(Factory, ConstructionThatRaisesFreesTheMemoryAndStoresNothing) {
    m_pInput->m_bFail = true;
    SingleItf* pProduct = m_pSentinel;
    EXPECT_EQ(L"QXSTD 1192 construction failed at 7", Raised([&] { CreateProduct(m_pInput, &pProduct); }).Text());
    EXPECT_EQ(nullptr, pProduct);
    EXPECT_EQ(0, ProductImpl::s_nLiveAllocations);
    // The reference the half-built object took on its input is given back.
    EXPECT_EQ(1, RefCount(m_pInput));
}

// --- Internal interfaces -----------------------------------------------------

TEST(GetInternal, AnswersWhatTheInternalGetterGivesWithoutCounting) {
    auto* pObject = new QXSTD::RcClassImpl<TwoBaseImpl, 1>();
    PublicItf* pPublic = pObject;
    uint32_t nAssertions = QXSTD_GetAssertionCount();
    // Looks the interface up, calls the getter on it and gives the look-up's reference back, so
    // the count stays 1. The payload pointer is borrowed from the object and is valid only while
    // the object lives.
    int* pPayload = QXOAPI::GetInternal(pPublic, "Frame::InternalItf", &InternalItf::GetPayload, FILE_NAME, __LINE__);
    EXPECT_EQ(&pObject->m_nPayload, pPayload);
    EXPECT_EQ(1, RefCount(pPublic));
    EXPECT_EQ(nAssertions, QXSTD_GetAssertionCount());
    EXPECT_EQ(0, pPublic->Release());
}

// Misuse here is an assertion and a null result, not a raised error, so the calls need no handler.
TEST(GetInternal, AssertsOnANullArgumentOrAMissingInterface) {
    auto* pOther = new QXSTD::RcClassImpl<SingleImpl, 1>();
    struct Row {
        SingleItf* pArg;
        const char* szAssertion;
    };
    // The second column is the text of the asserted expression. SingleImpl does not answer to
    // Frame::InternalItf, so its row gets past the argument check and fails at the look-up.
    const Row arrRows[] = {{nullptr, "p"}, {pOther, "pInternal"}};
    for (const Row& oRow : arrRows) {
        SCOPED_TRACE(oRow.szAssertion);
        // The counter runs on for the whole process, so only the difference from this value means
        // anything.
        uint32_t nAssertions = QXSTD_GetAssertionCount();
        EXPECT_EQ(nullptr,
                  QXOAPI::GetInternal(oRow.pArg, "Frame::InternalItf", &InternalItf::GetPayload, FILE_NAME, __LINE__));
        EXPECT_EQ(nAssertions + 1, QXSTD_GetAssertionCount());
        EXPECT_EQ(oRow.szAssertion, QXSTD_GetLastAssertion());
    }
    EXPECT_EQ(1, RefCount(pOther));
    EXPECT_EQ(0, pOther->Release());
}

// --- Measurement -------------------------------------------------------------

// The record layout handed to the platform is fixed: after the virtual table
// pointer, 32 bytes, then module, function, level and the started flag.
struct MeasurerLayout {
    void* pVtable;
    uint32_t arrRecord[8];
    const wchar_t* szModule;
    const char* szFunction;
    int32_t nLevel;
    bool bStarted;
};
// With 8-byte pointers the sum is 8 + 32 + 8 + 8 + 4 + 1, padded to 64 bytes. The copy in the test
// below relies on the two sizes being equal.
static_assert(sizeof(MeasurerLayout) == sizeof(QXDBG::CDbgTimeMeasurer3<char>),
              "the measurement object has the platform's layout");

TEST(Measurement, RecordIsZeroFilledExceptItsFirstWord) {
    const wchar_t* szModule = L"QXOAPI";
    const char* szFunction = "Frame::Layout";
    for (bool bMeasuring : {false, true}) {
        SCOPED_TRACE(bMeasuring ? "measuring" : "not measuring");
        QXDBG_TestSetMeasuring(bMeasuring);
        // Called for its effect: reading the log empties it, so the comparison below sees only
        // this round's entries.
        QXDBG_TestGetLog();
        {
            QXDBG::CDbgTimeMeasurer3<char> oMeasurer(szModule, szFunction, 4);
            MeasurerLayout oLayout;
            // Copies the bytes while the measurer is still alive, because its destructor ends the
            // measurement.
            std::memcpy(static_cast<void*>(&oLayout), static_cast<const void*>(&oMeasurer), sizeof(oLayout));
            EXPECT_EQ(3u, oLayout.arrRecord[0]);
            if (!bMeasuring) {
                // Nothing was handed to the platform, so nothing wrote into it.
                for (int i = 1; i < 8; ++i) EXPECT_EQ(0u, oLayout.arrRecord[i]) << i;
            }
            EXPECT_EQ(szModule, oLayout.szModule);
            EXPECT_EQ(szFunction, oLayout.szFunction);
            EXPECT_EQ(4, oLayout.nLevel);
            EXPECT_EQ(bMeasuring, oLayout.bStarted);
        }
        // Checked after the inner block has closed, since the end entry is written only when the
        // measurer goes out of scope.
        std::vector<std::string> vecExpected;
        if (bMeasuring) vecExpected = {"start 4 Frame::Layout", "end 4 Frame::Layout"};
        EXPECT_EQ(vecExpected, QXDBG_TestGetLog());
    }
    // Measuring is a process-wide switch, so it is turned off again for the tests that follow.
    QXDBG_TestSetMeasuring(false);
}

void MeasuredAndRaising(bool bRaise) {
    // The measurer lives in this function's scope, so unwinding destroys it and the end entry is
    // written on the raising path too.
    QXOAPI_MEASURE(L"QXOAPI", "Frame::MeasuredAndRaising", 5);
    if (bRaise) QXERR_throwError(L"QXSTD", 1182, FILE_NAME, __LINE__, nullptr);
}

TEST(Measurement, EndsWhenTheScopeEndsNormallyOrByAnError) {
    QXDBG_TestSetMeasuring(true);
    QXDBG_TestGetLog();
    for (bool bRaise : {false, true}) {
        SCOPED_TRACE(bRaise ? "raising" : "returning");
        std::wstring wstrError = Raised([&] { MeasuredAndRaising(bRaise); }).Text();
        // The error is raised with a null message, so its text stops after the code and the space
        // that follows it.
        EXPECT_EQ(bRaise ? L"QXSTD 1182 " : L"nothing raised", wstrError);
        EXPECT_EQ((std::vector<std::string>{"start 5 Frame::MeasuredAndRaising", "end 5 Frame::MeasuredAndRaising"}),
                  QXDBG_TestGetLog());
    }
    QXDBG_TestSetMeasuring(false);
}

// --- Tracing ---------------------------------------------------------------------

TEST(Trace, WritesOnlyAtOrBelowTheModulesLevel) {
    struct Row {
        int32_t nModuleLevel;
        std::vector<std::wstring> vecExpected;
    };
    // A message is written when its own level is not above the module's. At module level 4 the
    // message of level 4 passes and that of level 5 does not; at 3 neither does.
    const Row arrRows[] = {
        {0, {}},
        {3, {}},
        {4, {L"FRAMETEST: four 4 x"}},
        {5, {L"FRAMETEST: four 4 x", L"FRAMETEST: five 5"}},
    };
    QXSTD_TraceCaptureStart();
    for (const Row& oRow : arrRows) {
        SCOPED_TRACE(oRow.nModuleLevel);
        QXSTD_SetModuleTraceLevel(L"FRAMETEST", oRow.nModuleLevel);
        QXSTD_TestCounters oBefore = QXSTD_TestGetCounters();
        QXOAPI::Trace(4, L"FRAMETEST", L"four %d %ls", 4, L"x");
        QXOAPI::Trace(5, L"FRAMETEST", L"five %u", 5u);
        // A trace below the level never reaches the platform's formatter.
        EXPECT_EQ(oBefore.m_nTraceCommon + oRow.vecExpected.size(), QXSTD_TestGetCounters().m_nTraceCommon);
        // Reading the capture also empties it: the last row expects its own two lines, without the
        // one from the row before.
        EXPECT_EQ(oRow.vecExpected, QXSTD_TraceCaptureGet());
    }
    QXSTD_TraceCaptureStop();
    // Puts the module's level back to 0, since it would otherwise outlast the test.
    QXSTD_SetModuleTraceLevel(L"FRAMETEST", 0);
}

}  // namespace
