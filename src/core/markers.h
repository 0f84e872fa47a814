// Values the shell shares with the drivers and with the files of an update package.
#pragma once

#include "platform/portable.h"
#include "qelm/build_config.h"

namespace qelm {

const uint32_t UNLOCK_MARKER = build::kUnlockMarker;
const uint32_t UPDATE_MODE_MARKER = build::kUpdateModeMarker;

}  // namespace qelm
