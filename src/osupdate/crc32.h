// The shell's CRC-32 over bytes in memory, as the bootloader's check computes it over a file.
#pragma once

#include "platform/portable.h"

namespace qelm {
namespace osupdate {

// The check reads a file in pieces of this size and carries the register from one to the next.
const uint32_t kCrcChunkSize = 32768;

// The register over length bytes, starting from ~carried, not complemented at the end.
uint32_t Crc32Update(const uint8_t* data, uint32_t length, uint32_t carried);
// The value the shell computes for a whole buffer, chunk by chunk as CheckCRCFile reads it.
uint32_t FileCrc(const uint8_t* data, uint64_t length);

}  // namespace osupdate
}  // namespace qelm
