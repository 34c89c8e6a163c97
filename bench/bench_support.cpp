/*
 * Turns JSON text into a catalogue of its root members, drives typed reads and writes from that
 * catalogue, and compares two JSON texts. CatalogueRoot parses with RapidJSON and gives each
 * distinct root name a RootKind; ReadEveryMember and the ValueDocument constructor switch on that
 * kind to choose the reader call, so catalogue and reader have to come from the same text.
 * ValueDocument keeps what it read, and FullWrite sends it out again in catalogue order.
 * SameDocument does not touch the codec: it parses both texts with RapidJSON and walks the two
 * trees side by side.
 */
#include "bench_support.h"

#include <cmath>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>

// RapidJSON as it comes (not the library's configuration, whose assertion
// handler the shipped library does not export): the codec timer links the
// shipped library.
#include <rapidjson/document.h>

#include "qxstd/conv.h"

namespace QXBENCH {

namespace {

// Shared body of both QueryInterface methods. A match adds a reference for the caller to release;
// an unknown or null name clears *ppObject, and a null ppObject fails before anything is written.
bool AnswerName(QXSTD::QXBaseQI* pThis, const char* szOwn, const char* szName, void** ppObject) {
    if (!ppObject) return false;
    if (szName && (std::strcmp(szName, szOwn) == 0 || std::strcmp(szName, "QXSTD::QXBaseQI") == 0)) {
        *ppObject = pThis;
        pThis->AddRef();
        return true;
    }
    *ppObject = nullptr;
    return false;
}

RootKind KindOf(const rapidjson::Value& v) {
    if (v.IsNull()) return RootKind::Null;
    if (v.IsBool()) return RootKind::Bool;
    // The reader's classes: Uint for 0..2^32-1, Int for the negative 32-bit
    // range, Int64 for any other integer, Double for the rest.
    if (v.IsUint()) return RootKind::Uint;
    if (v.IsInt()) return RootKind::Int;
    if (v.IsInt64() || v.IsUint64()) return RootKind::Int64;
    if (v.IsNumber()) return RootKind::Double;
    if (v.IsString()) return RootKind::String;
    if (v.IsObject()) return RootKind::Object;
    return RootKind::Array;
}

// Recursive. strPath is built on the way back: the level that finds the difference may leave it
// empty, and each enclosing container puts its own step in front. For {"a":[1,2]} against
// {"a":[1,3]} the array adds "[1]", then the object makes it ".a[1]".
bool SameValue(const rapidjson::Value& a, const rapidjson::Value& b, std::string& strPath) {
    if (a.IsNumber() && b.IsNumber()) {
        // An integer never equals a real here, so 1 and 1.0 count as different.
        if (a.IsDouble() != b.IsDouble()) return false;
        if (a.IsDouble()) {
            double x = a.GetDouble(), y = b.GetDouble();
            // The tolerance follows the larger magnitude: 1000000 and 1000000.5 differ by 0.5,
            // within about 1.0, and pass. Two zeros pass as 0 <= 0, while zero against any other
            // real fails.
            double dScale = std::fabs(x) > std::fabs(y) ? std::fabs(x) : std::fabs(y);
            return std::fabs(x - y) <= 1e-6 * dScale;
        }
        // Integers are compared exactly, not as doubles, which would merge neighbours above 2^53.
        // The unsigned comparison below serves values too large for int64.
        if (a.IsInt64() && b.IsInt64()) return a.GetInt64() == b.GetInt64();
        return a.IsUint64() && b.IsUint64() && a.GetUint64() == b.GetUint64();
    }
    // RapidJSON has separate types for true and false, so those two already part here.
    if (a.GetType() != b.GetType()) return false;
    if (a.IsString())
        return a.GetStringLength() == b.GetStringLength() &&
               std::memcmp(a.GetString(), b.GetString(), a.GetStringLength()) == 0;
    if (a.IsArray()) {
        // A size mismatch adds no step, so the reported path is that of the array itself.
        if (a.Size() != b.Size()) return false;
        for (rapidjson::SizeType k = 0; k < a.Size(); ++k) {
            if (!SameValue(a[k], b[k], strPath)) {
                strPath = "[" + std::to_string(k) + "]" + strPath;
                return false;
            }
        }
        return true;
    }
    if (a.IsObject()) {
        // Equal counts let ib advance with ia without an end test of its own.
        if (a.MemberCount() != b.MemberCount()) return false;
        for (auto ia = a.MemberBegin(), ib = b.MemberBegin(); ia != a.MemberEnd(); ++ia, ++ib) {
            // Names are matched by position: {"a":1,"b":2} against {"b":2,"a":1} differs at ".a",
            // the name being taken from the first document.
            if (!(ia->name == ib->name) || !SameValue(ia->value, ib->value, strPath)) {
                strPath = "." + std::string(ia->name.GetString()) + strPath;
                return false;
            }
        }
        return true;
    }
    return a == b;  // null, true, false
}

}  // namespace

bool SameDocument(const std::string& strA, const std::string& strB, std::string* pstrWhy) {
    rapidjson::Document a, b;
    a.Parse(strA.c_str());
    b.Parse(strB.c_str());
    if (a.HasParseError() || b.HasParseError()) {
        if (pstrWhy) *pstrWhy = "not JSON";
        return false;
    }
    std::string strPath;
    if (SameValue(a, b, strPath)) return true;
    // An empty path means that no container added a step, as when one root is an array and the
    // other an object.
    if (pstrWhy) *pstrWhy = "differs at " + (strPath.empty() ? std::string("the root") : strPath);
    return false;
}

// Answers to the interface's name, not to MemReadStream's, so the concrete class cannot be asked
// for by name.
bool MemReadStream::QueryInterface(const char* szName, void** ppObject) {
    return AnswerName(this, "QXSTDSTM::SeqReadStream", szName, ppObject);
}

bool MemWriteStream::QueryInterface(const char* szName, void** ppObject) {
    return AnswerName(this, "QXSTDSTM::SeqWriteStream", szName, ppObject);
}

// The vector keeps the order and the map finds the slot of a name already seen.
// {"a":1,"b":2,"a":"x"} gives a as String in slot 0 and b as Uint in slot 1.
std::vector<RootMember> CatalogueRoot(const std::string& strJson) {
    rapidjson::Document oDoc;
    oDoc.Parse(strJson.data(), strJson.size());
    if (oDoc.HasParseError() || !oDoc.IsObject()) throw std::runtime_error("workload is not a JSON object");
    std::vector<RootMember> vec;
    std::map<std::wstring, size_t> mapSeen;
    for (auto it = oDoc.MemberBegin(); it != oDoc.MemberEnd(); ++it) {
        std::string strName(it->name.GetString(), it->name.GetStringLength());
        std::wstring wstrName = QXSTD::Utf8ToWide(strName.c_str());
        RootKind eKind = KindOf(it->value);
        auto itSeen = mapSeen.find(wstrName);
        if (itSeen != mapSeen.end()) {
            vec[itSeen->second].m_eKind = eKind;  // the reader keeps the last one
            continue;
        }
        // Taken before the push_back, vec.size() is the index the new member is about to get.
        mapSeen.emplace(wstrName, vec.size());
        vec.push_back(RootMember{wstrName, eKind});
    }
    return vec;
}

// The kind in the catalogue is trusted to choose the read call. Bool and number members count as
// found once their read returns; null, text and container members count only if the pointer read
// shows it.
uint64_t ReadEveryMember(QXOAPI::VarReader* pReader, const std::vector<RootMember>& vecMembers, size_t* pnFound) {
    uint64_t nSum = 0;
    size_t nFound = 0;
    for (const RootMember& m : vecMembers) {
        const wchar_t* szName = m.m_wstrName.c_str();
        switch (m.m_eKind) {
            case RootKind::Null: {
                // Starts non-null, so a null pointer afterwards can only have come from the
                // reader.
                const wchar_t* sz = L"";
                pReader->ReadString(szName, &sz);
                if (!sz) ++nFound;  // null reads back as a null text
                break;
            }
            case RootKind::Bool: {
                bool b = false;
                pReader->ReadBool(szName, &b);
                nSum += b;
                ++nFound;
                break;
            }
            case RootKind::Int: {
                int n = 0;
                pReader->ReadInt(szName, &n);
                // Going through uint32_t adds -1 as 4294967295. The sum is unsigned, so overflow
                // merely wraps.
                nSum += static_cast<uint32_t>(n);
                ++nFound;
                break;
            }
            case RootKind::Uint: {
                unsigned n = 0;
                pReader->ReadUInt(szName, &n);
                nSum += n;
                ++nFound;
                break;
            }
            case RootKind::Int64: {
                QXSTD::int64 n = 0;
                pReader->ReadInt64(szName, &n);
                nSum += static_cast<uint64_t>(n);
                ++nFound;
                break;
            }
            case RootKind::Double: {
                double d = 0;
                pReader->ReadDouble(szName, &d);
                nSum += static_cast<uint64_t>(static_cast<int64_t>(d));
                ++nFound;
                break;
            }
            case RootKind::String: {
                const wchar_t* sz = nullptr;
                pReader->ReadString(szName, &sz);
                if (sz) {
                    // An empty text adds 0, its terminator, and still counts as found.
                    nSum += static_cast<uint64_t>(sz[0]);
                    ++nFound;
                }
                break;
            }
            case RootKind::Object: {
                // Local to the case, so the container is released before the next member is read.
                QXSTD::CAutoPtr<QXPAR::Params> p;
                pReader->ReadParams(szName, &p);
                if (p) {
                    nSum += p->GetCount();
                    ++nFound;
                }
                break;
            }
            case RootKind::Array: {
                QXSTD::CAutoPtr<QXPAR::ArrayValue> p;
                pReader->ReadArray(szName, &p);
                if (p) {
                    nSum += p->GetSize();
                    ++nFound;
                }
                break;
            }
        }
    }
    if (pnFound) *pnFound = nFound;
    return nSum;
}

uint64_t FullRead(const std::string& strJson, const std::vector<RootMember>& vecMembers, size_t* pnFound) {
    // Declared first and so destroyed last: the readers below are given its address.
    ScopeReadStream oStream(strJson.data(), strJson.size());
    QXSTD::CAutoPtr<QXOAPI::ContentStreamReader> pStreamReader;
    QXOAPI_CreateContentStreamReader(&oStream, &pStreamReader);
    QXSTD::CAutoPtr<QXOAPI::VarReader> pReader;
    QXOAPI_CreateVarReader(pStreamReader, &pReader);
    // The value reader is used after this, which relies on its holding the stream reader itself.
    pStreamReader.Reset();
    return ReadEveryMember(pReader, vecMembers, pnFound);
}

// The reader ends with the constructor, so entries have to own their data: texts go into
// std::wstring, containers into counted pointers.
ValueDocument::ValueDocument(const std::string& strJson, const std::vector<RootMember>& vecMembers) {
    ScopeReadStream oStream(strJson.data(), strJson.size());
    QXSTD::CAutoPtr<QXOAPI::ContentStreamReader> pStreamReader;
    QXOAPI_CreateContentStreamReader(&oStream, &pStreamReader);
    QXSTD::CAutoPtr<QXOAPI::VarReader> pReader;
    QXOAPI_CreateVarReader(pStreamReader, &pReader);
    for (const RootMember& m : vecMembers) {
        Entry e;
        e.m_wstrName = m.m_wstrName;
        e.m_eKind = m.m_eKind;
        const wchar_t* szName = m.m_wstrName.c_str();
        switch (m.m_eKind) {
            case RootKind::Null:
                break;
            case RootKind::Bool:
                pReader->ReadBool(szName, &e.m_bBool);
                break;
            // The three integer kinds share one 64-bit field, wide enough for the largest Uint,
            // 4294967295. m_eKind remembers which width to write.
            case RootKind::Int:
            case RootKind::Uint:
            case RootKind::Int64:
                pReader->ReadInt64(szName, &e.m_nInt);
                break;
            case RootKind::Double:
                pReader->ReadDouble(szName, &e.m_dDouble);
                break;
            case RootKind::String:
                pReader->ReadStdString(szName, e.m_wstrText);
                break;
            case RootKind::Object:
                pReader->ReadParams(szName, &e.m_pParams);
                break;
            case RootKind::Array:
                pReader->ReadArray(szName, &e.m_pArray);
                break;
        }
        m_vecEntries.push_back(std::move(e));
    }
}

ValueDocument::~ValueDocument() = default;

// Changes nothing in the document, so one document can be written many times, each time to a new
// writer.
void ValueDocument::WriteTo(QXOAPI::VarWriter* pWriter) const {
    for (const Entry& e : m_vecEntries) {
        const wchar_t* szName = e.m_wstrName.c_str();
        switch (e.m_eKind) {
            case RootKind::Null:
                pWriter->WriteString(szName, nullptr);
                break;
            case RootKind::Bool:
                pWriter->WriteBool(szName, e.m_bBool);
                break;
            case RootKind::Int:
                // Narrowing loses nothing while the kind matches the value, since KindOf gives Int
                // only to 32-bit integers.
                pWriter->WriteInt(szName, static_cast<int>(e.m_nInt));
                break;
            case RootKind::Uint:
                pWriter->WriteUInt(szName, static_cast<unsigned>(e.m_nInt));
                break;
            case RootKind::Int64:
                pWriter->WriteInt64(szName, e.m_nInt);
                break;
            case RootKind::Double:
                pWriter->WriteDouble(szName, e.m_dDouble);
                break;
            case RootKind::String:
                pWriter->WriteString(szName, e.m_wstrText.c_str());
                break;
            case RootKind::Object:
                pWriter->WriteParams(szName, e.m_pParams);
                break;
            case RootKind::Array:
                // Arrays have the same form at the root as below it.
                pWriter->WriteValue(szName, e.m_pArray);
                break;
        }
    }
    pWriter->Finish();
}

void FullWrite(const ValueDocument& oDoc, std::string& strOut) {
    strOut.clear();
    // Holds a pointer to strOut, so the caller's string has to stay in place until the writers are
    // gone.
    ScopeWriteStream oStream(&strOut);
    QXSTD::CAutoPtr<QXOAPI::ContentStreamWriter> pStreamWriter;
    QXOAPI_CreateContentStreamWriter(&oStream, &pStreamWriter);
    QXSTD::CAutoPtr<QXOAPI::VarWriter> pWriter;
    QXOAPI_CreateVarWriter(pStreamWriter, &pWriter);
    pStreamWriter.Reset();
    oDoc.WriteTo(pWriter);
}

// Reads the error without releasing it; that stays with the caller. Module BENCH, code 1 and
// message "in-parameters lost" give "BENCH 1: in-parameters lost".
std::string Describe(QXERR::Error* pError) {
    if (!pError) return "unknown error";
    std::ostringstream oss;
    oss << QXSTD::WideToUtf8(pError->GetModule()) << " " << pError->GetCode() << ": "
        << QXSTD::WideToUtf8(pError->GetMessage());
    return oss.str();
}

}  // namespace QXBENCH
