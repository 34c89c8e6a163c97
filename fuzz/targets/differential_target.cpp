// The reader's two paths over the same bytes: the fast path, which takes the
// writer's compact form whole from the bytes at hand, and the plain path,
// RapidJSON's own scan of everything. Both must give the same values, the
// same errors and the same positions, whether the stream hands the input
// over whole or in pieces, and under an input limit that cuts it.
#include <cstdio>

#include "qxoapi/contentstream/contentstream_reader.h"
#include "qxoapi/contentstream/stream_parser.h"
#include "qxoapi/qxoapi.h"
#include "support.h"
#include "targets.h"

namespace QXHARDEN {

namespace {

struct Run {
    const char* m_szName;
    bool m_bPlain;
    uint32_t m_nChunk;  // bytes per Read
    bool m_bLimited;    // under a limit of half the input
};

const Run RUNS[] = {
    {"plain, whole", true, UINT32_MAX, false},  {"fast, whole", false, UINT32_MAX, false},
    {"plain, pieces of 61", true, 61, false},   {"fast, pieces of 61", false, 61, false},
    {"fast, pieces of 1", false, 1, false},     {"plain, limited", true, UINT32_MAX, true},
    {"fast, limited", false, UINT32_MAX, true}, {"fast, limited, pieces of 7", false, 7, true},
};

std::string MemberText(QXOAPI::VarReader* r, QXOAPI::JsonKind eKind, const wchar_t* szName) {
    switch (eKind) {
        case QXOAPI::JK_NONE: return "absent";
        case QXOAPI::JK_NULL: return "null";
        case QXOAPI::JK_BOOL: {
            bool b = false;
            r->ReadBool(szName, &b);
            return b ? "true" : "false";
        }
        case QXOAPI::JK_INT:
        case QXOAPI::JK_UINT:
        case QXOAPI::JK_INT64: {
            QXSTD::int64 n = 0;
            r->ReadInt64(szName, &n);
            return std::to_string(n);
        }
        case QXOAPI::JK_DOUBLE: {
            double d = 0;
            r->ReadDouble(szName, &d);
            char sz[40];
            std::snprintf(sz, sizeof sz, "%.17g", d);
            return sz;
        }
        case QXOAPI::JK_STRING: {
            std::wstring wstr;
            r->ReadStdString(szName, wstr);
            return "\"" + Narrow(wstr) + "\"";
        }
        case QXOAPI::JK_PARAMS: {
            QXSTD::CAutoPtr<QXPAR::Params> p;
            r->ReadParams(szName, &p);
            return Describe(p.get());
        }
        case QXOAPI::JK_ARRAY: {
            QXSTD::CAutoPtr<QXPAR::ArrayValue> p;
            r->ReadArray(szName, &p);
            return Describe(p.get());
        }
    }
    return "kind " + std::to_string(eKind);
}

// What a reader shows of the input: the parse's error, or every root member
// with its kind and value.
std::string Outcome(const std::string& strInput, const std::vector<std::wstring>& vecNames, const Run& oRun) {
    QXSTD::CAutoPtr<MemoryReadStream> pStream = MakeReadStream(strInput, oRun.m_nChunk);
    QXOAPI_SetContentStreamReaderLimit(oRun.m_bLimited ? static_cast<uint32_t>(strInput.size() / 2 + 1) : 0);
    QXSTD::CAutoPtr<QXOAPI::ContentStreamReader> pContent;
    QXOAPI_CreateContentStreamReader(pStream, &pContent);
    QXOAPI_SetContentStreamReaderLimit(0);
    QXSTD::CAutoPtr<QXOAPI::VarReader> r;
    QXOAPI_CreateVarReader(pContent, &r);
    QXOAPI::SetPlainParsing(oRun.m_bPlain);
    Caught oParse = Catch([&] {
        bool b = false;
        r->ReadBool(L"", &b);
    });
    QXOAPI::SetPlainParsing(false);
    if (!IsParsed(pContent)) return "refused: " + oParse.Text();
    std::string strOutcome;
    for (const std::wstring& wstrName : vecNames) {
        const QXOAPI::JsonKind eKind = HandlerOf(pContent).FindRoot(wstrName.c_str()).m_eKind;
        std::string strValue;
        Caught oRead = Catch([&] { strValue = MemberText(r, eKind, wstrName.c_str()); });
        strOutcome += Narrow(wstrName) + " (" + std::to_string(eKind) + "): " +
                      (oRead.m_bRaised ? "raised " + oRead.Text() : strValue) + "\n";
    }
    return strOutcome;
}

}  // namespace

std::string FuzzDifferential(const uint8_t* pData, size_t nSize) {
    const std::string strInput(reinterpret_cast<const char*>(pData), nSize);
    const std::vector<std::wstring> vecNames = RootNames(strInput);
    std::string strFirst;
    for (const Run& oRun : RUNS) {
        const bool bBase = oRun.m_nChunk == UINT32_MAX && oRun.m_bPlain;
        std::string strOutcome = Outcome(strInput, vecNames, oRun);
        // Each limited run is held to the plain limited one, the others to
        // the plain whole one.
        if (bBase) {
            strFirst = strOutcome;
            continue;
        }
        if (strOutcome != strFirst)
            return std::string("the paths disagree; ") + oRun.m_szName + " gave:\n" + strOutcome +
                   "\nthe plain path gave:\n" + strFirst;
    }
    return {};
}

}  // namespace QXHARDEN
