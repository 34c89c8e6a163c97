// qxoapi call: one proxied call through the library's connections.
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "commands.h"
#include "document.h"
#include "methodlist.h"
#include "qxoapi/pxgoapi.h"
#include "qxoapi/qxoapi.h"
#include "qxstd/conv.h"
#include "qxtr/qxtr.h"
#include "samples.h"
#include "verbose.h"

namespace QXTOOL {

// RunCall prints this with SAMPLES_HELP appended, so the closing blank line keeps the two apart.
// The ranges, defaults and exit codes named here are set elsewhere, such as the 0 to 16 of
// --indent in ParseCallOptions and the exit codes in ReportCallError. A change there needs the
// same change in this text.
const char* const CALL_HELP =
    "usage: qxoapi call --list [--server URL [-v]] [--session-file FILE]\n"
    "       qxoapi call CLASS.METHOD [--object NAME] [--server URL [-v]] [--session-file FILE]\n"
    "                   [--in FILE|-] [--out NAME[:TYPE]]... [--show-in] [--limit BYTES]\n"
    "                   [--max-answer BYTES] [--timeout SECONDS] [--trace LEVEL]\n"
    "                   [NAME[:TYPE]=VALUE]...\n"
    "\n"
    "Makes one proxied call through the library. Without --server the call runs in\n"
    "this process, through the in-process connection, on the sample methods below;\n"
    "with --server URL (http://127.0.0.1:8470, say) it is POSTed by the HTTP\n"
    "connection to URL/api/v1.0/[OBJECT.]CLASS.METHOD.\n"
    "\n"
    "In-parameters, in order, a later one replacing an earlier one of its name:\n"
    "  --in FILE|-       the root members of a typed JSON document\n"
    "  NAME[:TYPE]=VALUE TYPE is string (the default), bool (true, false, 1, 0),\n"
    "                    int (32 bits), long (64 bits), double, float,\n"
    "                    datetime (2024-03-05T07:08:09Z, or empty for unset),\n"
    "                    date (2024-03-05), binary (base64, or @FILE for its bytes),\n"
    "                    params (a typed JSON object, or @FILE holding one)\n"
    "\n"
    "Out-parameters print as pretty typed JSON on stdout: every one the answer holds,\n"
    "in its order, or only those named with --out NAME[:TYPE] (TYPE as above, or\n"
    "array; without one, whatever the member holds), read as that type. Named members\n"
    "that are absent are not printed.\n"
    "\n"
    "  --list               list the methods a call in process knows, sorted; with\n"
    "                       --server, those the server lists (GET URL/api/v1.0/,\n"
    "                       with the session; refused like a call without it)\n"
    "  --object NAME        the object name of the call\n"
    "  -s, --server URL     call the server at URL (a warning when no session is\n"
    "                       given); -i, -o and -l are short for --in, --out, --limit\n"
    "  --session-file FILE  the session for the server (its first line); without it\n"
    "                       the environment variable QXOAPI_SESSION is used. The\n"
    "                       session is never taken from the command line.\n"
    "  --show-in            print the in-parameter document before the out-parameters\n"
    "  -c, --compact        typed JSON on one line; --indent N spaces a level (0 to\n"
    "                       16, default 2) otherwise\n"
    "  --limit BYTES        the library's input limit for the documents read\n"
    "  --max-answer BYTES   the largest answer body taken from the server, counted\n"
    "                       while it arrives (default 67108864; 0 for no limit)\n"
    "  --timeout SECONDS    the whole exchange with the server (default 120)\n"
    "  -v, --verbose        with --server, each request's line and headers as they\n"
    "                       were sent (\"> \") and the answer's status line and\n"
    "                       headers (\"< \") on stderr; the session shows as (hidden)\n"
    "\n"
    "An error the call raises prints its module, code, subcode, message, file, line\n"
    "and localisation on stderr and exits 2; a refused session exits 6, a method\n"
    "that is not there 7 (in process and over HTTP alike), a failed exchange 8;\n"
    "--list exits 2 when the server answers it with another status than 200.\n"
    "\n";

namespace {

// The kind decides which field of InParam holds the value and which WriteVar overload
// WriteInParams picks for it. A new kind therefore needs a case there as well as a place that sets
// it.
enum InKind { IN_NULL, IN_STRING, IN_BOOL, IN_INT, IN_UINT, IN_LONG, IN_ULONG64, IN_DOUBLE, IN_FLOAT,
              IN_DATETIME, IN_DATE, IN_BINARY, IN_PARAMS, IN_ARRAY };

// One in-parameter on its way from the command line or a document to the write set. Several kinds
// share a field: IN_STRING and IN_DATE use m_wstrText, while IN_INT, IN_LONG and IN_DATETIME use
// m_nValue. Reading a field without looking at m_eKind first may give just its default.
struct InParam {
    std::wstring m_wstrName;
    InKind m_eKind = IN_NULL;
    std::wstring m_wstrText;
    bool m_bValue = false;
    long long m_nValue = 0;
    double m_dValue = 0;
    float m_fValue = 0;
    std::vector<uint8_t> m_vecBytes;
    QXSTD::CAutoPtr<QXPAR::Params> m_pParams;
    QXSTD::CAutoPtr<QXPAR::ArrayValue> m_pArray;
};

// Names once each, in order of first appearance, the last value winning.
void AddInParam(std::vector<InParam>& vec, InParam&& oParam) {
    for (InParam& o : vec) {
        if (o.m_wstrName == oParam.m_wstrName) {
            // The entry is replaced where it stands, so the name keeps its first position: a=1 b=2
            // a=3 ends as a=3, b=2. Its kind is replaced too, so a later value may have another
            // type.
            o = std::move(oParam);
            return;
        }
    }
    vec.push_back(std::move(oParam));
}

// Accepts the text only when all of it is one decimal number within nMin to nMax. On failure n
// keeps its old value, so callers must test the result before using it.
bool ParseInteger(const std::string& str, long long nMin, long long nMax, long long& n) {
    if (str.empty()) return false;
    char* pEnd = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an older error left
    // there would make a good number fail.
    errno = 0;
    long long nValue = std::strtoll(str.c_str(), &pEnd, 10);
    // strtoll itself would take " 5" and "+5", so these are turned away by their first character.
    // For "12x" pEnd stops at the x, which is not the terminator, and the text is refused.
    if (errno || *pEnd || str[0] == ' ' || str[0] == '+' || nValue < nMin || nValue > nMax) return false;
    n = nValue;
    return true;
}

// Checks the shape YYYY-MM-DD, then month 1 to 12 and day 1 to 31. The length of the month is not
// looked at here; ParseDateTimeText adds that for date-times by formatting its result back. The
// outputs may already be set when the range test returns false.
bool ParseDateFields(const std::string& str, int& nYear, int& nMonth, int& nDay) {
    if (str.size() != 10 || str[4] != '-' || str[7] != '-') return false;
    for (size_t i = 0; i < str.size(); ++i)
        if (i != 4 && i != 7 && (str[i] < '0' || str[i] > '9')) return false;
    // The loop above has proved these characters to be digits, so atoi cannot meet anything it
    // would silently turn into 0.
    nYear = std::atoi(str.substr(0, 4).c_str());
    nMonth = std::atoi(str.substr(5, 2).c_str());
    nDay = std::atoi(str.substr(8, 2).c_str());
    return nMonth >= 1 && nMonth <= 12 && nDay >= 1 && nDay <= 31;
}

// The date-time text form, or the empty text for unset (-1).
bool ParseDateTimeText(const std::string& str, long long& nSeconds) {
    if (str.empty()) {
        // The same -1 stands for unset in the record that CopyOutParam prepares, so an empty value
        // is a valid date-time and not an error.
        nSeconds = -1;
        return true;
    }
    // The positions follow 2024-03-05T07:08:09Z: 20 characters, T at 10, colons at 13 and 16, Z at
    // 19. The length test comes first, so the indexing that follows stays inside the text. The two
    // dashes are left to ParseDateFields.
    if (str.size() != 20 || str[10] != 'T' || str[19] != 'Z' || str[13] != ':' || str[16] != ':') return false;
    int nYear = 0, nMonth = 0, nDay = 0;
    if (!ParseDateFields(str.substr(0, 10), nYear, nMonth, nDay)) return false;
    for (size_t i : {11, 12, 14, 15, 17, 18})
        if (str[i] < '0' || str[i] > '9') return false;
    int nHour = std::atoi(str.substr(11, 2).c_str());
    int nMinute = std::atoi(str.substr(14, 2).c_str());
    int nSecond = std::atoi(str.substr(17, 2).c_str());
    if (nHour > 23 || nMinute > 59 || nSecond > 59) return false;
    struct tm oTm = {};
    // struct tm counts years from 1900 and months from 0, so March 2024 is stored as 124 and 2.
    oTm.tm_year = nYear - 1900;
    oTm.tm_mon = nMonth - 1;
    oTm.tm_mday = nDay;
    oTm.tm_hour = nHour;
    oTm.tm_min = nMinute;
    oTm.tm_sec = nSecond;
    nSeconds = QXSTD_mkgmtime(&oTm);
    // The platform's date-times are 32-bit; the day must exist too.
    return nSeconds >= 0 && FormatDateTime(nSeconds) == str;
}

// A leading @ makes the rest a path, and the file's content takes the place of the value. A value
// without it, the empty one included, is returned unchanged.
std::string FileOrText(const std::string& strValue) {
    if (!strValue.empty() && strValue[0] == '@') return ReadFileBytes(strValue.substr(1));
    return strValue;
}

// Splits NAME[:TYPE]=VALUE and checks the value against its type before anything is sent. The
// lines after each Usage call count on it not returning: without that, a missing '=' would go on
// into the substr calls below.
InParam ParseAssignment(const std::string& strArg) {
    // The first '=' ends the name, so a value may hold more of them, as base64 padding does:
    // k:binary=QQ== gives the value QQ==.
    size_t nEq = strArg.find('=');
    if (nEq == std::string::npos) Usage("an in-parameter is NAME[:TYPE]=VALUE, not '" + strArg + "'");
    std::string strLeft = strArg.substr(0, nEq);
    std::string strValue = strArg.substr(nEq + 1);
    std::string strType = "string";
    // The last colon starts the type, so a name may contain colons when a type follows: a:b:int=5
    // is the name a:b with the type int. For a:b=5 the type would be b, which is refused as
    // unknown.
    size_t nColon = strLeft.rfind(':');
    if (nColon != std::string::npos) {
        strType = strLeft.substr(nColon + 1);
        strLeft.resize(nColon);
    }
    if (strLeft.empty()) Usage("an in-parameter needs a name: '" + strArg + "'");
    std::string strWhat = "the value of " + strLeft;

    InParam o;
    o.m_wstrName = Widen(strLeft);
    long long n = 0;
    if (strType == "string") {
        o.m_eKind = IN_STRING;
        o.m_wstrText = Widen(strValue);
    } else if (strType == "bool") {
        o.m_eKind = IN_BOOL;
        if (strValue == "true" || strValue == "1") o.m_bValue = true;
        else if (strValue == "false" || strValue == "0") o.m_bValue = false;
        else Usage(strWhat + " must be true, false, 1 or 0");
    } else if (strType == "int") {
        o.m_eKind = IN_INT;
        if (!ParseInteger(strValue, INT32_MIN, INT32_MAX, n)) Usage(strWhat + " must be an integer of 32 bits");
        o.m_nValue = n;
    } else if (strType == "long") {
        o.m_eKind = IN_LONG;
        if (!ParseInteger(strValue, LLONG_MIN, LLONG_MAX, n)) Usage(strWhat + " must be an integer of 64 bits");
        o.m_nValue = n;
    } else if (strType == "double" || strType == "float") {
        char* pEnd = nullptr;
        double d = std::strtod(strValue.c_str(), &pEnd);
        bool bFloat = strType == "float";
        // An empty text must be tested separately, because strtod then stops at the terminator
        // just as it does after a good number. The cast catches values that fit a double but not a
        // float: 1e39 is accepted as double and refused as float.
        if (strValue.empty() || *pEnd || !std::isfinite(d) || (bFloat && !std::isfinite(static_cast<float>(d))))
            Usage(strWhat + " must be a finite number");
        o.m_eKind = bFloat ? IN_FLOAT : IN_DOUBLE;
        o.m_dValue = d;
        // The float is parsed from the text again instead of being narrowed from d, which avoids
        // rounding twice.
        o.m_fValue = bFloat ? std::strtof(strValue.c_str(), nullptr) : 0.0f;
    } else if (strType == "datetime") {
        o.m_eKind = IN_DATETIME;
        if (!ParseDateTimeText(strValue, n))
            Usage(strWhat + " must be a date-time from 1970-01-01T00:00:00Z to 2038-01-19T03:14:07Z, or empty");
        o.m_nValue = n;
    } else if (strType == "date") {
        o.m_eKind = IN_DATE;
        int nYear = 0, nMonth = 0, nDay = 0;
        if (!ParseDateFields(strValue, nYear, nMonth, nDay)) Usage(strWhat + " must be a date, YYYY-MM-DD");
        // The fields were parsed just to check them. A date travels as its text, and WriteInParams
        // writes it like a string.
        o.m_wstrText = Widen(strValue);
    } else if (strType == "binary") {
        o.m_eKind = IN_BINARY;
        // FileOrText is not used here because the two forms differ: a file gives its raw bytes,
        // while text on the command line is base64 and has to be decoded.
        if (!strValue.empty() && strValue[0] == '@') {
            std::string strBytes = ReadFileBytes(strValue.substr(1));
            o.m_vecBytes.assign(strBytes.begin(), strBytes.end());
        } else {
            try {
                QXSTDCONV::base64_decode(strValue.c_str(), o.m_vecBytes);
            } catch (QXERR::Error* pError) {
                QXSTD::CAutoPtr<QXERR::Error> pHeld;
                // The library throws error objects by pointer, so the handler has to take over the
                // reference. The holder releases it when the scope is left, after the message has
                // been read.
                pHeld.Attach(pError);
                Usage(strWhat + " is not base64: " + Narrow(pError->GetMessage()));
            }
        }
    } else if (strType == "params") {
        o.m_eKind = IN_PARAMS;
        o.m_pParams = ParseTypedParams(FileOrText(strValue), strWhat);
    } else {
        Usage("unknown type '" + strType + "' in '" + strArg +
              "': string, bool, int, long, double, float, datetime, date, binary or params");
    }
    return o;
}

// The root members of a document as in-parameters, each with the read
// operation's kind.
void AddDocument(std::vector<InParam>& vec, const std::string& strPath) {
    LibraryDocument oDocument(OpenInput(strPath));
    try {
        oDocument.Parse();
    } catch (QXERR::Error* pError) {
        QXSTD::CAutoPtr<QXERR::Error> pHeld;
        pHeld.Attach(pError);
        // The refusal is turned into a ToolError, so the exit code says that the input document
        // was at fault and not the call. RunCall reads the documents outside its own try block, so
        // ReportCallError does not see these errors.
        throw ToolError(EXIT_REFUSED, "--in " + strPath + ": the library refuses the document\n" +
                                          DescribeError(pError, false));
    }
    for (uint32_t i = 0; i < oDocument.Count(); ++i) {
        InParam o;
        o.m_wstrName = oDocument.Name(i);
        QXSTD::CAutoPtr<QXPAR::Value> pValue = oDocument.Value(i);
        switch (oDocument.Kind(i)) {
            case QXPAR::Value::BOOL_T:
                o.m_eKind = IN_BOOL;
                o.m_bValue = static_cast<QXPAR::BoolValue*>(pValue.get())->GetValue();
                break;
            case QXPAR::Value::INT_T:
                o.m_eKind = IN_INT;
                o.m_nValue = static_cast<QXPAR::IntValue*>(pValue.get())->GetValue();
                break;
            case QXPAR::Value::LONG_T:
                o.m_eKind = IN_LONG;
                o.m_nValue = static_cast<QXPAR::LongValue*>(pValue.get())->GetValue();
                break;
            case QXPAR::Value::DOUBLE_T:
                o.m_eKind = IN_DOUBLE;
                o.m_dValue = static_cast<QXPAR::DoubleValue*>(pValue.get())->GetValue();
                break;
            case QXPAR::Value::STRING_T:
                o.m_eKind = IN_STRING;
                o.m_wstrText = static_cast<QXPAR::StringValue*>(pValue.get())->GetValue();
                break;
            case QXPAR::Value::PARAMS_T:
                o.m_eKind = IN_PARAMS;
                o.m_pParams = static_cast<QXPAR::ParamsValue*>(pValue.get())->GetValue();
                break;
            case QXPAR::Value::ARRAY_T:
                o.m_eKind = IN_ARRAY;
                o.m_pArray = static_cast<QXPAR::ArrayValue*>(pValue.get());
                break;
            // Kinds without a case above are carried as null. The name stays in the list and
            // WriteInParams writes it as a null string.
            default: o.m_eKind = IN_NULL;
        }
        AddInParam(vec, std::move(o));
    }
}

// Writes the list in order with the overload that fits each kind. With --show-in RunCall calls
// this twice on the same list, first for the shown document and then for the call, so it must
// leave the entries unchanged.
void WriteInParams(QXPXG2::VarWriteSet* pSet, const std::vector<InParam>& vec) {
    for (const InParam& o : vec) {
        const wchar_t* szName = o.m_wstrName.c_str();
        switch (o.m_eKind) {
            // A bare nullptr would not say which pointer overload is meant; the cast selects the
            // one for strings.
            case IN_NULL: pSet->WriteVar(szName, static_cast<const wchar_t*>(nullptr), false); break;
            case IN_STRING:
            case IN_DATE: pSet->WriteVar(szName, o.m_wstrText.c_str(), false); break;
            case IN_BOOL: pSet->WriteVar(szName, o.m_bValue, false); break;
            // The set's long is 32 bits wide on every target.
            case IN_INT: pSet->WriteVar(szName, static_cast<long>(o.m_nValue), false); break;
            case IN_UINT: pSet->WriteVar(szName, static_cast<unsigned long>(o.m_nValue), false); break;
            case IN_LONG: pSet->WriteVar(szName, static_cast<QXSTD::int64>(o.m_nValue), false); break;
            case IN_ULONG64: pSet->WriteVar(szName, static_cast<QXSTD::uint64>(o.m_nValue), false); break;
            case IN_DOUBLE: pSet->WriteVar(szName, o.m_dValue, false); break;
            case IN_FLOAT: pSet->WriteVar(szName, o.m_fValue, false); break;
            case IN_DATETIME: {
                // An unset date-time arrives here as -1 and is put into the record as it is.
                QXPXG2::DateTimeRecord oRecord = {o.m_nValue, 0};
                pSet->WriteVar(szName, oRecord, false);
                break;
            }
            case IN_BINARY: {
                // data() of an empty vector may be null or not, so the empty case is spelled out:
                // no bytes are written as a null pointer with size 0.
                QXPAR::binary_wrapper_t oBytes = {o.m_vecBytes.empty() ? nullptr : o.m_vecBytes.data(),
                                                  static_cast<uint32_t>(o.m_vecBytes.size())};
                pSet->WriteVar(szName, oBytes, false);
                break;
            }
            case IN_PARAMS: pSet->WriteVar(szName, o.m_pParams.get(), false); break;
            case IN_ARRAY: pSet->WriteVar(szName, o.m_pArray.get(), false); break;
        }
    }
}

// An out-parameter a caller reads by name and type.
struct OutParam {
    std::string m_strName;
    std::string m_strType;  // empty: whatever the member holds
};

const char* const OUT_TYPES[] = {"", "string", "bool", "int", "long", "double", "float", "datetime", "date",
                                 "binary", "params", "array"};

// Splits NAME[:TYPE] at the last colon, as ParseAssignment does: id:int asks for id read as int,
// and plain id leaves the type empty, which CopyOutParam takes as whatever the member holds.
OutParam ParseOutParam(const std::string& strValue) {
    OutParam o;
    o.m_strName = strValue;
    size_t nColon = strValue.rfind(':');
    if (nColon != std::string::npos) {
        o.m_strName = strValue.substr(0, nColon);
        o.m_strType = strValue.substr(nColon + 1);
        bool bKnown = false;
        for (const char* sz : OUT_TYPES) bKnown = bKnown || o.m_strType == sz;
        // The empty type is an entry of OUT_TYPES, so "id:" would count as known. The second test
        // refuses it: a colon must be followed by a type.
        if (!bKnown || o.m_strType.empty()) Usage("unknown type in --out " + strValue);
    }
    if (o.m_strName.empty()) Usage("--out needs a name");
    return o;
}

// Both the code and the module must match, so an error with the same number from another module is
// not taken for a conversion refusal.
bool IsConversionError(QXERR::Error* pError) {
    return pError->GetCode() == 1192 && std::wstring(pError->GetModule()) == L"QXSTD";
}

// Tries one read; a conversion refusal answers false, anything else passes.
template <class F>
bool TryRead(F&& fRead) {
    try {
        fRead();
        return true;
    } catch (QXERR::Error* pError) {
        // The bare throw passes on the same pointer unreleased, so the outer handler still owns
        // it. The release below is for the refusal that ends here.
        if (!IsConversionError(pError)) throw;
        pError->Release();
        return false;
    }
}

// Reads one out-parameter through the read set and writes it with the
// writer operation of its type.
void CopyOutParam(QXPXG2::VarReadSet* pSet, const OutParam& oParam, QXOAPI::VarWriter* pWriter) {
    std::wstring wstrName = Widen(oParam.m_strName);
    const wchar_t* szName = wstrName.c_str();
    const std::string& strType = oParam.m_strType;

    // A string read tells an absent member (untouched), a null one (null)
    // and a string; any other kind is refused as a conversion.
    static const wchar_t ABSENT[] = L"";
    const wchar_t* szText = ABSENT;
    // This probe runs for every requested type, because the typed reads below start from defaults
    // and could not tell an absent member from one holding 0 or false. The comparison is of
    // addresses, not of text, so a member holding an empty string is not mistaken for an absent
    // one.
    bool bString = TryRead([&] { pSet->ReadVar(szName, &szText, false); });
    if (bString && szText == ABSENT) return;
    if (bString && !szText) {
        // Null is written as null whatever type was asked for: --out id:int on a null member
        // prints null and not 0.
        pWriter->WriteString(szName, nullptr);
        return;
    }
    if (strType.empty() || strType == "string" || strType == "date") {
        if (bString) {
            pWriter->WriteString(szName, szText);
            return;
        }
        if (!strType.empty()) pSet->ReadVar(szName, &szText, false);  // raises the library's refusal
    }

    // The typed reads from here on run outside TryRead. A member that does not convert to the type
    // asked for raises the library's error, which RunCall passes to ReportCallError, and the call
    // ends with EXIT_RAISED.
    if (strType == "datetime") {
        QXPXG2::DateTimeRecord oRecord = {-1, 0};
        pSet->ReadVar(szName, &oRecord, false);
        pWriter->WriteDateTimeRef(szName, oRecord);
    } else if (strType == "binary") {
        QXSTD::CAutoPtr<QXSTD::MemoryChunk> pChunk;
        pSet->ReadVar(szName, &pChunk, false);
        pWriter->WriteMemoryChunk(szName, pChunk);
    } else if (strType == "bool") {
        bool b = false;
        pSet->ReadVar(szName, &b, false);
        pWriter->WriteBool(szName, b);
    } else if (strType == "int") {
        long n = 0;
        pSet->ReadVar(szName, &n, false);
        pWriter->WriteLong(szName, n);
    } else if (strType == "long") {
        QXSTD::int64 n = 0;
        pSet->ReadVar(szName, &n, false);
        pWriter->WriteInt64(szName, n);
    } else if (strType == "double") {
        double d = 0;
        pSet->ReadVar(szName, &d, false);
        pWriter->WriteDouble(szName, d);
    } else if (strType == "float") {
        float f = 0;
        pSet->ReadVar(szName, &f, false);
        pWriter->WriteFloat(szName, f);
    } else if (strType == "params") {
        QXSTD::CAutoPtr<QXPAR::Params> pParams;
        pSet->ReadVar(szName, &pParams, false);
        pWriter->WriteParams(szName, pParams);
    } else if (strType == "array") {
        QXSTD::CAutoPtr<QXPAR::ArrayValue> pArray;
        pSet->ReadVar(szName, &pArray, false);
        pWriter->WriteValue(szName, pArray.get());
    } else {
        // Whatever the member holds: the first read that accepts it.
        QXSTD::CAutoPtr<QXPAR::Params> pParams;
        QXSTD::CAutoPtr<QXPAR::ArrayValue> pArray;
        QXSTD::int64 n = 0;
        double d = 0;
        bool b = false;
        // Reached when no type was given and the string read was refused. The order decides how
        // the member is printed: int64 comes before double, so a number that both reads accept is
        // written as a long and not as a double.
        if (TryRead([&] { pSet->ReadVar(szName, &pParams, false); }))
            pWriter->WriteParams(szName, pParams);
        else if (TryRead([&] { pSet->ReadVar(szName, &pArray, false); }))
            pWriter->WriteValue(szName, pArray.get());
        else if (TryRead([&] { pSet->ReadVar(szName, &n, false); }))
            pWriter->WriteInt64(szName, n);
        else if (TryRead([&] { pSet->ReadVar(szName, &d, false); }))
            pWriter->WriteDouble(szName, d);
        else if (TryRead([&] { pSet->ReadVar(szName, &b, false); }))
            pWriter->WriteBool(szName, b);
    }
}

// Every member of the answer, as the library lists them.
void CopyAllOutParams(QXPXG2::VarReadSet* pSet, QXOAPI::VarWriter* pWriter) {
    QXSTD::CAutoPtr<QXOAPI::VarListing> pListing;
    // A ToolError is not a library error, so the handler in RunCall does not catch it and it
    // passes on to the caller of RunCall.
    if (!QXPXGOAPI_GetVarListing(pSet, &pListing))
        throw ToolError(EXIT_INTERNAL, "the library's out-parameters do not list their members");
    for (uint32_t i = 0; i < pListing->GetCount(); ++i) {
        QXSTD::CAutoPtr<QXPAR::Value> pValue;
        pListing->GetValue(i, &pValue);
        WriteMember(pWriter, pListing->GetName(i), pListing->GetKind(i), pValue, pListing->IsUnsigned64(i));
    }
}

struct CallOptions {
    std::string m_strClass, m_strMethod, m_strObject, m_strServer, m_strSessionFile;
    std::vector<std::string> m_vecIn;  // --in paths and assignments, in order
    // Runs parallel to m_vecIn: entry i tells whether m_vecIn[i] is an --in path or an assignment.
    // Both are pushed together, and keeping them in one sequence is what lets a later one replace
    // an earlier one across the two forms.
    std::vector<bool> m_vecIsDocument;
    std::vector<OutParam> m_vecOut;
    bool m_bShowIn = false;
    bool m_bHaveLimit = false;
    uint32_t m_nLimit = 0;
    // 0 means that --timeout was not given, since the option starts at one second; the connection
    // then keeps its own default times.
    uint32_t m_nTimeoutMs = 0;
    // A separate flag is needed because 0 is a real value for --max-answer, meaning no limit, and
    // so cannot also stand for "not given".
    bool m_bHaveMaxAnswer = false;
    uint32_t m_nMaxAnswer = 0;
    bool m_bHelp = false;
    bool m_bList = false;
    bool m_bCompact = false;
    int m_nIndent = 2;
    bool m_bVerbose = false;
};

// The typed text as the options ask for it.
std::string Shown(const CallOptions& o, const std::string& strCompact) {
    return o.m_bCompact ? strCompact : PrettyTyped(strCompact, o.m_nIndent);
}

// Takes the arguments from left to right; options may stand before or after the target. The first
// argument that is not an option is the target and each later one is an assignment. Apart from the
// trace levels, the options are just stored here and put to use by RunCall.
CallOptions ParseCallOptions(Args& oArgs) {
    CallOptions o;
    bool bHaveTarget = false, bOptionsEnd = false;
    std::string strValue;
    while (!oArgs.Empty()) {
        // A lone "-" is too short to count as an option. After "--" the test is off, so a
        // parameter whose name starts with a dash can still be given.
        if (!bOptionsEnd && oArgs.Peek().size() > 1 && oArgs.Peek()[0] == '-') {
            if (oArgs.Flag("--")) {
                bOptionsEnd = true;
            } else if (oArgs.Flag("--help") || oArgs.Flag("-h")) {
                o.m_bHelp = true;
            } else if (oArgs.Option("--object", strValue)) {
                o.m_strObject = strValue;
            } else if (oArgs.Flag("--list")) {
                o.m_bList = true;
            } else if (oArgs.Option("--server", strValue) || oArgs.Option("-s", strValue)) {
                o.m_strServer = strValue;
            } else if (oArgs.Option("--session-file", strValue)) {
                o.m_strSessionFile = strValue;
            } else if (oArgs.Option("--in", strValue) || oArgs.Option("-i", strValue)) {
                o.m_vecIn.push_back(strValue);
                o.m_vecIsDocument.push_back(true);
            } else if (oArgs.Option("--out", strValue) || oArgs.Option("-o", strValue)) {
                o.m_vecOut.push_back(ParseOutParam(strValue));
            } else if (oArgs.Flag("--verbose") || oArgs.Flag("-v")) {
                o.m_bVerbose = true;
            } else if (oArgs.Flag("--show-in")) {
                o.m_bShowIn = true;
            } else if (oArgs.Flag("--compact") || oArgs.Flag("-c")) {
                o.m_bCompact = true;
            } else if (oArgs.Option("--indent", strValue)) {
                o.m_nIndent = static_cast<int>(ParseNumber("--indent", strValue, 0, 16));
            } else if (oArgs.Option("--limit", strValue) || oArgs.Option("-l", strValue)) {
                o.m_nLimit = ParseByteCount("--limit", strValue);
                o.m_bHaveLimit = true;
            } else if (oArgs.Option("--max-answer", strValue)) {
                o.m_nMaxAnswer = ParseByteCount("--max-answer", strValue);
                o.m_bHaveMaxAnswer = true;
            } else if (oArgs.Option("--timeout", strValue)) {
                long long nSeconds = 0;
                if (!ParseInteger(strValue, 1, 86400, nSeconds)) Usage("--timeout takes 1 to 86400 seconds");
                // The largest value, 86400 seconds, becomes 86400000 milliseconds, which fits in
                // 32 bits.
                o.m_nTimeoutMs = static_cast<uint32_t>(nSeconds) * 1000;
            } else if (oArgs.Option("--trace", strValue)) {
                SetTraceLevels(strValue);
            } else if (oArgs.Peek().rfind("--session", 0) == 0 || oArgs.Peek().rfind("--password", 0) == 0) {
                // --session-file begins with the same letters and has to be tried before this
                // prefix test. Unlike the message for an unknown option, this one does not repeat
                // the argument, which may hold the session itself.
                Usage("the session is read from --session-file FILE or QXOAPI_SESSION, never from the command line");
            } else {
                Usage("unknown option " + oArgs.Peek());
            }
            continue;
        }
        std::string strArg = oArgs.Take();
        if (!bHaveTarget) {
            // The last dot separates the method, so A.B.Get is class A.B with method Get. A dot at
            // either end would leave the class or the method empty and is refused.
            size_t nDot = strArg.rfind('.');
            if (nDot == std::string::npos || nDot == 0 || nDot + 1 == strArg.size())
                Usage("the call is named CLASS.METHOD, not '" + strArg + "'");
            o.m_strClass = strArg.substr(0, nDot);
            o.m_strMethod = strArg.substr(nDot + 1);
            bHaveTarget = true;
        } else {
            o.m_vecIn.push_back(strArg);
            o.m_vecIsDocument.push_back(false);
        }
    }
    // Help and list work without a target; a call does not.
    if (!bHaveTarget && !o.m_bHelp && !o.m_bList) Usage("call needs CLASS.METHOD");
    return o;
}

// The library is started for the call and stopped however the call ends.
class LibraryScope {
public:
    LibraryScope() { QXOAPI_Initialize(); }
    ~LibraryScope() { QXOAPI_Deinitialize(); }
    // A copy would stop the library a second time when it is destroyed, so copying is ruled out.
    LibraryScope(const LibraryScope&) = delete;
    LibraryScope& operator=(const LibraryScope&) = delete;
};

// A connection of the process's HTTP client for the call's lifetime.
class ServerConnection {
public:
    explicit ServerConnection(const CallOptions& o) {
        TRHTTP_GetHttpClient(&m_pClient);
        TRHTTP::HttpConnectionSettings oSettings;
        if (o.m_bHaveMaxAnswer) oSettings.m_nMaxAnswerBytes = o.m_nMaxAnswer;
        if (o.m_nTimeoutMs) {
            oSettings.m_nTotalTimeoutMs = o.m_nTimeoutMs;
            // Connecting is part of the whole exchange and may not be allowed more time than it:
            // with --timeout 5 a longer connect time is cut to 5000 milliseconds.
            if (oSettings.m_nConnectTimeoutMs > o.m_nTimeoutMs) oSettings.m_nConnectTimeoutMs = o.m_nTimeoutMs;
        }
        try {
            // If this throws, the constructor does not finish and the destructor does not run, so
            // no connection is removed that was not added. The error is reported as a usage error
            // because the URL came from the command line.
            m_nConnId = m_pClient->AddConnection(o.m_strServer.c_str(), oSettings);
        } catch (QXERR::Error* pError) {
            QXSTD::CAutoPtr<QXERR::Error> pHeld;
            pHeld.Attach(pError);
            Usage("--server " + o.m_strServer + " is refused: " + Narrow(pError->GetMessage()));
        }
        // The hook is tied to the connection's id, so it can be set only once the connection has
        // been added.
        if (o.m_bVerbose) TRHTTP_SetExchangeHook(m_nConnId, NewVerboseHook());
    }
    // Both users of this class declare their LibraryScope first, so the connection is removed
    // while the library is still running. Keep that order.
    ~ServerConnection() { m_pClient->RemoveConnection(m_nConnId); }
    ServerConnection(const ServerConnection&) = delete;
    ServerConnection& operator=(const ServerConnection&) = delete;
    int32_t Id() const { return m_nConnId; }

private:
    QXSTD::CAutoPtr<TRHTTP::HttpClient> m_pClient;
    int32_t m_nConnId = -1;
};

bool IsError(QXERR::Error* pError, const wchar_t* szModule, int32_t nCode) {
    return pError->GetCode() == nCode && std::wstring(pError->GetModule()) == szModule;
}

std::string SessionRefused(const std::string& strWhere) {
    return "qxoapi: the server " + strWhere + " refused the session (401 or 403): give the right one with "
           "--session-file or QXOAPI_SESSION\n";
}

// What failed decides the exit code: the method itself, the session, a
// method that is not there, or the exchange.
int ReportCallError(QXERR::Error* pError, const std::string& strTarget, const std::string& strWhere) {
    const std::string strDetails = DescribeError(pError, true);
    if (IsError(pError, L"QXSTD", 1184)) {
        WriteStderr(SessionRefused(strWhere) + strDetails);
        return EXIT_SESSION;
    }
    // A missing method shows up in two forms: as its own code, or as code 1182 with a 404 in the
    // message. Code 1182 is not enough by itself, so the message is compared as a whole, and the
    // test depends on its exact wording.
    if (IsError(pError, L"QXSTD", QXSTD_ERR_NO_METHOD) ||
        (IsError(pError, L"QXSTD", 1182) && std::wstring(pError->GetMessage()) == L"Server answers with error code:404")) {
        WriteStderr("qxoapi: no method " + strTarget + " (" + strWhere + ")\n" + strDetails);
        return EXIT_NO_METHOD;
    }
    if (std::wstring(pError->GetModule()) == L"QXTR") {
        WriteStderr("qxoapi: the exchange with " + strWhere + " failed\n" + strDetails);
        return EXIT_TRANSPORT;
    }
    WriteStderr("qxoapi: the call " + strTarget + " raised an error\n" + strDetails);
    return EXIT_RAISED;
}

int PrintLines(const std::vector<std::string>& vecLines) {
    std::string strOut;
    for (const std::string& strLine : vecLines) strOut += strLine + "\n";
    WriteStdout(strOut);
    return EXIT_OK;
}

// Lists the server's methods without making a call. A failed exchange arrives as a library error
// and goes through ReportCallError, while an HTTP status is handed back in the listing and is
// judged below.
int PrintServerMethods(const CallOptions& o, const std::string& strSession) {
    LibraryScope oLibrary;
    if (o.m_bHaveLimit) QXOAPI_SetContentStreamReaderLimit(o.m_nLimit);
    ServerConnection oConnection(o);
    ServerListing oListing;
    try {
        oListing = ListServerMethods(oConnection.Id(), strSession);
    } catch (QXERR::Error* pError) {
        QXSTD::CAutoPtr<QXERR::Error> pHeld;
        pHeld.Attach(pError);
        return ReportCallError(pError, "--list", o.m_strServer);
    }
    // The listing returns these statuses instead of raising error 1184, so they are mapped here to
    // the same message and exit code that a refused call gets.
    if (oListing.m_nStatus == 401 || oListing.m_nStatus == 403) {
        WriteStderr(SessionRefused(o.m_strServer));
        return EXIT_SESSION;
    }
    if (oListing.m_nStatus != 200) {
        WriteStderr("qxoapi: the server " + o.m_strServer + " does not list its methods (HTTP status " +
                    std::to_string(oListing.m_nStatus) + ")\n");
        return EXIT_RAISED;
    }
    return PrintLines(oListing.m_vecNames);
}

}  // namespace

// Parses the options, settles the help and list requests, then gathers the in-parameters, picks
// the connection and makes the call. The result is collected in full before it is printed, so an
// error halfway through leaves no partial out-parameter document on stdout.
int RunCall(Args& oArgs) {
    CallOptions o = ParseCallOptions(oArgs);
    if (o.m_bHelp) {
        WriteStdout(std::string(CALL_HELP) + SAMPLES_HELP);
        return EXIT_OK;
    }
    bool bInProcess = o.m_strServer.empty();
    // The list in process is answered from the registered methods alone, before any session is
    // read and without starting the library.
    if (o.m_bList && bInProcess) {
        RegisterSampleMethods();
        return PrintLines(RegisteredMethods());
    }
    std::string strSession;
    if (!bInProcess) {
        strSession = ReadSession(o.m_strSessionFile);
        // A missing session is a warning and not an error: the call still goes out, and the server
        // decides.
        if (strSession.empty())
            WriteStderr("qxoapi: warning: no session (--session-file or QXOAPI_SESSION); the server may refuse the "
                        "call\n");
    } else {
        if (!o.m_strSessionFile.empty())
            WriteStderr("qxoapi: note: a call in process has no session; --session-file is not used\n");
        if (o.m_bVerbose) WriteStderr("qxoapi: note: a call in process has no HTTP exchange; -v shows nothing\n");
    }
    if (o.m_bList) return PrintServerMethods(o, strSession);

    // Declared before the parameters, the connection and the proxy because locals are destroyed in
    // reverse order: the library objects they hold are gone before the library is stopped.
    LibraryScope oLibrary;
    std::vector<InParam> vecIn;
    for (size_t i = 0; i < o.m_vecIn.size(); ++i) {
        if (o.m_vecIsDocument[i])
            AddDocument(vecIn, o.m_vecIn[i]);
        else
            AddInParam(vecIn, ParseAssignment(o.m_vecIn[i]));
    }

    // This name is for messages and the --show-in heading; the call itself gets the three parts
    // separately. Object o1, class Orders and method Get give o1.Orders.Get, and without an object
    // it is Orders.Get.
    std::string strTarget = (o.m_strObject.empty() ? "" : o.m_strObject + ".") + o.m_strClass + "." + o.m_strMethod;
    std::string strShown;
    std::unique_ptr<ServerConnection> pConnection;
    // Declared after pConnection, so the proxy is destroyed before the connection whose id it was
    // given.
    std::unique_ptr<QXOAPI::OapiTransportProxy> pProxy;
    QXTRAP::TransportProxy* pTransportProxy = QXOAPIPXG_INPROCESS_PROXY;
    if (bInProcess) {
        RegisterSampleMethods();
    } else {
        RegisterSampleFormats();
        pConnection.reset(new ServerConnection(o));
        pProxy.reset(new QXOAPI::OapiTransportProxy(pConnection->Id(), strSession));
        pTransportProxy = pProxy.get();
    }
    if (o.m_bHaveLimit) QXOAPI_SetContentStreamReaderLimit(o.m_nLimit);

    std::string strOut;
    try {
        if (o.m_bShowIn) {
            // The same adapter and writer the call's own set uses, into a
            // document of the tool's: the text the call sends.
            DocumentWriter oWriter;
            QXSTD::CAutoPtr<QXPXG2::VarWriteSet> pSet;
            QXPXGOAPI_CreateVarWriteSet(oWriter.Get(), &pSet);
            WriteInParams(pSet, vecIn);
            // Kept back instead of printed at once, so that the handler below can still show the
            // in-parameters when the call fails.
            strShown = "in-parameters (" + strTarget + (bInProcess ? ", in process" : ", to " + o.m_strServer) +
                       "):\n" + Shown(o, oWriter.Finish()) + "\nout-parameters:\n";
        }
        QXSTD::CAutoPtr<QXPXG2::ConnectionWrapper> pWrapper;
        QXOAPIPXG_WrapConnection(pTransportProxy, &pWrapper);
        std::wstring wstrObject = Widen(o.m_strObject), wstrClass = Widen(o.m_strClass),
                     wstrMethod = Widen(o.m_strMethod);
        QXSTD::CAutoPtr<QXPXG2::MethodCall> pCall;
        pWrapper->CreateCall(wstrObject.c_str(), wstrClass.c_str(), wstrMethod.c_str(), &pCall);
        {
            // The inner scope ends the use of the write set before the out-parameters are asked
            // for, so all in-parameters must be written inside it.
            QXSTD::CAutoPtr<QXPXG2::VarWriteSet> pIn;
            pCall->GetInParameters(&pIn);
            WriteInParams(pIn, vecIn);
        }
        QXSTD::CAutoPtr<QXPXG2::VarReadSet> pOut;
        pCall->GetOutParameters(&pOut);
        DocumentWriter oWriter;
        // Without --out the whole answer is copied and the loop below has nothing to do. With it,
        // the members come in the order of the options and not in that of the answer.
        if (o.m_vecOut.empty()) CopyAllOutParams(pOut, oWriter.Get());
        for (const OutParam& oParam : o.m_vecOut) CopyOutParam(pOut, oParam, oWriter.Get());
        strOut = oWriter.Finish();
    } catch (QXERR::Error* pError) {
        QXSTD::CAutoPtr<QXERR::Error> pHeld;
        pHeld.Attach(pError);
        // Shows what was prepared before the failure: the in-parameters if --show-in got that far,
        // and otherwise the empty text.
        WriteStdout(strShown);
        return ReportCallError(pError, strTarget, bInProcess ? "in process" : o.m_strServer);
    }
    WriteStdout(strShown + Shown(o, strOut) + "\n");
    return EXIT_OK;
}

}  // namespace QXTOOL
