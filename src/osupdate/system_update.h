#pragma once

#include "core/shell_state.h"

namespace qelm::osupdate {

inline constexpr char16_t kFirmwareCue[] = u"\\windows\\firmware.wav";

// The OS update procedure; 1 only when the OS image was loaded, written and recorded.
int UpdateSystemImage(Context& ctx, int kind);

}  // namespace qelm::osupdate
