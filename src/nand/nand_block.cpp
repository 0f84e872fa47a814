#include "nand/nand_block.h"

#include <cstring>
#include <limits>

#include "nand/flash_driver.h"
#include "nand/nand_geometry.h"
#include "platform/trace.h"

namespace qelm::nand {

namespace {

// Block numbers whose first page would not fit in the driver's 32-bit page number. Multiplying
// them out would wrap round to a low block, so they are refused as an address the driver lacks.
constexpr std::uint32_t kMaxAddressableBlock =
    std::numeric_limits<std::uint32_t>::max() / kPagesPerBlock;

int AddressBlock(Context& ctx, const pf::File& flash, std::uint32_t block) {
  if (block > kMaxAddressableBlock) {
    trace::Trace(ctx.pf, u"[QelmShell]FMD DeviceIoControl IOCTL_FMD_SET_SECTOR_ADDR fail \r\n");
    return 0;
  }
  return NandSetSectorAddr(ctx, flash, block * kPagesPerBlock);
}

std::uint32_t HeaderWord(const std::uint8_t* data, int index) {
  std::uint32_t w = 0;
  std::memcpy(&w, data + 4 * index, sizeof(w));
  return w;
}

}  // namespace

std::uint32_t StepLoaderChecksum(const std::uint8_t* data) {
  std::uint32_t total = 0;
  for (std::uint32_t i = 16; i < kStepLoaderSize; ++i) total += data[i];
  return total;
}

int NandReadBlock(Context& ctx, const pf::File& flash, std::uint32_t block, std::uint8_t* data,
                  SectorInfo* records) {
  if (!AddressBlock(ctx, flash, block)) return 0;
  std::uint8_t transfer[kPageTransferSize];
  for (std::uint32_t i = 0; i < kPagesPerBlock; ++i) {
    if (!NandReadSector(ctx, flash, transfer)) return 0;
    if (data != nullptr) std::memcpy(data + i * kPageDataSize, transfer, kPageDataSize);
    if (records != nullptr) std::memcpy(&records[i], transfer + kPageDataSize, kSpareSize);
  }
  return 1;
}

int NandWriteBlock(Context& ctx, const pf::File& flash, std::uint32_t block, std::uint8_t* data,
                   const SectorInfo* records) {
  if (data == nullptr || records == nullptr) return 0;
  if (block == kStepLoaderBlock) {
    // The step loader checks its own header on start-up, so the sum travels inside it.
    const std::uint32_t total = StepLoaderChecksum(data);
    std::memcpy(data + 8, &total, sizeof(total));
    trace::Trace(ctx.pf, u"Checksum = %x,  header = %x %x %x %x\r\n", total, HeaderWord(data, 0),
                 HeaderWord(data, 1), HeaderWord(data, 2), HeaderWord(data, 3));
  }
  if (!AddressBlock(ctx, flash, block)) return 0;
  std::uint8_t transfer[kPageTransferSize];
  for (std::uint32_t i = 0; i < kPagesPerBlock; ++i) {
    if (block == kStepLoaderBlock && i == kStepLoaderPages) {
      trace::Trace(ctx.pf, u"OSUPDATE NandWriteBlock StepLoader break \r\n");
      return 1;
    }
    std::memcpy(transfer, data + i * kPageDataSize, kPageDataSize);
    std::memcpy(transfer + kPageDataSize, &records[i], kSpareSize);
    if (!NandWriteSector(ctx, flash, transfer)) return 0;
  }
  return 1;
}

}  // namespace qelm::nand
