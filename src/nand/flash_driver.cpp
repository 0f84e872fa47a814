#include "nand/flash_driver.h"

#include <cstring>

#include "core/markers.h"
#include "nand/nand_geometry.h"
#include "platform/trace.h"

namespace qelm::nand {

namespace {

// The name of a control code as the failure line spells it.
const char16_t* CodeName(std::uint32_t code) {
  switch (code) {
    case IOCTL_FMD_SET_SECTOR_ADDR:
      return u"IOCTL_FMD_SET_SECTOR_ADDR";
    case IOCTL_FMD_READ_SECTOR:
      return u"IOCTL_FMD_READ_SECTOR";
    case IOCTL_FMD_WRITE_SECTOR:
      return u"IOCTL_FMD_WRITE_SECTOR";
    case IOCTL_FMD_ERASE_BLOCK:
      return u"IOCTL_FMD_ERASE_BLOCK";
    case IOCTL_FMD_GET_BLOCK_STATUS:
      return u"IOCTL_FMD_GET_BLOCK_STATUS";
    case IOCTL_FMD_GET_EBOOT_UPDATE:
      return u"IOCTL_FMD_GET_EBOOT_UPDATE";
    case IOCTL_FMD_SET_EBOOT_FLAG:
      return u"IOCTL_FMD_SET_EBOOT_FLAG";
    case IOCTL_FMD_SET_NK_FLAG:
      return u"IOCTL_FMD_SET_NK_FLAG";
    case IOCTL_FMD_SET_TOC_FLAG:
      return u"IOCTL_FMD_SET_TOC_FLAG";
    default:
      return u"IOCTL_FMD_UNKNOWN";
  }
}

// One request; a refusal leaves the failure line in the trace.
int Request(Context& ctx, const pf::File& flash, std::uint32_t code, const void* in,
            std::uint32_t inSize, void* out, std::uint32_t outSize) {
  std::uint32_t returned = 0;
  if (ctx.pf.deviceIoControl(flash.get(), code, in, inSize, out, outSize, &returned) != 0) {
    return 1;
  }
  trace::Trace(ctx.pf, u"[QelmShell]FMD DeviceIoControl %s fail \r\n", CodeName(code));
  return 0;
}

int SendWord(Context& ctx, const pf::File& flash, std::uint32_t code, std::uint32_t word) {
  return Request(ctx, flash, code, &word, sizeof(word), nullptr, 0);
}

int SetRegionFlag(Context& ctx, const pf::File& flash, std::uint32_t code, int enable) {
  return SendWord(ctx, flash, code, enable != 0 ? UNLOCK_MARKER : 0u);
}

}  // namespace

pf::File OpenFlash(Context& ctx) {
  return pf::OpenFile(ctx.pf, kFlashDevice, pf::kGenericRead | pf::kGenericWrite, pf::kShareNone,
                      pf::kOpenExisting);
}

int NandSetSectorAddr(Context& ctx, const pf::File& flash, std::uint32_t page) {
  return SendWord(ctx, flash, IOCTL_FMD_SET_SECTOR_ADDR, page);
}

int NandReadSector(Context& ctx, const pf::File& flash, std::uint8_t* transfer) {
  return Request(ctx, flash, IOCTL_FMD_READ_SECTOR, nullptr, 0, transfer, kPageTransferSize);
}

int NandWriteSector(Context& ctx, const pf::File& flash, const std::uint8_t* transfer) {
  return Request(ctx, flash, IOCTL_FMD_WRITE_SECTOR, transfer, kPageTransferSize, nullptr, 0);
}

int NandReadPage(Context& ctx, const pf::File& flash, std::uint32_t page, std::uint8_t* data,
                 SectorInfo* info) {
  std::uint8_t transfer[kPageTransferSize];
  if (!NandSetSectorAddr(ctx, flash, page)) return 0;
  if (!NandReadSector(ctx, flash, transfer)) return 0;
  if (data != nullptr) std::memcpy(data, transfer, kPageDataSize);
  if (info != nullptr) std::memcpy(info, transfer + kPageDataSize, kSpareSize);
  return 1;
}

int NandWritePage(Context& ctx, const pf::File& flash, std::uint32_t page, const std::uint8_t* data,
                  const SectorInfo* info) {
  // Programming a page without its spare record would leave whatever the buffer held there.
  if (data == nullptr || info == nullptr) return 0;
  std::uint8_t transfer[kPageTransferSize];
  std::memcpy(transfer, data, kPageDataSize);
  std::memcpy(transfer + kPageDataSize, info, kSpareSize);
  if (!NandSetSectorAddr(ctx, flash, page)) return 0;
  return NandWriteSector(ctx, flash, transfer);
}

int NandEraseBlock(Context& ctx, const pf::File& flash, std::uint32_t block) {
  return SendWord(ctx, flash, IOCTL_FMD_ERASE_BLOCK, block);
}

int NandGetBlockStatus(Context& ctx, const pf::File& flash, std::uint32_t block,
                       std::uint32_t* status) {
  if (status == nullptr) return 0;
  // The driver fills the caller's word directly: a refused query leaves it as the caller set it.
  return Request(ctx, flash, IOCTL_FMD_GET_BLOCK_STATUS, &block, sizeof(block), status,
                 sizeof(*status));
}

int NandSetEbootFlag(Context& ctx, const pf::File& flash, int enable) {
  return SetRegionFlag(ctx, flash, IOCTL_FMD_SET_EBOOT_FLAG, enable);
}

int NandSetNkFlag(Context& ctx, const pf::File& flash, int enable) {
  return SetRegionFlag(ctx, flash, IOCTL_FMD_SET_NK_FLAG, enable);
}

int NandSetTocFlag(Context& ctx, const pf::File& flash, int enable) {
  return SetRegionFlag(ctx, flash, IOCTL_FMD_SET_TOC_FLAG, enable);
}

void NandLockRegion(Context& ctx, const pf::File& flash, RegionFlagSetter setFlag) {
  constexpr int kLockTries = 3;
  for (int i = 0; i < kLockTries; ++i) {
    if (setFlag(ctx, flash, 0) != 0) return;
  }
}

}  // namespace qelm::nand
