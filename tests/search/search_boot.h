// The device.toml of each boot of a search device; the boots themselves are reliability::BootOnce,
// which counts the calls the way the fault plan matches them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qelm::search {

// Small enough to copy for every state: blocks 0-4 bootloader, 5 TOC, 6-9 the OS image.
inline constexpr std::uint32_t kBlocks = 10;

// device.toml for one boot: the files other programs hold open, and the fault or power-cut lines
// of this boot.
void WriteDeviceConfig(const std::filesystem::path& dir, const std::vector<std::string>& heldOpen,
                       const std::string& extra);

}  // namespace qelm::search
