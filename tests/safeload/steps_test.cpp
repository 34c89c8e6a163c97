// The set-up's steps over a kernel that records every call and fails where
// a case says: the order, the arguments, the failure text and the raise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "report.h"
#include "safeload/safeload.h"

namespace {

// Runs QXOAPI::RunSafeLoad against a table of fake system functions and compares the whole call
// log and the failure text with what a case expects. The fakes share one Fake, reached through
// g_pFake, which the fixture sets before a test and clears after it. A case arranges that state
// first, then Run makes the calls; a fake logs its call before it decides whether to fail, so
// failing calls show in the log too. The expected logs are joined from shared pieces, so a call
// added to or moved within the set-up means changing those pieces.
struct Fake {
    bool m_bKernel32 = true;
    std::set<std::string> m_setMissing;         // look-ups on kernel32 that find nothing
    // Keyed by the name passed to Failing. Presence alone makes the call fail, so an entry with
    // error 0 is a failure that leaves no error code.
    std::map<std::string, DWORD> m_mapFailing;  // calls that fail, with their error
    bool m_bHasMessage = true;
    std::wstring m_wstrMessage = L"Access is denied.\r\n";
    DWORD m_nLastError = 0;
    // Owned by the fake between FakeFormatMessageW and FakeLocalFree. Non-null after a run means
    // that the set-up kept the buffer.
    wchar_t* m_pMessage = nullptr;  // handed out by FormatMessageW, not yet freed
    std::vector<std::string> m_vecLog;
};

// The system signatures have no room for a context argument, so the fakes find their state here.
// Null outside a test, so no fake may be called then.
Fake* g_pFake = nullptr;

// The two handles are only compared, never dereferenced; they differ so that the log can tell
// which module a call was given.
HMODULE const FAKE_KERNEL32 = reinterpret_cast<HMODULE>(uintptr_t(0x10000));
HMODULE const FAKE_SELF = reinterpret_cast<HMODULE>(uintptr_t(0x20000));

void Log(const std::string& str) { g_pFake->m_vecLog.push_back(str); }

std::string Hex(unsigned long n) {
    // With the 32-bit unsigned long of Windows the longest text is 0x, eight digits and the
    // terminator, 11 of the 16 chars.
    char sz[16];
    std::snprintf(sz, sizeof(sz), "0x%lX", n);
    return sz;
}

// True, with the case's error as the last error, when the call is to fail.
bool Failing(const std::string& strFunction) {
    // find, not operator[], which would insert the name and make the next call of that function
    // fail.
    auto it = g_pFake->m_mapFailing.find(strFunction);
    if (it == g_pFake->m_mapFailing.end()) return false;
    g_pFake->m_nLastError = it->second;
    return true;
}

BOOL WINAPI FakeSetDefaultDllDirectories(DWORD nFlags) {
    Log("SetDefaultDllDirectories " + Hex(nFlags));
    return Failing("SetDefaultDllDirectories") ? FALSE : TRUE;
}

BOOL WINAPI FakeSetDllDirectoryW(LPCWSTR wszDir) {
    // Null and the empty text are logged differently because they mean different things to
    // Windows: "" takes the current directory out of the DLL search, null brings the default order
    // back.
    Log("SetDllDirectoryW " + (wszDir ? "\"" + safeload_test::EscapeText(wszDir) + "\"" : std::string("null")));
    return Failing("SetDllDirectoryW") ? FALSE : TRUE;
}

HMODULE WINAPI FakeGetModuleHandleW(LPCWSTR wszName) {
    Log("GetModuleHandleW " + (wszName ? safeload_test::EscapeText(wszName) : std::string("null")));
    if (g_pFake->m_bKernel32) return FAKE_KERNEL32;
    g_pFake->m_nLastError = ERROR_MOD_NOT_FOUND;
    return nullptr;
}

FARPROC WINAPI FakeGetProcAddress(HMODULE hModule, LPCSTR szName) {
    // A look-up on another handle gets an extra mark that no expected log contains, so it fails
    // the comparison.
    Log(std::string("GetProcAddress ") + (hModule == FAKE_KERNEL32 ? "" : "(not kernel32) ") + szName);
    std::string strName = szName;
    if (g_pFake->m_setMissing.count(strName)) {
        g_pFake->m_nLastError = ERROR_PROC_NOT_FOUND;
        return nullptr;
    }
    // The function is cast by way of void (*)(), which GCC accepts as a generic function type
    // without a cast warning. The caller has to cast back to the exact signature, WINAPI included.
    if (strName == "SetDefaultDllDirectories")
        return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&FakeSetDefaultDllDirectories));
    if (strName == "SetDllDirectoryW")
        return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&FakeSetDllDirectoryW));
    // A name that the fake doesn't know is answered like a missing export, so a look-up added to
    // the set-up fails until it is given a fake here.
    g_pFake->m_nLastError = ERROR_PROC_NOT_FOUND;
    return nullptr;
}

DWORD WINAPI FakeGetLastError() {
    // Logged because its place matters: a failing FakeFormatMessageW overwrites the last error, so
    // the code has to be read before the message is asked for.
    Log("GetLastError");
    return g_pFake->m_nLastError;
}

DWORD WINAPI FakeFormatMessageW(DWORD nFlags, LPCVOID pSource, DWORD nMessageId, DWORD nLanguageId, LPWSTR pBuffer,
                                DWORD nSize, va_list* pArguments) {
    // Source, size and arguments are expected to be null or 0; otherwise the suffix makes the log
    // line differ.
    Log("FormatMessageW " + Hex(nFlags) + " " + std::to_string(nMessageId) + " " + Hex(nLanguageId) +
        (pSource || nSize || pArguments ? " with source, size or arguments" : ""));
    if (!g_pFake->m_bHasMessage) {
        g_pFake->m_nLastError = ERROR_MR_MID_NOT_FOUND;
        return 0;
    }
    // The copy includes the terminator, while the returned length leaves it out. The buffer's
    // address goes out through pBuffer, which here carries the address of a pointer, as it does
    // when FormatMessageW allocates the buffer itself.
    g_pFake->m_pMessage = new wchar_t[g_pFake->m_wstrMessage.size() + 1];
    std::wmemcpy(g_pFake->m_pMessage, g_pFake->m_wstrMessage.c_str(), g_pFake->m_wstrMessage.size() + 1);
    *reinterpret_cast<LPWSTR*>(pBuffer) = g_pFake->m_pMessage;
    return static_cast<DWORD>(g_pFake->m_wstrMessage.size());
}

HLOCAL WINAPI FakeLocalFree(HLOCAL pMemory) {
    // The null test is needed because m_pMessage is null again after the free: without it,
    // LocalFree(nullptr) would be logged as freeing the message.
    bool bMessage = pMemory != nullptr && pMemory == g_pFake->m_pMessage;
    Log(bMessage ? "LocalFree message" : "LocalFree other");
    if (bMessage) {
        delete[] g_pFake->m_pMessage;
        g_pFake->m_pMessage = nullptr;
    }
    return nullptr;
}

void WINAPI FakeRaiseException(DWORD nCode, DWORD nFlags, DWORD nArguments, const ULONG_PTR* pArguments) {
    // Returns to the caller instead of starting exception handling, so Run gets control back and
    // can look at the text and the log.
    Log("RaiseException " + Hex(nCode) + " " + std::to_string(nFlags) + " " + std::to_string(nArguments) +
        (pArguments ? " with arguments" : ""));
}

BOOL WINAPI FakeGetModuleHandleExW(DWORD nFlags, LPCWSTR pAddress, HMODULE* phModule) {
    (void)pAddress;
    // The address is left out of the log, since it can change from build to build. On failure
    // *phModule stays untouched.
    Log("GetModuleHandleExW " + Hex(nFlags));
    if (Failing("GetModuleHandleExW")) return FALSE;
    *phModule = FAKE_SELF;
    return TRUE;
}

DWORD WINAPI FakeGetModuleFileNameW(HMODULE hModule, LPWSTR wszFile, DWORD nSize) {
    // "self" proves that the handle given by FakeGetModuleHandleExW was passed on.
    Log(hModule == FAKE_SELF ? "GetModuleFileNameW self" : "GetModuleFileNameW other");
    if (Failing("GetModuleFileNameW")) return 0;
    const wchar_t wszPath[] = L"C:\\app\\qxoapi.dll";
    DWORD nLength = static_cast<DWORD>(std::wcslen(wszPath));
    // The path has 17 units, so with its terminator it needs a buffer of at least 18; a size of 17
    // already fails.
    if (nSize <= nLength) return 0;
    std::wmemcpy(wszFile, wszPath, nLength + 1);
    return nLength;
}

const QXOAPI::SafeLoadKernel FAKE_KERNEL = {&FakeGetModuleHandleW, &FakeGetProcAddress,     &FakeGetLastError,
                                            &FakeFormatMessageW,   &FakeLocalFree,          &FakeRaiseException,
                                            &FakeGetModuleHandleExW, &FakeGetModuleFileNameW};

// The calls of a set-up that gets as far as the step, and of its failure
// with the error.
const std::vector<std::string> NARROWING = {
    "GetModuleHandleW kernel32.dll",     "GetProcAddress SetDefaultDllDirectories", "SetDefaultDllDirectories 0xE00",
    "GetProcAddress SetDllDirectoryW", "SetDllDirectoryW \"\"",
};
// Follows all of NARROWING when kernel32 is found, and directly follows GetModuleHandleW when it
// isn't.
const std::vector<std::string> OWN_FILE = {"GetModuleHandleExW 0x6", "GetModuleFileNameW self"};

std::vector<std::string> Calls(std::vector<std::vector<std::string>> vecParts) {
    std::vector<std::string> vec;
    for (const auto& vecPart : vecParts) vec.insert(vec.end(), vecPart.begin(), vecPart.end());
    return vec;
}

// nCount includes the failing call itself: Until(NARROWING, 3) ends with SetDefaultDllDirectories
// 0xE00. It must not exceed the size of vecSteps, as nothing checks it.
std::vector<std::string> Until(const std::vector<std::string>& vecSteps, size_t nCount) {
    return std::vector<std::string>(vecSteps.begin(), vecSteps.begin() + nCount);
}

// For a failure whose message is found. The order is fixed: read the error, fetch its text, free
// the buffer, and raise last. ERROR_ACCESS_DENIED is 5, which gives "FormatMessageW 0x1300 5
// 0x400".
std::vector<std::string> FailureWith(DWORD nError) {
    return {"GetLastError", "FormatMessageW 0x1300 " + std::to_string(nError) + " 0x400", "LocalFree message",
            "RaiseException 0xEBADC0DE 0 0"};
}

// For failures without a message: no buffer was handed out, so no LocalFree comes before the
// raise.
const std::vector<std::string> RAISE = {"RaiseException 0xEBADC0DE 0 0"};

class SafeLoadStepsTest : public ::testing::Test {
protected:
    void SetUp() override { g_pFake = &m_oFake; }
    void TearDown() override {
        delete[] m_oFake.m_pMessage;
        g_pFake = nullptr;
    }

    std::wstring Run() {
        QXOAPI::RunSafeLoad(FAKE_KERNEL, m_wszFailure);
        // Checked before the conversion below, which reads up to the first NUL and relies on there
        // being one.
        EXPECT_EQ(L'\0', m_wszFailure[QXOAPI::SAFELOAD_FAILURE_UNITS - 1]);
        return m_wszFailure;
    }

    Fake m_oFake;
    // Starts all zero and is not cleared by Run, so text from one run is still there in the next
    // unless the test wipes it.
    QXOAPI::SafeLoadFailureText m_wszFailure = {};
};

TEST_F(SafeLoadStepsTest, StepsAndFailures) {
    struct Case {
        const char* m_szName;
        void (*m_pArrange)(Fake&);
        std::vector<std::string> m_vecCalls;
        std::wstring m_wstrText;
    };
    const Case aCases[] = {
        {"everything works", [](Fake&) {}, Calls({NARROWING, OWN_FILE}), L""},
        {"SetDefaultDllDirectories fails",
         [](Fake& o) { o.m_mapFailing["SetDefaultDllDirectories"] = ERROR_ACCESS_DENIED; },
         Calls({Until(NARROWING, 3), FailureWith(ERROR_ACCESS_DENIED)}), L"Access is denied.\r\n"},
        {"kernel32 lacks SetDefaultDllDirectories",
         [](Fake& o) {
             // A missing export stops the set-up at the look-up, so the expected log has two
             // calls, and the error is the one set by FakeGetProcAddress.
             o.m_setMissing.insert("SetDefaultDllDirectories");
             o.m_wstrMessage = L"The specified procedure could not be found.\r\n";
         },
         Calls({Until(NARROWING, 2), FailureWith(ERROR_PROC_NOT_FOUND)}),
         L"The specified procedure could not be found.\r\n"},
        {"kernel32 lacks SetDllDirectoryW",
         [](Fake& o) {
             o.m_setMissing.insert("SetDllDirectoryW");
             o.m_wstrMessage = L"The specified procedure could not be found.\r\n";
         },
         Calls({Until(NARROWING, 4), FailureWith(ERROR_PROC_NOT_FOUND)}),
         L"The specified procedure could not be found.\r\n"},
        {"SetDllDirectoryW fails",
         [](Fake& o) {
             // The failing call is the last of NARROWING, so all five lines are expected but none
             // of OWN_FILE.
             o.m_mapFailing["SetDllDirectoryW"] = ERROR_NOT_ENOUGH_MEMORY;
             o.m_wstrMessage = L"Not enough memory.";
         },
         Calls({NARROWING, FailureWith(ERROR_NOT_ENOUGH_MEMORY)}), L"Not enough memory."},
        {"no kernel32: only the own-file check", [](Fake& o) { o.m_bKernel32 = false; },
         Calls({Until(NARROWING, 1), OWN_FILE}), L""},
        {"no kernel32, and the own module is not found",
         [](Fake& o) {
             // A missing kernel32 is no failure in itself: the narrowing is skipped and the
             // own-file check still runs.
             o.m_bKernel32 = false;
             o.m_mapFailing["GetModuleHandleExW"] = ERROR_MOD_NOT_FOUND;
             o.m_wstrMessage = L"The specified module could not be found.\r\n";
         },
         Calls({Until(NARROWING, 1), Until(OWN_FILE, 1), FailureWith(ERROR_MOD_NOT_FOUND)}),
         L"The specified module could not be found.\r\n"},
        {"the own file cannot be named",
         [](Fake& o) {
             o.m_mapFailing["GetModuleFileNameW"] = ERROR_INVALID_HANDLE;
             o.m_wstrMessage = L"The handle is invalid.\r\n";
         },
         Calls({NARROWING, OWN_FILE, FailureWith(ERROR_INVALID_HANDLE)}), L"The handle is invalid.\r\n"},
        {"the system has no message for the error",
         [](Fake& o) {
             // Logged in decimal as 536871203, which is 0x20000000 (536870912) plus 0x123 (291).
             o.m_mapFailing["SetDefaultDllDirectories"] = 0x20000123;
             o.m_bHasMessage = false;
         },
         Calls({Until(NARROWING, 3), {"GetLastError", "FormatMessageW 0x1300 536871203 0x400"}, RAISE}), L""},
        {"a failure without an error code",
         [](Fake& o) { o.m_mapFailing["SetDefaultDllDirectories"] = 0; },
         Calls({Until(NARROWING, 3), {"GetLastError"}, RAISE}), L""},
    };
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase.m_szName);
        // Frees what a failed case left behind; the assignment below would lose the pointer.
        // g_pFake stays valid, because the object is overwritten in place.
        delete[] m_oFake.m_pMessage;
        m_oFake = Fake();
        // Without this, a case that expects empty text would see the message of the case before
        // it.
        std::fill(std::begin(m_wszFailure), std::end(m_wszFailure), L'\0');
        oCase.m_pArrange(m_oFake);
        EXPECT_EQ(oCase.m_wstrText, Run());
        EXPECT_EQ(oCase.m_vecCalls, m_oFake.m_vecLog);
        EXPECT_EQ(nullptr, m_oFake.m_pMessage) << "the system's message buffer was not freed";
    }
}

// Without a message for the new error, the text of an earlier failure in
// the process stays.
TEST_F(SafeLoadStepsTest, TextStaysWithoutMessage) {
    // Plays the part of the earlier failure: the text is already in the buffer when the set-up
    // starts.
    std::wcscpy(m_wszFailure, L"The handle is invalid.\r\n");
    m_oFake.m_mapFailing["SetDllDirectoryW"] = 0x20000123;
    m_oFake.m_bHasMessage = false;
    EXPECT_EQ(L"The handle is invalid.\r\n", Run());
    EXPECT_EQ(RAISE.back(), m_oFake.m_vecLog.back());
}

// A message longer than the text is cut at 521 units; the last stays 0.
TEST_F(SafeLoadStepsTest, LongMessageIsCut) {
    m_oFake.m_mapFailing["SetDefaultDllDirectories"] = ERROR_ACCESS_DENIED;
    // 19 units of the default message plus 600 letters make 619, well over the limit. The letters
    // run through the alphabet, so a shifted copy would show as well as a short one.
    for (int i = 0; i < 600; ++i) m_oFake.m_wstrMessage += static_cast<wchar_t>(L'a' + i % 26);
    EXPECT_EQ(m_oFake.m_wstrMessage.substr(0, QXOAPI::SAFELOAD_FAILURE_UNITS - 1), Run());
    EXPECT_EQ(RAISE.back(), m_oFake.m_vecLog.back());
}

}  // namespace
