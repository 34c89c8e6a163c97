/*
 * Support code for the tool's commands: it takes arguments apart, checks numbers, moves bytes
 * between files and the standard streams, and turns library errors into readable text. Args is a
 * cursor over the command line that moves on only when a name matches, so callers can try one
 * option after another. Bad arguments and failed I/O both leave as ToolError with an exit code,
 * and library errors raised while opening an input are converted to it as well. Trace levels
 * travel through the environment, so they have to be set before the library first asks for them.
 */
#include "cli.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include "document.h"
#include "qxoapi/streams.h"
#include "qxstd/conv.h"

namespace QXTOOL {

void Usage(const std::string& strMessage) { throw ToolError(EXIT_USAGE, strMessage); }

// Accepts "--limit 5" and "--limit=5". In the first form the next argument is the value whatever
// it looks like, even when it begins with a dash.
bool Args::Option(const char* szName, std::string& strValue) {
    if (Empty()) return false;
    const std::string& strArg = Peek();
    size_t nName = std::strlen(szName);
    if (strArg == szName) {
        ++m_nPos;
        if (Empty()) Usage(std::string(szName) + " needs a value");
        strValue = Take();
        return true;
    }
    // The size test makes strArg[nName] a valid index. For --limit that is index 7: "--limit=5"
    // has '=' there, while "--limits=5" has 's' and is no match. "--limit=" yields an empty value,
    // which is left to the caller to judge.
    if (strArg.size() > nName && strArg.compare(0, nName, szName) == 0 && strArg[nName] == '=') {
        strValue = strArg.substr(nName + 1);
        ++m_nPos;
        return true;
    }
    return false;
}

// Matches the whole argument only, so "--pretty=1" is not taken as --pretty.
bool Args::Flag(const char* szName) {
    if (Empty() || Peek() != szName) return false;
    ++m_nPos;
    return true;
}

namespace {

// Reads plain decimal digits, with no sign or space, and leaves nResult alone on failure. nMax
// must be at least 9, because nMax - nDigit is unsigned and would wrap for a larger digit.
bool ParseUnsigned(const std::string& strValue, uint64_t nMax, uint64_t& nResult) {
    if (strValue.empty() || strValue.size() > 20) return false;
    uint64_t n = 0;
    for (char c : strValue) {
        if (c < '0' || c > '9') return false;
        uint64_t nDigit = static_cast<uint64_t>(c - '0');
        // Tests before multiplying, so n never passes nMax or overflows. With nMax 16 and n 1, the
        // digit 6 gives (16 - 6) / 10 = 1 and 16 is accepted; the digit 7 gives 9 / 10 = 0 and 17
        // is refused.
        if (n > (nMax - nDigit) / 10) return false;
        n = n * 10 + nDigit;
    }
    nResult = n;
    return true;
}

// Reads errno at the moment of the call, so it belongs directly after the failure it describes.
std::string ErrnoText() { return std::strerror(errno); }

}  // namespace

uint32_t ParseByteCount(const std::string& strOption, const std::string& strValue) {
    uint64_t n = 0;
    if (!ParseUnsigned(strValue, 0xFFFFFFFFu, n))
        Usage(strOption + " takes a number of bytes from 0 to 4294967295, not '" + strValue + "'");
    // The bound above keeps the value within 32 bits, so the cast loses nothing.
    return static_cast<uint32_t>(n);
}

// Both ends of the range are allowed. The lower one is checked only after parsing succeeded, since
// n is not set otherwise.
uint32_t ParseNumber(const std::string& strOption, const std::string& strValue, uint32_t nMin, uint32_t nMax) {
    uint64_t n = 0;
    if (!ParseUnsigned(strValue, nMax, n) || n < nMin)
        Usage(strOption + " takes a number from " + std::to_string(nMin) + " to " + std::to_string(nMax) + ", not '" +
              strValue + "'");
    return static_cast<uint32_t>(n);
}

uint16_t ParsePort(const std::string& strValue) {
    uint64_t n = 0;
    if (!ParseUnsigned(strValue, 65535, n)) Usage("--port takes a number from 0 to 65535, not '" + strValue + "'");
    return static_cast<uint16_t>(n);
}

void SetBinaryStdio() {
#if defined(_WIN32)
    // Bytes pass unchanged: no CR/LF translation, no end at ^Z.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
}

namespace {

// Collects everything up to the end of the stream; the caller keeps and closes pFile. strWhat only
// names the source in the error.
std::string ReadAll(FILE* pFile, const std::string& strWhat) {
    std::string strBytes;
    char arrBuffer[65536];
    for (;;) {
        size_t n = std::fread(arrBuffer, 1, sizeof(arrBuffer), pFile);
        strBytes.append(arrBuffer, n);
        // A short read means the end or an error, and ferror below tells which. Input of exactly
        // 131072 bytes takes two full reads and a third that returns 0.
        if (n < sizeof(arrBuffer)) break;
    }
    if (std::ferror(pFile)) throw ToolError(EXIT_IO, "cannot read " + strWhat + ": " + ErrnoText());
    return strBytes;
}

}  // namespace

std::string ReadFileBytes(const std::string& strPath) {
    FILE* pFile = std::fopen(strPath.c_str(), "rb");
    if (!pFile) throw ToolError(EXIT_IO, "cannot open " + strPath + ": " + ErrnoText());
    try {
        std::string strBytes = ReadAll(pFile, strPath);
        std::fclose(pFile);
        return strBytes;
    } catch (...) {
        // ReadAll may throw, and a bare FILE pointer does not close itself.
        std::fclose(pFile);
        throw;
    }
}

// Only failures to open become ToolError here. Errors raised while the stream is being read later
// still arrive as library errors, and the reading code has to handle them.
QXSTD::CAutoPtr<QXSTDSTM::SeqReadStream> OpenInput(const std::string& strPath) {
    try {
        if (strPath.empty() || strPath == "-") return QXOAPI::FileReadStream::Wrap(stdin, "stdin").get();
        return QXOAPI::FileReadStream::Open(strPath).get();
    } catch (QXERR::Error* pError) {
        QXSTD::CAutoPtr<QXERR::Error> pHeld;
        pHeld.Attach(pError);
        throw ToolError(EXIT_IO, Narrow(pError->GetMessage()));
    }
}

void WriteFileAtomically(const std::string& strPath, const std::string& strBytes) {
    std::string strTemp = strPath + ".tmp";
    FILE* pFile = std::fopen(strTemp.c_str(), "wb");
    if (!pFile) throw ToolError(EXIT_IO, "cannot write " + strTemp + ": " + ErrnoText());
    bool bOk = std::fwrite(strBytes.data(), 1, strBytes.size(), pFile) == strBytes.size();
    // fclose stands first so that it runs after a short write too. It also flushes the buffer, so
    // a failed write may show only here.
    bOk = std::fclose(pFile) == 0 && bOk;
    // A reader polling for the file sees it whole or not at all.
    std::remove(strPath.c_str());
    if (!bOk || std::rename(strTemp.c_str(), strPath.c_str()) != 0) {
        std::remove(strTemp.c_str());
        throw ToolError(EXIT_IO, "cannot write " + strPath + ": " + ErrnoText());
    }
}

void WriteStdout(const std::string& strBytes) {
    // A full disk or a closed pipe is the user's to know about.
    errno = 0;
    const bool bWritten = std::fwrite(strBytes.data(), 1, strBytes.size(), stdout) == strBytes.size();
    // fwrite may merely fill the buffer, so the flush is what brings a write error to light. It
    // comes first in the test and therefore runs even after a short write. If errno stayed 0, the
    // general text is used.
    if (std::fflush(stdout) != 0 || !bWritten)
        throw ToolError(EXIT_IO, "cannot write stdout: " + std::string(errno ? ErrnoText() : "write failed"));
}

bool StdoutWantsColour() {
    const char* szNoColour = std::getenv("NO_COLOR");
    // An empty NO_COLOR counts as not set.
    if (szNoColour && *szNoColour) return false;
#if defined(_WIN32)
    return _isatty(_fileno(stdout)) != 0;
#else
    return isatty(fileno(stdout)) != 0;
#endif
}

// Results are ignored, as there is no further place to report a failure to.
void WriteStderr(const std::string& strBytes) {
    std::fwrite(strBytes.data(), 1, strBytes.size(), stderr);
    std::fflush(stderr);
}

// A named session file takes precedence and the environment is then not looked at. An empty file
// is an error, but an unset variable returns an empty string, so callers must be ready for that.
std::string ReadSession(const std::string& strSessionFile) {
    std::string strSession;
    std::string strSource;
    if (!strSessionFile.empty()) {
        strSession = ReadFileBytes(strSessionFile);
        // Keeps the first line only, so the line end an editor adds does not count as a control
        // character below. A file that starts with a blank line ends up empty and is refused.
        size_t nEnd = strSession.find_first_of("\r\n");
        if (nEnd != std::string::npos) strSession.resize(nEnd);
        strSource = "the session file";
        if (strSession.empty()) throw ToolError(EXIT_IO, "the session file " + strSessionFile + " is empty");
    } else {
        const char* szEnv = std::getenv("QXOAPI_SESSION");
        if (szEnv) strSession = szEnv;
        strSource = "QXOAPI_SESSION";
    }
    // The unsigned type matters: as a signed char, each UTF-8 byte from 0x80 up would be negative
    // and fail the test for values below 0x20.
    for (unsigned char c : strSession) {
        // The value itself is never shown: it is a secret.
        if (c < 0x20 || c == 0x7F) throw ToolError(EXIT_IO, "the session in " + strSource + " holds a control character");
    }
    return strSession;
}

std::wstring Widen(const std::string& str) { return QXSTD::Utf8ToWide(str.c_str()); }
std::string Narrow(const std::wstring& wstr) { return QXSTD::WideToUtf8(wstr.c_str()); }

// Writes control characters as escapes, so text from a document or an error can neither break the
// line layout nor steer the terminal. Both the range below 0x20 and 0x7F to 0x9F are covered.
std::string Visible(const std::wstring& wstr) {
    std::wstring wstrShown;
    wstrShown.reserve(wstr.size());
    for (wchar_t c : wstr) {
        const uint32_t u = static_cast<uint32_t>(c);
        if (u >= 0x20 && (u < 0x7F || u > 0x9F)) {
            wstrShown += c;
            continue;
        }
        static const wchar_t HEX[] = L"0123456789ABCDEF";
        wstrShown += L"\\u00";
        wstrShown += HEX[u >> 4];
        wstrShown += HEX[u & 0xF];
    }
    return Narrow(wstrShown);
}

// A null pointer shows as empty text, which DescribeError relies on for the file name.
std::string Visible(const char* szUtf8) { return Visible(Widen(szUtf8 ? szUtf8 : "")); }

// The short form has module, code and text; bFull adds the subcode, source position and
// localisation. The error stays the caller's.
std::string DescribeError(QXERR::Error* pError, bool bFull) {
    std::string strOut;
    strOut += "  module: " + Visible(pError->GetModule()) + "\n";
    strOut += "  code: " + std::to_string(pError->GetCode()) + "\n";
    if (bFull) strOut += "  subcode: " + std::to_string(pError->GetSubcode()) + "\n";
    strOut += std::string(bFull ? "  message: " : "  text: ") + Visible(pError->GetMessage()) + "\n";
    if (!bFull) return strOut;
    const char* szFile = pError->GetFile();
    strOut += "  file: " + Visible(szFile) + "\n";
    strOut += "  line: " + std::to_string(pError->GetLine()) + "\n";

    QXERR::ErrorLocalization* pLoc = nullptr;
    if (QXERR_IsErrorLocalized(pError) &&
        pError->QueryInterface("QXERR::ErrorLocalization", reinterpret_cast<void**>(&pLoc)) && pLoc) {
        // Takes over the pointer QueryInterface handed out, so it is let go at the end of this
        // block.
        QXSTD::CAutoPtr<QXERR::ErrorLocalization> pHeld;
        pHeld.Attach(pLoc);
        strOut += "  localisation: format-id " + std::to_string(pLoc->GetFormatId()) + ", module " +
                  Visible(pLoc->GetModule()) + "\n";
        strOut += "    format: " + QuoteText(pLoc->GetFormat()) + "\n";
        strOut += "    args: [";
        // Arguments are numbered from 1, so the bound is inclusive. A null argument is shown as an
        // empty quoted text.
        for (int32_t k = 1; k <= pLoc->GetArgCount(); ++k) {
            const wchar_t* szArg = pLoc->GetArg(k);
            if (k > 1) strOut += ", ";
            strOut += QuoteText(szArg ? szArg : L"");
        }
        strOut += "]\n";
    } else {
        strOut += "  localisation: none\n";
    }
    return strOut;
}

// A single level is spread over three modules: 3 becomes QXOAPI=3,QXOAPIPXG=3,QXOAPIPXGTR=3. Other
// input must be a complete list; one bad entry refuses it all before the environment is touched.
void SetTraceLevels(const std::string& strValue) {
    std::string strLevels;
    uint64_t nLevel = 0;
    if (ParseUnsigned(strValue, 9, nLevel)) {
        std::string strLevel = std::to_string(nLevel);
        strLevels = "QXOAPI=" + strLevel + ",QXOAPIPXG=" + strLevel + ",QXOAPIPXGTR=" + strLevel;
    } else {
        // The platform's own list form; it skips entries it cannot read, so
        // refuse those here where the user can see why.
        size_t nStart = 0;
        // The <= makes an empty value or a trailing separator count as an empty entry, which is
        // refused: for "A=1," the second round starts at 4, the size. The last entry sets nStart
        // to size + 1 and ends the loop.
        while (nStart <= strValue.size()) {
            size_t nEnd = strValue.find_first_of(",;", nStart);
            if (nEnd == std::string::npos) nEnd = strValue.size();
            std::string strEntry = strValue.substr(nStart, nEnd - nStart);
            size_t nEq = strEntry.find('=');
            uint64_t n = 0;
            if (nEq == std::string::npos || nEq == 0 || !ParseUnsigned(strEntry.substr(nEq + 1), 9, n))
                Usage("--trace takes a level from 0 to 9 or a list MODULE=LEVEL,..., not '" + strValue + "'");
            nStart = nEnd + 1;
        }
        strLevels = strValue;
    }
    // The platform reads its trace levels from the environment at the first
    // level query; levels already set there for other modules are kept.
    const char* szOld = std::getenv("QXSTD_TRACE");
    // Existing entries stay in front and the new ones follow, so a second --trace adds to the
    // first.
    if (szOld && *szOld) strLevels = std::string(szOld) + "," + strLevels;
#if defined(_WIN32)
    _putenv_s("QXSTD_TRACE", strLevels.c_str());
#else
    setenv("QXSTD_TRACE", strLevels.c_str(), 1);
#endif
}

}  // namespace QXTOOL
