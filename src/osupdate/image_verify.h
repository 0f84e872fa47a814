// Checks made on image files before anything reaches the flash.
#pragma once

#include <cstdint>

#include "core/shell_state.h"

namespace qelm::osupdate {

inline constexpr std::uint32_t kCrcChunkSize = 32768;
inline constexpr std::uint32_t kTrailerSize = 30;

// The register over length bytes, starting from ~carried, not complemented at the end.
std::uint32_t Crc32Update(const std::uint8_t* data, std::uint32_t length, std::uint32_t carried);
// The value the shell computes for a whole buffer, chunk by chunk as CheckCRCFile reads it.
std::uint32_t FileCrc(const std::uint8_t* data, std::uint64_t length);

// True when the file's CRC value equals the one in path + ".crc".
bool CheckCRCFile(Context& ctx, const char16_t* path);
// True when the trailer's company and product tags are the build's.
bool CheckImageSignature(Context& ctx, const char16_t* path);

}  // namespace qelm::osupdate
