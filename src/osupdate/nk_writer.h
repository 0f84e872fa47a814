#pragma once

#include "core/shell_state.h"
#include "nand/sector_info.h"
#include "platform/handles.h"

namespace qelm {
namespace osupdate {

// Writes the OS image from the RAM image (kRamImageSize bytes) from block 6 on, then records it
// in TOC slot 3 and stores the TOC. The RAM image is not changed; it is taken writable because
// its full blocks go to the block writer as they are, which takes the buffer it may fill.
bool WriteNK(Context& ctx, const File& flash, uint8_t* ramImage, nand::SectorInfo* sectorInfoArray,
             uint32_t imageStart, uint32_t imageLength, uint32_t launchAddr);

// True when the TOC in memory (as read from the flash) already records this very image, with the
// descriptor WriteNK would give it, and the blocks the writer would use hold its bytes: the image
// is in place, and writing it again would only erase and write the same bytes. The blocks are read
// only when the descriptor matches.
bool NkImageInPlace(Context& ctx, const File& flash, const uint8_t* ramImage, uint32_t imageStart,
                    uint32_t imageLength, uint32_t launchAddr);

}  // namespace osupdate
}  // namespace qelm
