// Memory streams: appending, reading in pieces, and both counting forms.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bridge_test_support.h"
#include "qxoapi/proxygen/memstreams.h"
#include "support/refcount.h"

using namespace QXOAPIPXG;

TEST(MemWriteStream, AppendsAndIgnoresCountZero) {
    std::string strOut = "x";
    ScopeSeqWriteStream2Mem oStream(&strOut);
    // The null pointer shows that a count of zero is answered before the data is touched.
    EXPECT_EQ(0, oStream.Write(0, nullptr));
    EXPECT_EQ("x", strOut);
    EXPECT_EQ(3, oStream.Write(3, "abc"));
    EXPECT_EQ(2, oStream.Write(2, "de"));
    EXPECT_EQ("xabcde", strOut);
}

TEST(MemReadStream, DeliversTextWholeOrInPiecesThenZero) {
    const std::string strDoc = "{\"a\":1}";
    // The document has 7 characters: 4096 asks for more than there is, 7 for exactly all, 3 gives
    // reads of 3, 3 and 1, and 1 goes character by character.
    for (uint32_t nPiece : {4096u, 7u, 3u, 1u}) {
        SCOPED_TRACE(nPiece);
        MemInputBuffer oIn;
        oIn.Assign(strDoc);
        ScopeSeqReadStream2Mem oStream(&oIn);
        std::string strGot;
        char arrBuf[4096];
        int32_t nRead;
        while ((nRead = oStream.Read(nPiece, arrBuf)) > 0) {
            ASSERT_LE(static_cast<uint32_t>(nRead), nPiece);
            strGot.append(arrBuf, static_cast<size_t>(nRead));
        }
        // The loop also ends on a negative result, so this makes sure that it was the end of the
        // text. The read after it shows that the end is reported again.
        EXPECT_EQ(0, nRead);
        EXPECT_EQ(strDoc, strGot);
        EXPECT_EQ(0, oStream.Read(16, arrBuf));
    }
}

TEST(MemReadStream, CountZeroReadsNothing) {
    MemInputBuffer oIn;
    oIn.Assign("ab");
    ScopeSeqReadStream2Mem oStream(&oIn);
    // The filler shows whether a read of count zero writes to the buffer. The later read then gets
    // both characters, so nothing was consumed either.
    char arrBuf[4] = {'-', '-', '-', '-'};
    EXPECT_EQ(0, oStream.Read(0, arrBuf));
    EXPECT_EQ('-', arrBuf[0]);
    EXPECT_EQ(2, oStream.Read(4, arrBuf));
    EXPECT_EQ(0, std::memcmp(arrBuf, "ab", 2));
}

// The same stream has read to the end before the second Assign. If the old position survived, the
// next read would start at offset 3 of a text of two characters.
TEST(MemReadStream, AssignRewinds) {
    MemInputBuffer oIn;
    oIn.Assign("abc");
    ScopeSeqReadStream2Mem oStream(&oIn);
    char arrBuf[8];
    EXPECT_EQ(3, oStream.Read(8, arrBuf));
    oIn.Assign("xy");
    ASSERT_EQ(2, oStream.Read(8, arrBuf));
    EXPECT_EQ(0, std::memcmp(arrBuf, "xy", 2));
}

namespace {

// Says when it is destroyed.
template <class TStream, class TBuffer>
class Probe : public TStream {
public:
    // The flag belongs to the test and not to the probe, because it is read after the probe is
    // gone. It must outlive the probe.
    Probe(TBuffer* pBuffer, bool* pDestroyed) : TStream(pBuffer), m_pDestroyed(pDestroyed) {}
    ~Probe() override { *m_pDestroyed = true; }

private:
    bool* m_pDestroyed;
};

typedef Probe<SeqWriteStream2MemImpl, std::string> WriteProbe;
typedef Probe<SeqReadStream2MemImpl, MemInputBuffer> ReadProbe;

}  // namespace

// AddRef and Release both return 0 here, and two releases against one AddRef do no harm: the
// streams still work afterwards. The end of the inner block destroys them, which is why the flags
// are checked again outside it.
TEST(MemStreams, ScopeOwnedFormIgnoresCountingAndIsNeverDestroyedByRelease) {
    std::string strOut;
    MemInputBuffer oIn;
    oIn.Assign("z");
    bool bWriteDestroyed = false;
    bool bReadDestroyed = false;
    {
        QXSTD::StackRcClassImpl<WriteProbe, 1> oWrite(&strOut, &bWriteDestroyed);
        QXSTD::StackRcClassImpl<ReadProbe, 1> oRead(&oIn, &bReadDestroyed);
        EXPECT_EQ(0, oWrite.AddRef());
        EXPECT_EQ(0, oWrite.Release());
        EXPECT_EQ(0, oWrite.Release());
        EXPECT_EQ(0, oRead.AddRef());
        EXPECT_EQ(0, oRead.Release());
        EXPECT_EQ(0, oRead.Release());
        EXPECT_FALSE(bWriteDestroyed);
        EXPECT_FALSE(bReadDestroyed);
        EXPECT_EQ(1, oWrite.Write(1, "w"));
        char c = 0;
        EXPECT_EQ(1, oRead.Read(1, &c));
        EXPECT_EQ('z', c);
    }
    EXPECT_TRUE(bWriteDestroyed);
    EXPECT_TRUE(bReadDestroyed);
    EXPECT_EQ("w", strOut);
}

// The object starts with one reference, so AddRef gives 2 and the flag changes with the second
// Release, not the first. The text stays readable afterwards because the stream merely borrows its
// buffer.
TEST(MemStreams, CountedFormGoesWithItsLastReferenceAndLeavesTheBuffer) {
    std::string strOut;
    bool bDestroyed = false;
    QXSTDSTM::SeqWriteStream* pStream = new QXSTD::RcClassImpl<WriteProbe, 1>(&strOut, &bDestroyed);
    EXPECT_EQ(2, pStream->AddRef());
    pStream->Write(3, "abc");
    EXPECT_EQ(1, pStream->Release());
    EXPECT_FALSE(bDestroyed);
    EXPECT_EQ(0, pStream->Release());
    EXPECT_TRUE(bDestroyed);
    EXPECT_EQ("abc", strOut);

    MemInputBuffer oIn;
    oIn.Assign("q");
    bool bReadDestroyed = false;
    QXSTDSTM::SeqReadStream* pRead = new QXSTD::RcClassImpl<ReadProbe, 1>(&oIn, &bReadDestroyed);
    EXPECT_EQ(0, pRead->Release());
    EXPECT_TRUE(bReadDestroyed);
    EXPECT_EQ("q", oIn.m_strText);
}

TEST(MemStreams, QueryInterfaceAnswersTheStreamAndRootNames) {
    std::string strOut;
    MemInputBuffer oIn;
    HeapSeqWriteStream2Mem* pWrite = new HeapSeqWriteStream2Mem(&strOut);
    HeapSeqReadStream2Mem* pRead = new HeapSeqReadStream2Mem(&oIn);
    struct Row {
        QXSTD::QXBaseQI* m_pObject;
        const char* m_szName;
        bool m_bAnswers;
    };
    const Row arrRows[] = {
        {pWrite, "QXSTDSTM::SeqWriteStream", true}, {pWrite, "QXSTD::QXBaseQI", true},
        {pWrite, "QXSTDSTM::SeqReadStream", false}, {pRead, "QXSTDSTM::SeqReadStream", true},
        {pRead, "QXSTD::QXBaseQI", true},           {pRead, "QXSTDSTM::SeqWriteStream", false},
    };
    for (const Row& oRow : arrRows) {
        SCOPED_TRACE(oRow.m_szName);
        int32_t nRefs = test_support::RefCount(oRow.m_pObject);
        // Starts as a non-null value, so a refused query passes the check below only if it really
        // writes null.
        void* p = reinterpret_cast<void*>(uintptr_t(1));
        EXPECT_EQ(oRow.m_bAnswers, oRow.m_pObject->QueryInterface(oRow.m_szName, &p));
        EXPECT_EQ(oRow.m_bAnswers ? static_cast<void*>(oRow.m_pObject) : nullptr, p);
        // One added reference for an answer, none otherwise.
        EXPECT_EQ(nRefs + (oRow.m_bAnswers ? 1 : 0), test_support::RefCount(oRow.m_pObject));
        // Gives back the reference that the answer added; without it the final releases below
        // would not reach 0.
        if (p) oRow.m_pObject->Release();
    }
    EXPECT_EQ(0, pWrite->Release());
    EXPECT_EQ(0, pRead->Release());
}
