// Benchmarks that take the full read and write apart, on the same workloads
// and in the same run as the main ones, so that the cost of each layer is a
// difference of two figures measured side by side:
//
//   diag/read/lean_wrapper     a stream wrapper whose per-byte path is a
//                              pointer compare and a budget compare, with a
//                              do-nothing handler: what the wrapper could cost
//   diag/read/sax_fullprec     the parser's limit with full-precision reals
//   diag/read/sentinel_wrapper a wrapper shaped like RapidJSON's StringStream
//                              over the same 4096-byte blocks
//   diag/read/wrapper_utf16    the library's wrapper, every key and string
//                              converted to UTF-16 as the builder receives it
//   diag/read/direct_builder   the same Params tree built straight from the
//                              parse events, typed objects converted as they
//                              close, no container made for them: what the
//                              platform's containers cost at the least
//   diag/write/rj_writebuffer  RapidJSON's Writer of the DOM into the
//                              library's WriteBuffer instead of a StringBuffer
//   diag/write/tree_walk       visiting the Params tree as the writer does
//                              (names, values, texts) without writing
//   diag/write/walk_utf8       the same, every name and text converted to
//                              UTF-8 as the serializer does
//
// The prototypes here are measuring devices, not the library: each is
// checked to see the whole document (or to build the very tree the library
// builds) before it is timed.
#include "diag_bench.h"

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "qxoapi/contentstream/rapidjson.h"
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "qxoapi/contentstream/contentstream_tools.h"
#include "qxoapi/contentstream/rjson_stream_wrapper.h"
#include "qxstd/conv.h"
#include "std/conv/qxconv_uf8.h"
#include "std/io/writebuffer.h"

namespace QXBENCH {

namespace {

typedef rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, rapidjson::CrtAllocator> Reader;
const size_t READER_STACK_CAPACITY = 256;
const uint32_t BLOCK = 4096;

// --- a lean stream wrapper ----------------------------------------------------

// The wrapper's rules (one current character read ahead, a zero byte counts
// as no character, the limit checked as each character is taken) with a
// per-byte path of one pointer compare in ReadChar and one budget compare in
// Take; the refill is out of line.
class LeanWrapper {
public:
    typedef char Ch;

    LeanWrapper(QXSTDSTM::SeqReadStream* pStream, uint32_t nLimit)
        : m_pStream(pStream), m_pBlock(new char[BLOCK]), m_p(m_pBlock.get()), m_pEnd(m_pBlock.get()),
          m_nBudget(nLimit ? nLimit : UINT32_MAX) {}

    Ch Peek() {
        if (m_chCurrent == 0) m_chCurrent = ReadChar();
        return m_chCurrent;
    }
    Ch Take() {
        Ch c = m_chCurrent;
        m_chCurrent = ReadChar();
        if (c == 0) c = m_chCurrent;
        if (c != 0 && ++m_nTaken > m_nBudget) throw std::runtime_error("longer than the limit");
        return c;
    }
    size_t Tell() const { return m_nTaken; }
    Ch* PutBegin() { return nullptr; }
    void Put(Ch) {}
    void Flush() {}
    size_t PutEnd(Ch*) { return 0; }

private:
    Ch ReadChar() {
        if (__builtin_expect(m_p != m_pEnd, 1)) return *m_p++;
        return Refill();
    }
    __attribute__((noinline)) Ch Refill() {
        int32_t n = m_pStream->Read(BLOCK, m_pBlock.get());
        if (n <= 0) {
            m_p = m_pEnd = m_pBlock.get();
            return 0;
        }
        m_p = m_pBlock.get();
        m_pEnd = m_p + n;
        return *m_p++;
    }

    QXSTDSTM::SeqReadStream* m_pStream;
    std::unique_ptr<char[]> m_pBlock;
    const char* m_p;
    const char* m_pEnd;
    Ch m_chCurrent = 0;
    uint32_t m_nTaken = 0;
    uint32_t m_nBudget;
};

// A wrapper shaped like RapidJSON's StringStream: the current character is
// the byte under the cursor, and a zero byte written behind the data of each
// block stops the scan. Peek is a load and a test, Take a load, a test and
// an increment; the end of a block, a zero byte in the input and the limit
// (a zero written where the limit falls) all go to the slow path. The taken
// count is worked out from the cursor when it is asked for.
//
// The slow path handles a zero byte of the input only roughly (it skips
// it); the workloads hold none, so it is never taken there.
class SentinelWrapper {
public:
    typedef char Ch;

    SentinelWrapper(QXSTDSTM::SeqReadStream* pStream, uint32_t nLimit)
        : m_pStream(pStream), m_pBlock(new char[BLOCK + 1]), m_nBudget(nLimit ? nLimit : UINT32_MAX) {
        m_pBlock[0] = 0;
        m_p = m_pStop = m_pBlock.get();
    }

    Ch Peek() {
        Ch c = *m_p;
        return __builtin_expect(c != 0, 1) ? c : PeekSlow();
    }
    Ch Take() {
        Ch c = *m_p;
        if (__builtin_expect(c != 0, 1)) {
            ++m_p;
            return c;
        }
        return TakeSlow();
    }
    size_t Tell() const { return static_cast<size_t>(m_nTakenBefore + (m_p - m_pBlock.get()) - m_nZeros); }
    Ch* PutBegin() { return nullptr; }
    void Put(Ch) {}
    void Flush() {}
    size_t PutEnd(Ch*) { return 0; }

private:
    // Makes the cursor stand on a character; false at the end of the input.
    __attribute__((noinline)) bool Settle() {
        for (;;) {
            if (m_p != m_pStop && *m_p != 0) return true;
            if (m_p == m_pStop) {
                if (m_bAtLimit) throw std::runtime_error("longer than the limit");
                m_nTakenBefore += static_cast<uint64_t>(m_p - m_pBlock.get()) - m_nZeros;
                m_nZeros = 0;
                int32_t n = m_pStream->Read(BLOCK, m_pBlock.get());
                if (n <= 0) n = 0;
                m_p = m_pBlock.get();
                m_pStop = m_p + n;
                uint64_t nLeft = m_nBudget > m_nTakenBefore ? m_nBudget - m_nTakenBefore : 0;
                if (static_cast<uint64_t>(n) > nLeft) {
                    m_pStop = m_p + nLeft;
                    m_chHidden = *m_pStop;
                    m_bAtLimit = true;
                }
                *m_pStop = 0;
                if (n == 0) return false;
                continue;
            }
            ++m_p;  // a zero byte of the input counts as no character
            ++m_nZeros;
        }
    }
    Ch PeekSlow() {
        if (m_p == m_pStop && m_bAtLimit) return m_chHidden;
        return Settle() ? *m_p : 0;
    }
    Ch TakeSlow() {
        if (!Settle()) return 0;
        return *m_p++;
    }

    QXSTDSTM::SeqReadStream* m_pStream;
    std::unique_ptr<char[]> m_pBlock;
    char* m_p;
    char* m_pStop;
    uint64_t m_nTakenBefore = 0;
    uint64_t m_nZeros = 0;
    uint64_t m_nBudget;
    char m_chHidden = 0;
    bool m_bAtLimit = false;
};

struct NullHandler : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, NullHandler> {
    bool Default() { return true; }
};

// Converts what the builder converts, then drops it.
struct Utf16Handler : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Utf16Handler> {
    size_t m_nUnits = 0;
    bool Default() { return true; }
    bool String(const char* sz, rapidjson::SizeType n, bool) {
        QXSTD_CUTF82W wsz(sz, n);
        m_nUnits += wsz.length();
        return true;
    }
    bool Key(const char* sz, rapidjson::SizeType n, bool b) { return String(sz, n, b); }
};

// A stream of TStream on a byte stream: a prototype reads it itself, the
// library's wrapper through the input it is given.
template <class TStream>
struct StreamOn {
    explicit StreamOn(ScopeReadStream* pStream) : m_oStream(pStream, 0) {}
    TStream m_oStream;
};
template <>
struct StreamOn<QXOAPI::RJsonStreamWrapper> {
    explicit StreamOn(ScopeReadStream* pStream) : m_oInput(pStream, 0), m_oStream(m_oInput) {}
    QXOAPI::RJsonStreamWrapper::Input m_oInput;
    QXOAPI::RJsonStreamWrapper m_oStream;
};

template <class TStream, class THandler>
void ParseOnce(benchmark::State& state, const std::string& strText, THandler& oHandler) {
    ScopeReadStream oStream(strText.data(), strText.size());
    StreamOn<TStream> oOn(&oStream);
    TStream& oWrapper = oOn.m_oStream;
    Reader oReader(nullptr, READER_STACK_CAPACITY);
    rapidjson::ParseResult r = oReader.Parse<rapidjson::kParseDefaultFlags>(oWrapper, oHandler);
    benchmark::DoNotOptimize(r);
    if (r.IsError()) state.SkipWithError("parse failed");
    if (oWrapper.Tell() != strText.size()) state.SkipWithError("the wrapper did not take every byte");
}

// --- a direct builder -----------------------------------------------------------

std::wstring Wide(const char* sz, size_t n) {
    QXSTD_CUTF82W w(sz, n);
    return std::wstring(w.c_str(), w.length());
}

// Builds the tree of the typed format from the parse events without a
// detour: an object below the root is collected as (type, value) and turned
// into its value when it closes; only a "params" value makes a container.
// The format's refusals are raised as std::runtime_error with a short text;
// which rule is broken does not matter for a measurement.
class DirectBuilder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, DirectBuilder> {
public:
    enum Type { T_NONE, T_LONG, T_DATETIME, T_DATE, T_BINARY, T_FLOAT, T_DOUBLE, T_PARAMS, T_BAD };

    // The root members that are objects or arrays, by name, as the reader
    // hands them out; root scalars are counted only.
    std::vector<std::pair<std::wstring, QXSTD::CAutoPtr<QXPAR::Params>>> m_vecRootParams;
    std::vector<std::pair<std::wstring, QXSTD::CAutoPtr<QXPAR::ArrayValue>>> m_vecRootArrays;
    size_t m_nRootScalars = 0;

    bool Null() {
        Frame* f = Top();
        if (!f) Refuse("root is not an object");
        if (f->m_eKind == F_TYPED) {
            if (m_strKey != "value") Refuse("null member");
            f->m_bNullValue = true;
        } else if (f->m_eKind == F_ARRAY) {
            Append(f, nullptr);
        } else if (f->m_eKind == F_ROOT) {
            ++m_nRootScalars;
        } else {
            Refuse("null member");
        }
        return true;
    }
    bool Bool(bool b) {
        QXSTD::CAutoPtr<QXPAR::BoolValue> p;
        if (Nested()) QXPAR::CreateValue(b, &p);
        return Scalar(p, false, false);
    }
    bool Int(int n) { return Integer(n); }
    bool Uint(unsigned n) { return Integer(n); }
    bool Int64(int64_t n) { return Integer(n); }
    bool Uint64(uint64_t n) { return Integer(static_cast<int64_t>(n)); }
    bool Double(double d) {
        Frame* f = Top();
        if (f && f->m_eKind == F_TYPED && m_strKey == "value") {
            f->m_eValueKind = V_DOUBLE;
            f->m_dValue = d;
            return true;
        }
        QXSTD::CAutoPtr<QXPAR::DoubleValue> p;
        if (Nested()) QXPAR::CreateValue(d, &p);
        return Scalar(p, false, true);
    }
    bool String(const char* sz, rapidjson::SizeType n, bool) {
        Frame* f = Top();
        if (f && f->m_eKind == F_TYPED) {
            if (m_strKey == "type") {
                f->m_eType = TypeOf(sz, n);
            } else if (m_strKey == "value") {
                f->m_eValueKind = V_TEXT;
                f->m_strText.assign(sz, n);
            }
            return true;
        }
        QXSTD::CAutoPtr<QXPAR::StringValue> p;
        if (Nested()) {
            QXSTD_CUTF82W w(sz, n);
            QXPAR::CreateValue(w.c_str(), static_cast<uint32_t>(w.length()), &p);
        }
        return Scalar(p, false, false);
    }
    bool Key(const char* sz, rapidjson::SizeType n, bool) {
        m_strKey.assign(sz, n);
        return true;
    }
    bool StartObject() {
        Frame* f = Top();
        Frame oNew;
        if (!f) {
            oNew.m_eKind = F_ROOT;
        } else if (f->m_eKind == F_ROOT) {
            oNew.m_eKind = F_CONTENT;
            QXPAR_CreateParams(&oNew.m_pParams);
            m_vecRootParams.emplace_back(Wide(m_strKey.data(), m_strKey.size()), oNew.m_pParams);
        } else if (f->m_eKind == F_TYPED) {
            if (m_strKey != "value" || f->m_eType != T_PARAMS) Refuse("object value of a typed object that is not params");
            oNew.m_eKind = F_CONTENT;
            QXPAR_CreateParams(&oNew.m_pParams);
            f->m_eValueKind = V_PARAMS;
            f->m_pContent = oNew.m_pParams;
        } else {
            oNew.m_eKind = F_TYPED;
            if (f->m_eKind != F_ARRAY) oNew.m_strName = m_strKey;
        }
        m_vecStack.push_back(std::move(oNew));
        return true;
    }
    bool EndObject(rapidjson::SizeType) {
        Frame oDone = std::move(m_vecStack.back());
        m_vecStack.pop_back();
        if (oDone.m_eKind != F_TYPED) return true;
        QXSTD::CAutoPtr<QXPAR::Value> pValue = Convert(oDone);
        Frame* f = Top();
        if (f->m_eKind == F_ARRAY)
            Append(f, pValue);
        else
            f->m_pParams->AddValue(QXSTD_CUTF82W(oDone.m_strName.data(), oDone.m_strName.size()).c_str(), pValue);
        return true;
    }
    bool StartArray() {
        Frame* f = Top();
        if (!f) Refuse("root is an array");
        if (f->m_eKind == F_TYPED) Refuse("array value of a typed object");
        Frame oNew;
        oNew.m_eKind = F_ARRAY;
        QXSTD::CAutoPtr<QXPAR::ValuesFactory> pFactory;
        QXPAR_CreateValuesFactory(&pFactory);
        pFactory->CreateArrayValue(&oNew.m_pArray);
        if (f->m_eKind == F_ROOT)
            m_vecRootArrays.emplace_back(Wide(m_strKey.data(), m_strKey.size()), oNew.m_pArray);
        else if (f->m_eKind == F_ARRAY)
            Append(f, oNew.m_pArray);
        else
            f->m_pParams->AddValue(QXSTD_CUTF82W(m_strKey.data(), m_strKey.size()).c_str(), oNew.m_pArray);
        m_vecStack.push_back(std::move(oNew));
        return true;
    }
    bool EndArray(rapidjson::SizeType) {
        m_vecStack.pop_back();
        return true;
    }

private:
    enum FrameKind { F_ROOT, F_CONTENT, F_ARRAY, F_TYPED };
    enum ValueKind { V_NONE, V_INT, V_DOUBLE, V_TEXT, V_PARAMS };

    struct Frame {
        FrameKind m_eKind = F_ROOT;
        QXSTD::CAutoPtr<QXPAR::Params> m_pParams;     // F_CONTENT
        QXSTD::CAutoPtr<QXPAR::ArrayValue> m_pArray;  // F_ARRAY
        // F_TYPED: the name it goes under, and what it has collected.
        std::string m_strName;
        Type m_eType = T_NONE;
        ValueKind m_eValueKind = V_NONE;
        bool m_bNullValue = false;
        QXSTD::int64 m_nValue = 0;
        double m_dValue = 0;
        std::string m_strText;
        QXSTD::CAutoPtr<QXPAR::Params> m_pContent;
    };

    [[noreturn]] static void Refuse(const char* sz) { throw std::runtime_error(sz); }

    Frame* Top() { return m_vecStack.empty() ? nullptr : &m_vecStack.back(); }
    bool Nested() const { return m_vecStack.size() >= 2 && m_vecStack.back().m_eKind != F_TYPED; }

    static Type TypeOf(const char* sz, size_t n) {
        static const char* const arr[] = {"long", "datetime", "date", "binary", "float", "double", "params"};
        for (int k = 0; k < 7; ++k)
            if (std::strlen(arr[k]) == n && std::memcmp(arr[k], sz, n) == 0) return static_cast<Type>(k + 1);
        return T_BAD;
    }

    static void Append(Frame* f, QXPAR::Value* pValue) {
        uint32_t n = f->m_pArray->GetSize();
        f->m_pArray->Resize(n + 1);
        f->m_pArray->SetAt(n, pValue);
    }

    bool Integer(int64_t n) {
        Frame* f = Top();
        if (f && f->m_eKind == F_TYPED) {
            if (m_strKey == "value") {
                f->m_eValueKind = V_INT;
                f->m_nValue = n;
            }
            return true;
        }
        bool bWide = n < INT32_MIN || n > INT32_MAX;
        QXSTD::CAutoPtr<QXPAR::Value> p;
        if (Nested()) {
            if (bWide) {
                QXSTD::CAutoPtr<QXPAR::LongValue> pLong;
                QXPAR::CreateValue(static_cast<QXSTD::int64>(n), &pLong);
                p = pLong.get();
            } else {
                QXSTD::CAutoPtr<QXPAR::IntValue> pInt;
                QXPAR::CreateValue(static_cast<int32_t>(n), &pInt);
                p = pInt.get();
            }
        }
        return Scalar(p, bWide, false);
    }

    bool Scalar(QXPAR::Value* pValue, bool bLong, bool bReal) {
        Frame* f = Top();
        if (!f) Refuse("root is not an object");
        if (f->m_eKind == F_ROOT) {
            ++m_nRootScalars;
        } else if (f->m_eKind == F_ARRAY) {
            Append(f, pValue);
        } else if (f->m_eKind == F_CONTENT) {
            if (bLong || bReal) Refuse("bare long or real in a params container");
            f->m_pParams->AddValue(QXSTD_CUTF82W(m_strKey.data(), m_strKey.size()).c_str(), pValue);
        }  // a further member of a typed object is dropped
        return true;
    }

    QXSTD::CAutoPtr<QXPAR::Value> Convert(Frame& o) {
        if (o.m_eType == T_NONE) Refuse("no type");
        if (o.m_eType == T_BAD) Refuse("unrecognized type");
        if (o.m_eType != T_PARAMS && o.m_eValueKind == V_NONE) Refuse("no value");
        QXSTD::CAutoPtr<QXPAR::Value> pOut;
        switch (o.m_eType) {
            case T_LONG: {
                if (o.m_eValueKind != V_INT) Refuse("wrong kind");
                QXSTD::CAutoPtr<QXPAR::LongValue> p;
                QXPAR::CreateValue(o.m_nValue, &p);
                pOut = p.get();
                break;
            }
            case T_DATETIME: {
                if (o.m_eValueKind != V_TEXT) Refuse("wrong kind");
                QXSTD::int64 nSeconds = -1;
                if (!o.m_strText.empty()) {
                    QXSTD_CUTF82W w(o.m_strText.data(), o.m_strText.size());
                    nSeconds = QXOAPI::ParseDateTime(w.c_str());
                    if (nSeconds == -1) Refuse("bad datetime");
                }
                QXSTD::CAutoPtr<QXPAR::DateTimeValue> p;
                QXPAR::CreateValue(nSeconds, &p);
                pOut = p.get();
                break;
            }
            case T_DATE: {
                if (o.m_eValueKind != V_TEXT) Refuse("wrong kind");
                QXSTD::CAutoPtr<QXPAR::DateValue> p;
                QXPAR::CreateValue(o.m_strText.c_str(), &p);
                pOut = p.get();
                break;
            }
            case T_BINARY: {
                if (o.m_eValueKind != V_TEXT) Refuse("wrong kind");
                std::vector<uint8_t> vecBytes;
                if (!o.m_strText.empty()) QXSTDCONV::base64_decode(o.m_strText.c_str(), vecBytes);
                QXPAR::binary_wrapper_t oBytes{vecBytes.empty() ? nullptr : vecBytes.data(),
                                               static_cast<uint32_t>(vecBytes.size())};
                QXSTD::CAutoPtr<QXPAR::BinaryValue> p;
                QXPAR::CreateValue(oBytes, &p);
                pOut = p.get();
                break;
            }
            case T_FLOAT:
            case T_DOUBLE: {
                if (o.m_eValueKind != V_DOUBLE) Refuse("wrong kind");
                if (o.m_eType == T_FLOAT) {
                    QXSTD::CAutoPtr<QXPAR::FloatValue> p;
                    QXPAR::CreateValue(static_cast<float>(o.m_dValue), &p);
                    pOut = p.get();
                } else {
                    QXSTD::CAutoPtr<QXPAR::DoubleValue> p;
                    QXPAR::CreateValue(o.m_dValue, &p);
                    pOut = p.get();
                }
                break;
            }
            default: {
                if (o.m_eValueKind != V_NONE && o.m_eValueKind != V_PARAMS) Refuse("wrong kind");
                QXSTD::CAutoPtr<QXPAR::ParamsValue> p;
                QXPAR::CreateValue(o.m_pContent.get(), &p);
                pOut = p.get();
                break;
            }
        }
        return pOut;
    }

    std::vector<Frame> m_vecStack;
    std::string m_strKey;
};

// The direct builder's tree through the typed writer, root members in the
// catalogue's order, for the comparison with the library's own.
std::string WriteDirect(const DirectBuilder& o, const std::vector<RootMember>& vecMembers) {
    std::string strOut;
    ScopeWriteStream oStream(&strOut);
    QXSTD::CAutoPtr<QXOAPI::ContentStreamWriter> pStreamWriter;
    QXOAPI_CreateContentStreamWriter(&oStream, &pStreamWriter);
    QXSTD::CAutoPtr<QXOAPI::VarWriter> pWriter;
    QXOAPI_CreateVarWriter(pStreamWriter, &pWriter);
    for (const RootMember& m : vecMembers) {
        for (auto& e : o.m_vecRootParams)
            if (e.first == m.m_wstrName) pWriter->WriteParams(e.first.c_str(), e.second);
        for (auto& e : o.m_vecRootArrays)
            if (e.first == m.m_wstrName) pWriter->WriteValue(e.first.c_str(), e.second);
    }
    pWriter->Finish();
    return strOut;
}

// The library's tree, the same way; root scalars are left out on both sides.
std::string WriteLibrary(const std::string& strText, const std::vector<RootMember>& vecMembers) {
    std::vector<RootMember> vecContainers;
    for (const RootMember& m : vecMembers)
        if (m.m_eKind == RootKind::Object || m.m_eKind == RootKind::Array) vecContainers.push_back(m);
    ValueDocument oDoc(strText, vecContainers);
    std::string strOut;
    FullWrite(oDoc, strOut);
    return strOut;
}

size_t BuildDirect(benchmark::State& state, const std::string& strText, std::unique_ptr<DirectBuilder>* ppKeep) {
    std::unique_ptr<DirectBuilder> p(new DirectBuilder);
    ScopeReadStream oStream(strText.data(), strText.size());
    QXOAPI::RJsonStreamWrapper::Input oInput(&oStream, 0);
    QXOAPI::RJsonStreamWrapper oWrapper(oInput);
    Reader oReader(nullptr, READER_STACK_CAPACITY);
    rapidjson::ParseResult r = oReader.Parse<rapidjson::kParseDefaultFlags>(oWrapper, *p);
    if (r.IsError()) state.SkipWithError("parse failed");
    size_t n = p->m_vecRootParams.size() + p->m_vecRootArrays.size() + p->m_nRootScalars;
    if (ppKeep) *ppKeep = std::move(p);
    return n;
}

// --- writing without the writer ---------------------------------------------------

// Visits every name, value and text of a tree as the typed writer does: the
// names through GetParamsNames, each member through GetValue, its type, and
// the texts; bConvert also converts every name and text to UTF-8.
template <bool bConvert>
uint64_t Walk(QXPAR::Value* pValue);

template <bool bConvert>
uint64_t WalkParams(QXPAR::Params* pParams) {
    uint64_t n = 0;
    for (const QXPAR::pooled_str_t& wstrName : QXPAR::_GetParamsNames(pParams)) {
        if (bConvert) {
            QXSTD_CW2UTF8 sz(wstrName.c_str());
            n += sz.length();
        }
        QXSTD::CAutoPtr<QXPAR::Value> p;
        pParams->GetValue(wstrName.c_str(), &p);
        n += Walk<bConvert>(p);
    }
    return n;
}

template <bool bConvert>
uint64_t Walk(QXPAR::Value* pValue) {
    if (!pValue) return 1;
    switch (pValue->GetType()) {
        case QXPAR::Value::STRING_T: {
            const wchar_t* sz = static_cast<QXPAR::StringValue*>(pValue)->GetValue();
            if (bConvert) {
                QXSTD_CW2UTF8 s(sz);
                return s.length();
            }
            return static_cast<uint64_t>(sz[0]);
        }
        case QXPAR::Value::PARAMS_T: {
            QXPAR::Params* p = static_cast<QXPAR::ParamsValue*>(pValue)->GetValue();
            return p ? WalkParams<bConvert>(p) : 1;
        }
        case QXPAR::Value::ARRAY_T: {
            QXPAR::ArrayValue* pArray = static_cast<QXPAR::ArrayValue*>(pValue);
            uint64_t n = 0;
            for (uint32_t k = 0; k < pArray->GetSize(); ++k) {
                QXSTD::CAutoPtr<QXPAR::Value> p;
                pArray->GetAt(k, &p);
                n += Walk<bConvert>(p);
            }
            return n;
        }
        default:
            return static_cast<uint64_t>(pValue->GetType());
    }
}

// The root members of a workload as values, so that one walk covers all.
struct RootValues {
    std::vector<QXSTD::CAutoPtr<QXPAR::Value>> m_vec;
    explicit RootValues(const std::string& strText, const std::vector<RootMember>& vecMembers) {
        ScopeReadStream oStream(strText.data(), strText.size());
        QXSTD::CAutoPtr<QXOAPI::ContentStreamReader> pStreamReader;
        QXOAPI_CreateContentStreamReader(&oStream, &pStreamReader);
        QXSTD::CAutoPtr<QXOAPI::VarReader> pReader;
        QXOAPI_CreateVarReader(pStreamReader, &pReader);
        for (const RootMember& m : vecMembers) {
            if (m.m_eKind == RootKind::Object) {
                QXSTD::CAutoPtr<QXPAR::Params> p;
                pReader->ReadParams(m.m_wstrName.c_str(), &p);
                QXSTD::CAutoPtr<QXPAR::ParamsValue> pValue;
                QXPAR::CreateValue(p.get(), &pValue);
                m_vec.push_back(QXSTD::CAutoPtr<QXPAR::Value>(pValue.get()));
            } else if (m.m_eKind == RootKind::Array) {
                QXSTD::CAutoPtr<QXPAR::ArrayValue> p;
                pReader->ReadArray(m.m_wstrName.c_str(), &p);
                m_vec.push_back(QXSTD::CAutoPtr<QXPAR::Value>(p.get()));
            }
        }
    }
};

}  // namespace

void RegisterDiagnostics(const std::string& strWorkload, const DiagHooks& oHooks) {
    auto fnAdd = [&](const char* szName, std::function<void(benchmark::State&, const std::string&,
                                                             const std::vector<RootMember>&)> fn) {
        oHooks.m_fnRegister(std::string("diag/") + szName, strWorkload, DiagFn(std::move(fn)));
    };

    fnAdd("read/lean_wrapper", [](benchmark::State& state, const std::string& strText, const std::vector<RootMember>&) {
        NullHandler oHandler;
        for (auto _ : state) ParseOnce<LeanWrapper>(state, strText, oHandler);
    });

    fnAdd("read/sentinel_wrapper", [](benchmark::State& state, const std::string& strText,
                                      const std::vector<RootMember>&) {
        NullHandler oHandler;
        for (auto _ : state) ParseOnce<SentinelWrapper>(state, strText, oHandler);
    });

    fnAdd("read/sax_fullprec", [](benchmark::State& state, const std::string& strText, const std::vector<RootMember>&) {
        NullHandler oHandler;
        for (auto _ : state) {
            rapidjson::StringStream oStream(strText.c_str());
            Reader oReader(nullptr, READER_STACK_CAPACITY);
            rapidjson::ParseResult r = oReader.Parse<rapidjson::kParseFullPrecisionFlag>(oStream, oHandler);
            benchmark::DoNotOptimize(r);
            if (r.IsError()) state.SkipWithError("parse failed");
        }
    });

    fnAdd("read/wrapper_utf16", [](benchmark::State& state, const std::string& strText, const std::vector<RootMember>&) {
        Utf16Handler oHandler;
        for (auto _ : state) ParseOnce<QXOAPI::RJsonStreamWrapper>(state, strText, oHandler);
        benchmark::DoNotOptimize(oHandler.m_nUnits);
    });

    fnAdd("read/direct_builder", [](benchmark::State& state, const std::string& strText,
                                    const std::vector<RootMember>& vecMembers) {
        std::unique_ptr<DirectBuilder> pCheck;
        BuildDirect(state, strText, &pCheck);
        // The library may convert reals more exactly than the default parse
        // used here; they are compared as SameDocument compares them.
        std::string strWhy;
        if (!SameDocument(WriteDirect(*pCheck, vecMembers), WriteLibrary(strText, vecMembers), &strWhy)) {
            strWhy = "the direct builder's tree is not the library's: " + strWhy;
            state.SkipWithError(strWhy.c_str());
            return;
        }
        pCheck.reset();
        for (auto _ : state) benchmark::DoNotOptimize(BuildDirect(state, strText, nullptr));
    });

    fnAdd("write/rj_writebuffer", [](benchmark::State& state, const std::string& strText, const std::vector<RootMember>&) {
        rapidjson::Document oDoc;
        oDoc.Parse(strText.c_str());
        std::string strOut;
        for (auto _ : state) {
            strOut.clear();
            ScopeWriteStream oStream(&strOut);
            uint8_t arrBlock[QXOAPI::WriteBuffer::BlockBytes(BLOCK)];
            QXOAPI::WriteBuffer oBuffer(&oStream, arrBlock, static_cast<int32_t>(BLOCK));
            rapidjson::Writer<QXOAPI::WriteBuffer> oWriter(oBuffer);
            oDoc.Accept(oWriter);
            oBuffer.Flush();
            benchmark::DoNotOptimize(strOut.data());
        }
        // Reals may come out shorter than they went in, but not much.
        if (strOut.size() < strText.size() * 9 / 10) state.SkipWithError("wrote less than the document");
    });

    fnAdd("write/tree_walk", [](benchmark::State& state, const std::string& strText,
                                const std::vector<RootMember>& vecMembers) {
        RootValues oValues(strText, vecMembers);
        for (auto _ : state) {
            uint64_t n = 0;
            for (auto& p : oValues.m_vec) n += Walk<false>(p);
            benchmark::DoNotOptimize(n);
        }
    });

    fnAdd("write/walk_utf8", [](benchmark::State& state, const std::string& strText,
                                const std::vector<RootMember>& vecMembers) {
        RootValues oValues(strText, vecMembers);
        for (auto _ : state) {
            uint64_t n = 0;
            for (auto& p : oValues.m_vec) n += Walk<true>(p);
            benchmark::DoNotOptimize(n);
        }
    });
}

}  // namespace QXBENCH
