// Fixed geometry of the raw NAND and the use of its first blocks. Nothing here is asked of the
// driver: the device's flash is built this way.
#pragma once

#include "platform/portable.h"

namespace qelm {
namespace nand {

const uint32_t kPageDataSize = 2048;
const uint32_t kSpareSize = 8;
const uint32_t kPageTransferSize = kPageDataSize + kSpareSize;  // 2056
const uint32_t kPagesPerBlock = 64;
const uint32_t kBlockDataSize = kPageDataSize * kPagesPerBlock;  // 131072

const uint32_t kStepLoaderBlock = 0;
const uint32_t kStepLoaderPages = 8;
const uint32_t kStepLoaderSize = kStepLoaderPages * kPageDataSize;  // 16384
const uint32_t kFirstEbootBlock = 1;
const uint32_t kEbootBlocks = 4;  // blocks 1 to 4 at the most
const uint32_t kTocBlock = 5;
const uint32_t kTocPage = kTocBlock * kPagesPerBlock;  // 320
const uint32_t kFirstOsBlock = 6;

}  // namespace nand
}  // namespace qelm
