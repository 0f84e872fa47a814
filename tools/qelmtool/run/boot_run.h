// One whole boot of the shell (its real entry routine) on a device folder, and what it left.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/sim_device.h"

namespace qelm::tool {

struct BootResult {
  bool powerCut = false;
  std::uint64_t ops = 0;           // mutating operations done
  std::vector<std::string> trace;  // lines without "\r\n"
  std::vector<sim::Event> events;
  std::vector<std::string> violations;
};

// False (with a message) when the device folder is unusable; the boot itself may fail in any way
// and is still a result.
[[nodiscard]] bool BootOnce(const std::filesystem::path& deviceDir, BootResult* result,
                            std::string* error);

}  // namespace qelm::tool
