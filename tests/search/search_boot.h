// One boot of a search device through the boot runner, counting its calls the way the fault plan
// matches them, and the device.toml of each boot.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "reliability/counting_platform.h"
#include "sim/boot/boot_run.h"

namespace qelm::search {

// Small enough to copy for every state: blocks 0-4 bootloader, 5 TOC, 6-9 the OS image.
inline constexpr std::uint32_t kBlocks = 10;

struct SearchBoot {
  bool opened = false;
  std::string error;  // why the folder could not be booted
  boot::BootRecord record;
  std::map<reliability::CallKind, std::uint64_t> counts;
};

SearchBoot BootDevice(const std::filesystem::path& dir);

// device.toml for one boot: the files other programs hold open, and the fault or power-cut lines
// of this boot.
void WriteDeviceConfig(const std::filesystem::path& dir, const std::vector<std::string>& heldOpen,
                       const std::string& extra);

}  // namespace qelm::search
