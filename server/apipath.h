// The path of an API request taken apart: the query dropped, percent escapes
// decoded, and the names after "/api/v1.0/" split into object, class and
// method.
#pragma once

#include <string>
#include <string_view>

namespace QXOAPISRV {

enum class PathVerdict {
    Names,      // m_strClass and m_strMethod are set
    Malformed,  // a control character (raw or escaped) or a broken escape
    NotApi,     // not below "/api/v1.0/"
    NoMethod,   // below it, but no CLASS.METHOD
    Listing     // "/api/v1.0/" itself: the methods are listed there
};

struct ApiPath {
    PathVerdict m_eVerdict = PathVerdict::Malformed;
    std::string m_strObject;
    std::string m_strClass;
    std::string m_strMethod;
};

ApiPath ParseApiPath(std::string_view strTarget);

// True when the text holds a byte below 0x20 or 0x7F (NUL and tab included).
bool HasControlCharacter(std::string_view str);

}  // namespace QXOAPISRV
