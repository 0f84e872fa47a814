// The judgement of an update folder: the shell's own routines run over a throwaway simulated
// device that holds the package, and what they decide is told in plain words.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qelm::tool {

// The parts of a package a fault can lie in (the "part" of check --json).
inline constexpr char kPartOsImage[] = "OS image";
inline constexpr char kPartBootloader[] = "bootloader";
inline constexpr char kPartAppData[] = "application data";
inline constexpr char kPartPackage[] = "package";
inline constexpr char kPartDevice[] = "device";

struct CheckFault {
  std::string part;  // one of the kPart names
  std::string file;  // the file or folder of the package, relative to it; may be empty
  std::string what;  // one sentence: what is wrong and what the device would do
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
// device, the package is judged on a copy of it (its bad blocks, drivers, TOC and files);
// without one, on a fresh device of the defaults.
[[nodiscard]] bool CheckUpdateFolder(const std::filesystem::path& folder,
                                     const std::optional<std::filesystem::path>& device,
                                     CheckReport* report, std::string* error);

}  // namespace qelm::tool
