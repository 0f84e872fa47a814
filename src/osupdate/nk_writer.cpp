#include "osupdate/nk_writer.h"

#include <string.h>

#include "nand/block_rules.h"
#include "nand/flash_driver.h"
#include "nand/nand_block.h"
#include "nand/nand_geometry.h"
#include "osupdate/bin_loader.h"
#include "osupdate/block_rewrite.h"
#include "platform/trace.h"
#include "toc/toc_dump.h"
#include "toc/toc_storage.h"

namespace qelm {
namespace osupdate {
namespace {

// Page 0 of the first OS block keeps what it held; the image starts in page 1.
const uint32_t kFirstBlockImageBytes = nand::kBlockDataSize - nand::kPageDataSize;
// The highest block whose pages a 32-bit page number still reaches; the search for good blocks
// gives up there at the latest, whatever the driver answers.
const uint32_t kLastAddressableBlock = 0xFFFFFFFFu / nand::kPagesPerBlock;

const uint32_t kOsImageVersion = 1;
const uint32_t kOsImageType = 8;

// The blocks an image can take at the most: the first block and one for every further 128 KiB
// of the RAM image.
const uint32_t kMaxImageBlocks =
    1 + (kRamImageSize - kFirstBlockImageBytes + nand::kBlockDataSize - 1) / nand::kBlockDataSize;

// The further blocks after the first: what remains after the first block in 128 KiB pieces, a
// part piece counting whole. An image that fits the first block still gets one further block,
// which then holds only 0xFF.
uint32_t FurtherBlocks(uint32_t imageLength) {
  const uint32_t remaining =
      imageLength > kFirstBlockImageBytes ? imageLength - kFirstBlockImageBytes : 0;
  const uint32_t count =
      remaining / nand::kBlockDataSize + (remaining % nand::kBlockDataSize != 0 ? 1 : 0);
  return count == 0 ? 1 : count;
}

// The good blocks from block 6 on, in order, until needed are found or the flash ends; returns
// how many were found. The driver's status decides: bad or reserved blocks are passed over, and
// a status query that fails leaves the status 0, so the block counts as good, provided it is
// there at all: past the device's last block its first page cannot be read either. All of this
// is done before the first erase, so that an image the flash cannot hold destroys nothing.
uint32_t FindImageBlocks(Context& ctx, const File& flash, uint32_t needed, uint32_t* blocks) {
  uint32_t found = 0;
  for (uint32_t block = nand::kFirstOsBlock; found < needed && block <= kLastAddressableBlock;
       ++block) {
    uint32_t status = 0;
    if (nand::NandGetBlockStatus(ctx, flash, block, &status) == 0) {
      nand::SectorInfo record;
      if (nand::NandReadPage(ctx, flash, block * nand::kPagesPerBlock, NULL, &record) == 0) {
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
void TraceSkipped(Context& ctx, uint32_t from, uint32_t to) {
  for (uint32_t block = from; block < to; ++block) {
    Trace(ctx.pf, QTEXT("[QelmShell] WriteNK: %d block is bad block. So skip it \r\n"), block);
  }
}

// The OS writer's lines for the steps of a block, and the image's first part placed into the
// first block after its page 0 was read.
class NkBlockWriter : public BlockWriter {
 public:
  NkBlockWriter(const uint8_t* ramImage, uint32_t firstBlock)
      : ramImage_(ramImage), firstBlock_(firstBlock) {}

  virtual void TraceReadFail(Context& ctx, uint32_t) const {
    Trace(ctx.pf, QTEXT("[QelmShell] WriteNK: NandReadBlock fail \r\n"));
  }
  virtual void TraceErase(Context&, uint32_t) const {}
  virtual void TraceEraseFail(Context& ctx, uint32_t) const {
    Trace(ctx.pf, QTEXT("[QelmShell] WriteNK: NandEraseBlock fail \r\n"));
  }
  virtual void TraceWrite(Context& ctx, uint32_t block) const {
    Trace(ctx.pf, QTEXT("NandWriteBlock: %d block \r\n"), block);
  }
  virtual void TraceWriteFail(Context& ctx, uint32_t) const {
    Trace(ctx.pf, QTEXT("[QelmShell] WriteNK: NandWriteBlock fail \r\n"));
  }
  // Page 0 of the first block stays as read; the image starts in page 1.
  virtual void Prepare(uint32_t block, uint8_t* data, nand::SectorInfo*) const {
    if (block == firstBlock_) {
      memcpy(data + nand::kPageDataSize, ramImage_, kFirstBlockImageBytes);
    }
  }

 private:
  const uint8_t* ramImage_;
  uint32_t firstBlock_;
};

bool WriteImageBlocks(Context& ctx, const File& flash, uint8_t* ramImage,
                      nand::SectorInfo* sectorInfoArray, uint32_t imageLength,
                      uint8_t* blockBuffer) {
  const uint32_t further = FurtherBlocks(imageLength);
  const uint32_t needed = 1 + further;
  uint32_t blocks[kMaxImageBlocks];
  const uint32_t found = FindImageBlocks(ctx, flash, needed, blocks);
  if (found < needed) {
    Trace(ctx.pf,
          QTEXT("[QelmShell] WriteNK: the image needs %d blocks, the flash has %d good blocks ")
              QTEXT("from block %d \r\n"),
          needed, found, nand::kFirstOsBlock);
    return false;
  }

  const uint32_t first = blocks[0];
  TraceSkipped(ctx, nand::kFirstOsBlock, first);
  const NkBlockWriter writer(ramImage, first);
  if (!RewriteBlock(ctx, flash, writer, first, kKeepDataAndRecords, blockBuffer, sectorInfoArray)) {
    return false;
  }
  Trace(ctx.pf, QTEXT("[QelmShell] WriteNK NumBlocks %d block from %d block \r\n"), further,
        first + 1);

  uint32_t remaining =
      imageLength > kFirstBlockImageBytes ? imageLength - kFirstBlockImageBytes : 0;
  uint8_t* source = ramImage + kFirstBlockImageBytes;
  for (uint32_t i = 1; i < needed; ++i) {
    const uint32_t block = blocks[i];
    TraceSkipped(ctx, blocks[i - 1] + 1, block);
    const uint32_t piece = remaining < nand::kBlockDataSize ? remaining : nand::kBlockDataSize;
    // A full block goes to the flash straight from the RAM image: past the first block nothing
    // reads data into the buffer or changes it, and a copy would move the whole image through
    // memory once more. The last block takes the buffer, so that only what the image leaves of
    // it is filled with 0xFF.
    uint8_t* data = source;
    if (piece < nand::kBlockDataSize) {
      memcpy(blockBuffer, source, piece);
      memset(blockBuffer + piece, 0xFF, nand::kBlockDataSize - piece);
      data = blockBuffer;
    }
    if (!RewriteBlock(ctx, flash, writer, block, kKeepRecords, data, sectorInfoArray)) {
      return false;
    }
    source += piece;
    remaining -= piece;
  }
  return true;
}

// The fields of the OS image's descriptor that the writer sets; the others stay as they are.
void DescribeImage(toc::ImageDescriptor& d, uint32_t imageStart, uint32_t imageLength,
                   uint32_t launchAddr) {
  d.dwVersion = kOsImageVersion;
  d.dwSignature = toc::kSigCfsh;
  d.dwImageType = kOsImageType;
  d.dwTtlSectors =
      imageLength / nand::kPageDataSize + (imageLength % nand::kPageDataSize != 0 ? 1 : 0);
  d.dwLoadAddress = imageStart;
  d.dwJumpAddress = launchAddr;
  d.dwStoreOffset = 0;
}

// True when the blocks hold the image's bytes where the writer puts them: from page 1 of the
// first block on, then block after block. What the blocks hold beyond the image (page 0 of the
// first block, the rest of the last one) is no part of it.
bool BlocksHoldImage(Context& ctx, const File& flash, const uint8_t* ramImage, uint32_t imageLength,
                     const uint32_t* blocks, uint32_t count, uint8_t* blockBuffer) {
  const uint8_t* source = ramImage;
  uint32_t remaining = imageLength;
  for (uint32_t i = 0; i < count && remaining != 0; ++i) {
    const uint32_t offset = i == 0 ? nand::kPageDataSize : 0;
    const uint32_t room = nand::kBlockDataSize - offset;
    const uint32_t piece = remaining < room ? remaining : room;
    if (nand::NandReadBlock(ctx, flash, blocks[i], blockBuffer, NULL) == 0 ||
        memcmp(blockBuffer + offset, source, piece) != 0) {
      return false;
    }
    source += piece;
    remaining -= piece;
  }
  return true;
}

}  // namespace

bool NkImageInPlace(Context& ctx, const File& flash, const uint8_t* ramImage, uint32_t imageStart,
                    uint32_t imageLength, uint32_t launchAddr) {
  if (imageLength == 0 || imageLength > kRamImageSize) return false;
  const toc::ImageDescriptor& recorded = ctx.st.g_TOC.id[ctx.st.g_dwNkImageIndex];
  toc::ImageDescriptor wanted = recorded;
  DescribeImage(wanted, imageStart, imageLength, launchAddr);
  // Nothing is read for an image the TOC does not already describe.
  if (memcmp(&wanted, &recorded, sizeof wanted) != 0) return false;
  const uint32_t needed = 1 + FurtherBlocks(imageLength);
  uint32_t blocks[kMaxImageBlocks];
  if (FindImageBlocks(ctx, flash, needed, blocks) < needed) return false;
  const HeapBlock blockBuffer(ctx.pf, nand::kBlockDataSize);
  return blockBuffer.valid() &&
         BlocksHoldImage(ctx, flash, ramImage, imageLength, blocks, needed, blockBuffer.bytes());
}

bool WriteNK(Context& ctx, const File& flash, uint8_t* ramImage, nand::SectorInfo* sectorInfoArray,
             uint32_t imageStart, uint32_t imageLength, uint32_t launchAddr) {
  Trace(ctx.pf, QTEXT("[QelmShell] WriteNK ++ ImageStart:0x%X ImageLen:0x%X \r\n"), imageStart,
        imageLength);
  bool result = false;
  if (imageLength == 0 || imageLength > kRamImageSize) {
    // The image is written from the RAM image only; neither an empty nor an oversized one can be.
    Trace(ctx.pf, QTEXT("[QelmShell] WriteNK: ImageLen 0x%X does not fit the RAM image 0x%X \r\n"),
          imageLength, kRamImageSize);
  } else {
    HeapBlock blockBuffer(ctx.pf, nand::kBlockDataSize);
    if (!blockBuffer.valid()) {
      Trace(ctx.pf, QTEXT("[QelmShell] WriteNK malloc fail \r\n"));
    } else {
      // Nothing is erased in a region that would not unlock.
      if (nand::NandSetNkFlag(ctx, flash, 1) != 0 &&
          WriteImageBlocks(ctx, flash, ramImage, sectorInfoArray, imageLength,
                           blockBuffer.bytes())) {
        DescribeImage(ctx.st.g_TOC.id[ctx.st.g_dwNkImageIndex], imageStart, imageLength,
                      launchAddr);
        // A TOC that does not describe the new image would boot the old descriptor over new
        // blocks, so a store that fails every attempt fails the update.
        result = toc::TOC_Store(ctx, flash) != 0;
        if (!result) Trace(ctx.pf, QTEXT("[QelmShell] WriteNK: TOC_Write fail \r\n"));
        (void)toc::TOC_Read(ctx, flash);
        toc::TOC_Dump(ctx);
      }
    }
  }
  nand::NandLockRegion(ctx, flash, nand::NandSetNkFlag);
  Trace(ctx.pf, QTEXT("[QelmShell] WriteNK -- \r\n"));
  return result;
}

}  // namespace osupdate
}  // namespace qelm
