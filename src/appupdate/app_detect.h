#pragma once

#include <cstdint>

#include "shell/shell_state.h"

namespace qelm::appupdate {

inline constexpr std::uint32_t kAppsBit = 1;
inline constexpr std::uint32_t kZunhelpBit = 2;
inline constexpr std::uint32_t kManualBit = 4;
inline constexpr std::uint32_t kSoundBit = 8;

// "\flashdisk\TX90R-Update\APP_DATA" (kind 1 and unknown kinds) or "\SD\..." (kind 3).
const char16_t* AppDataRoot(int kind);

// 1 when the application data root exists; fills gdwAppFolderFlag.
int IsExistAPPS(Context& ctx, int kind);

}  // namespace qelm::appupdate
