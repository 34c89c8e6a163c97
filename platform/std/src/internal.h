// Shared state of the stand-in's sources: counters that tests read and the
// failure injection of value creation.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace QXSTDIMPL {

struct Counters {
    std::atomic<uint32_t> m_nTime2Str{0};
    std::atomic<uint32_t> m_nLogParams{0};
    std::atomic<uint32_t> m_nTraceCommon{0};
    std::atomic<uint32_t> m_nCreateParams{0};
    std::atomic<int32_t> m_nLiveObjects{0};
    // Creations left before the injected failure; 0 when off.
    std::atomic<uint32_t> m_nFailCreationAt{0};
};

Counters& GetCounters();

// Called by every creation of a value, params, array or memory chunk before
// it allocates: raises "QXSTD" 1183 when a test injected a failure here.
void CheckCreation();

// Every counted object of the stand-in holds one of these, so that tests can
// see objects that were never released.
struct LiveObject {
    LiveObject() { ++GetCounters().m_nLiveObjects; }
    LiveObject(const LiveObject&) : LiveObject() {}
    ~LiveObject() { --GetCounters().m_nLiveObjects; }
};

// UTF-8 to wide text for the formatter and the trace sink; malformed input
// becomes U+FFFD (one per maximal invalid subsequence). Kept here so that the
// core half does not depend on the conversion sources.
std::wstring DecodeUtf8(const char* szText, size_t nBytes);
// Wide text (UTF-16 or UTF-32) to UTF-8; lone surrogates become U+FFFD.
std::string EncodeUtf8(const wchar_t* szText, size_t nUnits);
// Appends one code point as wide text (a surrogate pair where wchar_t is
// 16 bits); invalid code points become U+FFFD.
void AppendCodePoint(std::wstring& wstrOut, uint32_t nCodePoint);

// Writes one trace line unconditionally (the caller checked the level).
void WriteTraceLine(int32_t nLevel, const wchar_t* szModule, const std::wstring& wstrText);
// Writes it only when the module's level is at least nLevel.
void TraceIfOn(int32_t nLevel, const wchar_t* szModule, const std::wstring& wstrText);

// Creates an error with one reference and throws it as QXERR::Error*.
[[noreturn]] void RaiseError(const wchar_t* szModule, int32_t nCode, const char* szFile, int32_t nLine,
                             const std::wstring& wstrMessage);

}  // namespace QXSTDIMPL
