// The files that the corpus replays and the conformance test go through.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace QXHARDEN {

// The regular files in a folder (and its subfolders with bRecursive), sorted;
// none for a folder that is not there.
std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& oDir, bool bRecursive);
// A file's bytes; empty when it cannot be read.
std::string ReadFileBytes(const std::filesystem::path& oPath);

}  // namespace QXHARDEN
