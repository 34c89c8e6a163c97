#include "apipath.h"

namespace QXOAPISRV {

namespace {

const std::string_view API_PREFIX = "/api/v1.0/";

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// False for a broken escape; a decoded control character is judged later
// with the raw ones, so that neither form reaches a name.
bool PercentDecode(std::string_view str, std::string& strOut) {
    strOut.clear();
    strOut.reserve(str.size());
    for (size_t i = 0; i < str.size(); ++i) {
        if (str[i] != '%') {
            strOut += str[i];
            continue;
        }
        int nHigh = i + 2 < str.size() ? HexValue(str[i + 1]) : -1;
        int nLow = nHigh >= 0 ? HexValue(str[i + 2]) : -1;
        if (nLow < 0) return false;
        strOut += static_cast<char>(nHigh * 16 + nLow);
        i += 2;
    }
    return true;
}

// [OBJECT.]CLASS.METHOD: the method after the last dot, the class before it,
// and whatever stands before that is the object.
void SplitNames(const std::string& strNames, ApiPath& oPath) {
    size_t nMethodDot = strNames.rfind('.');
    if (nMethodDot == std::string::npos || nMethodDot == 0) return;
    size_t nClassDot = strNames.rfind('.', nMethodDot - 1);
    size_t nClassStart = nClassDot == std::string::npos ? 0 : nClassDot + 1;
    if (nClassDot != std::string::npos) oPath.m_strObject = strNames.substr(0, nClassDot);
    oPath.m_strClass = strNames.substr(nClassStart, nMethodDot - nClassStart);
    oPath.m_strMethod = strNames.substr(nMethodDot + 1);
    if (!oPath.m_strClass.empty() && !oPath.m_strMethod.empty()) oPath.m_eVerdict = PathVerdict::Names;
}

}  // namespace

bool HasControlCharacter(std::string_view str) {
    for (char c : str)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
    return false;
}

ApiPath ParseApiPath(std::string_view strTarget) {
    ApiPath oPath;
    std::string strPath;
    if (HasControlCharacter(strTarget) || !PercentDecode(strTarget.substr(0, strTarget.find('?')), strPath) ||
        HasControlCharacter(strPath))
        return oPath;
    if (strPath.compare(0, API_PREFIX.size(), API_PREFIX) != 0) {
        oPath.m_eVerdict = PathVerdict::NotApi;
        return oPath;
    }
    oPath.m_eVerdict = strPath.size() == API_PREFIX.size() ? PathVerdict::Listing : PathVerdict::NoMethod;
    SplitNames(strPath.substr(API_PREFIX.size()), oPath);
    return oPath;
}

}  // namespace QXOAPISRV
