// An HTTP client without a network, put in place of the platform's: the
// programs that link fake_http_client.cpp get it from TRHTTP_GetHttpClient.
// Natively the program's own definition of that function wins over the
// transport library's; on Windows the program defines the import slot
// that the library's calls go through.
//
// A hook in the transport library to install a client would make this
// unnecessary (see the hardening notes).
#pragma once

#include <cstdint>
#include <string>

#include "qxtr/http.h"

namespace QXHARDEN {

class FakeHttpClient {
public:
    // Every request sent from now on is answered so.
    static void SetAnswer(int32_t nStatus, const std::string& strBody);
    // The body of the last request made, as far as it was written.
    static std::string LastBody();
    // Requests and answers not yet released.
    static int32_t OpenObjects();
};

}  // namespace QXHARDEN
