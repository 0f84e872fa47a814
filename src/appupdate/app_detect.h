#pragma once

#include "core/shell_state.h"

namespace qelm {
namespace appupdate {

const uint32_t kAppsBit = 1;
const uint32_t kZunhelpBit = 2;
const uint32_t kManualBit = 4;
const uint32_t kSoundBit = 8;

// 1 when the application data root exists; fills gdwAppFolderFlag.
int IsExistAPPS(Context& ctx, int kind);

}  // namespace appupdate
}  // namespace qelm
