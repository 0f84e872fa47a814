#include "nand/nand_block.h"

#include <string.h>

#include "nand/flash_driver.h"
#include "nand/nand_geometry.h"
#include "platform/trace.h"

namespace qelm {
namespace nand {

namespace {

// Block numbers whose first page would not fit in the driver's 32-bit page number. Multiplying
// them out would wrap round to a low block, so they are refused as an address the driver lacks.
const uint32_t kMaxAddressableBlock = 0xFFFFFFFFu / kPagesPerBlock;

int AddressBlock(Context& ctx, const File& flash, uint32_t block) {
  if (block > kMaxAddressableBlock) {
    Trace(ctx.pf, QTEXT("[QelmShell]FMD DeviceIoControl IOCTL_FMD_SET_SECTOR_ADDR fail \r\n"));
    return 0;
  }
  return NandSetSectorAddr(ctx, flash, block * kPagesPerBlock);
}

uint32_t HeaderWord(const uint8_t* data, int index) {
  uint32_t w = 0;
  memcpy(&w, data + sizeof(w) * static_cast<size_t>(index), sizeof(w));
  return w;
}

}  // namespace

uint32_t StepLoaderChecksum(const uint8_t* data) {
  uint32_t total = 0;
  for (uint32_t i = 16; i < kStepLoaderSize; ++i) total += data[i];
  return total;
}

int NandReadBlock(Context& ctx, const File& flash, uint32_t block, uint8_t* data,
                  SectorInfo* records) {
  if (!AddressBlock(ctx, flash, block)) return 0;
  PageTransfer transfer;
  for (uint32_t i = 0; i < kPagesPerBlock; ++i) {
    if (!NandReadSector(ctx, flash, transfer)) return 0;
    if (data != NULL) {
      memcpy(data + static_cast<size_t>(i) * kPageDataSize, transfer.bytes(), kPageDataSize);
    }
    if (records != NULL) memcpy(&records[i], transfer.bytes() + kPageDataSize, kSpareSize);
  }
  return 1;
}

int NandWriteBlock(Context& ctx, const File& flash, uint32_t block, uint8_t* data,
                   const SectorInfo* records) {
  if (data == NULL || records == NULL) return 0;
  if (block == kStepLoaderBlock) {
    // The step loader checks its own header on start-up, so the sum travels inside it.
    const uint32_t total = StepLoaderChecksum(data);
    memcpy(data + 8, &total, sizeof(total));
    Trace(ctx.pf, QTEXT("Checksum = %x,  header = %x %x %x %x\r\n"), total, HeaderWord(data, 0),
          HeaderWord(data, 1), HeaderWord(data, 2), HeaderWord(data, 3));
  }
  if (!AddressBlock(ctx, flash, block)) return 0;
  PageTransfer transfer;
  for (uint32_t i = 0; i < kPagesPerBlock; ++i) {
    if (block == kStepLoaderBlock && i == kStepLoaderPages) {
      Trace(ctx.pf, QTEXT("OSUPDATE NandWriteBlock StepLoader break \r\n"));
      return 1;
    }
    memcpy(transfer.bytes(), data + static_cast<size_t>(i) * kPageDataSize, kPageDataSize);
    memcpy(transfer.bytes() + kPageDataSize, &records[i], kSpareSize);
    if (!NandWriteSector(ctx, flash, transfer)) return 0;
  }
  return 1;
}

}  // namespace nand
}  // namespace qelm
