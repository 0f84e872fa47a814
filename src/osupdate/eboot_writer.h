#pragma once

#include <cstdint>

#include "core/shell_state.h"
#include "nand/sector_info.h"
#include "platform/handles.h"

namespace qelm::osupdate {

// Writes the bootloader file named in g_szImagePath into block 0 and the next four good blocks.
// fileBuffer holds bufferSize bytes; sectorInfoArray 64 records.
bool WriteEBootImage(Context& ctx, const pf::File& flash, std::uint8_t* fileBuffer,
                     std::uint32_t bufferSize, nand::SectorInfo* sectorInfoArray);

}  // namespace qelm::osupdate
