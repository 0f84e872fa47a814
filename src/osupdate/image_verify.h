// Checks made on image files before anything reaches the flash.
#pragma once

#include "core/shell_state.h"

namespace qelm {
namespace osupdate {

const uint32_t kCrcChunkSize = 32768;
const uint32_t kTrailerSize = 30;
// The CRC sidecar of a bootloader file is that file's path with this appended.
const Char16 kSidecarSuffix[] = QTEXT(".crc");

// The register over length bytes, starting from ~carried, not complemented at the end.
uint32_t Crc32Update(const uint8_t* data, uint32_t length, uint32_t carried);
// The value the shell computes for a whole buffer, chunk by chunk as CheckCRCFile reads it.
uint32_t FileCrc(const uint8_t* data, uint64_t length);

// True when the file's CRC value equals the one in path + ".crc".
bool CheckCRCFile(Context& ctx, const Char16* path);
// True when the trailer's company and product tags are the build's.
bool CheckImageSignature(Context& ctx, const Char16* path);

}  // namespace osupdate
}  // namespace qelm
