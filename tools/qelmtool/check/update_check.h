// The judgement of an update folder: the shell's own routines run over a throwaway simulated
// device that holds the package, and what they decide is told in plain words.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "qelmtool/package/package_fault.h"

namespace qelm::tool {

// A fault of the check has the shape of every package fault (the "faults" of --json).
using CheckFault = PackageFault;

// An update key the package is judged against, and where it came from ("release.pub", "the
// device's key 1").
struct CheckKey {
  UpdateKey key;
  std::string source;
};

struct CheckReport {
  std::vector<std::string> lines;  // what a device would do, step by step
  std::vector<std::string> notes;  // worth knowing, not wrong
  std::vector<CheckFault> faults;  // any fault makes the package unfit
};

// The update folder itself: folder, or its TX90R-Update when a person pointed at the flash disk's
// copy (then *note says so).
std::filesystem::path ResolveUpdateFolder(const std::filesystem::path& folder, std::string* note);

// False (with a message) when the folder cannot be judged at all: it does not exist, the device
// given is unusable or carries a fault plan, or the throwaway device cannot be made. With a
// device, the package is judged on a copy of it (its bad blocks, drivers, TOC and files, its
// update keys); without one, on a fresh device of the defaults. keys: update keys to judge the
// signature against besides the device's.
[[nodiscard]] bool CheckUpdateFolder(const std::filesystem::path& folder,
                                     const std::optional<std::filesystem::path>& device,
                                     const std::vector<CheckKey>& keys, CheckReport* report,
                                     std::string* error);

}  // namespace qelm::tool
