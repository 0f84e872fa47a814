// The version the host programs report: the project's version from CMake and, when the build was
// made from a git checkout, the commit it was made from.
#pragma once

#include <string>

namespace qelm::tool {

// "qelmtool 0.1.0 (commit 1a2b3c4d5e6f)"; "-modified" follows the commit when tracked files
// differed from it at build time.
std::string VersionLine(const std::string& program);

}  // namespace qelm::tool
