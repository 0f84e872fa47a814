// The bootloader file's check before it reaches the flash: its CRC against its sidecar file.
#pragma once

#include "core/shell_state.h"

namespace qelm {
namespace osupdate {

// The CRC sidecar of a bootloader file is that file's path with this appended.
const Char16 kSidecarSuffix[] = QTEXT(".crc");

// True when the file's CRC value equals the one in path + ".crc".
bool CheckCRCFile(Context& ctx, const Char16* path);

}  // namespace osupdate
}  // namespace qelm
