#pragma once

#include "core/shell_state.h"

namespace qelm {
namespace osupdate {

const Char16 kFirmwareCue[] = QTEXT("\\windows\\firmware.wav");

// The OS update procedure; 1 only when the OS image was loaded, written and recorded.
int UpdateSystemImage(Context& ctx, int kind);

}  // namespace osupdate
}  // namespace qelm
