// Linked beside the thread tests into a second program on Windows: before
// main, it takes every thread-storage slot the thread's own block holds, so
// that the stand-in's thread values live in the slots beyond them, which
// are read another way.

#include <windows.h>

#include <gtest/gtest.h>

namespace {

struct LowSlotsTaken {
    LowSlotsTaken() {
        DWORD nSlot;
        while ((nSlot = TlsAlloc()) != TLS_OUT_OF_INDEXES && nSlot < TLS_MINIMUM_AVAILABLE) {
        }
        if (nSlot != TLS_OUT_OF_INDEXES) TlsFree(nSlot);
    }
};
const LowSlotsTaken g_oTaken;

TEST(HighSlotsTest, NoLowSlotIsLeft) {
    const DWORD nSlot = TlsAlloc();
    ASSERT_NE(nSlot, TLS_OUT_OF_INDEXES);
    EXPECT_GE(nSlot, DWORD(TLS_MINIMUM_AVAILABLE));
    TlsFree(nSlot);
}

}  // namespace
