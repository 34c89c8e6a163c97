#include "qxoapi/contentstream/stream_parser.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "qxoapi/contentstream/powers_of_five.h"
#include "qxoapi/contentstream/rapidjson.h"
#include "qxoapi/inputlimit.h"
#include "qxstd/errors.h"
#include "std/err/qxerrors.h"

namespace QXOAPI {

namespace {

const char* const SRC = "qxoapi/contentstream/stream_parser";

const size_t READER_STACK_CAPACITY = 256;

[[noreturn]] void RaiseNoMemory(int nLine) { QXERR_throwError(ERR_MODULE, ERR_NO_MEMORY, SRC, nLine, nullptr); }

// The reader's stack on the C runtime heap, as RapidJSON's CrtAllocator,
// except that running out of memory raises instead of handing RapidJSON a
// null block that it would write through.
class CheckedCrtAllocator {
public:
    // Part of RapidJSON's allocator concept, though its reader never asks.
    [[maybe_unused]] static const bool kNeedFree = true;
    void* Malloc(size_t nSize) {
        if (!nSize) return nullptr;
        void* p = std::malloc(nSize);
        if (!p) RaiseNoMemory(__LINE__);
        return p;
    }
    void* Realloc(void* pOriginal, size_t, size_t nNewSize) {
        if (nNewSize == 0) {
            std::free(pOriginal);
            return nullptr;
        }
        void* p = std::realloc(pOriginal, nNewSize);
        if (!p) RaiseNoMemory(__LINE__);
        return p;
    }
    static void Free(void* p) { std::free(p); }
};

typedef rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, CheckedCrtAllocator> Reader;

// The output of the reader's scan of a root member's string: the decoded
// bytes gather on the reader's stack and go to the handler a piece at a
// time, each ending after a whole UTF-8 sequence, so that a long text is
// never held whole in UTF-8 beside its wide form.
class TextPieceStream {
public:
    typedef char Ch;
    TextPieceStream(rapidjson::internal::Stack<CheckedCrtAllocator>& oStack, SaxEventAdapter& oHandler)
        : m_oStack(oStack), m_oHandler(oHandler) {}
    void Put(char c) {
        *m_oStack.Push<char>() = c;
        if (RAPIDJSON_UNLIKELY(++m_nLength == PIECE)) Flush();
    }
    // What is left after the last piece, with the scan's closing NUL.
    const char* Pop(size_t& nLength) {
        nLength = m_nLength - 1;
        return m_oStack.Pop<char>(m_nLength);
    }

private:
    static const size_t PIECE = 65536;
    void Flush();

    rapidjson::internal::Stack<CheckedCrtAllocator>& m_oStack;
    SaxEventAdapter& m_oHandler;
    size_t m_nLength = 0;
};

// Where the gathered bytes end before an unfinished sequence; all of them
// when the last sequence is whole or ill-formed.
size_t WholeSequencesEnd(const char* p, size_t nLength) {
    size_t nStart = nLength;
    while (nStart > 0 && nLength - nStart < 4 && (static_cast<unsigned char>(p[nStart - 1]) & 0xC0) == 0x80) --nStart;
    if (nStart == 0) return nLength;
    const unsigned char cLead = static_cast<unsigned char>(p[--nStart]);
    const size_t nNeeded = cLead >= 0xF0 ? 4 : cLead >= 0xE0 ? 3 : cLead >= 0xC0 ? 2 : 1;
    return nStart + nNeeded > nLength && nStart > 0 ? nStart : nLength;
}

void TextPieceStream::Flush() {
    char* const p = m_oStack.Top<char>() + 1 - m_nLength;
    const size_t nPiece = WholeSequencesEnd(p, m_nLength);
    char arrTail[4];
    const size_t nTail = m_nLength - nPiece;
    std::memcpy(arrTail, p + nPiece, nTail);
    m_oHandler.StringPiece(p, nPiece);
    m_oStack.Pop<char>(m_nLength);
    std::memcpy(m_oStack.Push<char>(nTail), arrTail, nTail);
    m_nLength = nTail;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Numbers longer than this, or with more exponent digits, are left to the
// reader, which alone decides where a number grows too big.
const ptrdiff_t MAX_COMPACT_NUMBER = 64;
const ptrdiff_t MAX_COMPACT_EXPONENT = 2;

// Whether the eight bytes at p are all decimal digits: each has the high
// nibble 3, and adding 6 to its low nibble does not carry out of it.
inline bool AreEightDigits(const char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return ((v & 0xF0F0F0F0F0F0F0F0ull) | (((v + 0x0606060606060606ull) & 0xF0F0F0F0F0F0F0F0ull) >> 4)) ==
           0x3333333333333333ull;
}

// The eight bytes at p as a word whose lowest byte is the first.
inline uint64_t LoadWord(const char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

// Eight decimal digits, the first in the lowest byte, as their number, with a
// few operations on the word instead of one step per digit: neighbouring
// digits are combined into pairs, pairs into fours, fours into the eight.
#if defined(__i386__)
// Four digits, the first in the lowest byte, as their number.
inline uint32_t FourDigits(uint32_t v) {
    v -= 0x30303030u;
    v = (v * 10 + (v >> 8)) & 0x00FF00FFu;
    return (v * 100 + (v >> 16)) & 0xFFFFu;
}

// In 32-bit code a product of 64-bit words takes three multiplications:
// each half of the word on its own, the first four digits in the low half.
inline uint64_t WordDigits(uint64_t v) {
    return FourDigits(static_cast<uint32_t>(v)) * 10000u + FourDigits(static_cast<uint32_t>(v >> 32));
}
#else
inline uint64_t WordDigits(uint64_t v) {
    v -= 0x3030303030303030ull;
    v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FFull;
    v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFFull;
    return (v * 10000 + (v >> 32)) & 0xFFFFFFFFull;
}
#endif

inline uint64_t EightDigits(const char* p) { return WordDigits(LoadWord(p)); }

// How many of the word's bytes, from the lowest on, are decimal digits (the
// test of AreEightDigits byte by byte; a carry out of a byte that is not a
// digit can only mark bytes above it).
#if defined(__i386__)
inline int DigitRun4(uint32_t v) {
    const uint32_t nMarks = ((v & 0xF0F0F0F0u) | (((v + 0x06060606u) & 0xF0F0F0F0u) >> 4)) ^ 0x33333333u;
    return nMarks ? __builtin_ctz(nMarks) >> 3 : 4;
}

// In 32-bit code one half at a time: a carry between the halves comes only
// out of a byte that ends the run, and a 64-bit count would be a library call.
inline int DigitRun(uint64_t v) {
    const int k = DigitRun4(static_cast<uint32_t>(v));
    return k < 4 ? k : 4 + DigitRun4(static_cast<uint32_t>(v >> 32));
}
#else
inline int DigitRun(uint64_t v) {
    const uint64_t nMarks =
        ((v & 0xF0F0F0F0F0F0F0F0ull) | (((v + 0x0606060606060606ull) & 0xF0F0F0F0F0F0F0F0ull) >> 4)) ^
        0x3333333333333333ull;
    return nMarks ? __builtin_ctzll(nMarks) >> 3 : 8;
}
#endif

// The number of the first k digits of the word (0 < k < 8): moved up to
// its top, with zero digits below them.
inline uint64_t LeadingDigits(uint64_t v, int k) {
    return WordDigits((v << (8 * (8 - k))) | (0x3030303030303030ull >> (8 * k)));
}

const uint64_t SMALL_POWERS[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};

// The end of the run of digits at p in bytes that a zero byte ends, with
// room to read a word beyond it.
const char* SkipDigitsAtHand(const char* p) {
    for (;; p += 8) {
        const int k = DigitRun(LoadWord(p));
        if (k < 8) return p + k;
    }
}

// The end of the number at p as the reader's grammar reads it, null when
// there is none or it is one for the reader.
const char* ScanCompactNumber(const char* p) {
    const char* const pBegin = p;
    if (*p == '-') ++p;
    if (*p == '0') {
        ++p;
    } else if (*p >= '1' && *p <= '9') {
        p = SkipDigitsAtHand(p + 1);
    } else {
        return nullptr;
    }
    if (*p == '.') {
        if (!IsDigit(*++p)) return nullptr;
        p = SkipDigitsAtHand(p + 1);
    }
    if (*p == 'e' || *p == 'E') {
        if (*++p == '+' || *p == '-') ++p;
        const char* const pDigits = p;
        while (IsDigit(*p)) ++p;
        if (p == pDigits || p - pDigits > MAX_COMPACT_EXPONENT) return nullptr;
    }
    return p - pBegin <= MAX_COMPACT_NUMBER ? p : nullptr;
}

// The first quote, backslash or byte below 0x20 from p on.
const char* ScanStringStop(const char* p) {
    return reinterpret_cast<const char*>(RJsonStreamWrapper::FindStringStop(reinterpret_cast<const uint8_t*>(p)));
}

// The end of the plain string whose text begins at p (no escape, no byte
// below 0x20), at its closing quote; null when it is not plain.
const char* ScanPlainString(const char* p) {
    const char* const pStop = ScanStringStop(p);
    return *pStop == '"' ? pStop : nullptr;
}

// The typed object at p in the form the writer emits, {"type":T,"value":V}
// with nothing between the tokens, T a plain string and V a number or a
// plain string: answers its bytes, or 0 for any other text. The bytes at p
// end at a zero byte that no token holds, and a word beyond it may be read,
// so the fixed parts are compared whole.
size_t MatchTypedScalar(const char* p, TypedScalarText& oText) {
    static const char PREFIX[] = "{\"type\":\"";
    static const char MIDDLE[] = "\",\"value\":";
    const char* const pBegin = p;
    if (std::memcmp(p, PREFIX, sizeof PREFIX - 1) != 0) return 0;
    p += sizeof PREFIX - 1;
    const char* pEnd = ScanPlainString(p);
    if (!pEnd) return 0;
    oText.m_pType = p;
    oText.m_nTypeLength = static_cast<size_t>(pEnd - p);
    p = pEnd;
    if (std::memcmp(p, MIDDLE, sizeof MIDDLE - 1) != 0) return 0;
    p += sizeof MIDDLE - 1;
    oText.m_bString = *p == '"';
    if (oText.m_bString) {
        ++p;
        pEnd = ScanPlainString(p);
    } else {
        pEnd = ScanCompactNumber(p);
    }
    if (!pEnd) return 0;
    oText.m_pValue = p;
    oText.m_nValueLength = static_cast<size_t>(pEnd - p);
    p = pEnd + (oText.m_bString ? 1 : 0);
    // The byte behind the object must be at hand too, as the reader's
    // last Take would find it.
    if (*p != '}' || p[1] == 0) return 0;
    return static_cast<size_t>(p + 1 - pBegin);
}

// The start of a params typed object in the writer's form, to the content's
// opening brace and a byte at hand behind it: answers its bytes, or 0 for
// any other text.
size_t MatchTypedParams(const char* p) {
    static const char PREFIX[] = "{\"type\":\"params\",\"value\":{";
    const size_t nBytes = sizeof PREFIX - 1;
    // In two parts: the second is read only where the first showed no zero
    // byte, so no read passes the room behind the bytes at hand.
    const size_t nFirst = RJsonStreamWrapper::SCAN_ROOM;
    return std::memcmp(p, PREFIX, nFirst) == 0 && std::memcmp(p + nFirst, PREFIX + nFirst, nBytes - nFirst) == 0 &&
                   p[nBytes] != 0
               ? nBytes
               : 0;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The string whose opening quote is at p, decoded run by run through
// fnPut (text, bytes): answers its bytes with both quotes, or 0, with the
// decoding left unfinished, for a string that is not whole within the bytes
// at hand or holds what only the reader may judge: a byte below 0x20, an
// unknown escape, a \u escape that is not four hexadecimal digits or is a
// surrogate.
template <class F>
size_t DecodeEscapedString(const char* p, F&& fnPut) {
    const char* const pBegin = p++;
    for (;;) {
        const char* const pStop = ScanStringStop(p);
        fnPut(p, static_cast<size_t>(pStop - p));
        p = pStop;
        if (*p == '"') return p[1] != 0 ? static_cast<size_t>(p + 1 - pBegin) : 0;
        if (*p != '\\') return 0;
        char c = 0;
        switch (p[1]) {
            case '"': c = '"'; break;
            case '\\': c = '\\'; break;
            case '/': c = '/'; break;
            case 'b': c = '\b'; break;
            case 'f': c = '\f'; break;
            case 'n': c = '\n'; break;
            case 'r': c = '\r'; break;
            case 't': c = '\t'; break;
            case 'u': break;
            default: return 0;
        }
        if (c != 0) {
            fnPut(&c, 1);
            p += 2;
            continue;
        }
        unsigned nCode = 0;
        for (int i = 2; i < 6; ++i) {
            const int nDigit = HexValue(p[i]);
            if (nDigit < 0) return 0;
            nCode = nCode * 16 + static_cast<unsigned>(nDigit);
        }
        if (nCode >= 0xD800 && nCode <= 0xDFFF) return 0;
        char arrUtf8[3];
        size_t nUtf8 = 1;
        if (nCode < 0x80) {
            arrUtf8[0] = static_cast<char>(nCode);
        } else if (nCode < 0x800) {
            arrUtf8[0] = static_cast<char>(0xC0 | (nCode >> 6));
            arrUtf8[1] = static_cast<char>(0x80 | (nCode & 0x3F));
            nUtf8 = 2;
        } else {
            arrUtf8[0] = static_cast<char>(0xE0 | (nCode >> 12));
            arrUtf8[1] = static_cast<char>(0x80 | ((nCode >> 6) & 0x3F));
            arrUtf8[2] = static_cast<char>(0x80 | (nCode & 0x3F));
            nUtf8 = 3;
        }
        fnPut(arrUtf8, nUtf8);
        p += 6;
    }
}

// A separator with no white space around it, taken as the reader would
// take it and skip the white space behind it: the byte behind it is at
// hand and is neither white space nor a zero byte.
bool TakeCompactSeparator(RJsonStreamWrapper& is, char chSeparator) {
    const char* const p = is.Cursor();
    if (p[0] != chSeparator || static_cast<unsigned char>(p[1]) <= ' ') return false;
    is.TakeRun(1);
    return true;
}

// The adapter under a type of its own, for which the reader's own number
// scan is made: it serves every number that is not taken whole.
class NumberScanHandler : public SaxEventAdapter {
public:
    explicit NumberScanHandler(const SaxEventAdapter& oAdapter) : SaxEventAdapter(oAdapter) {}
};

// The adapter under a type for which RapidJSON's reader keeps its own code
// for objects and strings: the plain path. Its numbers go through the same
// number scan as every number that is not taken whole.
class PlainEventAdapter : public SaxEventAdapter {
public:
    using SaxEventAdapter::SaxEventAdapter;
};

std::atomic<bool> g_bPlainParsing(false);

}  // namespace
}  // namespace QXOAPI

namespace rapidjson {

// How the reader scans a number when numbers are handed over as text, for
// this reader and stream: instead of pushing every character onto the
// reader's stack and then copying it a second time, the stream keeps the
// text in place (RJsonStreamWrapper::NumberText). The reader, told that
// there is nothing to copy, then hands the handler an empty text, and the
// handler takes the number's text from the stream. Everything the reader
// checks and counts is unchanged: every character still goes through the
// stream's Peek and Take, in the same order.
static_assert(RAPIDJSON_MAJOR_VERSION == 1 && RAPIDJSON_MINOR_VERSION == 1,
              "the number scan is written against RapidJSON 1.1's reader");

template <>
template <>
class GenericReader<UTF8<>, UTF8<>, QXOAPI::CheckedCrtAllocator>::NumberStream<QXOAPI::RJsonStreamWrapper, true, true> {
public:
    typedef char Ch;

    NumberStream(GenericReader&, QXOAPI::RJsonStreamWrapper& s) : is(s) { is.BeginNumber(&m_oText); }
    ~NumberStream() { is.AbandonNumber(); }
    NumberStream(const NumberStream&) = delete;
    NumberStream& operator=(const NumberStream&) = delete;

    RAPIDJSON_FORCEINLINE Ch Peek() const { return is.Peek(); }
    // As RapidJSON's own: what is taken is what Peek shows.
    RAPIDJSON_FORCEINLINE Ch TakePush() {
        is.Peek();
        return is.Take();
    }
    RAPIDJSON_FORCEINLINE Ch Take() { return TakePush(); }
    RAPIDJSON_FORCEINLINE void Push(char) {}

    size_t Tell() { return is.Tell(); }
    size_t Length() { return 0; }
    const char* Pop() {
        is.EndNumber();
        return "";
    }

private:
    QXOAPI::RJsonStreamWrapper& is;
    QXOAPI::RJsonStreamWrapper::NumberText m_oText;
};

// How the reader scans a number that is not taken whole: by the grammar
// alone, every character through the number stream as the reader's own scan
// takes it, with the reader's errors at its positions. The reader's own scan
// also refuses by the size of the text (an exponent or an integer part that
// would pass the double range on their own, as in 0e400 or 1 with 400 zeros
// and e-400); here only the value decides, when the handler converts the
// text.
template <>
template <>
void GenericReader<UTF8<>, UTF8<>, QXOAPI::CheckedCrtAllocator>::ParseNumber<kParseNumbersAsStringsFlag,
                                                                             QXOAPI::RJsonStreamWrapper,
                                                                             QXOAPI::NumberScanHandler>(
    QXOAPI::RJsonStreamWrapper& is, QXOAPI::NumberScanHandler& handler) {
    NumberStream<QXOAPI::RJsonStreamWrapper, true, true> s(*this, is);
    const size_t startOffset = s.Tell();
    Consume(s, '-');
    if (s.Peek() == '0') {
        s.TakePush();
    } else if (s.Peek() >= '1' && s.Peek() <= '9') {
        while (s.Peek() >= '0' && s.Peek() <= '9') s.TakePush();
    } else {
        RAPIDJSON_PARSE_ERROR(kParseErrorValueInvalid, s.Tell());
    }
    if (Consume(s, '.')) {
        if (!(s.Peek() >= '0' && s.Peek() <= '9')) RAPIDJSON_PARSE_ERROR(kParseErrorNumberMissFraction, s.Tell());
        while (s.Peek() >= '0' && s.Peek() <= '9') s.TakePush();
    }
    if (Consume(s, 'e') || Consume(s, 'E')) {
        if (!Consume(s, '+')) Consume(s, '-');
        if (!(s.Peek() >= '0' && s.Peek() <= '9')) RAPIDJSON_PARSE_ERROR(kParseErrorNumberMissExponent, s.Tell());
        while (s.Peek() >= '0' && s.Peek() <= '9') s.Take();
    }
    s.Pop();
    if (RAPIDJSON_UNLIKELY(!handler.RawNumber("", 0, true))) RAPIDJSON_PARSE_ERROR(kParseErrorTermination, startOffset);
}

// The plain path's numbers: the same scan, nothing taken whole.
template <>
template <>
void GenericReader<UTF8<>, UTF8<>, QXOAPI::CheckedCrtAllocator>::ParseNumber<kParseNumbersAsStringsFlag,
                                                                             QXOAPI::RJsonStreamWrapper,
                                                                             QXOAPI::PlainEventAdapter>(
    QXOAPI::RJsonStreamWrapper& is, QXOAPI::PlainEventAdapter& handler) {
    QXOAPI::NumberScanHandler oScan(handler);
    ParseNumber<kParseNumbersAsStringsFlag>(is, oScan);
}

// How the reader scans a number, for this reader and stream: a number that
// the reader's grammar reads to its end within the block at hand, short and
// with a short exponent, goes to the handler at once; any other is scanned
// by the reader's own code, which alone refuses numbers.
template <>
template <>
void GenericReader<UTF8<>, UTF8<>, QXOAPI::CheckedCrtAllocator>::ParseNumber<kParseNumbersAsStringsFlag,
                                                                             QXOAPI::RJsonStreamWrapper,
                                                                             QXOAPI::SaxEventAdapter>(
    QXOAPI::RJsonStreamWrapper& is, QXOAPI::SaxEventAdapter& handler) {
    const char* const pText = is.Cursor();
    const char* const pEnd = QXOAPI::ScanCompactNumber(pText);
    if (pEnd && *pEnd != 0) {
        const size_t nLength = static_cast<size_t>(pEnd - pText);
        if (handler.CompactNumber(pText, nLength)) {
            is.TakeRun(nLength);
            return;
        }
    }
    QXOAPI::NumberScanHandler oScan(handler);
    ParseNumber<kParseNumbersAsStringsFlag>(is, oScan);
}

// How the reader scans a string, for this reader and stream: a string that
// the reader would only copy byte by byte onto its stack (no escape, no byte
// below 0x20, all of it within the block at hand) goes to the handler from
// the stream's block, taken whole; one with escapes that cannot fail is
// decoded onto the stack from the block, and taken whole too. Every other
// string is scanned by the reader's own code below, from its opening quote,
// as RapidJSON does it.
template <>
template <>
void GenericReader<UTF8<>, UTF8<>, QXOAPI::CheckedCrtAllocator>::ParseString<kParseNumbersAsStringsFlag,
                                                                             QXOAPI::RJsonStreamWrapper,
                                                                             QXOAPI::SaxEventAdapter>(
    QXOAPI::RJsonStreamWrapper& is, QXOAPI::SaxEventAdapter& handler, bool isKey) {
    RAPIDJSON_ASSERT(is.Peek() == '\"');
    // The decoded text onto the stack, NUL-terminated as the reader's own
    // scan leaves it; its bytes in the block, or 0 with the stack as it was.
    auto decodeInPlace = [&](const char*& pOut, size_t& nOut) -> size_t {
        size_t nDecoded = 0;
        const size_t nBytes = QXOAPI::DecodeEscapedString(is.Cursor(), [&](const char* pRun, size_t nRun) {
            if (nRun == 0) return;
            std::memcpy(stack_.template Push<char>(nRun), pRun, nRun);
            nDecoded += nRun;
        });
        if (nBytes == 0) {
            stack_.template Pop<char>(nDecoded);
            return 0;
        }
        *stack_.template Push<char>() = '\0';
        pOut = stack_.template Pop<char>(nDecoded + 1);
        nOut = nDecoded;
        return nBytes;
    };
    const char* pText;
    size_t nLength;
    bool success;
    if (RAPIDJSON_LIKELY(is.TakePlainString(pText, nLength))) {
        const SizeType length = static_cast<SizeType>(nLength);
        success = isKey ? handler.Key(pText, length, true) : handler.String(pText, length, true);
    } else if (const size_t nBytes = decodeInPlace(pText, nLength)) {
        is.TakeRun(nBytes);
        const SizeType length = static_cast<SizeType>(nLength);
        success = isKey ? handler.Key(pText, length, true) : handler.String(pText, length, true);
    } else if (!isKey && handler.TakesRootText()) {
        is.Take();  // Skip '\"'
        QXOAPI::TextPieceStream oPieces(stack_, handler);
        ParseStringToStream<kParseNumbersAsStringsFlag, UTF8<>, UTF8<>>(is, oPieces);
        RAPIDJSON_PARSE_ERROR_EARLY_RETURN_VOID;
        size_t nRest;
        const char* const str = oPieces.Pop(nRest);
        success = handler.String(str, static_cast<SizeType>(nRest), true);
    } else {
        is.Take();  // Skip '\"'
        StackStream<char> stackStream(stack_);
        ParseStringToStream<kParseNumbersAsStringsFlag, UTF8<>, UTF8<>>(is, stackStream);
        RAPIDJSON_PARSE_ERROR_EARLY_RETURN_VOID;
        const SizeType length = static_cast<SizeType>(stackStream.Length()) - 1;
        const char* const str = stackStream.Pop();
        success = isKey ? handler.Key(str, length, true) : handler.String(str, length, true);
    }
    if (RAPIDJSON_UNLIKELY(!success)) RAPIDJSON_PARSE_ERROR(kParseErrorTermination, is.Tell());
}

// How the reader parses an object, for this reader and stream: a typed
// object in the writer's compact form, found whole within the block at hand,
// goes to the handler at once, and so does the start of a params typed
// object up to its content; everything else is parsed as RapidJSON 1.1 does
// it.
template <>
template <>
void GenericReader<UTF8<>, UTF8<>, QXOAPI::CheckedCrtAllocator>::ParseObject<kParseNumbersAsStringsFlag,
                                                                             QXOAPI::RJsonStreamWrapper,
                                                                             QXOAPI::SaxEventAdapter>(
    QXOAPI::RJsonStreamWrapper& is, QXOAPI::SaxEventAdapter& handler) {
    const unsigned parseFlags = kParseNumbersAsStringsFlag;
    RAPIDJSON_ASSERT(is.Peek() == '{');

    // The members of an object whose brace is taken, to its closing one:
    // from a name, or from what follows the value of a member.
    auto parseMembers = [&](SizeType memberCount, bool bAfterValue) {
        for (;; bAfterValue = false) {
            if (!bAfterValue) {
                if (RAPIDJSON_UNLIKELY(is.Peek() != '"')) RAPIDJSON_PARSE_ERROR(kParseErrorObjectMissName, is.Tell());

                ParseString<parseFlags>(is, handler, true);
                RAPIDJSON_PARSE_ERROR_EARLY_RETURN_VOID;

                if (!QXOAPI::TakeCompactSeparator(is, ':')) {
                    SkipWhitespaceAndComments<parseFlags>(is);
                    RAPIDJSON_PARSE_ERROR_EARLY_RETURN_VOID;

                    if (RAPIDJSON_UNLIKELY(!Consume(is, ':')))
                        RAPIDJSON_PARSE_ERROR(kParseErrorObjectMissColon, is.Tell());

                    SkipWhitespaceAndComments<parseFlags>(is);
                    RAPIDJSON_PARSE_ERROR_EARLY_RETURN_VOID;
                }

                ParseValue<parseFlags>(is, handler);
                RAPIDJSON_PARSE_ERROR_EARLY_RETURN_VOID;
            }

            ++memberCount;
            if (QXOAPI::TakeCompactSeparator(is, ',')) continue;

            SkipWhitespaceAndComments<parseFlags>(is);
            RAPIDJSON_PARSE_ERROR_EARLY_RETURN_VOID;

            switch (is.Peek()) {
                case ',':
                    is.Take();
                    SkipWhitespaceAndComments<parseFlags>(is);
                    RAPIDJSON_PARSE_ERROR_EARLY_RETURN_VOID;
                    break;
                case '}':
                    is.Take();
                    if (RAPIDJSON_UNLIKELY(!handler.EndObject(memberCount)))
                        RAPIDJSON_PARSE_ERROR(kParseErrorTermination, is.Tell());
                    return;
                default: RAPIDJSON_PARSE_ERROR(kParseErrorObjectMissCommaOrCurlyBracket, is.Tell());
            }
        }
    };
    // An object from its first member on, or its closing brace.
    auto parseBody = [&]() {
        SkipWhitespaceAndComments<parseFlags>(is);
        RAPIDJSON_PARSE_ERROR_EARLY_RETURN_VOID;

        if (Consume(is, '}')) {
            if (RAPIDJSON_UNLIKELY(!handler.EndObject(0)))  // empty object
                RAPIDJSON_PARSE_ERROR(kParseErrorTermination, is.Tell());
            return;
        }
        parseMembers(0, false);
    };

    if (handler.TakesTypedScalar()) {
        QXOAPI::TypedScalarText oText;
        const size_t nBytes = QXOAPI::MatchTypedScalar(is.Cursor(), oText);
        if (nBytes != 0 && handler.TypedScalar(oText)) {
            is.TakeRun(nBytes);
            return;
        }
        const size_t nPrefix = QXOAPI::MatchTypedParams(is.Cursor());
        if (nPrefix != 0) {
            // Both objects open; the content is parsed, then the rest of
            // the typed object after its member "value".
            handler.TypedParamsPrefix();
            is.TakeRun(nPrefix);
            parseBody();
            RAPIDJSON_PARSE_ERROR_EARLY_RETURN_VOID;
            parseMembers(1, true);
            return;
        }
    }
    is.Take();  // Skip '{'

    if (RAPIDJSON_UNLIKELY(!handler.StartObject())) RAPIDJSON_PARSE_ERROR(kParseErrorTermination, is.Tell());
    parseBody();
}

}  // namespace rapidjson

namespace QXOAPI {
namespace {

// RapidJSON's strict grammar (no comments, trailing commas, NaN or Infinity,
// one value), with numbers handed over as text: its own conversion of reals
// is off by one step for about one real in six that its writer writes, and
// its exact conversion can read outside its tables. Every number is still
// scanned, and refused, by RapidJSON; ReadJsonNumber classifies it the same
// way and converts it exactly.
const unsigned PARSE_FLAGS = rapidjson::kParseNumbersAsStringsFlag;

// A new error with everything the kept one carries, so that a caller who
// changes the error it caught never changes the one raised next time.
QXERR::Error* CopyError(QXERR::Error* pError) {
    QXSTD::CAutoPtr<QXERR::Error> pCopy;
    QXERR_CreateError(&pCopy, pError->GetModule(), pError->GetCode(), pError->GetFile(), pError->GetLine(),
                      pError->GetMessage());
    pCopy->SetSubcode(pError->GetSubcode());
    QXSTD::CAutoPtr<QXERR::ErrorLocalization> pLocalization;
    if (pError->QueryInterface("QXERR::ErrorLocalization", reinterpret_cast<void**>(&pLocalization)) && pLocalization) {
        const wchar_t* arrArgs[9];
        for (int32_t k = 0; k < 9; ++k) arrArgs[k] = pLocalization->GetArg(k + 1);
        QXERR_SetErrorLocalization(pCopy, pLocalization->GetFormatId(), pLocalization->GetModule(), arrArgs[0],
                                   arrArgs[1], arrArgs[2], arrArgs[3], arrArgs[4], arrArgs[5], arrArgs[6], arrArgs[7],
                                   arrArgs[8]);
    }
    return pCopy.Detach();
}

// Powers of ten that doubles hold exactly.
const double EXACT_POWERS[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                               1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Significant digits kept for a real; enough for the nearest double of any
// decimal text.
const size_t MAX_REAL_DIGITS = 780;

// Significant digits that a 64-bit integer always holds.
const int WORD_DIGITS = 19;

// 2^1024 - 2^970, halfway between the largest double and the next power of
// two: 0.D x 10^309 from here on rounds to infinity.
const char* const OVERFLOW_DIGITS =
    "17976931348623158079372897140530341507993413271003782693617377898044496829276475094664901797758720709633028641"
    "66928879109465555478519404026306574886715058206819089020007083836762738548458177115317644757302700698555713669"
    "59622842914819860834936475292719074168444365510704342711559699508093042880177904174497792";

// 2^-1075, half the smallest double: 0.D x 10^-323 up to here rounds to 0.
const char* const UNDERFLOW_DIGITS =
    "24703282292062327208828439643411068618252990130716238221279284125033775363510437593264991818081799618989828234"
    "77228588654633283551779698981993873980053909390631503565951557022639229085839244910518443593180284993653615250"
    "03193704576782492193656236698636584807570015857692699037063119282795585513329278343384093519780155312465972635"
    "79574622766465272827220056374006485499977096599470454020828166226237857393450736339007967761930577506740176324"
    "67360096895134053553745851666113422376667860416215968046191446729184030053005753084904876539171138659164623952"
    "49126236538818796362393732804238910186723484976682350898633885879256283027559956575244555072551893136908362547"
    "79186948667994968324049705821028513185451396213837722826145437693412532098591327667236328125";

// Compares the digits D with the digits of a threshold, both 0.D x 10^m with
// the same m: less than 0, 0 or greater than 0.
int CompareDigits(const char* pDigits, size_t nDigits, const char* szThreshold) {
    size_t nThreshold = std::strlen(szThreshold);
    for (size_t i = 0; i < nDigits && i < nThreshold; ++i)
        if (pDigits[i] != szThreshold[i]) return pDigits[i] < szThreshold[i] ? -1 : 1;
    return nDigits < nThreshold ? -1 : nDigits > nThreshold ? 1 : 0;
}

// A positive finite double as significand x 2^exponent.
void Decompose(double d, uint64_t& nSignificand, int& nExp2, bool& bBelowIsNearer) {
    uint64_t nBits;
    std::memcpy(&nBits, &d, sizeof nBits);
    const int nField = static_cast<int>((nBits >> 52) & 0x7FF);
    nSignificand = nBits & ((uint64_t(1) << 52) - 1);
    if (nField == 0) {
        nExp2 = -1074;
    } else {
        nSignificand |= uint64_t(1) << 52;
        nExp2 = nField - 1075;
    }
    // Just above a power of two the double below lies half as far away.
    bBelowIsNearer = nSignificand == (uint64_t(1) << 52) && nField > 1;
}

typedef rapidjson::internal::BigInteger Big;

// RapidJSON 1.1.0's BigInteger shifts a whole number of 64-bit words wrongly:
// such a shift is made in two steps.
Big& ShiftLeft(Big& oValue, size_t nShift) {
    if (nShift > 0 && nShift % 64 == 0) {
        oValue <<= nShift - 1;
        nShift = 1;
    }
    return oValue <<= nShift;
}

// Compares the candidate exactly with D x 10^nExp10 and steps towards it
// until it is the nearest double (ties to even).
double Refine(double d, const char* pDigits, size_t nDigits, int nExp10) {
    const Big oDigits(pDigits, nDigits);
    for (int nStep = 0; nStep < 8 && d > 0 && d <= 1.7976931348623157e308; ++nStep) {
        uint64_t nSignificand;
        int nExp2;
        bool bBelowIsNearer;
        Decompose(d, nSignificand, nExp2, bBelowIsNearer);
        // Twice the text, twice the candidate, and the half gaps to its
        // neighbours, doubled: X = 2 D 10^e, B = 2 s 2^e2, H = 2^e2.
        int x2 = 1 + nExp10, x5 = nExp10, b2 = 1 + nExp2, b5 = 0, h2 = nExp2, h5 = 0;
        // Powers of 5 and 2 below 0 are taken from all three alike.
        if (x5 < 0) {
            b5 -= x5;
            h5 -= x5;
            x5 = 0;
        }
        int nCommon = x2;
        if (b2 < nCommon) nCommon = b2;
        if (h2 - 1 < nCommon) nCommon = h2 - 1;
        x2 -= nCommon;
        b2 -= nCommon;
        h2 -= nCommon;
        Big oX(oDigits);
        ShiftLeft(oX.MultiplyPow5(static_cast<unsigned>(x5)), static_cast<size_t>(x2));
        Big oB(nSignificand);
        ShiftLeft(oB.MultiplyPow5(static_cast<unsigned>(b5)), static_cast<size_t>(b2));
        const int nDirection = oX.Compare(oB);
        if (nDirection == 0) return d;
        Big oHalfGap(1);
        ShiftLeft(oHalfGap.MultiplyPow5(static_cast<unsigned>(h5)),
                  static_cast<size_t>(nDirection < 0 && bBelowIsNearer ? h2 - 1 : h2));
        Big oDelta(0);
        oX.Difference(oB, &oDelta);
        const int nAgainstHalf = oDelta.Compare(oHalfGap);
        if (nAgainstHalf < 0 || (nAgainstHalf == 0 && (nSignificand & 1) == 0)) return d;
        d = std::nextafter(d, nDirection > 0 ? HUGE_VAL : 0.0);
    }
    return d;
}

// 64 x 64 bits to 128.
inline void Multiply(uint64_t a, uint64_t b, uint64_t& nHigh, uint64_t& nLow) {
#if defined(__SIZEOF_INT128__)
    const unsigned __int128 n = static_cast<unsigned __int128>(a) * b;
    nHigh = static_cast<uint64_t>(n >> 64);
    nLow = static_cast<uint64_t>(n);
#else
    const uint64_t a0 = static_cast<uint32_t>(a), a1 = a >> 32, b0 = static_cast<uint32_t>(b), b1 = b >> 32;
    const uint64_t n00 = a0 * b0, n01 = a0 * b1, n10 = a1 * b0, n11 = a1 * b1;
    const uint64_t nMiddle = (n00 >> 32) + static_cast<uint32_t>(n01) + static_cast<uint32_t>(n10);
    nLow = (nMiddle << 32) | static_cast<uint32_t>(n00);
    nHigh = n11 + (n01 >> 32) + (n10 >> 32) + (nMiddle >> 32);
#endif
}

inline int LeadingZeros(uint64_t n) {
#if defined(__i386__)
    const uint32_t nHigh = static_cast<uint32_t>(n >> 32);
    return nHigh ? __builtin_clz(nHigh) : 32 + __builtin_clz(static_cast<uint32_t>(n));
#else
    return __builtin_clzll(n);
#endif
}

double FromBits(uint64_t nBits) {
    double d;
    std::memcpy(&d, &nBits, sizeof d);
    return d;
}

// w x 10^q (w > 0, q within the table) rounded to a double through the
// product of w and the 128-bit power of five: w 5^q lies in [P, P + w) for
// the 192-bit P, so the product decides the rounding unless the bits between
// the rounding bit and the low word are all ones and a carry out of the low
// word may reach them. There *pd gets the double of P itself, at most one
// step off, and false is answered.
bool ConvertByProduct(uint64_t w, int32_t q, double* pd) {
    const detail::PowerOfFive& oPower = detail::POWERS_OF_FIVE[q - detail::POWER_OF_FIVE_MIN];
    const int nZeros = LeadingZeros(w);
    const uint64_t wn = w << nZeros;
    uint64_t nHighHigh, nHighLow, nLowHigh, nLowLow;
    Multiply(wn, oPower.m_nHigh, nHighHigh, nHighLow);
    Multiply(wn, oPower.m_nLow, nLowHigh, nLowLow);
    // P = p2 p1 p0, at least 2^190.
    const uint64_t p0 = nLowLow;
    const uint64_t p1 = nHighLow + nLowHigh;
    const uint64_t p2 = nHighHigh + (p1 < nHighLow ? 1 : 0);
    const int nLead = (p2 >> 63) ? 191 : 190;
    // Bit k of P stands for 2^(k + nShift).
    const int nShift = q + oPower.m_nExp2 - nZeros;
    // The lowest bit of the significand: 53 bits, or fewer below the normal
    // range, where it stands for 2^-1074.
    int nLowest = nLead - 52;
    const bool bSubnormal = nLowest + nShift < -1074;
    if (bSubnormal) nLowest = -1074 - nShift;
    // From 137 up to 191: the significand and the rounding bit lie in p2 and
    // the top of p1.
    const int nRound = nLowest - 1;
    const int nInHigh = nRound - 128;
    const uint64_t x = p2 >> nInHigh;
    const uint64_t nMask = (uint64_t(1) << nInHigh) - 1;
    const bool bExact = q >= 0 && q <= 55;
    const bool bCertain = bExact || !(p1 == ~uint64_t(0) && (p2 & nMask) == nMask && p0 >= uint64_t(0) - wn);
    // Bits below the rounding bit: with an inexact power they are never all
    // zero, since w 5^q lies strictly above P.
    const bool bSticky = !bExact || p1 != 0 || (p2 & nMask) != 0 || p0 != 0;
    uint64_t m = x >> 1;
    if ((x & 1) && (bSticky || (m & 1))) ++m;
    uint64_t nBits;
    if (bSubnormal) {
        // 2^52 is the smallest normal double, which these bits give too.
        nBits = m;
    } else {
        int nExp = nLead + nShift;
        if (m == (uint64_t(1) << 53)) {
            m >>= 1;
            ++nExp;
        }
        nBits = nExp > 1023 ? uint64_t(0x7FF) << 52
                            : (static_cast<uint64_t>(nExp + 1023) << 52) | (m & ((uint64_t(1) << 52) - 1));
    }
    *pd = FromBits(nBits);
    return bCertain;
}

// The x87 unit computes in extended precision and rounds twice; the one
// product that must round once is made in SSE2 on 32-bit x86.
#if defined(__i386__)
#define QXOAPI_ROUND_ONCE __attribute__((target("sse2,fpmath=sse")))
#else
#define QXOAPI_ROUND_ONCE
#endif

// w (at most 2^53) as a double. 32-bit x86 converts a 64-bit integer on the
// x87 unit, through memory both ways; here each half goes through a 32-bit
// signed conversion, straight from its register, the low half offset by
// 2^31 to fit. Every step is exact: the sum is w, which a double holds.
QXOAPI_ROUND_ONCE inline double ExactDouble(uint64_t w) {
#if defined(__i386__)
    const double dHigh = static_cast<double>(static_cast<int32_t>(w >> 32)) * 4294967296.0 + 2147483648.0;
    return dHigh + static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(w) ^ 0x80000000u));
#else
    return static_cast<double>(static_cast<QXSTD::int64>(w));
#endif
}

// Both factors are exact, so the one rounding gives the nearest.
QXOAPI_ROUND_ONCE double ConvertExactFactors(uint64_t w, int32_t q) {
    const double d = ExactDouble(w);
    return q >= 0 ? d * EXACT_POWERS[q] : d / EXACT_POWERS[-q];
}

// The end of the run of digits from p.
inline const char* SkipDigits(const char* p, const char* pEnd) {
    while (pEnd - p >= 8 && AreEightDigits(p)) p += 8;
    while (p < pEnd && IsDigit(*p)) ++p;
    return p;
}

// Adds the digits [p, pEnd) to w while it holds fewer than 19; of the rest,
// notes whether any is not zero.
inline void AccumulateDigits(const char* p, const char* pEnd, uint64_t& w, int& nInWord, bool& bDroppedNonZero) {
    size_t nTake = static_cast<size_t>(pEnd - p);
    if (nTake > static_cast<size_t>(WORD_DIGITS - nInWord)) nTake = static_cast<size_t>(WORD_DIGITS - nInWord);
    const char* const pTaken = p + nTake;
    for (; pTaken - p >= 8; p += 8) w = w * 100000000u + EightDigits(p);
    for (; p < pTaken; ++p) w = w * 10 + static_cast<unsigned>(*p - '0');
    nInWord += static_cast<int>(nTake);
    if (!bDroppedNonZero)
        for (; p < pEnd; ++p)
            if (*p != '0') {
                bDroppedNonZero = true;
                break;
            }
}

// The significant digits of the number's text, without the point, and where
// the point stands relative to the first of them; trailing zeros dropped.
size_t CollectDigits(const char* pInt, const char* pIntEnd, const char* pFrac, const char* pFracEnd, char* arrDigits,
                     QXSTD::int64& nPointPos) {
    size_t nDigits = 0;
    nPointPos = 0;
    bool bSignificant = false;
    for (const char* q = pInt; q < pIntEnd; ++q) {
        if (!bSignificant && *q == '0') continue;
        bSignificant = true;
        if (nDigits < MAX_REAL_DIGITS) arrDigits[nDigits++] = *q;
        ++nPointPos;
    }
    for (const char* q = pFrac; q < pFracEnd; ++q) {
        if (!bSignificant && *q == '0') {
            --nPointPos;
            continue;
        }
        bSignificant = true;
        if (nDigits < MAX_REAL_DIGITS) arrDigits[nDigits++] = *q;
    }
    while (nDigits > 0 && arrDigits[nDigits - 1] == '0') --nDigits;
    return nDigits;
}

// An integer as RapidJSON's events give it: 32 bits, then 64 bits, one
// above 2^63 - 1 told apart from the negative one of the same bits; false
// for a negative one beyond 64 bits.
bool IntegerNumber(uint64_t n, bool bMinus, JsonNumber& oNumber) {
    if (!bMinus) {
        if (n <= 0xFFFFFFFFu) {
            oNumber.m_eKind = JsonNumber::UINT;
            oNumber.m_nUint = static_cast<uint32_t>(n);
        } else {
            oNumber.m_eKind = n > 0x7FFFFFFFFFFFFFFFull ? JsonNumber::UINT64 : JsonNumber::INT64;
            oNumber.m_nInt64 = static_cast<QXSTD::int64>(n);
        }
        return true;
    }
    if (n > 0x8000000000000000ull) return false;
    QXSTD::int64 nNegative = static_cast<QXSTD::int64>(~n + 1);
    if (n <= 0x80000000u) {
        oNumber.m_eKind = JsonNumber::INT;
        oNumber.m_nInt = static_cast<int32_t>(nNegative);
    } else {
        oNumber.m_eKind = JsonNumber::INT64;
        oNumber.m_nInt64 = nNegative;
    }
    return true;
}

// The digits that follow those taken eight at a time, one by one: fewer than
// eight, or the count passes 19 within eight. Null once it does.
#if defined(__i386__)
// In 32-bit code a step on a 64-bit w takes two multiplications: the digits
// gather in 32 bits, which hold them, and w takes them at once.
inline const char* AddTailDigits(const char* p, const char* pEnd, uint64_t& w, int& nDigits) {
    const char* const pTail = p;
    uint32_t nTail = 0;
    for (; p < pEnd && IsDigit(*p); ++p) {
        if (++nDigits > WORD_DIGITS) return nullptr;
        nTail = nTail * 10 + static_cast<unsigned>(*p - '0');
    }
    // Most runs are the first digits of the number, with nothing before them.
    w = w == 0 ? nTail : w * SMALL_POWERS[p - pTail] + nTail;
    return p;
}
#else
inline const char* AddTailDigits(const char* p, const char* pEnd, uint64_t& w, int& nDigits) {
    for (; p < pEnd && IsDigit(*p); ++p) {
        if (++nDigits > WORD_DIGITS) return nullptr;
        w = w * 10 + static_cast<unsigned>(*p - '0');
    }
    return p;
}
#endif

// Adds the run of digits at p to w, digit count in nDigits; null once the
// count would pass what w always holds. Eight digits at a time, then one by
// one.
inline const char* AddShortDigits(const char* p, const char* pEnd, uint64_t& w, int& nDigits) {
    for (; nDigits <= WORD_DIGITS - 8 && pEnd - p >= 8 && AreEightDigits(p); p += 8, nDigits += 8)
        w = w * 100000000u + EightDigits(p);
    return AddTailDigits(p, pEnd, w, nDigits);
}

// The same for the digits of a fraction, whose runs are long more often
// than not: a word at a time, the last digits too, from the eight bytes
// that end the text at pEnd when fewer than eight are left (the text holds
// at least eight bytes before pEnd).
inline const char* AddFractionDigits(const char* p, const char* pEnd, uint64_t& w, int& nDigits) {
    for (;;) {
        const ptrdiff_t nLeft = pEnd - p;
        const uint64_t v = nLeft >= 8 ? LoadWord(p) : nLeft > 0 ? LoadWord(pEnd - 8) >> (8 * (8 - nLeft)) : 0;
        const int k = DigitRun(v);
        nDigits += k;
        if (nDigits > WORD_DIGITS) return nullptr;
        if (k < 8) {
            if (k > 0) w = w * SMALL_POWERS[k] + LeadingDigits(v, k);
            return p + k;
        }
        w = w * 100000000u + WordDigits(v);
        p += 8;
    }
}

// The common number in one pass over its text: at most 19 digits in all,
// leading zeros counted, and at most two exponent digits, so that its value
// is exactly w x 10^q, far from both ends of the double range. Answers false,
// with nothing decided, for any other number and where the product of w and
// the power does not settle the rounding; the full conversion then gives
// the same value.
bool ReadShortNumber(const char* p, const char* pEnd, JsonNumber& oNumber) {
    const char* const pBegin = p;
    const bool bMinus = p < pEnd && *p == '-';
    if (bMinus) ++p;
    uint64_t w = 0;
    int nDigits = 0;
    p = AddShortDigits(p, pEnd, w, nDigits);
    if (!p) return false;
    if (p == pEnd) return IntegerNumber(w, bMinus, oNumber);
    int32_t q = 0;
    if (*p == '.') {
        const char* const pFrac = ++p;
        p = pEnd - pBegin >= 8 ? AddFractionDigits(p, pEnd, w, nDigits) : AddShortDigits(p, pEnd, w, nDigits);
        if (!p) return false;
        q = -static_cast<int32_t>(p - pFrac);
    }
    if (p < pEnd) {
        if (*p != 'e' && *p != 'E') return false;
        ++p;
        bool bExpMinus = false;
        if (p < pEnd && (*p == '+' || *p == '-')) bExpMinus = *p++ == '-';
        if (pEnd - p < 1 || pEnd - p > 2) return false;
        int32_t nExp = 0;
        for (; p < pEnd; ++p) {
            if (!IsDigit(*p)) return false;
            nExp = nExp * 10 + (*p - '0');
        }
        q += bExpMinus ? -nExp : nExp;
    }
    double d = 0.0;
    if (w != 0) {
        if (w <= (uint64_t(1) << 53) && q >= -22 && q <= 22) {
            d = ConvertExactFactors(w, q);
        } else if (!ConvertByProduct(w, q, &d)) {
            return false;
        }
    }
    oNumber.m_eKind = JsonNumber::DOUBLE;
    oNumber.m_dValue = bMinus ? -d : d;
    return true;
}

}  // namespace

JsonNumber ReadJsonNumber(const char* szText, size_t nLength) {
    JsonNumber oNumber = {JsonNumber::DOUBLE, 0, 0, 0, 0.0};
    if (ReadShortNumber(szText, szText + nLength, oNumber)) return oNumber;
    const char* p = szText;
    const char* const pEnd = szText + nLength;
    const bool bMinus = p < pEnd && *p == '-';
    if (bMinus) ++p;
    const char* const pInt = p;
    p = SkipDigits(p, pEnd);
    const char* const pIntEnd = p;

    if (p == pEnd) {
        // An integer of more digits than the short form takes.
        uint64_t n = 0;
        bool bFits = true;
        for (const char* q = pInt; q < pIntEnd; ++q) {
            unsigned nDigit = static_cast<unsigned>(*q - '0');
            if (n > (UINT64_MAX - nDigit) / 10) {
                bFits = false;
                break;
            }
            n = n * 10 + nDigit;
        }
        if (bFits && IntegerNumber(n, bMinus, oNumber)) return oNumber;
        // Beyond 64 bits: a real.
    }

    // A real is 0.D x 10^nPointPos for its significant digits D. The first
    // 19 of them go into w; the others only tell whether any is not zero.
    uint64_t w = 0;
    int nInWord = 0;  // digits in w
    bool bDroppedNonZero = false;
    const char* pSig = pInt;
    while (pSig < pIntEnd && *pSig == '0') ++pSig;
    QXSTD::int64 nPointPos = pIntEnd - pSig;
    AccumulateDigits(pSig, pIntEnd, w, nInWord, bDroppedNonZero);
    const char* pFrac = p;
    const char* pFracEnd = p;
    if (p < pEnd && *p == '.') {
        pFrac = ++p;
        p = SkipDigits(p, pEnd);
        pFracEnd = p;
        pSig = pFrac;
        // Without a significant digit before the point, the zeros after it
        // only move the point.
        if (nPointPos == 0) {
            while (pSig < pFracEnd && *pSig == '0') ++pSig;
            nPointPos -= pSig - pFrac;
        }
        AccumulateDigits(pSig, pFracEnd, w, nInWord, bDroppedNonZero);
    }
    if (p < pEnd && (*p == 'e' || *p == 'E')) {
        ++p;
        bool bExpMinus = false;
        if (p < pEnd && (*p == '+' || *p == '-')) bExpMinus = *p++ == '-';
        // Saturates far beyond every range that matters.
        QXSTD::int64 nExp = 0;
        for (; p < pEnd && IsDigit(*p); ++p)
            if (nExp < 1000000000) nExp = nExp * 10 + (*p - '0');
        nPointPos += bExpMinus ? -nExp : nExp;
    }
    if (w == 0) {
        oNumber.m_dValue = bMinus ? -0.0 : 0.0;
        return oNumber;
    }
    // Beyond the double range either way; on its two edges the digits decide.
    if (nPointPos >= 310) {
        oNumber.m_eKind = JsonNumber::TOO_BIG;
        return oNumber;
    }
    if (nPointPos < -323) {
        oNumber.m_dValue = bMinus ? -0.0 : 0.0;
        return oNumber;
    }
    const bool bEdge = nPointPos == 309 || nPointPos == -323;

    // w x 10^q, exactly when no digit beyond w is dropped.
    const int32_t q = static_cast<int32_t>(nPointPos) - nInWord;
    double d = 0.0;
    bool bDone = false;
    if (!bEdge) {
        if (!bDroppedNonZero) {
            if (w <= (uint64_t(1) << 53) && q >= -22 && q <= 22) {
                d = ConvertExactFactors(w, q);
                bDone = true;
            } else {
                bDone = ConvertByProduct(w, q, &d);
            }
        } else {
            // The text lies strictly between w and w + 1 (times 10^q): where
            // both round to the same double, so does the text.
            double dAbove;
            bDone = ConvertByProduct(w, q, &d) && ConvertByProduct(w + 1, q, &dAbove) && d == dAbove;
        }
    }
    if (!bDone) {
        char arrDigits[MAX_REAL_DIGITS];
        QXSTD::int64 nPos = 0;
        const size_t nDigits = CollectDigits(pInt, pIntEnd, pFrac, pFracEnd, arrDigits, nPos);
        // Ties go to even: to infinity at the top, to 0 at the bottom.
        if (nPointPos == 309 && CompareDigits(arrDigits, nDigits, OVERFLOW_DIGITS) >= 0) {
            oNumber.m_eKind = JsonNumber::TOO_BIG;
            return oNumber;
        }
        if (nPointPos == -323 && CompareDigits(arrDigits, nDigits, UNDERFLOW_DIGITS) <= 0) {
            oNumber.m_dValue = bMinus ? -0.0 : 0.0;
            return oNumber;
        }
        // Within the range the candidate of the product is at most a step or
        // two off; the exact comparison decides.
        ConvertByProduct(w, q, &d);
        if (d == 0) d = 4.9406564584124654e-324;
        if (!(d <= 1.7976931348623157e308)) d = 1.7976931348623157e308;
        d = Refine(d, arrDigits, nDigits, static_cast<int32_t>(nPointPos) - static_cast<int32_t>(nDigits));
    }
    if (!(d <= 1.7976931348623157e308)) {
        oNumber.m_eKind = JsonNumber::TOO_BIG;
        return oNumber;
    }
    oNumber.m_dValue = bMinus ? -d : d;
    return oNumber;
}

// The reader hands over an empty text: the number's text is the stream's
// (see the number scan above).
bool SaxEventAdapter::RawNumber(const Ch*, unsigned, bool) {
    const char* szText = m_pStream->GetNumberText();
    const size_t nLength = m_pStream->GetNumberLength();
    JsonNumber oNumber = ReadJsonNumber(szText, nLength);
    if (oNumber.m_eKind == JsonNumber::TOO_BIG) {
        // RapidJSON's own error for a number beyond the double range, at
        // the number's start: every character of it was taken.
        const char* szError = rapidjson::GetParseError_En(rapidjson::kParseErrorNumberTooBig);
        std::wstring wstrError(szError, szError + std::strlen(szError));
        QXERR_throwError(ERR_MODULE, ERR_MALFORMED, SRC, __LINE__, L"JSON parse error: %ls Error symbol position:%u",
                         wstrError.c_str(), static_cast<uint32_t>(m_pStream->Tell() - nLength));
    }
    m_pHandler->Number(oNumber);
    return true;
}

bool SaxEventAdapter::CompactNumber(const char* pText, size_t nLength) {
    const JsonNumber oNumber = ReadJsonNumber(pText, nLength);
    if (oNumber.m_eKind == JsonNumber::TOO_BIG) return false;
    m_pHandler->Number(oNumber);
    return true;
}

void SetPlainParsing(bool bPlain) { g_bPlainParsing.store(bPlain, std::memory_order_relaxed); }

bool PlainParsing() { return g_bPlainParsing.load(std::memory_order_relaxed); }

StreamParser::StreamParser(QXSTDSTM::SeqReadStream* pReadStream)
    : m_oInput(pReadStream, GetContentStreamReaderLimit()), m_oStream(m_oInput), m_oHandler(this), m_bParsed(false) {}

void StreamParser::RaiseFailure() { throw CopyError(m_pFailure); }

void StreamParser::Parse() {
    if (m_bParsed) return;
    if (m_pFailure) RaiseFailure();
    try {
        rapidjson::ParseResult oResult;
        m_oStream.RefreshTraceLevel();
        {
            Reader oReader(nullptr, READER_STACK_CAPACITY);
            if (PlainParsing()) {
                PlainEventAdapter oAdapter(&m_oHandler, &m_oStream);
                oResult = oReader.Parse<PARSE_FLAGS>(m_oStream, oAdapter);
            } else {
                SaxEventAdapter oAdapter(&m_oHandler, &m_oStream);
                oResult = oReader.Parse<PARSE_FLAGS>(m_oStream, oAdapter);
            }
        }
        // Nothing but white space is a document without members.
        if (!oResult.IsError() || oResult.Code() == rapidjson::kParseErrorDocumentEmpty) {
            m_bParsed = true;
            return;
        }
        const char* szText = rapidjson::GetParseError_En(oResult.Code());
        std::wstring wstrText(szText, szText + std::strlen(szText));  // RapidJSON's texts are ASCII
        QXERR_throwError(ERR_MODULE, ERR_MALFORMED, SRC, __LINE__, L"JSON parse error: %ls Error symbol position:%u",
                         wstrText.c_str(), static_cast<uint32_t>(oResult.Offset()));
    } catch (QXERR::Error* pError) {
        m_pFailure = pError;
        throw;
    } catch (const std::bad_alloc&) {
        QXERR::Error* pError = nullptr;
        QXERR_CreateError(&pError, ERR_MODULE, ERR_NO_MEMORY, SRC, __LINE__, nullptr);
        m_pFailure = pError;
        throw pError;
    } catch (const std::exception& e) {
        QXERR::Error* pError = nullptr;
        QXERR_ConvertExceptionFromStringA(e.what(), &pError);
        m_pFailure = pError;
        throw pError;
    }
}

}  // namespace QXOAPI
