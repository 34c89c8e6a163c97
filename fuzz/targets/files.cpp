/*
 * Lists the regular files below a folder in path order and loads a file's content unchanged.
 */
#include "files.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace QXHARDEN {

std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& oDir, bool bRecursive) {
    std::vector<std::filesystem::path> vecFiles;
    // With ec passed, a folder that cannot be opened gives an empty range instead of an exception.
    std::error_code ec;
    if (bRecursive) {
        for (const auto& oEntry : std::filesystem::recursive_directory_iterator(oDir, ec))
            if (oEntry.is_regular_file()) vecFiles.push_back(oEntry.path());
    } else {
        for (const auto& oEntry : std::filesystem::directory_iterator(oDir, ec))
            if (oEntry.is_regular_file()) vecFiles.push_back(oEntry.path());
    }
    // Directory iteration has no specified order; sorting makes runs repeatable.
    std::sort(vecFiles.begin(), vecFiles.end());
    return vecFiles;
}

std::string ReadFileBytes(const std::filesystem::path& oPath) {
    // Binary mode keeps line ends as they are on Windows.
    std::ifstream is(oPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(is), std::istreambuf_iterator<char>());
}

}  // namespace QXHARDEN
