// Whole-block reads and writes and the step-loader checksum of block 0 (the rules of bad and
// reserved blocks: nand/block_rules.h).
#pragma once

#include "core/shell_state.h"
#include "nand/sector_info.h"
#include "platform/handles.h"
#include "platform/portable.h"

namespace qelm {
namespace nand {

// One address request for page block * 64, then 64 reads. data (131072 bytes) or records (64)
// may be null; the reads are made all the same.
QELM_NODISCARD int NandReadBlock(Context& ctx, const File& flash, uint32_t block, uint8_t* data,
                                 SectorInfo* records);

// Block 0: the checksum goes into bytes 8..11 of data first, then 8 pages are written. Any other
// block: 64 pages. The caller has erased the block.
QELM_NODISCARD int NandWriteBlock(Context& ctx, const File& flash, uint32_t block, uint8_t* data,
                                  const SectorInfo* records);

// Sum of the bytes 16..16383 of the step loader, as unsigned 8-bit values in 32 bits.
uint32_t StepLoaderChecksum(const uint8_t* data);

}  // namespace nand
}  // namespace qelm
