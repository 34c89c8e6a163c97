// Module and codes of the errors the library raises, and its fatal stop.
#pragma once

namespace QXOAPI {

extern const wchar_t* const ERR_MODULE;  // L"QXSTD"

enum ErrorCode {
    ERR_MALFORMED = 1182,  // malformed input or an unexpected server answer
    ERR_NO_MEMORY = 1183,  // no message
    ERR_REFUSED = 1184,    // the server refused the request; no message
    ERR_TOO_LONG = 1191,   // input longer than the limit
    ERR_FORMAT = 1192      // data that do not fit the typed format
};

// The library's own memory is corrupt, or the framework cannot start or
// stop: a debug break, then the forced exit with 1.
[[noreturn]] void FatalStop();

}  // namespace QXOAPI
