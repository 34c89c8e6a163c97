// Errors raised inside the shared library reach the program that called it:
// one unwinder for every module, and the error keeps its one reference.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "qxoapi/contentstream.h"
#include "qxstd/errors.h"

namespace {

// Each row passes null as the input and a valid out pointer, so the input check is what raises.
// The error arrives as a pointer, and the handler reads its module, code and text before it gives
// back the reference.
TEST(LibraryErrors, ReachTheCallerWithTheirTextsAndOneReference) {
    struct Row {
        const char* szCase;
        std::function<void()> fCall;
        std::wstring wstrMessage;
    };
    QXOAPI::ContentStreamWriter* pWriter = nullptr;
    QXOAPI::VarWriter* pVarWriter = nullptr;
    const Row arrRows[] = {
        {"null stream", [&] { QXOAPI_CreateContentStreamWriter(nullptr, &pWriter); },
         L"Invalid argument 'pStream'"},
        {"null stream writer", [&] { QXOAPI_CreateVarWriter(nullptr, &pVarWriter); },
         L"Invalid argument 'pStreamWriter'"},
    };
    for (const Row& oRow : arrRows) {
        SCOPED_TRACE(oRow.szCase);
        bool bCaught = false;
        try {
            oRow.fCall();
        } catch (QXERR::Error* pError) {
            bCaught = true;
            EXPECT_STREQ(L"QXSTD", pError->GetModule());
            EXPECT_EQ(1101, pError->GetCode());
            EXPECT_EQ(oRow.wstrMessage, pError->GetMessage());
            // The handler holds the only reference, so 0 is the right answer. The error is gone
            // after this call, which is why it comes last.
            EXPECT_EQ(0, pError->Release());
        } catch (...) {
            ADD_FAILURE() << "caught something else than an error";
            // Set here as well, so that a foreign exception is not also reported as nothing
            // caught.
            bCaught = true;
        }
        EXPECT_TRUE(bCaught);
    }
    // Both pointers started as null, so the refused calls stored nothing in them.
    EXPECT_EQ(nullptr, pWriter);
    EXPECT_EQ(nullptr, pVarWriter);
}

}  // namespace
