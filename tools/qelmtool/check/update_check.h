// The judgement of an update folder: the shell's own routines run over a throwaway simulated
// device that holds the package, and what they decide is told in plain words.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qelm::tool {

struct CheckReport {
  std::vector<std::string> lines;   // what a device would do, step by step
  std::vector<std::string> notes;   // worth knowing, not wrong
  std::vector<std::string> faults;  // one sentence each; any fault makes the package unfit
};

// The update folder itself: folder, or its TX90R-Update when a person pointed at the flash disk's
// copy (then *note says so).
std::filesystem::path ResolveUpdateFolder(const std::filesystem::path& folder, std::string* note);

// False (with a message) when the folder cannot be judged at all: it does not exist, or the
// throwaway device cannot be made.
[[nodiscard]] bool CheckUpdateFolder(const std::filesystem::path& folder, CheckReport* report,
                                     std::string* error);

}  // namespace qelm::tool
