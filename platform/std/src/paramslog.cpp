// Writing a Params tree to the trace, one line per member:
//   name (type) = value
// Members of nested containers and array elements ("[index] (type) = value")
// are indented by two spaces per level. The walk keeps its own stack, so a
// deep tree cannot exhaust the call stack, and a container that holds itself
// is shown as "<cycle>" instead of being walked again.

#include <cstdio>
#include <cwchar>
#include <ctime>
#include <string>
#include <vector>

#include "internal.h"
#include "qxstd/conv.h"
#include "qxstd/params.h"
#include "qxstd/trace.h"

namespace {

// Turns a Params tree into indented trace lines. The entry point at the end settles the module
// name, drops calls whose level the module does not trace, then hands the root to a logger. The
// logger loops over a stack of frames, fetching one member per turn and formatting it. A nested
// container gets its heading line first and is then pushed, so its members follow before the
// parent's next one. That same stack gives the indentation and reveals cycles, so frames must stay
// on it until their last member is done.
const wchar_t* TypeName(int32_t nType) {
    switch (nType) {
        case QXPAR::Value::STRING_T: return L"string";
        case QXPAR::Value::BOOL_T: return L"bool";
        case QXPAR::Value::INT_T: return L"int";
        case QXPAR::Value::LONG_T: return L"long";
        case QXPAR::Value::DATETIME_T: return L"datetime";
        case QXPAR::Value::DATE_T: return L"date";
        case QXPAR::Value::BINARY_T: return L"binary";
        case QXPAR::Value::FLOAT_T: return L"float";
        case QXPAR::Value::DOUBLE_T: return L"double";
        case QXPAR::Value::PARAMS_T: return L"params";
        case QXPAR::Value::ARRAY_T: return L"array";
        default: return L"unknown";
    }
}

std::wstring Real(const wchar_t* szFormat, double d) {
    wchar_t arrBuffer[64];
    // swprintf returns a negative number on failure, and the buffer is then not used; the text
    // becomes "?".
    int n = std::swprintf(arrBuffer, 64, szFormat, d);
    return n > 0 ? std::wstring(arrBuffer, static_cast<size_t>(n)) : std::wstring(L"?");
}

// Seconds with their date-time; not through Time2Str, whose calls are
// counted for callers.
std::wstring DateTimeText(QXSTD::int64 nSeconds) {
    std::wstring str = std::to_wstring(nSeconds);
    // The raw number stays in front in every case, so -1 gives "-1 (unset)" and 86400 gives "86400
    // (1970-01-02 00:00:00 UTC)".
    if (nSeconds < 0) return str + L" (unset)";
    struct tm oTm;
    // The conversion stops at the 32-bit limit: 2147483648 is already reported as invalid.
    if (!QXSTD_gmtime(nSeconds, &oTm)) return str + L" (invalid)";
    wchar_t arrBuffer[64];
    std::swprintf(arrBuffer, 64, L" (%04d-%02d-%02d %02d:%02d:%02d UTC)", oTm.tm_year + 1900, oTm.tm_mon + 1,
                  oTm.tm_mday, oTm.tm_hour, oTm.tm_min, oTm.tm_sec);
    return str + arrBuffer;
}

// One container being walked: a Params or an array, and the next member.
struct Frame {
    // Exactly one of the two pointers is set, and which one tells the walk how to fetch members.
    // Both are borrowed, so the containers must outlive the walk.
    QXPAR::Params* m_pParams;
    QXPAR::ArrayValue* m_pArray;
    uint32_t m_nNext;
};

class ParamsLogger {
public:
    ParamsLogger(int nLevel, const wchar_t* szModule) : m_nLevel(nLevel), m_szModule(szModule) {}

    void Run(QXPAR::Params* pParams) {
        // The root gets no heading line, so an empty root writes nothing.
        m_vecFrames.push_back(Frame{pParams, nullptr, 0});
        while (!m_vecFrames.empty()) {
            Frame& f = m_vecFrames.back();
            // Taken before anything is pushed: root members have depth 0, and with three frames
            // open the depth is 2, an indent of four spaces.
            size_t nDepth = m_vecFrames.size() - 1;
            std::wstring strLabel;
            QXSTD::CAutoPtr<QXPAR::Value> pValue;
            if (f.m_pParams) {
                const std::vector<QXPAR::pooled_str_t>& vecNames = f.m_pParams->GetNames();
                if (f.m_nNext >= vecNames.size()) {
                    m_vecFrames.pop_back();
                    continue;
                }
                // The index advances before the member is handled, so the parent resumes at the
                // next member once a nested frame has been popped.
                strLabel = vecNames[f.m_nNext++];
                f.m_pParams->GetValue(strLabel.c_str(), &pValue);
            } else {
                if (f.m_nNext >= f.m_pArray->GetSize()) {
                    m_vecFrames.pop_back();
                    continue;
                }
                strLabel = L"[" + std::to_wstring(f.m_nNext) + L"]";
                f.m_pArray->GetAt(f.m_nNext++, &pValue);
            }
            // f may move once a frame is pushed below; it is not used again.
            Member(nDepth, strLabel, pValue);
        }
    }

private:
    // Looks only at the containers still open, that is, the ancestors of the current member. A
    // container shared by two siblings is therefore written out in full both times.
    bool OnPath(const void* p) const {
        for (const Frame& f : m_vecFrames)
            if (f.m_pParams == p || f.m_pArray == p) return true;
        return false;
    }

    void Member(size_t nDepth, const std::wstring& strLabel, QXPAR::Value* pValue) {
        std::wstring strLine(nDepth * 2, L' ');
        strLine += strLabel;
        if (!pValue) {
            strLine += L" (none)";
            Line(strLine);
            return;
        }
        int32_t nType = pValue->GetType();
        strLine += L" (";
        strLine += TypeName(nType);
        strLine += L")";
        switch (nType) {
            case QXPAR::Value::STRING_T: {
                QXPAR::StringValue* p = static_cast<QXPAR::StringValue*>(pValue);
                strLine += L" = ";
                strLine.append(p->GetValue(), p->GetLength());
                break;
            }
            case QXPAR::Value::BOOL_T:
                strLine += static_cast<QXPAR::BoolValue*>(pValue)->GetValue() ? L" = true" : L" = false";
                break;
            case QXPAR::Value::INT_T:
                strLine += L" = " + std::to_wstring(static_cast<QXPAR::IntValue*>(pValue)->GetValue());
                break;
            case QXPAR::Value::LONG_T:
                strLine += L" = " + std::to_wstring(static_cast<QXPAR::LongValue*>(pValue)->GetValue());
                break;
            case QXPAR::Value::DATETIME_T:
                strLine += L" = " + DateTimeText(static_cast<QXPAR::DateTimeValue*>(pValue)->GetValue());
                break;
            case QXPAR::Value::DATE_T: {
                const char* sz = static_cast<QXPAR::DateValue*>(pValue)->GetValue();
                strLine += L" = ";
                // Widening through unsigned char keeps a byte such as 0xE9 at 0x00E9; a signed
                // char would turn it into a negative value first.
                for (; *sz; ++sz) strLine += static_cast<wchar_t>(static_cast<unsigned char>(*sz));
                break;
            }
            case QXPAR::Value::BINARY_T:
                strLine += L" = " + std::to_wstring(static_cast<QXPAR::BinaryValue*>(pValue)->GetSize()) + L" bytes";
                break;
            case QXPAR::Value::FLOAT_T:
                // Nine significant digits are enough to tell any two floats apart, as 17 are for
                // doubles: 0.1f shows as 0.100000001.
                strLine += L" = " + Real(L"%.9g", static_cast<QXPAR::FloatValue*>(pValue)->GetValue());
                break;
            case QXPAR::Value::DOUBLE_T:
                strLine += L" = " + Real(L"%.17g", static_cast<QXPAR::DoubleValue*>(pValue)->GetValue());
                break;
            case QXPAR::Value::PARAMS_T: {
                QXPAR::Params* p = static_cast<QXPAR::ParamsValue*>(pValue)->GetValue();
                // Must come before the cycle test: each frame holds one null pointer, so OnPath
                // would match null and report a cycle.
                if (!p) {
                    strLine += L" = <null params>";
                } else if (OnPath(p)) {
                    strLine += L" = <cycle>";
                } else {
                    // The heading goes out before the push, and the return keeps the shared Line
                    // call at the end from writing it twice.
                    Line(strLine);
                    m_vecFrames.push_back(Frame{p, nullptr, 0});
                    return;
                }
                break;
            }
            case QXPAR::Value::ARRAY_T: {
                QXPAR::ArrayValue* p = static_cast<QXPAR::ArrayValue*>(pValue);
                strLine += L" = [" + std::to_wstring(p->GetSize()) + L"]";
                if (OnPath(p)) {
                    strLine += L" <cycle>";
                } else {
                    Line(strLine);
                    m_vecFrames.push_back(Frame{nullptr, p, 0});
                    return;
                }
                break;
            }
            default:
                break;
        }
        Line(strLine);
    }

public:
    void Line(const std::wstring& strLine) {
        // The text is passed as an argument to a fixed format, so a percent sign in a name or
        // value is not read as a format specifier.
        QXSTD::TypedArgs<const wchar_t*> oArgs(strLine.c_str());
        QXSTD_TRACING::TraceCommonNew(m_nLevel, m_szModule, L"%ls", oArgs.Types(), oArgs.Values(), oArgs.Count());
    }

private:
    int m_nLevel;
    const wchar_t* m_szModule;
    std::vector<Frame> m_vecFrames;
};

}  // namespace

void QXPARLOG_LogParams2(int nLevel, const wchar_t* szModule, QXPAR::Params* pParams) {
    // The default has to be in place before the level lookup, which goes by module name.
    if (!szModule || !*szModule) szModule = L"QXSTD";
    // Leaves before the counter and the walk, so a filtered call costs no formatting and is not
    // counted; a null pParams that passes is counted.
    if (QXSTD::GetModuleTraceLevel(szModule) < nLevel) return;
    ++QXSTDIMPL::GetCounters().m_nLogParams;
    ParamsLogger oLogger(nLevel, szModule);
    if (!pParams) {
        oLogger.Line(L"<null params>");
        return;
    }
    oLogger.Run(pParams);
}
