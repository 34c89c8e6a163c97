// Writes one document with a member of every type through the typed value
// writer into a file, prints the file, reads the document back through the
// typed value reader and prints every member with its type.
//
//   typed_json_example [file]     (default: typed_json_example.json)
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "qxoapi/contentstream.h"
#include "qxoapi/qxoapi.h"
#include "qxoapi/streams.h"
#include "qxstd/qxstd.h"

namespace {

// Converts to UTF-8 so that the printf calls, which take narrow strings, can show non-ASCII text
// such as the é in the "name" member.
std::string Narrow(const std::wstring& wstr) { return QXSTD::WideToUtf8(wstr.c_str()); }

// Gives two lower-case digits per byte, in order and without separators: the four bytes 00 01 02
// ff become "000102ff". A size of zero gives an empty string, and the pointer is then not read.
std::string Hex(const void* pData, size_t nSize) {
    std::string str;
    // Two digits and the terminating null take three bytes.
    char sz[4];
    for (size_t i = 0; i < nSize; ++i) {
        // The cast to an unsigned byte matters: a negative char would be widened with its sign,
        // and ff would print as ffffffff.
        std::snprintf(sz, sizeof sz, "%02x", static_cast<const uint8_t*>(pData)[i]);
        str += sz;
    }
    return str;
}

// A value of a container or an array, on one line.
std::string Show(QXPAR::Value* pValue);

// Calls the Value overload for each member, which calls back here for a nested container, so
// nesting of any depth ends up on one line. A null container is accepted, because a params value
// may hold none.
std::string Show(QXPAR::Params* pParams) {
    if (!pParams) return "(no container)";
    std::string str = "{";
    for (const QXPAR::pooled_str_t& wstrName : pParams->GetNames()) {
        QXSTD::CAutoPtr<QXPAR::Value> pValue;
        pParams->GetValue(wstrName.c_str(), &pValue);
        // The opening brace alone has size 1, so only the members after the first get a comma.
        if (str.size() > 1) str += ", ";
        str += Narrow(wstrName) + ": " + Show(pValue);
    }
    return str + "}";
}

// The type tag picks the class to cast to. The casts are static and check nothing, so a new case
// must pair its tag with exactly the class that carries it. Null is a normal input here: it stands
// for an array element without a value.
std::string Show(QXPAR::Value* pValue) {
    if (!pValue) return "(none)";
    // Shared by the float and double cases. The longest %.17g output has 24 characters, so the
    // text fits with its prefix.
    char sz[64];
    switch (pValue->GetType()) {
        case QXPAR::Value::STRING_T:
            return "string \"" + Narrow(static_cast<QXPAR::StringValue*>(pValue)->GetValue()) + "\"";
        case QXPAR::Value::BOOL_T: return static_cast<QXPAR::BoolValue*>(pValue)->GetValue() ? "bool true" : "bool false";
        case QXPAR::Value::INT_T: return "int " + std::to_string(static_cast<QXPAR::IntValue*>(pValue)->GetValue());
        case QXPAR::Value::LONG_T: return "long " + std::to_string(static_cast<QXPAR::LongValue*>(pValue)->GetValue());
        case QXPAR::Value::DATETIME_T:
            return "datetime " + Narrow(QXSTD::Time2Str(static_cast<QXPAR::DateTimeValue*>(pValue)->GetValue()));
        case QXPAR::Value::DATE_T: return std::string("date ") + static_cast<QXPAR::DateValue*>(pValue)->GetValue();
        case QXPAR::Value::BINARY_T: {
            QXPAR::BinaryValue* p = static_cast<QXPAR::BinaryValue*>(pValue);
            return "binary " + Hex(p->GetData(), p->GetSize());
        }
        case QXPAR::Value::FLOAT_T:
            // Nine significant digits are enough to tell any two floats apart, and 17 do the same
            // for doubles, so a value changed on the way through the file can't print like the
            // original.
            std::snprintf(sz, sizeof sz, "float %.9g", static_cast<QXPAR::FloatValue*>(pValue)->GetValue());
            return sz;
        case QXPAR::Value::DOUBLE_T:
            std::snprintf(sz, sizeof sz, "double %.17g", static_cast<QXPAR::DoubleValue*>(pValue)->GetValue());
            return sz;
        case QXPAR::Value::PARAMS_T: return "params " + Show(static_cast<QXPAR::ParamsValue*>(pValue)->GetValue());
        case QXPAR::Value::ARRAY_T: {
            QXPAR::ArrayValue* p = static_cast<QXPAR::ArrayValue*>(pValue);
            std::string str = "array [";
            for (uint32_t i = 0; i < p->GetSize(); ++i) {
                QXSTD::CAutoPtr<QXPAR::Value> pElement;
                p->GetAt(i, &pElement);
                // Show returns a std::string, which makes this a string concatenation although the
                // separator is a plain char pointer.
                str += (i ? ", " : "") + Show(pElement);
            }
            return str + "]";
        }
        // A type without a case of its own is shown by its number, so the listing goes on.
        default: return "type " + std::to_string(pValue->GetType());
    }
}

// The caller names T and the compiler deduces A, and the two together choose the CreateValue
// overload. That is why callers spell out int32_t(2) or QXSTD::int64(...) instead of leaving a
// literal's type to the platform. The returned pointer is a temporary that lives until the end of
// the caller's full statement, so past the AddValue or SetAt call it is passed to.
template <class T, class A>
QXSTD::CAutoPtr<T> Make(const A& a) {
    QXSTD::CAutoPtr<T> p;
    QXPAR::CreateValue(a, &p);
    return p;
}

// One root member: how it is written and how it is read back and shown.
struct Member {
    // Points to a string literal, as m_szType does, so copies of a Member stay valid.
    const wchar_t* m_szName;
    // Only a label for the printed table. Nothing compares it with the functions below, so it has
    // to be changed together with them.
    const char* m_szType;
    // Both functions get the name as an argument, so a member is written and looked up under the
    // same m_szName.
    std::function<void(QXOAPI::VarWriter*, const wchar_t*)> m_fnWrite;
    std::function<std::string(QXOAPI::VarReader*, const wchar_t*)> m_fnRead;
};

// The order here is the order of the members in the file and of the rows in the table. The lambdas
// capture nothing, so the vector can outlive this call. To add a type, push one entry with a write
// and a matching read; Run needs no change.
std::vector<Member> Members() {
    typedef QXOAPI::VarWriter W;
    typedef QXOAPI::VarReader R;
    std::vector<Member> vec;
    vec.push_back({L"enabled", "bool", [](W* w, const wchar_t* n) { w->WriteBool(n, true); },
                   [](R* r, const wchar_t* n) {
                       bool b = false;
                       r->ReadBool(n, &b);
                       return std::string(b ? "true" : "false");
                   }});
    vec.push_back({L"count", "int", [](W* w, const wchar_t* n) { w->WriteInt(n, -42); },
                   [](R* r, const wchar_t* n) {
                       int i = 0;
                       r->ReadInt(n, &i);
                       return std::to_string(i);
                   }});
    // 4000000000 is above the largest signed 32-bit value, 2147483647, so it survives only if it
    // is treated as unsigned.
    vec.push_back({L"flags", "unsigned int", [](W* w, const wchar_t* n) { w->WriteUInt(n, 4000000000u); },
                   [](R* r, const wchar_t* n) {
                       unsigned u = 0;
                       r->ReadUInt(n, &u);
                       return std::to_string(u);
                   }});
    // Below the smallest 32-bit value, -2147483648, so a cut to 32 bits would show.
    vec.push_back({L"size", "int64", [](W* w, const wchar_t* n) { w->WriteInt64(n, -5000000000LL); },
                   [](R* r, const wchar_t* n) {
                       QXSTD::int64 i = 0;
                       r->ReadInt64(n, &i);
                       return std::to_string(i);
                   }});
    // The largest unsigned 64-bit value. Passing through a signed 64-bit integer would turn it
    // into -1, and through a double it would be rounded.
    vec.push_back({L"total", "uint64", [](W* w, const wchar_t* n) { w->WriteUInt64(n, 18446744073709551615ull); },
                   [](R* r, const wchar_t* n) {
                       QXSTD::uint64 u = 0;
                       r->ReadUInt64(n, &u);
                       return std::to_string(u);
                   }});
    // Holds a character outside ASCII and quotes, which JSON must escape inside a string.
    vec.push_back({L"name", "string", [](W* w, const wchar_t* n) { w->WriteString(n, L"caf\u00e9 \"alpha\""); },
                   [](R* r, const wchar_t* n) {
                       std::wstring wstr;
                       r->ReadStdString(n, wstr);
                       return "\"" + Narrow(wstr) + "\"";
                   }});
    // In Unix seconds this is 2024-03-05 07:08:09 UTC. The row shows the number as well as the
    // text, so a shift in either can be seen.
    vec.push_back({L"when", "date-time", [](W* w, const wchar_t* n) { w->WriteDateTime(n, 1709622489); },
                   [](R* r, const wchar_t* n) {
                       QXSTD::int64 t = 0;
                       r->ReadDateTime(n, &t);
                       return std::to_string(t) + " (" + Narrow(QXSTD::Time2Str(t)) + ")";
                   }});
    // 0.1 has no exact binary form; with nine digits the float prints as 0.100000001, which is the
    // expected result and not a loss in the file.
    vec.push_back({L"ratio", "float", [](W* w, const wchar_t* n) { w->WriteFloat(n, 0.1f); },
                   [](R* r, const wchar_t* n) {
                       float f = 0;
                       r->ReadFloat(n, &f);
                       char sz[32];
                       std::snprintf(sz, sizeof sz, "%.9g", f);
                       return std::string(sz);
                   }});
    vec.push_back({L"pi", "double", [](W* w, const wchar_t* n) { w->WriteDouble(n, 3.141592653589793); },
                   [](R* r, const wchar_t* n) {
                       double d = 0;
                       r->ReadDouble(n, &d);
                       char sz[32];
                       std::snprintf(sz, sizeof sz, "%.17g", d);
                       return std::string(sz);
                   }});
    vec.push_back({L"blob", "binary",
                   [](W* w, const wchar_t* n) {
                       // The size is given explicitly because the first byte is zero, so the
                       // length can't be taken from a terminator.
                       QXPAR::binary_wrapper_t o = {"\x00\x01\x02\xff", 4};
                       w->WriteBinary(n, o);
                   },
                   [](R* r, const wchar_t* n) {
                       QXPAR::binary_wrapper_t o = {nullptr, 0};
                       r->ReadBinary(n, o);
                       // The bytes are turned into text at once, so the pointer isn't kept beyond
                       // this call.
                       return Hex(o.m_pData, o.m_nSize);
                   }});
    vec.push_back({L"options", "params",
                   [](W* w, const wchar_t* n) {
                       QXSTD::CAutoPtr<QXPAR::Params> pParams;
                       QXPAR_CreateParams(&pParams);
                       pParams->AddValue(L"id", Make<QXPAR::LongValue>(QXSTD::int64(5000000000LL)));
                       pParams->AddValue(L"level", Make<QXPAR::IntValue>(int32_t(2)));
                       // Built from an int64 just like "id" above. Only the class named in the
                       // angle brackets makes it a date-time, and the type shown after reading
                       // tells whether that survived.
                       pParams->AddValue(L"stamp", Make<QXPAR::DateTimeValue>(QXSTD::int64(1709622489)));
                       pParams->AddValue(L"day", Make<QXPAR::DateValue>("2024-03-05"));
                       QXPAR::binary_wrapper_t oBytes = {"\x07\x08", 2};
                       pParams->AddValue(L"raw", Make<QXPAR::BinaryValue>(oBytes));
                       pParams->AddValue(L"f", Make<QXPAR::FloatValue>(0.5f));
                       pParams->AddValue(L"d", Make<QXPAR::DoubleValue>(2.5));
                       pParams->AddValue(L"on", Make<QXPAR::BoolValue>(false));
                       pParams->AddValue(L"label", Make<QXPAR::StringValue>(L"x"));
                       QXSTD::CAutoPtr<QXPAR::Params> pSub;
                       QXPAR_CreateParams(&pSub);
                       pSub->AddValue(L"a", Make<QXPAR::StringValue>(L"nested"));
                       // get() makes the deduced argument type a plain Params pointer instead of
                       // the smart pointer.
                       pParams->AddValue(L"sub", Make<QXPAR::ParamsValue>(pSub.get()));
                       w->WriteParams(n, pParams);
                   },
                   [](R* r, const wchar_t* n) {
                       QXSTD::CAutoPtr<QXPAR::Params> pParams;
                       r->ReadParams(n, &pParams);
                       return Show(pParams);
                   }});
    vec.push_back({L"list", "array",
                   [](W* w, const wchar_t* n) {
                       QXSTD::CAutoPtr<QXPAR::ValuesFactory> pFactory;
                       QXPAR_CreateValuesFactory(&pFactory);
                       QXSTD::CAutoPtr<QXPAR::ArrayValue> pArray;
                       pFactory->CreateArrayValue(&pArray);
                       // The size is set first, since the elements are then placed by index, 0 to
                       // 3, with one left out.
                       pArray->Resize(4);
                       pArray->SetAt(0, Make<QXPAR::IntValue>(int32_t(1)));
                       pArray->SetAt(1, Make<QXPAR::LongValue>(QXSTD::int64(-5000000000LL)));
                       // Element 2 stays without a value.
                       pArray->SetAt(3, Make<QXPAR::StringValue>(L"last"));
                       // The array goes out through the general WriteValue, but comes back through
                       // ReadArray. If element 2 is read back as null, Show prints it as "(none)".
                       w->WriteValue(n, pArray);
                   },
                   [](R* r, const wchar_t* n) {
                       QXSTD::CAutoPtr<QXPAR::ArrayValue> pArray;
                       r->ReadArray(n, &pArray);
                       return Show(pArray.get());
                   }});
    return vec;
}

std::string Describe(QXERR::Error* pError) {
    return Narrow(pError->GetModule()) + " " + std::to_string(pError->GetCode()) + ": " + Narrow(pError->GetMessage());
}

// Works in three passes over the same file: write it, print its raw text, then read it back member
// by member. Failures leave as raised errors for main to report, so a normal return is always 0.
int Run(const char* szPath) {
    const std::vector<Member> vecMembers = Members();

    {
        // The inner block releases the writer and then the content stream, in reverse order of
        // declaration, before the file is opened for reading.
        QXSTD::CAutoPtr<QXOAPI::ContentStreamWriter> pContent;
        QXOAPI_CreateContentStreamWriter(QXOAPI::FileWriteStream::Create(szPath), &pContent);
        QXSTD::CAutoPtr<QXOAPI::VarWriter> pWriter;
        QXOAPI_CreateVarWriter(pContent, &pWriter);
        for (const Member& m : vecMembers) m.m_fnWrite(pWriter, m.m_szName);
        // Comes after the last member and while the writer and its stream are still alive.
        pWriter->Finish();
    }

    std::string strText;
    {
        auto pFile = QXOAPI::FileReadStream::Open(szPath);
        char arrBlock[4096];
        // A result of zero or less ends the loop. The count is passed to append because the block
        // has no terminating null and the last one may be only partly filled.
        for (int32_t n; (n = pFile->Read(sizeof arrBlock, arrBlock)) > 0;) strText.append(arrBlock, size_t(n));
    }
    std::printf("%s (%zu bytes):\n%s\n\n", szPath, strText.size(), strText.c_str());

    QXSTD::CAutoPtr<QXOAPI::ContentStreamReader> pContent;
    // Opens the file again, because the loop above has read its own stream to the end.
    QXOAPI_CreateContentStreamReader(QXOAPI::FileReadStream::Open(szPath), &pContent);
    QXSTD::CAutoPtr<QXOAPI::VarReader> pReader;
    QXOAPI_CreateVarReader(pContent, &pReader);
    std::printf("%-8s  %-12s  %s\n", "member", "type", "value read back");
    // Each member is asked for by name, and its own read function turns the value into text.
    for (const Member& m : vecMembers)
        std::printf("%-8s  %-12s  %s\n", Narrow(m.m_szName).c_str(), m.m_szType, m.m_fnRead(pReader, m.m_szName).c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const char* szPath = argc > 1 ? argv[1] : "typed_json_example.json";
    // Set only once initialisation has returned, so a failure inside it isn't followed by a
    // deinitialise call.
    bool bInitialized = false;
    // Stays 1 unless Run returns, so any reported error also gives a failing exit code.
    int nResult = 1;
    try {
        QXOAPI_Initialize();
        bInitialized = true;
        nResult = Run(szPath);
    } catch (QXERR::Error* pError) {
        std::fprintf(stderr, "error: %s\n", Describe(pError).c_str());
        // Released after Describe has copied the texts into its own string.
        pError->Release();
    }
    // Placed after the try block, so the readers, writers and values in Run are already gone, even
    // when an error unwound it.
    if (bInitialized) QXOAPI_Deinitialize();
    return nResult;
}
