#pragma once

#include <cstdint>

#include "core/shell_state.h"

namespace qelm::storage {

inline constexpr char16_t kBinfsLog[] = u"\\flashdisk\\BINFS_CHECK.log";
inline constexpr std::uint64_t kMinBinfsSectors = 21952;

// Logs a dated line when the first partition is "Part00" and smaller than 21952 sectors.
void CheckBINFS(Context& ctx);

}  // namespace qelm::storage
