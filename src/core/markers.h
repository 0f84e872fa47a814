// Values the shell shares with the drivers and with the files of an update package.
#pragma once

#include <cstdint>

#include "qelm/build_config.h"

namespace qelm {

inline constexpr std::uint32_t UNLOCK_MARKER = build::kUnlockMarker;
inline constexpr std::uint32_t UPDATE_MODE_MARKER = build::kUpdateModeMarker;

}  // namespace qelm
