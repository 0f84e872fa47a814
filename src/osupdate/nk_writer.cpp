#include <cstdint>
#include <cstring>

#include "nand/flash_driver.h"
#include "nand/nand_block.h"
#include "nand/nand_geometry.h"
#include "osupdate/bin_loader.h"
#include "osupdate/block_rewrite.h"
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

// The blocks an image can take at the most: the first block and one for every further 128 KiB
// of the RAM image.
constexpr std::uint32_t kMaxImageBlocks =
    1 + (kRamImageSize - kFirstBlockImageBytes + nand::kBlockDataSize - 1) / nand::kBlockDataSize;

// The further blocks after the first: what remains after the first block in 128 KiB pieces, a
// part piece counting whole. An image that fits the first block still gets one further block,
// which then holds only 0xFF.
std::uint32_t FurtherBlocks(std::uint32_t imageLength) {
  const std::uint32_t remaining =
      imageLength > kFirstBlockImageBytes ? imageLength - kFirstBlockImageBytes : 0;
  const std::uint32_t count =
      remaining / nand::kBlockDataSize + (remaining % nand::kBlockDataSize != 0 ? 1 : 0);
  return count == 0 ? 1 : count;
}

// The good blocks from block 6 on, in order, until needed are found or the flash ends; returns
// how many were found. The driver's status decides: bad or reserved blocks are passed over, and
// a status query that fails leaves the status 0, so the block counts as good, provided it is
// there at all: past the device's last block its first page cannot be read either. All of this
// is done before the first erase, so that an image the flash cannot hold destroys nothing.
std::uint32_t FindImageBlocks(Context& ctx, const pf::File& flash, std::uint32_t needed,
                              std::uint32_t* blocks) {
  std::uint32_t found = 0;
  for (std::uint32_t block = nand::kFirstOsBlock; found < needed && block <= kLastAddressableBlock;
       ++block) {
    std::uint32_t status = 0;
    if (nand::NandGetBlockStatus(ctx, flash, block, &status) == 0) {
      nand::SectorInfo record;
      if (nand::NandReadPage(ctx, flash, block * nand::kPagesPerBlock, nullptr, &record) == 0) {
        break;
      }
    } else if (nand::IsBadOrReservedStatus(status)) {
      continue;
    }
    blocks[found++] = block;
  }
  return found;
}

// The skip lines of the blocks between two blocks the image takes, as the search passed them.
void TraceSkipped(Context& ctx, std::uint32_t from, std::uint32_t to) {
  for (std::uint32_t block = from; block < to; ++block) {
    trace::Trace(ctx.pf, u"[QelmShell] WriteNK: %d block is bad block. So skip it \r\n", block);
  }
}

// The OS writer's lines for the steps of a block, and the image's first part placed into the
// first block after its page 0 was read.
class NkBlockWriter : public BlockWriter {
 public:
  NkBlockWriter(const std::uint8_t* ramImage, std::uint32_t firstBlock)
      : ramImage_(ramImage), firstBlock_(firstBlock) {}

  virtual void TraceReadFail(Context& ctx, std::uint32_t) const {
    trace::Trace(ctx.pf, u"[QelmShell] WriteNK: NandReadBlock fail \r\n");
  }
  virtual void TraceErase(Context&, std::uint32_t) const {}
  virtual void TraceEraseFail(Context& ctx, std::uint32_t) const {
    trace::Trace(ctx.pf, u"[QelmShell] WriteNK: NandEraseBlock fail \r\n");
  }
  virtual void TraceWrite(Context& ctx, std::uint32_t block) const {
    trace::Trace(ctx.pf, u"NandWriteBlock: %d block \r\n", block);
  }
  virtual void TraceWriteFail(Context& ctx, std::uint32_t) const {
    trace::Trace(ctx.pf, u"[QelmShell] WriteNK: NandWriteBlock fail \r\n");
  }
  // Page 0 of the first block stays as read; the image starts in page 1.
  virtual void Prepare(std::uint32_t block, std::uint8_t* data, nand::SectorInfo*) const {
    if (block == firstBlock_) {
      std::memcpy(data + nand::kPageDataSize, ramImage_, kFirstBlockImageBytes);
    }
  }

 private:
  const std::uint8_t* ramImage_;
  std::uint32_t firstBlock_;
};

bool WriteImageBlocks(Context& ctx, const pf::File& flash, const std::uint8_t* ramImage,
                      nand::SectorInfo* sectorInfoArray, std::uint32_t imageLength,
                      std::uint8_t* blockBuffer) {
  const std::uint32_t further = FurtherBlocks(imageLength);
  const std::uint32_t needed = 1 + further;
  std::uint32_t blocks[kMaxImageBlocks];
  const std::uint32_t found = FindImageBlocks(ctx, flash, needed, blocks);
  if (found < needed) {
    trace::Trace(ctx.pf,
                 u"[QelmShell] WriteNK: the image needs %d blocks, the flash has %d good blocks "
                 u"from block %d \r\n",
                 needed, found, nand::kFirstOsBlock);
    return false;
  }

  const std::uint32_t first = blocks[0];
  TraceSkipped(ctx, nand::kFirstOsBlock, first);
  const NkBlockWriter writer(ramImage, first);
  if (!RewriteBlock(ctx, flash, writer, first, kKeepDataAndRecords, blockBuffer, sectorInfoArray)) {
    return false;
  }
  trace::Trace(ctx.pf, u"[QelmShell] WriteNK NumBlocks %d block from %d block \r\n", further,
               first + 1);

  std::uint32_t remaining =
      imageLength > kFirstBlockImageBytes ? imageLength - kFirstBlockImageBytes : 0;
  const std::uint8_t* source = ramImage + kFirstBlockImageBytes;
  for (std::uint32_t i = 1; i < needed; ++i) {
    const std::uint32_t block = blocks[i];
    TraceSkipped(ctx, blocks[i - 1] + 1, block);
    const std::uint32_t piece = remaining < nand::kBlockDataSize ? remaining : nand::kBlockDataSize;
    // Only what the image leaves of the block is filled with 0xFF, so that full blocks are not
    // written twice.
    std::memcpy(blockBuffer, source, piece);
    std::memset(blockBuffer + piece, 0xFF, nand::kBlockDataSize - piece);
    if (!RewriteBlock(ctx, flash, writer, block, kKeepRecords, blockBuffer, sectorInfoArray)) {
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
        // blocks, so a store that fails every attempt fails the update.
        result = toc::TOC_Store(ctx, flash) != 0;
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
