// A new simulated device: the device folder as `qelmtool init` makes it.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "sim/device_config.h"

namespace qelm::sim {

struct InitOptions {
  std::uint32_t blocks = kDefaultBlocks;
  bool toc = true;                                     // false: --no-toc
  std::optional<std::array<std::uint8_t, 10>> serial;  // digit values 0..9
  std::optional<std::array<std::uint8_t, 6>> mac;
  bool bare = false;
  bool force = false;
};

// Creates a new device in dir as `qelmtool init` does. False with a message in *error.
[[nodiscard]] bool InitDevice(const std::filesystem::path& dir, const InitOptions& options,
                              std::string* error);

}  // namespace qelm::sim
