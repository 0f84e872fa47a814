#pragma once

#include "core/shell_state.h"
#include "platform/portable.h"

namespace qelm {
namespace storage {

// The store whose first partition is checked.
const Char16 kStoreName[] = QTEXT("DSK1:");
const Char16 kBinfsLog[] = QTEXT("\\flashdisk\\BINFS_CHECK.log");
const uint64_t kMinBinfsSectors = 21952;

// Logs a dated line when the first partition is "Part00" and smaller than 21952 sectors.
void CheckBINFS(Context& ctx);

}  // namespace storage
}  // namespace qelm
