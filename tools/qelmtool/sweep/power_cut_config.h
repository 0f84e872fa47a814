// Setting the power-cut plan of a device folder's device.toml.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace qelm::tool {

// Sets [power_cut] after_ops = afterOps (0: no cut), keeping every other setting and comment. The
// result is read back with the simulator's own parser; false with a message when it does not
// say what was meant.
[[nodiscard]] bool SetPowerCut(const std::filesystem::path& deviceDir, std::uint64_t afterOps,
                               std::string* error);

}  // namespace qelm::tool
