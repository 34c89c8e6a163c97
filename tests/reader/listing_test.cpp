// The listing of a document's root members: order, kinds and values as the
// builder made them, shared with the reads, and its refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reader_test_support.h"
#include "support/raised.h"
#include "support/refcount.h"

using reader_test::ReaderChain;
using test_support::RefCount;

namespace {

// The query writes straight into the smart pointer's slot, so the reference it adds belongs to the
// returned pointer and goes with it. A refused query only records a failure here and does not stop
// the caller.
QXSTD::CAutoPtr<QXOAPI::VarListing> ListingOf(QXOAPI::VarReader* pReader) {
    QXSTD::CAutoPtr<QXOAPI::VarListing> pListing;
    EXPECT_TRUE(pReader->QueryInterface("QXOAPI::VarListing", reinterpret_cast<void**>(&pListing)));
    return pListing;
}

// "name kind value" per member, the value as the test support describes it.
std::vector<std::wstring> List(QXOAPI::VarListing* pListing) {
    // Each turn starts with an empty pointer, so a null member is described as "none" and not as
    // the member before it. For "i":-5 the line comes out as "i 3 int -5".
    std::vector<std::wstring> vec;
    for (uint32_t i = 0; i < pListing->GetCount(); ++i) {
        QXSTD::CAutoPtr<QXPAR::Value> pValue;
        pListing->GetValue(i, &pValue);
        vec.push_back(std::wstring(pListing->GetName(i)) + L" " + std::to_wstring(pListing->GetKind(i)) + L" " +
                      reader_test::Describe(pValue));
    }
    return vec;
}

// An integer within 32 signed bits becomes an int (kind 3); 3000000000 is above 2147483647 and
// becomes a long (kind 4). The largest unsigned number shows as long -1, which has the same 64
// bits. Text that looks like a date stays a string, and the object with "type" and "value" becomes
// the long it describes.
TEST(ReaderListing, MembersInOrderWithKindsAndValues) {
    ReaderChain oChain(
        "{\"z\":true,\"i\":-5,\"u\":5,\"big\":3000000000,\"neg\":-3000000000,\"high\":18446744073709551615,"
        "\"d\":1.5,\"s\":\"2020-01-01\",\"n\":null,\"z\":false,"
        "\"p\":{\"k\":{\"type\":\"long\",\"value\":7}},\"a\":[1,\"x\"]}");
    QXSTD::CAutoPtr<QXOAPI::VarListing> pListing = ListingOf(oChain.m_pReader);
    // A repeated name stays where it first came and has its last value.
    EXPECT_EQ((std::vector<std::wstring>{L"z 2 bool false", L"i 3 int -5", L"u 3 int 5", L"big 4 long 3000000000",
                                         L"neg 4 long -3000000000", L"high 4 long -1", L"d 9 double 1.5",
                                         L"s 1 string \"2020-01-01\"", L"n 0 none", L"p 10 params{k:long 7}",
                                         L"a 11 array[int 1,string \"x\"]"}),
              List(pListing));
}

// Above 2^63 - 1 an integer keeps its 64 bits as any long does (what the
// reads answer stays), and only the listing tells it from the negative
// number of the same bits, whichever way the parser took its text.
TEST(ReaderListing, TellsIntegersAbove63BitsFromNegativeOnes) {
    // The pairs share their bits: "half" is 2^63 and has those of "min". The double and the digits
    // in a string are as large as "max" but are no integers, so they carry no mark. "again" and
    // "late" repeat a name in opposite orders: the mark has to follow the last value, lost in the
    // first and gained in the second.
    const std::string strDocument =
        "{\"max\":18446744073709551615,\"half\":9223372036854775808,\"min\":-9223372036854775808,"
        "\"top\":9223372036854775807,\"neg\":-1,\"mid\":3000000000,\"d\":1.8446744073709552e19,"
        "\"s\":\"18446744073709551615\",\"n\":null,"
        "\"again\":18446744073709551615,\"again\":-1000000000000,\"late\":-1000000000000,"
        "\"late\":18446744073709551615}";
    const std::vector<std::wstring> vecWant = {
        L"max 4 long -1 unsigned", L"half 4 long -9223372036854775808 unsigned",
        L"min 4 long -9223372036854775808", L"top 4 long 9223372036854775807", L"neg 3 int -1",
        L"mid 4 long 3000000000", L"d 9 double 1.8446744073709552e+19", L"s 1 string \"18446744073709551615\"",
        L"n 0 none", L"again 4 long -1000000000000", L"late 4 long -1 unsigned"};
    for (uint32_t nChunk : {UINT32_MAX, 1u}) {
        SCOPED_TRACE(nChunk);
        ReaderChain oChain(strDocument);
        // Set before the listing is first asked for anything, since bytes read earlier would come
        // in larger blocks.
        oChain.m_pStream->m_nChunk = nChunk;  // one byte at a time: no number is whole in a block
        QXSTD::CAutoPtr<QXOAPI::VarListing> pListing = ListingOf(oChain.m_pReader);
        std::vector<std::wstring> vec = List(pListing);
        // The listing's text leaves the mark out; without it "half" and "min" would differ in name
        // only.
        for (uint32_t i = 0; i < vec.size(); ++i)
            if (pListing->IsUnsigned64(i)) vec[i] += L" unsigned";
        EXPECT_EQ(vecWant, vec);
        QXSTD::uint64 nUnsigned = 0;
        QXSTD::int64 nSigned = 0;
        // Both reads see the same 64 bits: all ones are 2^64 - 1 unsigned and -1 signed.
        oChain.m_pReader->ReadUInt64(L"max", &nUnsigned);
        oChain.m_pReader->ReadInt64(L"max", &nSigned);
        EXPECT_EQ(18446744073709551615ull, nUnsigned);
        EXPECT_EQ(-1, nSigned);
    }
    ReaderChain oChain("{\"a\":1}");
    // With one member the only index is 0, so 1 is the first one refused.
    EXPECT_RAISES(ListingOf(oChain.m_pReader)->IsUnsigned64(1), L"QXSTD", 1101, L"Invalid argument 'nIndex'");
}

TEST(ReaderListing, SharesTheParseAndTheContainers) {
    ReaderChain oChain("{\"p\":{\"k\":1},\"a\":[true]}");
    QXSTD::CAutoPtr<QXOAPI::VarListing> pListing = ListingOf(oChain.m_pReader);
    // Asking for the count makes sure the document has been parsed before the stream's reads are
    // counted below. It stops the test on a mismatch because indexes 0 and 1 are used without a
    // further check.
    ASSERT_EQ(2u, pListing->GetCount());
    const int nReads = oChain.m_pStream->m_nReads;

    QXSTD::CAutoPtr<QXPAR::Value> pValue;
    pListing->GetValue(0, &pValue);
    QXSTD::CAutoPtr<QXPAR::Params> pRead;
    oChain.m_pReader->ReadParams(L"p", &pRead);
    // Pointers are compared, not contents: the listing and the read must hand out the same
    // container, not equal copies. The cast relies on member 0 being an object.
    EXPECT_EQ(pRead.get(), static_cast<QXPAR::ParamsValue*>(pValue.get())->GetValue());
    pListing->GetValue(1, &pValue);
    QXSTD::CAutoPtr<QXPAR::ArrayValue> pArray;
    oChain.m_pReader->ReadArray(L"a", &pArray);
    // The array is cast to its base first, so that both sides are addresses of the same interface.
    EXPECT_EQ(static_cast<QXPAR::Value*>(pArray.get()), pValue.get());
    EXPECT_EQ(nReads, oChain.m_pStream->m_nReads);

    // Null clears what the caller's pointer held.
    ReaderChain oNull("{\"n\":null}");
    // Until this call the pointer still holds the array from the first document, so the null below
    // can only come from the listing.
    ListingOf(oNull.m_pReader)->GetValue(0, &pValue);
    EXPECT_EQ(nullptr, pValue.get());
}

TEST(ReaderListing, InterfacesOfOneObject) {
    ReaderChain oChain("{}");
    QXSTD::CAutoPtr<QXOAPI::VarListing> pListing = ListingOf(oChain.m_pReader);
    EXPECT_EQ(0u, pListing->GetCount());
    // One reference is the chain's and one is the listing's: both interfaces count on the same
    // object.
    EXPECT_EQ(2, RefCount(oChain.m_pReader));
    // A raw pointer does not release by itself, so the reference the query adds is given back by
    // hand below.
    QXOAPI::VarReader* pReader = nullptr;
    EXPECT_TRUE(pListing->QueryInterface("QXOAPI::VarReader", reinterpret_cast<void**>(&pReader)));
    EXPECT_EQ(oChain.m_pReader.get(), pReader);
    pReader->Release();
    void* p = nullptr;
    EXPECT_TRUE(pListing->QueryInterface("QXOAPI::VarListing", &p));
    // The address must be that of the listing interface, because the caller uses the untyped
    // pointer as one.
    EXPECT_EQ(static_cast<void*>(pListing.get()), p);
    // Gives back the reference the query added for p, which is released through the listing as it
    // is the same object.
    pListing->Release();
    // p still holds the listing's address here, so the null checked next is written by the refused
    // query.
    EXPECT_FALSE(pListing->QueryInterface("QXOAPI::VarWriter", &p));
    EXPECT_EQ(nullptr, p);
}

TEST(ReaderListing, Refusals) {
    ReaderChain oChain("{\"a\":1}");
    QXSTD::CAutoPtr<QXOAPI::VarListing> pListing = ListingOf(oChain.m_pReader);
    QXSTD::CAutoPtr<QXPAR::Value> pValue;
    EXPECT_RAISES(pListing->GetName(1), L"QXSTD", 1101, L"Invalid argument 'nIndex'");
    EXPECT_RAISES(pListing->GetKind(1), L"QXSTD", 1101, L"Invalid argument 'nIndex'");
    EXPECT_RAISES(pListing->GetValue(1, &pValue), L"QXSTD", 1101, L"Invalid argument 'nIndex'");
    // The index is good here, so the error has to name the missing destination.
    EXPECT_RAISES(pListing->GetValue(0, nullptr), L"QXSTD", 1101, L"Invalid argument 'ppValue'");

    // A refused document is refused by the listing, and stays refused for
    // the reads.
    ReaderChain oBad("{\"a\":[1,}");
    // Getting the listing of a broken document raises nothing; the error comes out when the count
    // is asked for.
    pListing = ListingOf(oBad.m_pReader);
    const std::wstring wstrError = test_support::Raised([&] { pListing->GetCount(); }).Text();
    EXPECT_NE(std::wstring::npos, wstrError.find(L"QXSTD 1182 JSON parse error")) << wstrError;
    int n = 0;
    // The whole text is compared, so the read has to repeat the first error and not raise one of
    // its own.
    EXPECT_EQ(wstrError, test_support::Raised([&] { oBad.m_pReader->ReadInt(L"a", &n); }).Text());
}

}  // namespace
