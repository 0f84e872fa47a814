// Host folder trees that are to become folders on the device: what the device's file system could
// not hold as it stands.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "qelmtool/package/fault_codes.h"

namespace qelm::tool {

struct TreeProblem {
  FaultCode code;
  std::string what;
};

// One sentence per problem, with its code, naming the entry as shownAs + its relative path:
// symbolic links and other entries that are neither files nor folders, names with characters the
// device refuses or that are not UTF-8, and names in one folder that differ only in letter case
// (the device's file system would take them for one entry).
std::vector<TreeProblem> TreeProblems(const std::filesystem::path& root,
                                      const std::string& shownAs);

}  // namespace qelm::tool
