#include "nand/flash_driver.h"

#include <string.h>

#include "core/markers.h"
#include "nand/nand_geometry.h"
#include "platform/trace.h"

namespace qelm {
namespace nand {

const Char16* FlashCodeName(uint32_t code) {
  switch (code) {
    case IOCTL_FMD_SET_SECTOR_ADDR:
      return QTEXT("IOCTL_FMD_SET_SECTOR_ADDR");
    case IOCTL_FMD_READ_SECTOR:
      return QTEXT("IOCTL_FMD_READ_SECTOR");
    case IOCTL_FMD_WRITE_SECTOR:
      return QTEXT("IOCTL_FMD_WRITE_SECTOR");
    case IOCTL_FMD_ERASE_BLOCK:
      return QTEXT("IOCTL_FMD_ERASE_BLOCK");
    case IOCTL_FMD_GET_BLOCK_STATUS:
      return QTEXT("IOCTL_FMD_GET_BLOCK_STATUS");
    case IOCTL_FMD_GET_EBOOT_UPDATE:
      return QTEXT("IOCTL_FMD_GET_EBOOT_UPDATE");
    case IOCTL_FMD_SET_EBOOT_FLAG:
      return QTEXT("IOCTL_FMD_SET_EBOOT_FLAG");
    case IOCTL_FMD_SET_NK_FLAG:
      return QTEXT("IOCTL_FMD_SET_NK_FLAG");
    case IOCTL_FMD_SET_TOC_FLAG:
      return QTEXT("IOCTL_FMD_SET_TOC_FLAG");
    default:
      return 0;
  }
}

namespace {

// One request; a refusal leaves the failure line in the trace.
int Request(Context& ctx, const File& flash, uint32_t code, const void* in, uint32_t inSize,
            void* out, uint32_t outSize) {
  uint32_t returned = 0;
  if (ctx.pf.deviceIoControl(flash.get(), code, in, inSize, out, outSize, &returned) != 0) {
    return 1;
  }
  const Char16* name = FlashCodeName(code);
  Trace(ctx.pf, QTEXT("[QelmShell]FMD DeviceIoControl %s fail \r\n"),
        name != 0 ? name : QTEXT("IOCTL_FMD_UNKNOWN"));
  return 0;
}

int SendWord(Context& ctx, const File& flash, uint32_t code, uint32_t word) {
  return Request(ctx, flash, code, &word, sizeof(word), NULL, 0);
}

int SetRegionFlag(Context& ctx, const File& flash, uint32_t code, int enable) {
  return SendWord(ctx, flash, code, enable != 0 ? UNLOCK_MARKER : 0u);
}

}  // namespace

void OpenFlash(Context& ctx, File& flash) {
  flash.reset(ctx.pf, ctx.pf.createFile(kFlashDevice, kGenericRead | kGenericWrite, kShareNone,
                                        kOpenExisting, 0));
}

int NandSetSectorAddr(Context& ctx, const File& flash, uint32_t page) {
  return SendWord(ctx, flash, IOCTL_FMD_SET_SECTOR_ADDR, page);
}

int NandReadSector(Context& ctx, const File& flash, PageTransfer& transfer) {
  return Request(ctx, flash, IOCTL_FMD_READ_SECTOR, NULL, 0, transfer.bytes(), kPageTransferSize);
}

int NandWriteSector(Context& ctx, const File& flash, const PageTransfer& transfer) {
  return Request(ctx, flash, IOCTL_FMD_WRITE_SECTOR, transfer.bytes(), kPageTransferSize, NULL, 0);
}

int NandReadPage(Context& ctx, const File& flash, uint32_t page, uint8_t* data, SectorInfo* info) {
  PageTransfer transfer;
  if (!NandSetSectorAddr(ctx, flash, page)) return 0;
  if (!NandReadSector(ctx, flash, transfer)) return 0;
  if (data != NULL) memcpy(data, transfer.bytes(), kPageDataSize);
  if (info != NULL) memcpy(info, transfer.bytes() + kPageDataSize, kSpareSize);
  return 1;
}

int NandWritePage(Context& ctx, const File& flash, uint32_t page, const uint8_t* data,
                  const SectorInfo* info) {
  // Programming a page without its spare record would leave whatever the buffer held there.
  if (data == NULL || info == NULL) return 0;
  PageTransfer transfer;
  memcpy(transfer.bytes(), data, kPageDataSize);
  memcpy(transfer.bytes() + kPageDataSize, info, kSpareSize);
  if (!NandSetSectorAddr(ctx, flash, page)) return 0;
  return NandWriteSector(ctx, flash, transfer);
}

int NandEraseBlock(Context& ctx, const File& flash, uint32_t block) {
  return SendWord(ctx, flash, IOCTL_FMD_ERASE_BLOCK, block);
}

int NandGetBlockStatus(Context& ctx, const File& flash, uint32_t block, uint32_t* status) {
  if (status == NULL) return 0;
  // The driver fills the caller's word directly: a refused query leaves it as the caller set it.
  return Request(ctx, flash, IOCTL_FMD_GET_BLOCK_STATUS, &block, sizeof(block), status,
                 sizeof(*status));
}

int NandSetEbootFlag(Context& ctx, const File& flash, int enable) {
  return SetRegionFlag(ctx, flash, IOCTL_FMD_SET_EBOOT_FLAG, enable);
}

int NandSetNkFlag(Context& ctx, const File& flash, int enable) {
  return SetRegionFlag(ctx, flash, IOCTL_FMD_SET_NK_FLAG, enable);
}

int NandSetTocFlag(Context& ctx, const File& flash, int enable) {
  return SetRegionFlag(ctx, flash, IOCTL_FMD_SET_TOC_FLAG, enable);
}

void NandLockRegion(Context& ctx, const File& flash, RegionFlagSetter setFlag) {
  const int kLockTries = 3;
  for (int i = 0; i < kLockTries; ++i) {
    if (setFlag(ctx, flash, 0) != 0) return;
  }
}

}  // namespace nand
}  // namespace qelm
