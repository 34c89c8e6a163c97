// Arbitrary bytes through the content stream reader, the builder and every
// read operation on every root name. Besides "no crash, no leak" it holds
// the reader to what callers rely on: a failed parse fails every read the
// same way, a refused read stores nothing, a read succeeds exactly when the
// member's kind converts to what was asked for, what is handed out keeps the
// typed format's rules, and how the stream cuts the input changes nothing.
#include <cstring>
#include <cwchar>

#include "qxoapi/contentstream/contentstream_reader.h"
#include "qxoapi/qxoapi.h"
#include "qxstd/testing.h"
#include "support.h"
#include "targets.h"

namespace QXHARDEN {

namespace {

// Which kinds each family of read operations converts.
enum Family { F_BOOL, F_INT, F_INT64, F_DOUBLE, F_STRING, F_PARAMS, F_ARRAY };

// The reader's conversion rules, written down a second time so that After can judge each read
// against them. Integers widen but do not narrow: a JK_INT member can be read as bool, int or
// int64, a JK_INT64 member not as int. No integer kind converts to double. A new Family needs a
// case here and in FamilyTarget, or it falls through to "converts nothing".
bool Converts(Family eFamily, QXOAPI::JsonKind eKind) {
    switch (eFamily) {
        case F_BOOL: return eKind == QXOAPI::JK_BOOL || eKind == QXOAPI::JK_INT || eKind == QXOAPI::JK_UINT ||
                            eKind == QXOAPI::JK_INT64;
        case F_INT: return eKind == QXOAPI::JK_INT || eKind == QXOAPI::JK_UINT;
        case F_INT64: return eKind == QXOAPI::JK_INT || eKind == QXOAPI::JK_UINT || eKind == QXOAPI::JK_INT64;
        case F_DOUBLE: return eKind == QXOAPI::JK_DOUBLE;
        case F_STRING: return eKind == QXOAPI::JK_STRING;
        case F_PARAMS: return eKind == QXOAPI::JK_PARAMS;
        case F_ARRAY: return eKind == QXOAPI::JK_ARRAY;
    }
    return false;
}

// These words end up in the error text that After compares in full, so they have to match the
// reader's message letter for letter. All reads of a family share one word: ReadFloat and
// ReadDouble both expect "float/double", and the date-time and binary reads expect "string".
const wchar_t* FamilyTarget(Family eFamily) {
    switch (eFamily) {
        case F_BOOL: return L"bool";
        case F_INT: return L"int";
        case F_INT64: return L"int64";
        case F_DOUBLE: return L"float/double";
        case F_STRING: return L"string";
        case F_PARAMS: return L"params";
        case F_ARRAY: return L"array";
    }
    return L"";
}

// Each cast relies on GetType naming the object's real class. The text goes to After only for the
// "...Value" reads, which are not among the light ones, so it is not recorded; building it still
// reads the object that was handed out, which is what exposes one that is already gone.
std::string Short(QXPAR::Value* pValue) {
    if (!pValue) return "none";
    std::string str = "type " + std::to_string(pValue->GetType());
    switch (pValue->GetType()) {
        case QXPAR::Value::STRING_T: return str + " " + Narrow(static_cast<QXPAR::StringValue*>(pValue)->GetValue());
        case QXPAR::Value::BOOL_T: return str + (static_cast<QXPAR::BoolValue*>(pValue)->GetValue() ? " 1" : " 0");
        case QXPAR::Value::INT_T: return str + " " + std::to_string(static_cast<QXPAR::IntValue*>(pValue)->GetValue());
        case QXPAR::Value::LONG_T: return str + " " + std::to_string(static_cast<QXPAR::LongValue*>(pValue)->GetValue());
        case QXPAR::Value::DATETIME_T:
            return str + " " + std::to_string(static_cast<QXPAR::DateTimeValue*>(pValue)->GetValue());
        case QXPAR::Value::FLOAT_T: return str + " " + std::to_string(static_cast<QXPAR::FloatValue*>(pValue)->GetValue());
        case QXPAR::Value::DOUBLE_T:
            return str + " " + std::to_string(static_cast<QXPAR::DoubleValue*>(pValue)->GetValue());
        case QXPAR::Value::BINARY_T:
            return str + " " + std::to_string(static_cast<QXPAR::BinaryValue*>(pValue)->GetSize()) + " bytes";
        default: return str;
    }
}

// Touches every byte, so that a dangling pointer shows under ASan.
uint32_t Sum(const void* pData, size_t nSize) {
    // The order of the bytes counts: "ab" gives 97 * 31 + 98 = 3105. A size of 0 gives 0 without
    // touching the pointer.
    uint32_t n = 0;
    const uint8_t* p = static_cast<const uint8_t*>(pData);
    for (size_t i = 0; i < nSize; ++i) n = n * 31 + p[i];
    return n;
}

// Judges one reader over its whole life. ProbeName is called for one name after another; it makes
// each read on a variable with a known content and passes the result to After, which checks it and
// records the light ones. What After learns from the very first read, whether the parse failed and
// with which error, is the measure for all later reads, so a Prober must not be reused for another
// reader.
class Prober {
public:
    // bLight: only the reads that show the whole parse (one of each family
    // that the document's kinds reach), for a second pass over the input.
    Prober(QXOAPI::ContentStreamReader* pContent, QXOAPI::VarReader* pReader, bool bLight)
        : m_pContent(pContent), m_pReader(pReader), m_bLight(bLight), m_nAssertions(QXSTD_GetAssertionCount()) {}

    void ProbeName(const std::wstring& wstrName);

    std::string m_strOutcome;  // the results of the light reads, in order
    std::string m_strFault;

private:
    void Fault(const std::string& str) {
        // The earliest fault stays; the reads after it still run but cannot replace it.
        if (m_strFault.empty()) m_strFault = str;
    }
    // Checks one read: oCaught is what it raised, bUnchanged whether the
    // caller's variable still holds what it held, strResult what it stored.
    void After(const char* szOp, Family eFamily, const Caught& oCaught, bool bUnchanged, const std::string& strResult);

    // Both pointers are borrowed. ReadEverything declares the owners before the Prober, so they
    // are destroyed after it.
    QXOAPI::ContentStreamReader* m_pContent;
    QXOAPI::VarReader* m_pReader;
    bool m_bLight;
    // The assertion count as last seen. Taking it at construction keeps the assertions of an
    // earlier pass from being charged to this one.
    uint32_t m_nAssertions;
    // True until After has judged the first read, which is the one that sets off the parse.
    bool m_bFirst = true;
    bool m_bParseFailed = false;
    std::string m_strParseError;
    std::wstring m_wstrName;
    // The kind of the current name among the root members; JK_NONE when it is absent and after a
    // failed parse.
    QXOAPI::JsonKind m_eKind = QXOAPI::JK_NONE;
};

// The names must match what ProbeName passes to After. An operation listed here must also run when
// m_bLight is set: if only the full pass made it, that pass would record lines the light one
// lacks, and FuzzReader would report a difference. ReadString, ReadUInt64 and ReadFloat run in
// both passes too but are checked without being recorded.
bool IsLight(const char* szOp) {
    static const char* const s_arrLight[] = {"ReadBool", "ReadInt64", "ReadDouble", "ReadStdString", "ReadParams",
                                             "ReadArray"};
    for (const char* sz : s_arrLight)
        if (std::strcmp(sz, szOp) == 0) return true;
    return false;
}

// The order of the steps matters. Assertions are settled first; then the first read fixes the
// parse result and the kind; then raising or not raising is judged against that kind; last come
// the caller's variable and the record. Faults do not end the function, so the outcome text stays
// complete.
void Prober::After(const char* szOp, Family eFamily, const Caught& oCaught, bool bUnchanged,
                   const std::string& strResult) {
    std::string strWhat = std::string(szOp) + "('" + Narrow(m_wstrName) + "')";
    uint32_t nAssertions = QXSTD_GetAssertionCount();
    if (nAssertions != m_nAssertions) {
        // The only checks that input can fail: a member named "".
        std::string strLast = QXSTD_GetLastAssertion();
        if (strLast != "!m_wstrCurKey.empty()" && strLast != "!wstrName.empty()")
            Fault(strWhat + ": assertion '" + strLast + "' failed");
        // Moves the mark on, so that one failed assertion is charged to one read only.
        m_nAssertions = nAssertions;
    }
    bool bParsed = IsParsed(m_pContent);
    // ProbeName could not look up the kind before this read because nothing had been parsed yet,
    // so it is done here, once the parse has run.
    if (m_bFirst) {
        m_bFirst = false;
        if (!bParsed) {
            if (!oCaught.m_bRaised) Fault(strWhat + ": the parse did not finish and nothing was raised");
            m_bParseFailed = true;
            // Later reads must give this very text. The first read is compared with itself below
            // and passes.
            m_strParseError = oCaught.Text();
        }
        m_eKind = bParsed ? HandlerOf(m_pContent).FindRoot(m_wstrName.c_str()).m_eKind : QXOAPI::JK_NONE;
    }
    if (m_bParseFailed) {
        if (oCaught.Text() != m_strParseError)
            Fault(strWhat + " after a failed parse gave '" + oCaught.Text() + "', the parse '" + m_strParseError + "'");
        if (bParsed) Fault(strWhat + ": a failed parse counts as done");
    } else if (oCaught.m_bRaised) {
        // A refusal of a parsed document: the conversion error for a kind
        // that does not convert, or a text that is no date-time or base64.
        bool bConverts = Converts(eFamily, m_eKind);
        // The full message is rebuilt, including the member's name. A JK_PARAMS member "n" read by
        // ReadInt must raise "Impossible convert value 'n' with type '...' to 'int'", with the
        // kind's name from GetJsonKindName in the middle.
        std::wstring wstrExpected = std::wstring(L"Impossible convert value '") + m_wstrName + L"' with type '" +
                                    QXOAPI::GetJsonKindName(m_eKind) + L"' to '" + FamilyTarget(eFamily) + L"'";
        // A string member has the right kind for a date-time or binary read but may hold the wrong
        // text. Such a refusal is accepted in two forms: code 1192 with a message that starts with
        // "Time format is not valid:" (rfind from position 0 is a test of the beginning), or the
        // base64 error.
        bool bTextRefused = eFamily == F_STRING && bConverts && oCaught.m_bPlatformError &&
                            oCaught.m_wstrModule == L"QXSTD" &&
                            ((oCaught.m_nCode == 1192 && oCaught.m_wstrMessage.rfind(L"Time format is not valid:", 0) == 0) ||
                             oCaught.m_nCode == QXSTD_ERR_BASE64);
        // For a kind that converts, any other error is a fault. For one that does not, module,
        // code and message must all be the expected ones.
        if (!bTextRefused && (bConverts || oCaught.m_wstrModule != L"QXSTD" || oCaught.m_nCode != 1192 ||
                              oCaught.m_wstrMessage != wstrExpected))
            Fault(strWhat + " of kind " + std::to_string(m_eKind) + " raised '" + oCaught.Text() + "'");
    } else if (m_eKind > QXOAPI::JK_NULL && !Converts(eFamily, m_eKind)) {
        // Only kinds that sort after JK_NULL must be refused, so this check leans on the order of
        // the enum: a new kind has to be placed after JK_NULL to be covered.
        Fault(strWhat + " of kind " + std::to_string(m_eKind) + " was not refused");
    }
    // These checks hold whether or not the parse failed: an error must be a platform error, and it
    // must leave the variable as it was.
    if (oCaught.m_bRaised) {
        if (!oCaught.m_bPlatformError) Fault(strWhat + ": " + oCaught.Text());
        if (!bUnchanged) Fault(strWhat + ": a refused read changed the caller's variable");
        if (IsLight(szOp)) m_strOutcome += strWhat + " -> " + oCaught.Text() + "\n";
    } else {
        // A missing member is no error; the caller's variable then serves as the default value and
        // must be left alone.
        if (m_eKind == QXOAPI::JK_NONE && !bUnchanged) Fault(strWhat + ": an absent member changed the variable");
        if (IsLight(szOp)) m_strOutcome += strWhat + " = " + strResult + "\n";
    }
}

// Sentinels: what each variable holds before its read.
const int32_t SENTINEL_INT = 0x5A5A1234;
// The integer sentinels are positive, so the casts to unsigned in the comparisons keep their
// value. A document may hold the same number without harm: After objects only to a variable that
// changed, not to one that stayed equal after a successful read.
const QXSTD::int64 SENTINEL_INT64 = 0x5A5A5A5A12345678LL;
// Exactly representable as a float as well, so the comparison after the cast in the ReadFloat
// probe is exact.
const double SENTINEL_REAL = -12345.25;
// ReadString compares this by address, ReadStdString by content.
const wchar_t* const SENTINEL_TEXT = L"sentinel";

// Every block works alike: fill a variable with its sentinel, read inside Catch, then give After
// the error, whether the variable is unchanged, and the stored value as text. Blocks without the
// m_bLight test run in both passes and in the same order, which keeps the recorded outcomes
// comparable. ReadBool comes first in both and so is the read that sets off the parse.
void Prober::ProbeName(const std::wstring& wstrName) {
    // After uses this name in its fault texts and in the message it expects, so it must be set
    // before the first read.
    m_wstrName = wstrName;
    const wchar_t* szName = wstrName.c_str();
    QXOAPI::VarReader* r = m_pReader;
    // Before the first read there is no parsed document to search, and after a failed parse the
    // kind stays JK_NONE.
    if (!m_bFirst && !m_bParseFailed) m_eKind = HandlerOf(m_pContent).FindRoot(szName).m_eKind;

    {
        // A bool has no spare value to act as a sentinel, so b itself is the "unchanged" flag and
        // only a stored false counts as a change. ReadBoolValue below compares object addresses
        // instead and tells a newly stored true as well.
        bool b = true;
        Caught o = Catch([&] { r->ReadBool(szName, &b); });
        After("ReadBool", F_BOOL, o, b, b ? "true" : "false");
    }
    if (!m_bLight) {
        // pSentinel holds the object while the read may replace p. Without it the old object could
        // be freed and a new one created at the same address, and the address comparison would
        // call the variable unchanged. The other object reads below are built the same way.
        QXSTD::CAutoPtr<QXPAR::BoolValue> pSentinel, p;
        QXPAR::CreateValue(true, &pSentinel);
        p = pSentinel.get();
        Caught o = Catch([&] { r->ReadBoolValue(szName, &p); });
        After("ReadBoolValue", F_BOOL, o, p.get() == pSentinel.get(), Short(p));
    }
    if (!m_bLight) {
        long n = SENTINEL_INT;
        Caught o = Catch([&] { r->ReadLong(szName, &n); });
        After("ReadLong", F_INT, o, n == SENTINEL_INT, std::to_string(n));
        unsigned long u = SENTINEL_INT;
        o = Catch([&] { r->ReadULong(szName, &u); });
        After("ReadULong", F_INT, o, u == static_cast<unsigned long>(SENTINEL_INT), std::to_string(u));
        // long has 32 bits on Windows and 64 on most other systems, so only the low 32 bits are
        // compared: for -1 both sides give 0xFFFFFFFF, whatever the width.
        if (!o.m_bRaised && m_eKind > QXOAPI::JK_NULL && static_cast<uint32_t>(u) != static_cast<uint32_t>(n))
            Fault("ReadULong and ReadLong disagree");
    }
    if (!m_bLight) {
        int n = SENTINEL_INT;
        Caught o = Catch([&] { r->ReadInt(szName, &n); });
        After("ReadInt", F_INT, o, n == SENTINEL_INT, std::to_string(n));
        unsigned int u = SENTINEL_INT;
        o = Catch([&] { r->ReadUInt(szName, &u); });
        After("ReadUInt", F_INT, o, u == static_cast<unsigned int>(SENTINEL_INT), std::to_string(u));
        int32_t n32 = SENTINEL_INT;
        o = Catch([&] { r->ReadInt32(szName, &n32); });
        After("ReadInt32", F_INT, o, n32 == SENTINEL_INT, std::to_string(n32));
        uint32_t u32 = SENTINEL_INT;
        o = Catch([&] { r->ReadUInt32(szName, &u32); });
        After("ReadUInt32", F_INT, o, u32 == static_cast<uint32_t>(SENTINEL_INT), std::to_string(u32));
        // Compared as bit patterns: -1 from ReadInt32 agrees with 4294967295 from ReadUInt32. For
        // an absent name all of them still hold the same sentinel.
        if (!o.m_bRaised && (static_cast<uint32_t>(n32) != u32 || n32 != n)) Fault("the 32-bit reads disagree");
    }
    if (!m_bLight) {
        QXSTD::CAutoPtr<QXPAR::IntValue> pSentinel, p;
        QXPAR::CreateValue(int32_t(7), &pSentinel);
        p = pSentinel.get();
        Caught o = Catch([&] { r->ReadIntValue(szName, &p); });
        After("ReadIntValue", F_INT, o, p.get() == pSentinel.get(), Short(p));
    }
    {
        QXSTD::int64 n = SENTINEL_INT64;
        Caught o = Catch([&] { r->ReadInt64(szName, &n); });
        After("ReadInt64", F_INT64, o, n == SENTINEL_INT64, std::to_string(n));
        QXSTD::uint64 u = SENTINEL_INT64;
        o = Catch([&] { r->ReadUInt64(szName, &u); });
        After("ReadUInt64", F_INT64, o, u == static_cast<QXSTD::uint64>(SENTINEL_INT64), std::to_string(u));
        // The same at 64 bits: -1 agrees with the largest unsigned value.
        if (!o.m_bRaised && static_cast<QXSTD::uint64>(n) != u) Fault("ReadInt64 and ReadUInt64 disagree");
    }
    if (!m_bLight) {
        QXSTD::CAutoPtr<QXPAR::LongValue> pSentinel, p;
        QXPAR::CreateValue(QXSTD::int64(7), &pSentinel);
        p = pSentinel.get();
        Caught o = Catch([&] { r->ReadLongValue(szName, &p); });
        After("ReadLongValue", F_INT64, o, p.get() == pSentinel.get(), Short(p));
    }
    {
        const wchar_t* sz = SENTINEL_TEXT;
        Caught o = Catch([&] { r->ReadString(szName, &sz); });
        After("ReadString", F_STRING, o, sz == SENTINEL_TEXT, sz ? Narrow(sz) : std::string("null"));
        std::wstring wstr = SENTINEL_TEXT;
        o = Catch([&] { r->ReadStdString(szName, wstr); });
        After("ReadStdString", F_STRING, o, wstr == SENTINEL_TEXT, Narrow(wstr));
        // sz is read again here, after another read on the same name, so the text that ReadString
        // hands out has to outlive the next read.
        if (!o.m_bRaised && sz && sz != SENTINEL_TEXT && wstr != sz) Fault("ReadString and ReadStdString disagree");
    }
    if (!m_bLight) {
        QXSTD::CAutoPtr<QXPAR::StringValue> pSentinel, p;
        QXPAR::CreateValue(SENTINEL_TEXT, &pSentinel);
        p = pSentinel.get();
        Caught o = Catch([&] { r->ReadStringValue(szName, &p); });
        After("ReadStringValue", F_STRING, o, p.get() == pSentinel.get(), Short(p));
    }
    if (!m_bLight) {
        // Date-times are strings in the document, hence F_STRING. A text that is no date-time
        // makes these reads raise the 1192 error that After accepts.
        QXSTD::int64 n = SENTINEL_INT64;
        Caught o = Catch([&] { r->ReadDateTime(szName, &n); });
        After("ReadDateTime", F_STRING, o, n == SENTINEL_INT64, std::to_string(n));
        QXPXG2::DateTimeRecord oRecord{SENTINEL_INT64, 99};
        o = Catch([&] { r->ReadDateTimeRef(szName, &oRecord); });
        After("ReadDateTimeRef", F_STRING, o, oRecord.m_nSeconds == SENTINEL_INT64,
              std::to_string(oRecord.m_nSeconds) + "." + std::to_string(oRecord.m_nFraction));
        long nTime = SENTINEL_INT;
        o = Catch([&] { r->ReadTime(szName, &nTime); });
        After("ReadTime", F_STRING, o, nTime == SENTINEL_INT, std::to_string(nTime));
    }
    if (!m_bLight) {
        QXSTD::CAutoPtr<QXPAR::DateTimeValue> pSentinel, p;
        QXPAR::CreateValue(QXSTD::int64(7), &pSentinel);
        p = pSentinel.get();
        Caught o = Catch([&] { r->ReadDateTimeValue(szName, &p); });
        After("ReadDateTimeValue", F_STRING, o, p.get() == pSentinel.get(), Short(p));
    }
    {
        float f = static_cast<float>(SENTINEL_REAL);
        Caught o = Catch([&] { r->ReadFloat(szName, &f); });
        After("ReadFloat", F_DOUBLE, o, f == static_cast<float>(SENTINEL_REAL), std::to_string(f));
        double d = SENTINEL_REAL;
        o = Catch([&] { r->ReadDouble(szName, &d); });
        After("ReadDouble", F_DOUBLE, o, d == SENTINEL_REAL, std::to_string(d));
    }
    if (!m_bLight) {
        QXSTD::CAutoPtr<QXPAR::FloatValue> pSentinel, p;
        QXPAR::CreateValue(1.5f, &pSentinel);
        p = pSentinel.get();
        Caught o = Catch([&] { r->ReadFloatValue(szName, &p); });
        After("ReadFloatValue", F_DOUBLE, o, p.get() == pSentinel.get(), Short(p));
        QXSTD::CAutoPtr<QXPAR::DoubleValue> pSentinelD, pD;
        QXPAR::CreateValue(1.5, &pSentinelD);
        pD = pSentinelD.get();
        o = Catch([&] { r->ReadDoubleValue(szName, &pD); });
        After("ReadDoubleValue", F_DOUBLE, o, pD.get() == pSentinelD.get(), Short(pD));
    }
    if (!m_bLight) {
        // Binary members are base64 strings. Sum goes over every decoded byte while p still holds
        // the chunk.
        QXSTD::CAutoPtr<QXSTD::MemoryChunk> pSentinel, p;
        QXSTD_AllocMemoryChunk(3, &pSentinel);
        p = pSentinel.get();
        Caught o = Catch([&] { r->ReadMemoryChunk(szName, &p); });
        After("ReadMemoryChunk", F_STRING, o, p.get() == pSentinel.get(),
              p ? std::to_string(p->GetSize()) + " bytes " + std::to_string(Sum(p->GetData(), p->GetSize()))
                : std::string("none"));
    }
    if (!m_bLight) {
        QXSTD::CAutoPtr<QXPAR::BinaryValue> pSentinel, p;
        QXPAR::binary_wrapper_t oBytes{"ab", 2};
        QXPAR::CreateValue(oBytes, &pSentinel);
        p = pSentinel.get();
        Caught o = Catch([&] { r->ReadBinaryValue(szName, &p); });
        After("ReadBinaryValue", F_STRING, o, p.get() == pSentinel.get(),
              p ? std::to_string(p->GetSize()) + " bytes " + std::to_string(Sum(p->GetData(), p->GetSize()))
                : std::string("none"));
    }
    // Twice: the second read replaces the chunk the first one handed out.
    if (!m_bLight)
    for (int i = 0; i < 2; ++i) {
        // The wrapper holds just a pointer and a size, and the "unchanged" test looks at both, so
        // the sentinel bytes need a fixed address. The bytes of a successful read are summed in
        // the same turn, before the next ReadBinary replaces them.
        static const char s_szSentinel[] = "xyz";
        QXPAR::binary_wrapper_t oBytes{s_szSentinel, 3};
        Caught o = Catch([&] { r->ReadBinary(szName, oBytes); });
        After("ReadBinary", F_STRING, o, oBytes.m_pData == s_szSentinel && oBytes.m_nSize == 3,
              std::to_string(oBytes.m_nSize) + " bytes " + std::to_string(Sum(oBytes.m_pData, oBytes.m_nSize)));
    }
    {
        QXSTD::CAutoPtr<QXPAR::Params> pSentinel, p;
        QXPAR_CreateParams(&pSentinel);
        p = pSentinel.get();
        Caught o = Catch([&] { r->ReadParams(szName, &p); });
        // Only a tree that the read handed out is checked, not the sentinel. A fault in the tree
        // is reported before After runs and so takes precedence over what After finds.
        std::string strTree = (p && p.get() != pSentinel.get()) ? CheckReadTree(p, 511) : std::string();
        if (!strTree.empty()) Fault("ReadParams('" + Narrow(wstrName) + "')" + strTree);
        After("ReadParams", F_PARAMS, o, p.get() == pSentinel.get(), Describe(p.get()));
    }
    {
        QXSTD::CAutoPtr<QXPAR::ArrayValue> pSentinel, p;
        QXSTD::CAutoPtr<QXPAR::ValuesFactory> pFactory;
        QXPAR_CreateValuesFactory(&pFactory);
        pFactory->CreateArrayValue(&pSentinel);
        p = pSentinel.get();
        Caught o = Catch([&] { r->ReadArray(szName, &p); });
        std::string strTree = (p && p.get() != pSentinel.get()) ? CheckReadArray(p, 511) : std::string();
        if (!strTree.empty()) Fault("ReadArray('" + Narrow(wstrName) + "')" + strTree);
        // The description goes into the recorded outcome, so a difference inside an array between
        // two passes shows as a difference of the texts.
        After("ReadArray", F_ARRAY, o, p.get() == pSentinel.get(), Describe(p));
    }
}

// One reader chain over the input, every read on every name.
std::string ReadEverything(const std::string& strInput, uint32_t nChunk, bool bLight, std::string& strOutcome) {
    // nChunk sets how large the pieces are in which the stream delivers the input.
    QXSTD::CAutoPtr<MemoryReadStream> pStream = MakeReadStream(strInput, nChunk);
    QXSTD::CAutoPtr<QXOAPI::ContentStreamReader> pContent;
    QXOAPI_CreateContentStreamReader(pStream, &pContent);
    QXSTD::CAutoPtr<QXOAPI::VarReader> pReader;
    QXOAPI_CreateVarReader(pContent, &pReader);
    // Nothing has been read yet, so from here on the chain must live on the references it took
    // itself.
    pStream.Reset();

    // The list may be empty, for instance for input that is no document. The two fixed names added
    // below make sure that the parse still runs and its error is seen. The empty one is what can
    // set off the assertions After lets through.
    std::vector<std::wstring> vecNames = RootNames(strInput);
    // Names no document of the corpus holds, and the empty name.
    vecNames.push_back(L"");
    vecNames.push_back(L"\x01absent");
    Prober oProber(pContent, pReader, bLight);
    for (const std::wstring& wstrName : vecNames) oProber.ProbeName(wstrName);
    strOutcome = oProber.m_strOutcome;
    return oProber.m_strFault;
}

// The parse under an input limit near the input's length: a limit that the
// input stays within changes nothing, and one that it passes gives either
// the limit's error or, when the parse stops before the limit, what the
// unlimited parse gives.
std::string CheckLimit(const std::string& strInput, const std::string& strUnlimited) {
    uint32_t nChars = 0;  // zero bytes are no characters
    for (char c : strInput)
        if (c) ++nChars;
    // The first byte decides how far the limit lies below the length. For ten characters starting
    // with '{' (123, 123 % 4 = 3) the limit is 7 and is passed; starting with a space (32 % 4 = 0)
    // it is 10 and must change nothing.
    uint32_t nSkew = strInput.empty() ? 0 : static_cast<uint8_t>(strInput[0]) % 4;
    // Kept at 1 or more, since 0 is the value that lifts the limit further down.
    uint32_t nLimit = nChars > nSkew ? nChars - nSkew : 1;
    // The setting belongs to no single reader. It has to be put back to 0 before returning, or the
    // passes over the next input would run under it.
    QXOAPI_SetContentStreamReaderLimit(nLimit);
    std::string strLimited;
    // Pieces of one to three bytes. The pass is a light one, as strUnlimited comes from a light
    // pass too.
    std::string strFault = ReadEverything(strInput, 1 + static_cast<uint32_t>(strInput.size() % 3), true, strLimited);
    QXOAPI_SetContentStreamReaderLimit(0);
    // Equal outcomes are right on either side of the limit: the parse may have ended, well or
    // badly, before reaching it.
    if (!strFault.empty() || strLimited == strUnlimited) return strFault;
    std::string strTooLong = "QXSTD 1191 JSON parse error: data length can't be more than " + std::to_string(nLimit) + " bytes";
    // Two cases are faults: the input fits the limit and the outcome still changed, or it does not
    // fit and the change is not the limit's error. The error is searched for rather than compared,
    // because the outcome has one line for each recorded read, with the operation and name in
    // front.
    if (nChars <= nLimit || strLimited.find(strTooLong) == std::string::npos)
        return "limit " + std::to_string(nLimit) + " for " + std::to_string(nChars) + " characters:\n" + strUnlimited +
               "---\n" + strLimited;
    return {};
}

}  // namespace

// Runs up to three passes, each with a reader chain of its own: a full one with the input uncut, a
// light one in small pieces, and a light one under a limit. A later pass runs only if the earlier
// ones found nothing. The result is empty when all went well.
std::string FuzzReader(const uint8_t* pData, size_t nSize) {
    std::string strInput(reinterpret_cast<const char*>(pData), nSize);
    int32_t nLive = QXSTD_TestLiveObjects();
    std::string strWhole, strPieces;
    std::string strFault = ReadEverything(strInput, UINT32_MAX, false, strWhole);
    // Reads of one to five bytes cross every refill of the reader's buffer.
    if (strFault.empty() && nSize <= 4096) {
        // The piece size follows from the input's size, so a given input repeats exactly: 7 bytes
        // are delivered in pieces of 1 + 7 % 5 = 3.
        strFault = ReadEverything(strInput, 1 + static_cast<uint32_t>(nSize % 5), true, strPieces);
        if (strFault.empty() && strPieces != strWhole)
            strFault = "the outcome depends on how the stream cuts the input:\n" + strWhole + "---\n" + strPieces;
        // At this point strPieces equals strWhole, so it stands for the outcome without a limit.
        if (strFault.empty()) strFault = CheckLimit(strInput, strPieces);
    }
    // ReadEverything returns only strings, and its objects are released when it ends, so the count
    // must be back where it started. A fault found earlier is kept in place of the count.
    int32_t nLiveAfter = QXSTD_TestLiveObjects();
    if (strFault.empty() && nLiveAfter != nLive)
        strFault = "objects left alive: " + std::to_string(nLiveAfter - nLive);
    return strFault;
}

}  // namespace QXHARDEN
