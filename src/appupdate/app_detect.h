#pragma once

#include <cstdint>

#include "core/shell_state.h"

namespace qelm::appupdate {

inline constexpr std::uint32_t kAppsBit = 1;
inline constexpr std::uint32_t kZunhelpBit = 2;
inline constexpr std::uint32_t kManualBit = 4;
inline constexpr std::uint32_t kSoundBit = 8;

// 1 when the application data root exists; fills gdwAppFolderFlag.
int IsExistAPPS(Context& ctx, int kind);

}  // namespace qelm::appupdate
