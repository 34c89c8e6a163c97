/// @file
/// The request path of a proxied call: "/api/v1.0/" then the object (when
/// there is one), class and method names, joined by ".".
#pragma once

#include <string>

#include "qxstd/errors.h"

namespace QXOAPI {

/// Appends one name to a path. Each name is percent-encoded byte by byte
/// outside the unreserved set (A-Z a-z 0-9 - . _ ~), so that no name can add
/// a segment, a query or a fragment, or step up with "..": the path always
/// names the resource the names spell.
/// @param strPath the path to append to.
/// @param szName NUL-terminated UTF-8 name, not null.
inline void AppendUriName(std::string& strPath, const char* szName) {
    static const char HEX[] = "0123456789ABCDEF";
    for (const char* p = szName; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        bool bUnreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~';
        if (bUnreserved) {
            strPath.push_back(static_cast<char>(c));
        } else {
            strPath.push_back('%');
            strPath.push_back(HEX[c >> 4]);
            strPath.push_back(HEX[c & 0x0F]);
        }
    }
}

/// The request path of a call. Names are UTF-8; class and method must not be
/// null or empty: either raises the argument error naming "szClass" or
/// "szMethod". Thread-safe.
/// @param szObject object name, or null or empty for none.
/// @param szClass class name.
/// @param szMethod method name.
/// @return the path, e.g. "/api/v1.0/srv1.Tasks.List".
inline std::string MakeUri(const char* szObject, const char* szClass, const char* szMethod) {
    QXSTD_Check(szClass && szClass[0], "szClass", "include/qxoapi/uri", __LINE__);
    QXSTD_Check(szMethod && szMethod[0], "szMethod", "include/qxoapi/uri", __LINE__);
    std::string strPath("/api/v1.0/");
    if (szObject && szObject[0]) {
        AppendUriName(strPath, szObject);
        strPath.push_back('.');
    }
    AppendUriName(strPath, szClass);
    strPath.push_back('.');
    AppendUriName(strPath, szMethod);
    return strPath;
}

}  // namespace QXOAPI
