// Bytes decoded into an error container (members of every value type under
// the container's own names and others, localisation data of every shape)
// for ParamsToError. An error that comes out must carry what the container
// said, and must come back the same through ErrorToParams and ParamsToError.
#include <cstring>

#include "qxoapi/pxgoapi.h"
#include "qxstd/testing.h"
#include "support.h"
#include "targets.h"

namespace QXHARDEN {

namespace {

// Turns the fuzz input into a stream of choices. Reading past the end gives zero bytes instead of
// failing, so every input, even an empty one, decodes to some container, and the same bytes always
// give the same one.
class Decoder {
public:
    Decoder(const uint8_t* pData, size_t nSize) : m_pData(pData), m_nSize(nSize) {}
    uint8_t Byte() { return m_nPos < m_nSize ? m_pData[m_nPos++] : 0; }
    // The first byte is the highest: 00 00 01 02 gives 258. If the input ends early the low bytes
    // are zero, so a lone 01 gives 16777216.
    uint32_t Word() {
        uint32_t n = 0;
        for (int i = 0; i < 4; ++i) n = (n << 8) | Byte();
        return n;
    }
    // Loops test this so that they stop at the end of the input and don't go on building from
    // zeros.
    bool Done() const { return m_nPos >= m_nSize; }

private:
    const uint8_t* m_pData;
    size_t m_nSize;
    size_t m_nPos = 0;
};

// Where wchar_t has two bytes, a code point above FFFF becomes a surrogate pair: 1F600 less 10000
// is F600, which gives D83D and DE00. Elsewhere it is one unit. Lone surrogates pass through
// unchanged, so malformed text is produced too.
void AppendChar(std::wstring& wstr, uint32_t c) {
    if (sizeof(wchar_t) == 2 && c > 0xFFFF) {
        c -= 0x10000;
        wstr += static_cast<wchar_t>(0xD800 + (c >> 10));
        wstr += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
    } else {
        wstr += static_cast<wchar_t>(c);
    }
}

// The first byte decides the form. If it isn't a multiple of 4 it picks a fixed word, so 5 gives
// "%ls %d"; otherwise the text is built character by character.
std::wstring Text(Decoder& d) {
    static const wchar_t* const s_arrWords[] = {L"", L"QXSTD", L"QXPAR", L"f.cpp", L"m", L"%ls %d", L"\u00e9\u4e2d"};
    uint8_t b = d.Byte();
    if (b % 4 != 0) return s_arrWords[b % 7];
    std::wstring wstr;
    // b is a multiple of 4 here, so the run is 130 to 190 characters long; 0x84 gives 134.
    if (b & 0x80) wstr.assign(130 + (b & 0x3F), L'x');  // beyond every fixed conversion buffer
    static const uint32_t s_arrWide[] = {0xE9, 0x4E2D, 0xD800, 0xDC00, 0x1F600, 0xFFFD, 0x10FFFF, 0x7F};
    for (int n = d.Byte() % 24; n > 0 && !d.Done(); --n) {
        uint8_t c = d.Byte();
        // Bytes below C0 give a 7-bit character, which may be a null; callers that pass c_str()
        // then see the text end there. The rest pick from the table: C2 has index 2, the lone
        // surrogate D800.
        AppendChar(wstr, c < 0xC0 ? (c & 0x7F) : s_arrWide[c % 8]);
    }
    return wstr;
}

const wchar_t* const ERROR_NAMES[] = {L"code", L"subcode", L"module", L"file", L"line", L"message", L"locdata"};
const wchar_t* const LOC_NAMES[] = {L"format-id", L"format", L"locmodule", L"args"};

// Seven of eight byte values give a name the container knows, so that most members matter to
// ParamsToError. E0 to EF give the empty name, and F0 upwards free text.
std::wstring Name(Decoder& d, bool bLocalisation) {
    uint8_t b = d.Byte();
    if (b < 0xE0) return bLocalisation ? LOC_NAMES[b % 4] : ERROR_NAMES[b % 7];
    return b < 0xF0 ? std::wstring(L"") : Text(d);
}

QXSTD::CAutoPtr<QXPAR::Params> Container(Decoder& d, int nDepth, bool bLocalisation);

// One byte carries two choices: its remainder by 13 picks the type, and its high bits pick a
// variant within it. Arrays and containers nest only while nDepth is below 3, which bounds the
// recursion whatever the input says.
QXSTD::CAutoPtr<QXPAR::Value> MakeValue(Decoder& d, int nDepth) {
    static const int32_t s_arrInts[] = {0, 1, -1, 1182, 1950, INT32_MIN, INT32_MAX, 7};
    QXSTD::CAutoPtr<QXPAR::Value> pOut;
    uint8_t b = d.Byte();
    switch (b % 13) {
        case 0:
        case 12: {
            QXSTD::CAutoPtr<QXPAR::IntValue> p;
            // With the top bit set the value is read from four more bytes; otherwise bits 4 to 6
            // index the table. For example 0x34 is 52, so case 0, and its index 3 gives 1182.
            QXPAR::CreateValue(b & 0x80 ? static_cast<int32_t>(d.Word()) : s_arrInts[(b >> 4) & 7], &p);
            pOut = p.get();
            break;
        }
        case 1: {
            QXSTD::CAutoPtr<QXPAR::StringValue> p;
            QXPAR::CreateValue(Text(d).c_str(), &p);
            pOut = p.get();
            break;
        }
        case 2: {
            QXSTD::CAutoPtr<QXPAR::LongValue> p;
            // The shift takes the value past 32 bits: a word of 4096 becomes 4294967296.
            QXPAR::CreateValue(static_cast<QXSTD::int64>(d.Word()) << 20, &p);
            pOut = p.get();
            break;
        }
        case 3: {
            QXSTD::CAutoPtr<QXPAR::BoolValue> p;
            QXPAR::CreateValue((b & 0x80) != 0, &p);
            pOut = p.get();
            break;
        }
        case 4: {
            QXSTD::CAutoPtr<QXPAR::DoubleValue> p;
            QXPAR::CreateValue(static_cast<double>(d.Word()) / 7.0, &p);
            pOut = p.get();
            break;
        }
        case 5: {
            QXSTD::CAutoPtr<QXPAR::FloatValue> p;
            QXPAR::CreateValue(static_cast<float>(d.Byte()) / 3.0f, &p);
            pOut = p.get();
            break;
        }
        case 6: {
            QXSTD::CAutoPtr<QXPAR::DateTimeValue> p;
            QXPAR::CreateValue(static_cast<QXSTD::int64>(d.Word()), &p);
            pOut = p.get();
            break;
        }
        case 7: {
            QXSTD::CAutoPtr<QXPAR::DateValue> p;
            // The text is passed on without a check that it looks like a date.
            QXPAR::CreateValue(Narrow(Text(d)).c_str(), &p);
            pOut = p.get();
            break;
        }
        case 8: {
            std::string str = Narrow(Text(d));
            QXSTD::CAutoPtr<QXPAR::BinaryValue> p;
            // The wrapper only points into str, which therefore has to live until the value is
            // created.
            QXPAR::CreateValue(QXPAR::binary_wrapper_t{str.data(), static_cast<uint32_t>(str.size())}, &p);
            pOut = p.get();
            break;
        }
        case 9:
        case 11: {
            // A container, or (deep down, or asked for) a params value without one.
            QXSTD::CAutoPtr<QXPAR::Params> pInner;
            // Case 11 leaves the container null at any depth. In case 9 the top bit chooses the
            // set of names, so a localisation container can also turn up where none is expected.
            if (b % 13 == 9 && nDepth < 3) pInner = Container(d, nDepth + 1, (b & 0x80) != 0);
            QXSTD::CAutoPtr<QXPAR::ParamsValue> p;
            QXPAR::CreateValue(pInner.get(), &p);
            pOut = p.get();
            break;
        }
        case 10: {
            QXSTD::CAutoPtr<QXPAR::ValuesFactory> pFactory;
            QXPAR_CreateValuesFactory(&pFactory);
            QXSTD::CAutoPtr<QXPAR::ArrayValue> p;
            pFactory->CreateArrayValue(&p);
            // Up to 13 elements, deliberately more than the nine localisation arguments that Check
            // allows.
            uint32_t nSize = d.Byte() % 14;
            p->Resize(nSize);
            for (uint32_t i = 0; i < nSize && !d.Done(); ++i) {
                uint8_t c = d.Byte();
                if (c < 0x20) continue;  // an element without value
                QXSTD::CAutoPtr<QXPAR::Value> pElement;
                if (c < 0xC0) {
                    QXSTD::CAutoPtr<QXPAR::StringValue> pText;
                    QXPAR::CreateValue(Text(d).c_str(), &pText);
                    pElement = pText.get();
                } else if (nDepth < 3) {
                    // At the depth limit nothing is made, and SetAt below gets a null element.
                    pElement = MakeValue(d, nDepth + 1);
                }
                p->SetAt(i, pElement);
            }
            pOut = p.get();
            break;
        }
    }
    return pOut;
}

// A container: optionally the members a well-formed one has, then members
// of the decoder's choosing, which may replace them.
QXSTD::CAutoPtr<QXPAR::Params> Container(Decoder& d, int nDepth, bool bLocalisation) {
    QXSTD::CAutoPtr<QXPAR::Params> p;
    QXPAR_CreateParams(&p);
    // Bit 0 asks for the usual members. Purely random members would seldom include all the
    // required ones, and few inputs would get past the first conversion.
    uint8_t nFlags = d.Byte();
    if (nFlags & 1) {
        auto Add = [&](const wchar_t* szName, QXPAR::Value* pValue) { p->AddValue(szName, pValue); };
        QXSTD::CAutoPtr<QXPAR::IntValue> pCode, pLine;
        QXPAR::CreateValue(static_cast<int32_t>(bLocalisation ? 12 : 1192), &pCode);
        QXPAR::CreateValue(int32_t(10), &pLine);
        // One text value is added under several names, so the container holds the same object more
        // than once.
        QXSTD::CAutoPtr<QXPAR::StringValue> pText;
        QXPAR::CreateValue(L"QXSTD", &pText);
        if (bLocalisation) {
            Add(L"format-id", pCode);
            Add(L"locmodule", pText);
        } else {
            Add(L"code", pCode);
            Add(L"module", pText);
            Add(L"file", pText);
            Add(L"line", pLine);
            Add(L"message", pText);
        }
    }
    for (int n = d.Byte() % 12; n > 0 && !d.Done(); --n) {
        std::wstring wstrName = Name(d, bLocalisation);
        QXSTD::CAutoPtr<QXPAR::Value> pValue;
        // The extra byte is read only for a "locdata" member of an error container; an even one
        // sends it to MakeValue, so "locdata" may have any type. No depth is tested here, but the
        // recursion still ends: a localisation container can't take this branch itself, and
        // MakeValue opens containers only below depth 3, so none lies deeper than 4.
        if (!bLocalisation && wstrName == L"locdata" && (d.Byte() & 1)) {
            QXSTD::CAutoPtr<QXPAR::Params> pLoc = Container(d, nDepth + 1, true);
            QXSTD::CAutoPtr<QXPAR::ParamsValue> pLocValue;
            QXPAR::CreateValue(pLoc.get(), &pLocValue);
            pValue = pLocValue.get();
        } else {
            pValue = MakeValue(d, nDepth);
        }
        if (pValue) p->AddValue(wstrName.c_str(), pValue);
    }
    return p;
}

// A copy of what an error says, in strings of its own, so that two errors can be compared field by
// field. The format id defaults to 0 and the localisation texts to empty, so two errors without
// localisation compare equal.
struct Described {
    std::wstring m_wstrModule, m_wstrMessage;
    std::string m_strFile;
    int32_t m_nCode, m_nSubcode, m_nLine;
    bool m_bLocalized;
    int32_t m_nFormatId = 0;
    std::wstring m_wstrLocModule;
    std::vector<std::wstring> m_vecArgs;
};

Described Describe(QXERR::Error* pError) {
    Described o;
    o.m_wstrModule = pError->GetModule();
    o.m_wstrMessage = pError->GetMessage();
    o.m_strFile = pError->GetFile();
    o.m_nCode = pError->GetCode();
    o.m_nSubcode = pError->GetSubcode();
    o.m_nLine = pError->GetLine();
    o.m_bLocalized = QXERR_IsErrorLocalized(pError);
    QXSTD::CAutoPtr<QXERR::ErrorLocalization> pLoc;
    // Localisation is an optional interface asked for by name; without it the defaults stay.
    if (pError->QueryInterface("QXERR::ErrorLocalization", reinterpret_cast<void**>(&pLoc)) && pLoc) {
        o.m_nFormatId = pLoc->GetFormatId();
        o.m_wstrLocModule = pLoc->GetModule();
        // Arguments are numbered from 1. A null one is recorded as "<null>", since a wstring can't
        // be built from a null pointer.
        for (int32_t k = 1; k <= pLoc->GetArgCount(); ++k)
            o.m_vecArgs.push_back(pLoc->GetArg(k) ? pLoc->GetArg(k) : L"<null>");
    }
    return o;
}

// Returns an empty string if the rules hold, otherwise the first one broken. It converts the
// container to an error, compares that with the container, then sends it through ErrorToParams and
// ParamsToError and compares the two errors.
std::string Check(QXPAR::Params* pContainer) {
    QXSTD::CAutoPtr<QXERR::Error> pError;
    Caught oFirst = Catch([&] { pError = QXPXGOAPI::ParamsToError(pContainer); });
    if (oFirst.m_bRaised) {
        // Only a required member that is missing or of another type.
        if (!oFirst.m_bPlatformError || oFirst.m_wstrModule != L"QXPAR" ||
            (oFirst.m_nCode != QXPAR::QXPAR_ERR_NOT_FOUND && oFirst.m_nCode != QXPAR::QXPAR_ERR_WRONG_TYPE))
            return "ParamsToError raised " + oFirst.Text();
        // A refusal for one of these two reasons is a correct result, and there is no error to
        // compare.
        return {};
    }
    if (!pError) return "ParamsToError of a container gave no error";
    Described oA = Describe(pError);
    // Read outside Catch: the conversion succeeded, so these members are expected to be present
    // with the right types.
    if (oA.m_nCode != QXPAR::GetIntValue(pContainer, L"code") || oA.m_nLine != QXPAR::GetIntValue(pContainer, L"line") ||
        oA.m_wstrModule != QXPAR::GetStringValue(pContainer, L"module") ||
        oA.m_wstrMessage != QXPAR::GetStringValue(pContainer, L"message"))
        return "the error does not carry the container's code, line, module or message";

    QXSTD::CAutoPtr<QXPAR::Params> pBack;
    QXSTD::CAutoPtr<QXERR::Error> pAgain;
    Caught oBack = Catch([&] {
        pBack = QXPXGOAPI::ErrorToParams(pError);
        pAgain = QXPXGOAPI::ParamsToError(pBack);
    });
    if (oBack.m_bRaised) return "the way back raised " + oBack.Text();
    if (!pAgain) return "the way back gave no error";
    Described oB = Describe(pAgain);
    // Database failures keep their message on the server.
    std::wstring wstrMessage = oA.m_nCode == 1950 ? std::wstring(L"QXDB::DB_ERR_GENERAL") : oA.m_wstrMessage;
    // Subcode and file are compared only between the two errors, not with the container. The
    // message is held to the expected text, which differs from the first one for code 1950.
    if (oB.m_nCode != oA.m_nCode || oB.m_nSubcode != oA.m_nSubcode || oB.m_nLine != oA.m_nLine ||
        oB.m_wstrModule != oA.m_wstrModule || oB.m_strFile != oA.m_strFile || oB.m_wstrMessage != wstrMessage)
        return "the way back changed the error: file '" + oA.m_strFile + "' -> '" + oB.m_strFile + "', message '" +
               Narrow(oA.m_wstrMessage) + "' -> '" + Narrow(oB.m_wstrMessage) + "'";
    // Comparing the vectors covers the number, order and text of the arguments.
    if (oB.m_bLocalized != oA.m_bLocalized || oB.m_nFormatId != oA.m_nFormatId ||
        oB.m_wstrLocModule != oA.m_wstrLocModule || oB.m_vecArgs != oA.m_vecArgs)
        return "the way back changed the localisation (" + std::to_string(oA.m_vecArgs.size()) + " arguments, then " +
               std::to_string(oB.m_vecArgs.size()) + ")";
    if (oA.m_vecArgs.size() > 9) return "more than nine localisation arguments";
    return {};
}

}  // namespace

// Runs one input and returns the fault, or an empty string. Besides the conversions it holds the
// library to two counters, live objects and assertions, so both are read before anything is built.
std::string FuzzErrorContainer(const uint8_t* pData, size_t nSize) {
    int32_t nLive = QXSTD_TestLiveObjects();
    uint32_t nAssertions = QXSTD_GetAssertionCount();
    std::string strFault;
    {
        // The decoder, the container and all that Check made are gone when this block ends;
        // objects still held would otherwise be counted as left alive.
        Decoder d(pData, nSize);
        QXSTD::CAutoPtr<QXPAR::Params> pContainer;
        Caught oBuild = Catch([&] { pContainer = Container(d, 0, false); });
        if (oBuild.m_bRaised) return "building the container raised " + oBuild.Text();
        strFault = Check(pContainer);
    }
    // An earlier fault is kept, since it says more than a counter that moved as a result.
    if (strFault.empty() && QXSTD_GetAssertionCount() != nAssertions)
        strFault = "assertion '" + QXSTD_GetLastAssertion() + "' failed";
    int32_t nLiveAfter = QXSTD_TestLiveObjects();
    // The difference is what counts, as objects may exist from before: 12 before and 14 after is
    // reported as 2.
    if (strFault.empty() && nLiveAfter != nLive)
        strFault = "objects left alive: " + std::to_string(nLiveAfter - nLive);
    return strFault;
}

}  // namespace QXHARDEN
