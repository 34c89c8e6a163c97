// qxoapi check and qxoapi fmt.
#include "commands.h"
#include "document.h"
#include "plaintyped.h"
#include "positionstream.h"
#include "qxoapi/qxoapi.h"

namespace QXTOOL {

const char* const CHECK_HELP =
    "usage: qxoapi check [--limit BYTES] [--trace LEVEL] [--] [FILE|-]\n"
    "\n"
    "Reads a document exactly as the library reads it (stdin when FILE is - or\n"
    "missing), as a stream, and prints each root member with its kind and, below\n"
    "params and arrays, the typed tree with each value's type. Kinds are the typed\n"
    "format's: null, string, bool, int, long, datetime, date, binary, float,\n"
    "double, params, array.\n"
    "\n"
    "  -l, --limit BYTES  the library's input limit (0, the default, means none)\n"
    "\n"
    "On a terminal the kinds are in colour, unless NO_COLOR is set.\n"
    "\n"
    "A refused document prints the library's error (module, code, text) on stderr\n"
    "and exits 1.\n";

const char* const FMT_HELP =
    "usage: qxoapi fmt [--pretty|--compact] [--indent N] [--from-plain [--nulls=refuse|drop]]\n"
    "                  [--limit BYTES] [--trace LEVEL] [--] [FILE|-]\n"
    "\n"
    "Reads a document as the library reads it and writes it back through the\n"
    "library's typed writer: compact, members in the order of their first\n"
    "appearance (a repeated name keeps its last value, as the reader does).\n"
    "\n"
    "  -p, --pretty       indent the result for reading (tokens are not changed)\n"
    "  -c, --compact      one line (the default)\n"
    "      --indent N     spaces a level for --pretty (0 to 16, default 2)\n"
    "  -P, --from-plain   the input is plain JSON: nested objects become params,\n"
    "                     reals below the root doubles, integers beyond 32 bits\n"
    "                     longs; null array elements stay empty elements\n"
    "      --nulls=refuse|drop  a null member inside an object has no typed form:\n"
    "                     refuse the document, naming its path (the default), or\n"
    "                     leave the member out\n"
    "  -l, --limit BYTES  stop reading past this many bytes (0, the default, means\n"
    "                     no limit)\n"
    "\n"
    "A refused document prints the error on stderr and exits 1.\n";

namespace {

// What the options leave behind for RunCheck and RunFmt. The defaults are the behaviour of a bare
// command: an empty path means stdin and a limit of 0 means none. m_nIndent is read only when
// m_bPretty is set, and m_eNulls only when m_bFromPlain is, so --indent or --nulls alone is
// accepted and changes nothing.
struct DocumentOptions {
    std::string m_strPath;
    uint32_t m_nLimit = 0;
    bool m_bPretty = false;
    int m_nIndent = 2;
    bool m_bFromPlain = false;
    NullPolicy m_eNulls = NULLS_REFUSE;
    bool m_bHelp = false;
};

// Usage throws, so no value has to be returned for other input.
NullPolicy ParseNulls(const std::string& strValue) {
    if (strValue == "refuse") return NULLS_REFUSE;
    if (strValue == "drop") return NULLS_DROP;
    Usage("--nulls takes refuse or drop, not '" + strValue + "'");
}

// The options both commands take; false when the front argument is none.
bool CommonOption(Args& oArgs, DocumentOptions& o) {
    std::string strValue;
    if (oArgs.Flag("--help") || oArgs.Flag("-h"))
        o.m_bHelp = true;
    else if (oArgs.Option("--limit", strValue) || oArgs.Option("-l", strValue))
        o.m_nLimit = ParseByteCount("--limit", strValue);
    else if (oArgs.Option("--trace", strValue))
        SetTraceLevels(strValue);
    else
        return false;
    return true;
}

// The options of fmt alone, tried after CommonOption with the same contract. --pretty and
// --compact set one switch, so the last one given wins.
bool FmtOption(Args& oArgs, DocumentOptions& o) {
    std::string strValue;
    if (oArgs.Flag("--pretty") || oArgs.Flag("-p"))
        o.m_bPretty = true;
    else if (oArgs.Flag("--compact") || oArgs.Flag("-c"))
        o.m_bPretty = false;
    else if (oArgs.Option("--indent", strValue))
        o.m_nIndent = static_cast<int>(ParseNumber("--indent", strValue, 0, 16));
    else if (oArgs.Flag("--from-plain") || oArgs.Flag("-P"))
        o.m_bFromPlain = true;
    else if (oArgs.Option("--nulls", strValue))
        o.m_eNulls = ParseNulls(strValue);
    else
        return false;
    return true;
}

// Consumes the whole command line. Options and the path may come in any order, and a repeated
// option overwrites the earlier value. Help is only noted here, so a bad option after --help still
// ends in a usage error. --trace takes effect during this loop, before any document is opened.
DocumentOptions ParseDocumentOptions(Args& oArgs, bool bFmt) {
    DocumentOptions o;
    bool bHavePath = false, bOptionsEnded = false;
    while (!oArgs.Empty()) {
        // Only the first -- ends the options; a second one is taken as a file name.
        if (!bOptionsEnded && oArgs.Flag("--")) {
            bOptionsEnded = true;
            continue;
        }
        if (!bOptionsEnded && (CommonOption(oArgs, o) || (bFmt && FmtOption(oArgs, o)))) continue;
        // The size test lets a lone - through as the name for stdin. After -- this check is off,
        // so a file called -x can be opened.
        if (!bOptionsEnded && oArgs.Peek().size() > 1 && oArgs.Peek()[0] == '-') Usage("unknown option " + oArgs.Peek());
        if (bHavePath) Usage("one FILE only");
        o.m_strPath = oArgs.Take();
        bHavePath = true;
    }
    return o;
}

// Uses the same test as OpenInput, so messages name the input that was really opened.
std::string InputName(const std::string& strPath) {
    return strPath.empty() || strPath == "-" ? std::string("stdin") : strPath;
}

// The input as the library reads it, positions of parse errors known.
QXSTD::CAutoPtr<PositionStream> OpenPositioned(const std::string& strPath) {
    QXSTD::CAutoPtr<PositionStream> p;
    p.Attach(new PositionStream(OpenInput(strPath)));
    return p;
}

// One input with its parser. The members are built in the order they are declared: the stream must
// stand before the document, which is constructed from it, and it is also destroyed after it.
// ReadDocument goes back to the stream to find the position of an error.
struct Input {
    explicit Input(const std::string& strPath)
        : m_strPath(strPath), m_pStream(OpenPositioned(strPath)), m_oDocument(m_pStream) {}
    std::string m_strPath;
    QXSTD::CAutoPtr<PositionStream> m_pStream;
    LibraryDocument m_oDocument;
};

// Reads the input through the library; a refusal is reported and answers
// false.
bool ReadDocument(Input& oInput) {
    try {
        oInput.m_oDocument.Parse();
        return true;
    } catch (QXERR::Error* pError) {
        // Takes over the caught pointer, so the error is let go both on the throw and on the
        // return below.
        QXSTD::CAutoPtr<QXERR::Error> pHeld;
        pHeld.Attach(pError);
        // The stream's own failure is not the document's.
        if (pError->GetCode() == 1105 && std::wstring(pError->GetModule()) == L"QXSTD")
            throw ToolError(EXIT_IO, Narrow(pError->GetMessage()));
        WriteStderr("qxoapi: " + InputName(oInput.m_strPath) + ": the library refuses the document\n" +
                    DescribeError(pError, false) + PositionLine(Narrow(pError->GetMessage()), *oInput.m_pStream));
        return false;
    }
}

}  // namespace

// The exit code tells the outcomes apart: EXIT_OK for help or a printed tree, EXIT_REFUSED once
// ReadDocument has reported the refusal. Usage and I/O failures leave as ToolError.
int RunCheck(Args& oArgs) {
    DocumentOptions o = ParseDocumentOptions(oArgs, false);
    if (o.m_bHelp) {
        WriteStdout(CHECK_HELP);
        return EXIT_OK;
    }
    // The limit goes to the library by a call of its own, not with the stream, so it is set before
    // the input is built and parsed.
    QXOAPI_SetContentStreamReaderLimit(o.m_nLimit);
    Input oInput(o.m_strPath);
    if (!ReadDocument(oInput)) return EXIT_REFUSED;
    WriteStdout(DescribeDocument(oInput.m_oDocument, StdoutWantsColour()));
    return EXIT_OK;
}

// Builds the whole result in strOut before writing, so a document refused half-way leaves nothing
// on stdout.
int RunFmt(Args& oArgs) {
    DocumentOptions o = ParseDocumentOptions(oArgs, true);
    if (o.m_bHelp) {
        WriteStdout(FMT_HELP);
        return EXIT_OK;
    }
    std::string strOut;
    try {
        if (o.m_bFromPlain) {
            // Plain JSON does not go through LibraryDocument; here the limit is handed to the byte
            // source instead of being set in the library.
            ByteSource oSource(OpenInput(o.m_strPath), o.m_nLimit);
            strOut = PlainToTyped(oSource, o.m_eNulls);
        } else {
            QXOAPI_SetContentStreamReaderLimit(o.m_nLimit);
            Input oInput(o.m_strPath);
            // ReadDocument has already printed the error, so only the exit code is left to give. A
            // ToolError from it passes the handler below, which catches library error pointers
            // only.
            if (!ReadDocument(oInput)) return EXIT_REFUSED;
            strOut = WriteBack(oInput.m_oDocument);
        }
    } catch (QXERR::Error* pError) {
        // The writer has limits of its own (how deep it nests), and the
        // input stream may fail.
        QXSTD::CAutoPtr<QXERR::Error> pHeld;
        pHeld.Attach(pError);
        WriteStderr("qxoapi: " + InputName(o.m_strPath) + ": the library refuses the document\n" +
                    DescribeError(pError, false));
        return EXIT_REFUSED;
    }
    // Indenting works on the finished compact text, so both input forms share it.
    WriteStdout((o.m_bPretty ? PrettyTyped(strOut, o.m_nIndent) : strOut) + "\n");
    return EXIT_OK;
}

}  // namespace QXTOOL
