// The OS image file's check before it reaches the flash: the build's tags in its trailer.
#pragma once

#include "core/shell_state.h"

namespace qelm {
namespace osupdate {

// The bytes of the trailer that closes an OS image file.
const uint32_t kTrailerSize = 30;

// True when the trailer's company and product tags are the build's.
bool CheckImageSignature(Context& ctx, const Char16* path);

}  // namespace osupdate
}  // namespace qelm
