// Values, containers and their counters across threads: objects made on one
// thread and released on another, threads that end while their objects
// live, and objects made while a thread ends.

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "qxstd/qxstd.h"
#include "qxstd/testing.h"

using QXSTD::CAutoPtr;

namespace {

// A container of n members "m0".."m<n-1>" holding the ints 0..n-1 and one
// string, nested once: what a reader builds, in small.
CAutoPtr<QXPAR::Params> MakeTree(int n) {
    CAutoPtr<QXPAR::Params> pRoot;
    QXPAR_CreateParams(&pRoot);
    for (int i = 0; i < n; ++i) {
        CAutoPtr<QXPAR::IntValue> pInt;
        QXPAR::CreateValue(int32_t(i), &pInt);
        pRoot->AddValue((L"m" + std::to_wstring(i)).c_str(), pInt);
    }
    CAutoPtr<QXPAR::Params> pInner;
    QXPAR_CreateParams(&pInner);
    CAutoPtr<QXPAR::StringValue> pText;
    QXPAR::CreateValue(L"inner text", &pText);
    pInner->AddValue(L"text", pText);
    CAutoPtr<QXPAR::ParamsValue> pInnerValue;
    QXPAR::CreateValue(pInner.get(), &pInnerValue);
    pRoot->AddValue(L"inner", pInnerValue);
    return pRoot;
}

// Live objects of MakeTree(n): n ints, two containers, a string and the
// params value.
int32_t TreeObjects(int n) { return n + 4; }

// Whether the tree still holds what MakeTree put there.
bool TreeIsIntact(QXPAR::Params* pRoot, int n) {
    if (static_cast<int>(pRoot->GetCount()) != n + 1) return false;
    for (int i = 0; i < n; ++i)
        if (QXPAR::GetIntValue(pRoot, (L"m" + std::to_wstring(i)).c_str()) != i) return false;
    CAutoPtr<QXPAR::Params> pInner = QXPAR::GetParamsValue(pRoot, L"inner");
    return QXPAR::GetStringValue(pInner, L"text") == L"inner text";
}

class ThreadsTest : public ::testing::Test {
protected:
    void SetUp() override { m_nLiveAtStart = QXSTD_TestLiveObjects(); }
    void TearDown() override { EXPECT_EQ(QXSTD_TestLiveObjects(), m_nLiveAtStart) << "objects leaked"; }
    int32_t m_nLiveAtStart = 0;
};

TEST_F(ThreadsTest, ObjectsOutliveTheThreadThatMadeThem) {
    // Enough members that the trees fill more than one block of the heap.
    const int kMembers = 40;
    const int kTrees = 400;
    std::vector<CAutoPtr<QXPAR::Params>> vecTrees(kTrees);
    const uint32_t nCreateBefore = QXSTD_TestGetCounters().m_nCreateParams;
    std::thread oMaker([&] {
        for (CAutoPtr<QXPAR::Params>& p : vecTrees) p = MakeTree(kMembers);
    });
    oMaker.join();
    EXPECT_EQ(QXSTD_TestLiveObjects(), m_nLiveAtStart + kTrees * TreeObjects(kMembers))
        << "the counts of an ended thread stay in the total";
    EXPECT_EQ(QXSTD_TestGetCounters().m_nCreateParams, nCreateBefore + 2 * kTrees);
    for (CAutoPtr<QXPAR::Params>& p : vecTrees) ASSERT_TRUE(TreeIsIntact(p, kMembers));
    vecTrees.clear();
}

TEST_F(ThreadsTest, ObjectsReleasedOnOtherThreadsAreCountedOnce) {
    const int kMembers = 12;
    const int kThreads = 4;
    const int kTreesEach = 300;
    std::vector<std::vector<CAutoPtr<QXPAR::Params>>> vecMade(kThreads);
    for (std::vector<CAutoPtr<QXPAR::Params>>& vec : vecMade)
        for (int i = 0; i < kTreesEach; ++i) vec.push_back(MakeTree(kMembers));
    ASSERT_EQ(QXSTD_TestLiveObjects(), m_nLiveAtStart + kThreads * kTreesEach * TreeObjects(kMembers));

    // Each thread releases what this one made and makes trees of its own,
    // which it keeps until this thread has looked at the total.
    std::atomic<int> nReady{0};
    std::atomic<bool> bGo{false};
    std::vector<std::thread> vecThreads;
    std::vector<std::vector<CAutoPtr<QXPAR::Params>>> vecOwn(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        vecThreads.emplace_back([&, t] {
            vecMade[t].clear();
            for (int i = 0; i < kTreesEach; ++i) vecOwn[t].push_back(MakeTree(kMembers));
            ++nReady;
            while (!bGo.load()) std::this_thread::yield();
            vecOwn[t].clear();
        });
    }
    while (nReady.load() != kThreads) std::this_thread::yield();
    EXPECT_EQ(QXSTD_TestLiveObjects(), m_nLiveAtStart + kThreads * kTreesEach * TreeObjects(kMembers))
        << "counts of live threads are summed";
    bGo = true;
    for (std::thread& o : vecThreads) o.join();
}

// Makes and checks a tree when a thread ends. A key made after the
// stand-in's own runs after them, when the stand-in has put away the
// thread's state; thread_local objects would not do on Windows, whose
// emulated TLS may be gone by then.
void MakeTreeAtThreadEnd(void* pIntact) {
    static_cast<std::atomic<bool>*>(pIntact)->store(TreeIsIntact(MakeTree(30), 30));
}

TEST_F(ThreadsTest, ObjectsMadeWhileAThreadEnds) {
    pthread_key_t nKey;
    ASSERT_EQ(pthread_key_create(&nKey, MakeTreeAtThreadEnd), 0);
    std::atomic<bool> bIntact{false};
    std::thread oThread([&] {
        EXPECT_TRUE(TreeIsIntact(MakeTree(30), 30));
        pthread_setspecific(nKey, &bIntact);
    });
    oThread.join();
    pthread_key_delete(nKey);
    EXPECT_TRUE(bIntact.load());
}

}  // namespace
