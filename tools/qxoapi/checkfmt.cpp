// qxoapi check and qxoapi fmt.
#include "commands.h"
#include "document.h"
#include "qxoapi/qxoapi.h"

namespace QXTOOL {

const char* const CHECK_HELP =
    "usage: qxoapi check [--limit BYTES] [--trace LEVEL] [FILE|-]\n"
    "\n"
    "Reads a document exactly as the library reads it (stdin when FILE is - or\n"
    "missing) and prints each root member with its kind (null, bool, int, uint,\n"
    "int64, double, string, params, array) and, below params and arrays, the typed\n"
    "tree with each value's type (string, bool, int, long, datetime, date, binary,\n"
    "float, double, params, array).\n"
    "\n"
    "  --limit BYTES  the library's input limit (0, the default, means none)\n"
    "\n"
    "A refused document prints the library's error (module, code, text) on stderr\n"
    "and exits 1.\n";

const char* const FMT_HELP =
    "usage: qxoapi fmt [--pretty] [--from-plain] [--limit BYTES] [--trace LEVEL] [FILE|-]\n"
    "\n"
    "Reads a document as the library reads it and writes it back through the\n"
    "library's typed writer: compact, members in the order of their first\n"
    "appearance (a repeated name keeps its last value, as the reader does).\n"
    "\n"
    "  --pretty       indent the result for reading (tokens are not changed)\n"
    "  --from-plain   the input is plain JSON: nested objects become params,\n"
    "                 reals below the root doubles, integers beyond 32 bits longs;\n"
    "                 a null member inside an object is refused (it has no typed\n"
    "                 form), null array elements stay empty elements\n"
    "  --limit BYTES  the library's input limit (0, the default, means none)\n"
    "\n"
    "A refused document prints the error on stderr and exits 1.\n";

namespace {

struct DocumentOptions {
    std::string m_strPath;
    uint32_t m_nLimit = 0;
    bool m_bPretty = false;
    bool m_bFromPlain = false;
    bool m_bHelp = false;
};

DocumentOptions ParseDocumentOptions(Args& oArgs, bool bFmt) {
    DocumentOptions o;
    bool bHavePath = false;
    std::string strValue;
    while (!oArgs.Empty()) {
        if (oArgs.Flag("--help") || oArgs.Flag("-h")) {
            o.m_bHelp = true;
        } else if (oArgs.Option("--limit", strValue)) {
            o.m_nLimit = ParseByteCount("--limit", strValue);
        } else if (oArgs.Option("--trace", strValue)) {
            SetTraceLevels(strValue);
        } else if (bFmt && oArgs.Flag("--pretty")) {
            o.m_bPretty = true;
        } else if (bFmt && oArgs.Flag("--from-plain")) {
            o.m_bFromPlain = true;
        } else if (oArgs.Peek().size() > 1 && oArgs.Peek()[0] == '-') {
            Usage("unknown option " + oArgs.Peek());
        } else {
            if (bHavePath) Usage("one FILE only");
            o.m_strPath = oArgs.Take();
            bHavePath = true;
        }
    }
    return o;
}

// Reads the input through the library; a refusal is reported and answers
// false.
bool ReadDocument(LibraryDocument& oDocument, const std::string& strPath) {
    try {
        oDocument.Parse();
        return true;
    } catch (QXERR::Error* pError) {
        QXSTD::CAutoPtr<QXERR::Error> pHeld;
        pHeld.Attach(pError);
        WriteStderr("qxoapi: " + (strPath.empty() || strPath == "-" ? std::string("stdin") : strPath) +
                    ": the library refuses the document\n" + DescribeError(pError, false));
        return false;
    }
}

}  // namespace

int RunCheck(Args& oArgs) {
    DocumentOptions o = ParseDocumentOptions(oArgs, false);
    if (o.m_bHelp) {
        WriteStdout(CHECK_HELP);
        return EXIT_OK;
    }
    std::string strText = ReadInput(o.m_strPath);
    QXOAPI_SetContentStreamReaderLimit(o.m_nLimit);
    LibraryDocument oDocument(std::move(strText));
    if (!ReadDocument(oDocument, o.m_strPath)) return EXIT_REFUSED;
    WriteStdout(DescribeDocument(oDocument));
    return EXIT_OK;
}

int RunFmt(Args& oArgs) {
    DocumentOptions o = ParseDocumentOptions(oArgs, true);
    if (o.m_bHelp) {
        WriteStdout(FMT_HELP);
        return EXIT_OK;
    }
    std::string strText = ReadInput(o.m_strPath);
    std::string strOut;
    try {
        if (o.m_bFromPlain) {
            // The limit is the library's, and counts the same bytes: what the
            // plain reader takes in.
            if (o.m_nLimit && strText.size() > o.m_nLimit)
                throw ToolError(EXIT_REFUSED,
                                "the input is longer than --limit " + std::to_string(o.m_nLimit) + " bytes");
            strOut = PlainToTyped(strText);
        } else {
            QXOAPI_SetContentStreamReaderLimit(o.m_nLimit);
            LibraryDocument oDocument(std::move(strText));
            if (!ReadDocument(oDocument, o.m_strPath)) return EXIT_REFUSED;
            strOut = WriteBack(oDocument);
        }
    } catch (QXERR::Error* pError) {
        // The writer has limits of its own (how deep it nests).
        QXSTD::CAutoPtr<QXERR::Error> pHeld;
        pHeld.Attach(pError);
        WriteStderr("qxoapi: the library's writer refuses the document\n" + DescribeError(pError, false));
        return EXIT_REFUSED;
    }
    WriteStdout((o.m_bPretty ? PrettyTyped(strOut) : strOut) + "\n");
    return EXIT_OK;
}

}  // namespace QXTOOL
