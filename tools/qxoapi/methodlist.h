// The methods a call can reach: those registered in this process, or those
// a server lists when asked with GET of its API root.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace QXTOOL {

// CLASS.METHOD of every method registered in this process, sorted.
std::vector<std::string> RegisteredMethods();

// A server's answer to the listing request: the names when m_nStatus is 200.
struct ServerListing {
    int32_t m_nStatus = 0;
    std::vector<std::string> m_vecNames;
};

// Asks the server of an HTTP client connection, with the session when there
// is one. A failed exchange raises the transport's error, an answer the
// library refuses the library's (QXERR::Error*).
ServerListing ListServerMethods(int32_t nConnId, const std::string& strSession);

}  // namespace QXTOOL
