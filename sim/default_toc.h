// The TOC page a new device starts with: the one the shell builds when it finds none, with the
// serial digits and MAC address given to `qelmtool init`.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "sim/nand_image.h"

namespace qelm::sim {

struct InitOptions;

// Page 0 of block 5: the 2048 data bytes followed by the TOC spare record
// {0xFFFFFFFF, 0xFE, 0xFF, 0xFFFF}.
NandPage DefaultTocPage(const std::optional<std::array<std::uint8_t, 10>>& serial,
                        const std::optional<std::array<std::uint8_t, 6>>& mac);

}  // namespace qelm::sim
