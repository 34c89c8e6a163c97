// qxoapi: see what goes over the wire, try a call, serve methods on loopback.
#include <exception>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#include <shellapi.h>
#endif

#include "commands.h"
#include "qxstd/conv.h"

#ifndef QXOAPI_VERSION
// MAIN_HELP and the --version text join this to their neighbours by literal concatenation, so a
// version given by the build must be a quoted string as well.
#define QXOAPI_VERSION "unknown"
#endif

namespace {

const char* const MAIN_HELP =
    "usage: qxoapi COMMAND [OPTIONS] [ARGUMENTS]\n"
    "\n"
    "The command-line tool of the qxoapi library (version " QXOAPI_VERSION ").\n"
    "\n"
    "Commands:\n"
    "  check [FILE|-]        read a document as the library reads it and show its\n"
    "                        root members and typed tree\n"
    "  fmt [FILE|-]          write a document back through the typed writer\n"
    "                        (--pretty, --from-plain for plain JSON)\n"
    "  call CLASS.METHOD     make one proxied call, in process or with --server URL\n"
    "                        (-v: the HTTP request and answer heads on stderr)\n"
    "  serve                 serve methods over HTTP on 127.0.0.1 (native build only)\n"
    "  help [COMMAND]        this text, or a command's\n"
    "\n"
    "Every command takes --help, and --trace LEVEL: the library's traces on stderr,\n"
    "LEVEL 0 to 9 for its modules QXOAPI, QXOAPIPXG and QXOAPIPXGTR, or a list\n"
    "MODULE=LEVEL,... (the platform's QXSTD_TRACE form). QXSTD_TRACE_FILE sends them\n"
    "to a file instead.\n"
    "\n"
    "Exit codes:\n"
    "  0  success\n"
    "  1  the document is refused (by the library, or as plain JSON)\n"
    "  2  the called method raised an error\n"
    "  3  bad command line or argument value\n"
    "  4  a file, stdin, stdout, the session file or the network port could not be\n"
    "     used\n"
    "  5  an internal failure of the tool\n"
    "  6  the server refused the session (401, 403)\n"
    "  7  no such method (in process, or 404 from the server)\n"
    "  8  the exchange with the server failed (refused, time-out, TLS, answer too\n"
    "     large)\n";

// An empty argument counts as no command, so it gets the general text as plain "help" does. Help
// texts asked for go to stdout with EXIT_OK; anything after the command name is not looked at.
int Help(QXTOOL::Args& oArgs) {
    std::string strCommand = oArgs.Empty() ? "" : oArgs.Take();
    if (strCommand.empty()) QXTOOL::WriteStdout(MAIN_HELP);
    else if (strCommand == "check") QXTOOL::WriteStdout(QXTOOL::CHECK_HELP);
    else if (strCommand == "fmt") QXTOOL::WriteStdout(QXTOOL::FMT_HELP);
    else if (strCommand == "call") QXTOOL::WriteStdout(QXTOOL::CALL_HELP);
    else if (strCommand == "serve") QXTOOL::WriteStdout(QXTOOL::SERVE_HELP);
    else QXTOOL::Usage("no command " + strCommand);
    return QXTOOL::EXIT_OK;
}

// Picks the command by its exact name and hands it the arguments that follow. Its result becomes
// the exit code of the process, while failures travel to main as exceptions.
int Run(std::vector<std::string> vecArgs) {
    if (vecArgs.empty()) {
        // A bare call is a usage error, so the text goes to stderr and leaves stdout empty for
        // whatever reads it in a pipe.
        QXTOOL::WriteStderr(MAIN_HELP);
        return QXTOOL::EXIT_USAGE;
    }
    std::string strCommand = vecArgs.front();
    // The command name is cut off here, so a command sees its own options first: "fmt --pretty x"
    // leaves "--pretty" and "x". The range is valid because the empty case has returned above.
    QXTOOL::Args oArgs(std::vector<std::string>(vecArgs.begin() + 1, vecArgs.end()));
    if (strCommand == "--help" || strCommand == "-h" || strCommand == "help") return Help(oArgs);
    if (strCommand == "--version") {
        QXTOOL::WriteStdout("qxoapi " QXOAPI_VERSION "\n");
        return QXTOOL::EXIT_OK;
    }
    if (strCommand == "check") return QXTOOL::RunCheck(oArgs);
    if (strCommand == "fmt") return QXTOOL::RunFmt(oArgs);
    if (strCommand == "call") return QXTOOL::RunCall(oArgs);
    if (strCommand == "serve") return QXTOOL::RunServe(oArgs);
    // No return follows, so Usage must not come back; it has to leave by an exception.
    QXTOOL::Usage("no command " + strCommand);
}

// Gives the arguments without the program name, which is why both loops start at 1.
std::vector<std::string> Arguments(int argc, char** argv) {
    std::vector<std::string> vec;
#if defined(_WIN32)
    // The narrow argv is in the ANSI code page; the wide command line has
    // every character.
    (void)argv;
    int nArgs = 0;
    // On failure this answers null, and the narrow argv below is used instead. On success the
    // array and its strings are one block, which the single LocalFree releases.
    LPWSTR* ppArgs = CommandLineToArgvW(GetCommandLineW(), &nArgs);
    if (ppArgs) {
        for (int i = 1; i < nArgs; ++i) vec.push_back(QXSTD::WideToUtf8(ppArgs[i]));
        LocalFree(ppArgs);
        return vec;
    }
#endif
    for (int i = 1; i < argc; ++i) vec.push_back(argv[i]);
    return vec;
}

}  // namespace

int main(int argc, char** argv) {
    // Comes before anything else, since the handlers below write to the standard streams too.
    QXTOOL::SetBinaryStdio();
    // The handler for ToolError stands first, so that its own exit code is kept and no broader
    // handler takes it. The library throws its errors as pointers, which a handler for
    // std::exception does not catch, so they need one of their own.
    try {
        return Run(Arguments(argc, argv));
    } catch (const QXTOOL::ToolError& e) {
        QXTOOL::WriteStderr(std::string("qxoapi: ") + e.what() + "\n");
        if (e.ExitCode() == QXTOOL::EXIT_USAGE) QXTOOL::WriteStderr("(see qxoapi --help)\n");
        return e.ExitCode();
    } catch (QXERR::Error* pError) {
        QXSTD::CAutoPtr<QXERR::Error> pHeld;
        // Takes over the reference that came with the throw, so the error is released when the
        // handler ends, after its text has been written.
        pHeld.Attach(pError);
        QXTOOL::WriteStderr("qxoapi: unexpected error\n" + QXTOOL::DescribeError(pError, true));
        return QXTOOL::EXIT_INTERNAL;
    } catch (const std::exception& e) {
        QXTOOL::WriteStderr(std::string("qxoapi: unexpected failure: ") + e.what() + "\n");
        return QXTOOL::EXIT_INTERNAL;
    } catch (...) {
        QXTOOL::WriteStderr("qxoapi: unexpected failure\n");
        return QXTOOL::EXIT_INTERNAL;
    }
}
