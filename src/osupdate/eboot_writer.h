#pragma once

#include "core/shell_state.h"
#include "nand/sector_info.h"
#include "platform/handles.h"

namespace qelm {
namespace osupdate {

// Writes the bootloader file named in g_szImagePath into the bootloader area: the step loader
// into the first eight pages of block 0, and the next 512 KiB into blocks 1 to 4, each of which
// must be good (there is no room to step past a bad one before the TOC block, so nothing is
// erased when one is not). fileBuffer holds bufferSize bytes; sectorInfoArray 64 records.
bool WriteEBootImage(Context& ctx, const File& flash, uint8_t* fileBuffer, uint32_t bufferSize,
                     nand::SectorInfo* sectorInfoArray);

}  // namespace osupdate
}  // namespace qelm
