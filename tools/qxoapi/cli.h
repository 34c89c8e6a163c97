// What every subcommand of the tool shares: exit codes, the failures that
// end a command, option parsing, byte-exact input and output, and the report
// of a platform error.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "qxstd/base.h"
#include "qxstd/errors.h"
#include "qxstd/streams.h"

namespace QXTOOL {

// The documented exit codes (qxoapi --help lists them).
enum ExitCode {
    EXIT_OK = 0,
    EXIT_REFUSED = 1,    // the library (or --from-plain) refused the document
    EXIT_RAISED = 2,     // the call raised an error
    EXIT_USAGE = 3,      // bad command line or argument value
    EXIT_IO = 4,         // a file, the session file, stdin, stdout or the network port could not be used
    EXIT_INTERNAL = 5,   // anything the tool did not expect
    EXIT_SESSION = 6,    // the server refused the session (401, 403)
    EXIT_NO_METHOD = 7,  // no such method (in process, or 404 from the server)
    EXIT_TRANSPORT = 8   // the exchange failed: refused, time-out, TLS, answer too large
};

// Ends the command with a message on stderr and the exit code.
class ToolError : public std::runtime_error {
public:
    ToolError(int nExitCode, const std::string& strMessage) : std::runtime_error(strMessage), m_nExitCode(nExitCode) {}
    int ExitCode() const { return m_nExitCode; }

private:
    int m_nExitCode;
};

[[noreturn]] void Usage(const std::string& strMessage);

// The arguments after the subcommand's name, consumed from the front.
class Args {
public:
    explicit Args(std::vector<std::string> vecArgs) : m_vecArgs(std::move(vecArgs)) {}
    bool Empty() const { return m_nPos >= m_vecArgs.size(); }
    const std::string& Peek() const { return m_vecArgs[m_nPos]; }
    std::string Take() { return m_vecArgs[m_nPos++]; }
    // The value of an option that takes one: "--name VALUE" or "--name=VALUE".
    // True when the front argument is that option; it is consumed.
    bool Option(const char* szName, std::string& strValue);
    bool Flag(const char* szName);

private:
    std::vector<std::string> m_vecArgs;
    size_t m_nPos = 0;
};

uint32_t ParseByteCount(const std::string& strOption, const std::string& strValue);
uint32_t ParseNumber(const std::string& strOption, const std::string& strValue, uint32_t nMin, uint32_t nMax);
uint16_t ParsePort(const std::string& strValue);

// Input in binary, as a stream the library reads from: a path, or "-" (or
// empty) for stdin. A file that cannot be opened is ToolError(EXIT_IO).
QXSTD::CAutoPtr<QXSTDSTM::SeqReadStream> OpenInput(const std::string& strPath);
std::string ReadFileBytes(const std::string& strPath);
void WriteFileAtomically(const std::string& strPath, const std::string& strBytes);
// A failed write to stdout is ToolError(EXIT_IO).
void WriteStdout(const std::string& strBytes);
// Colour on stdout: it is a terminal, and NO_COLOR is unset or empty.
bool StdoutWantsColour();
void WriteStderr(const std::string& strBytes);
void SetBinaryStdio();

// The session for the server: the first line of the file, or the
// environment variable QXOAPI_SESSION when no file is given. Empty when
// neither gives one. A session holding control characters is refused: it
// would end its header.
std::string ReadSession(const std::string& strSessionFile);

// UTF-8 <-> wide, through the platform's conversions.
std::wstring Widen(const std::string& str);
std::string Narrow(const std::wstring& wstr);
// Narrow for text that came from elsewhere (a server's error, its list of
// methods) on its way to a terminal: every control character, C1 ones
// too, as \uXXXX, so that none can move the cursor, retitle the window or
// fake a line.
std::string Visible(const std::wstring& wstr);
std::string Visible(const char* szUtf8);

// A platform error as lines "  module: ..." etc. With bFull the subcode,
// file, line and localisation are given too.
std::string DescribeError(QXERR::Error* pError, bool bFull);

// Sets the library's trace levels from --trace: a number for the library's
// three modules, or the platform's own "MODULE=LEVEL,..." list. Must run
// before the first library call.
void SetTraceLevels(const std::string& strValue);

}  // namespace QXTOOL
