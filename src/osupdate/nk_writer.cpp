#include <cstdint>
#include <cstring>

#include "nand/flash_driver.h"
#include "nand/nand_block.h"
#include "nand/nand_geometry.h"
#include "osupdate/bin_loader.h"
#include "osupdate/nk_writer.h"
#include "platform/trace.h"
#include "toc/toc_init.h"
#include "toc/toc_storage.h"

namespace qelm::osupdate {
namespace {

// Page 0 of the first OS block keeps what it held; the image starts in page 1.
constexpr std::uint32_t kFirstBlockImageBytes = nand::kBlockDataSize - nand::kPageDataSize;
// The highest block whose pages a 32-bit page number still reaches; the search for good blocks
// gives up there at the latest, whatever the driver answers.
constexpr std::uint32_t kLastAddressableBlock = 0xFFFFFFFFu / nand::kPagesPerBlock;

constexpr std::uint32_t kOsImageVersion = 1;
constexpr std::uint32_t kOsImageType = 8;

// From block onward, the first block that the driver does not report bad or reserved. A failed
// status query leaves the status 0, so a block past the device's end counts as good and its read
// fails next.
bool NextGoodBlock(Context& ctx, const pf::File& flash, std::uint32_t& block) {
  for (;;) {
    if (block > kLastAddressableBlock) {
      trace::Trace(ctx.pf, u"[QelmShell] WriteNK: no good block left \r\n");
      return false;
    }
    std::uint32_t status = 0;
    nand::NandGetBlockStatus(ctx, flash, block, &status);
    if (!nand::IsBadOrReservedStatus(status)) return true;
    trace::Trace(ctx.pf, u"[QelmShell] WriteNK: %d block is bad block. So skip it \r\n", block);
    ++block;
  }
}

bool EraseBlock(Context& ctx, const pf::File& flash, std::uint32_t block) {
  if (nand::NandEraseBlock(ctx, flash, block) == 0) {
    trace::Trace(ctx.pf, u"[QelmShell] WriteNK: NandEraseBlock fail \r\n");
    return false;
  }
  return true;
}

bool WriteImageBlocks(Context& ctx, const pf::File& flash, const std::uint8_t* ramImage,
                      nand::SectorInfo* sectorInfoArray, std::uint32_t imageLength,
                      std::uint8_t* blockBuffer) {
  std::uint32_t block = nand::kFirstOsBlock;
  if (!NextGoodBlock(ctx, flash, block)) return false;
  if (nand::NandReadBlock(ctx, flash, block, blockBuffer, sectorInfoArray) == 0) {
    trace::Trace(ctx.pf, u"[QelmShell] WriteNK: NandReadBlock fail \r\n");
    return false;
  }
  if (!EraseBlock(ctx, flash, block)) return false;
  // Page 0 stays as read before the erase; the image starts in page 1.
  std::memcpy(blockBuffer + nand::kPageDataSize, ramImage, kFirstBlockImageBytes);
  trace::Trace(ctx.pf, u"NandWriteBlock: %d block \r\n", block);
  if (nand::NandWriteBlock(ctx, flash, block, blockBuffer, sectorInfoArray) == 0) {
    trace::Trace(ctx.pf, u"[QelmShell] WriteNK: NandWriteBlock fail \r\n");
    return false;
  }

  // An image that fits the first block still gets one further block, which then holds only 0xFF.
  std::uint32_t remaining =
      imageLength > kFirstBlockImageBytes ? imageLength - kFirstBlockImageBytes : 0;
  std::uint32_t count = remaining / nand::kBlockDataSize + (remaining % nand::kBlockDataSize != 0);
  if (count == 0) count = 1;
  ++block;
  trace::Trace(ctx.pf, u"[QelmShell] WriteNK NumBlocks %d block from %d block \r\n", count, block);

  const std::uint8_t* source = ramImage + kFirstBlockImageBytes;
  for (; count > 0; --count, ++block) {
    if (!NextGoodBlock(ctx, flash, block)) return false;
    if (nand::NandReadBlock(ctx, flash, block, nullptr, sectorInfoArray) == 0) {
      trace::Trace(ctx.pf, u"[QelmShell] WriteNK: NandReadBlock fail \r\n");
      return false;
    }
    if (!EraseBlock(ctx, flash, block)) return false;
    const std::uint32_t piece = remaining < nand::kBlockDataSize ? remaining : nand::kBlockDataSize;
    // Only what the image leaves of the block is filled with 0xFF, so that full blocks are not
    // written twice.
    std::memcpy(blockBuffer, source, piece);
    std::memset(blockBuffer + piece, 0xFF, nand::kBlockDataSize - piece);
    trace::Trace(ctx.pf, u"NandWriteBlock: %d block \r\n", block);
    if (nand::NandWriteBlock(ctx, flash, block, blockBuffer, sectorInfoArray) == 0) {
      trace::Trace(ctx.pf, u"[QelmShell] WriteNK: NandWriteBlock fail \r\n");
      return false;
    }
    source += piece;
    remaining -= piece;
  }
  return true;
}

void DescribeImage(Context& ctx, std::uint32_t imageStart, std::uint32_t imageLength,
                   std::uint32_t launchAddr) {
  toc::ImageDescriptor& d = ctx.st.g_TOC.id[ctx.st.g_dwNkImageIndex];
  d.dwVersion = kOsImageVersion;
  d.dwSignature = toc::kSigCfsh;
  d.dwImageType = kOsImageType;
  d.dwTtlSectors =
      imageLength / nand::kPageDataSize + (imageLength % nand::kPageDataSize != 0 ? 1 : 0);
  d.dwLoadAddress = imageStart;
  d.dwJumpAddress = launchAddr;
  d.dwStoreOffset = 0;
}

}  // namespace

bool WriteNK(Context& ctx, const pf::File& flash, const std::uint8_t* ramImage,
             nand::SectorInfo* sectorInfoArray, std::uint32_t imageStart, std::uint32_t imageLength,
             std::uint32_t launchAddr) {
  trace::Trace(ctx.pf, u"[QelmShell] WriteNK ++ ImageStart:0x%X ImageLen:0x%X \r\n", imageStart,
               imageLength);
  bool result = false;
  if (imageLength == 0 || imageLength > kRamImageSize) {
    // The image is written from the RAM image only; neither an empty nor an oversized one can be.
    trace::Trace(ctx.pf, u"[QelmShell] WriteNK: ImageLen 0x%X does not fit the RAM image 0x%X \r\n",
                 imageLength, kRamImageSize);
  } else {
    pf::HeapBlock blockBuffer(ctx.pf, nand::kBlockDataSize);
    if (!blockBuffer.valid()) {
      trace::Trace(ctx.pf, u"[QelmShell] WriteNK malloc fail \r\n");
    } else {
      // Nothing is erased in a region that would not unlock.
      if (nand::NandSetNkFlag(ctx, flash, 1) != 0 &&
          WriteImageBlocks(ctx, flash, ramImage, sectorInfoArray, imageLength, blockBuffer.as())) {
        DescribeImage(ctx, imageStart, imageLength, launchAddr);
        // A TOC that does not describe the new image would boot the old descriptor over new
        // blocks, so a failed store fails the update.
        result = toc::TOC_Write(ctx, flash) != 0;
        if (!result) trace::Trace(ctx.pf, u"[QelmShell] WriteNK: TOC_Write fail \r\n");
        (void)toc::TOC_Read(ctx, flash);
        toc::TOC_Dump(ctx);
      }
    }
  }
  nand::NandLockRegion(ctx, flash, nand::NandSetNkFlag);
  trace::Trace(ctx.pf, u"[QelmShell] WriteNK -- \r\n");
  return result;
}

}  // namespace qelm::osupdate
