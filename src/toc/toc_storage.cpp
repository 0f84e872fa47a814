#include "toc/toc_storage.h"

#include <string.h>

#include "nand/flash_driver.h"
#include "nand/nand_geometry.h"
#include "platform/trace.h"
#include "toc/toc_init.h"

namespace qelm {
namespace toc {

namespace {

// The OS image slot, or null when the index in the state names no slot of the page.
const ImageDescriptor* NkSlot(const ShellState& st) {
  return st.g_dwNkImageIndex < kSlotCount ? &st.g_TOC.id[st.g_dwNkImageIndex] : NULL;
}

// What TOC_Write refuses before it touches the flash: a page without its signature, or one whose
// OS image slot holds no known image kind.
bool PageStorable(const ShellState& st) {
  return st.g_TOC.dwSignature == kTocSignature && IsKnownImageSignature(NkSlot(st)) != 0;
}

// Clears the region flag on every exit after it was set, and traces that exit.
int WriteExit(Context& ctx, const File& flash, int ok) {
  nand::NandLockRegion(ctx, flash, nand::NandSetTocFlag);
  if (ok) {
    Trace(ctx.pf, QTEXT("- TOC_Write\r\n"));
  } else {
    Trace(ctx.pf, QTEXT("- TOC_Write fail \r\n"));
  }
  return ok;
}

}  // namespace

int TOC_Read(Context& ctx, const File& flash) {
  ShellState& st = ctx.st;
  Trace(ctx.pf, QTEXT("TOC_Read: %d \r\n"), nand::kTocBlock);

  nand::SectorInfo si = nand::SectorInfo();
  // A refused read is asked once more: a TOC taken for missing is rebuilt from the defaults, and
  // once written back the OS image's descriptor is gone.
  uint8_t* page = reinterpret_cast<uint8_t*>(&st.g_TOC);
  if (!nand::NandReadPage(ctx, flash, nand::kTocPage, page, &si) &&
      !nand::NandReadPage(ctx, flash, nand::kTocPage, page, &si)) {
    Trace(ctx.pf, QTEXT("TOC_Read ERROR: Unable to read TOC\r\n"));
    return 0;
  }
  if (st.g_TOC.dwSignature != kTocSignature) {
    Trace(ctx.pf, QTEXT("TOC_Read ERROR: INVALID_TOC Signature: 0x%x\r\n"), st.g_TOC.dwSignature);
    return 0;
  }
  // Only the reserved bit is examined: the writer always stores 0xFE here.
  if ((si.bOEMReserved & nand::kReservedBit) != 0) {
    Trace(ctx.pf, QTEXT("TOC_Read ERROR: SectorInfo verify failed: %x %x %x %x\r\n"),
          si.dwReserved1, si.bOEMReserved, si.bBadBlock, si.wReserved2);
    return 0;
  }
  const uint32_t version = st.g_TOC.id[kEbootSlot].dwVersion;
  if (version != kEbootVersion) {
    Trace(ctx.pf,
          QTEXT("TOC_Read WARN: Eboot version mismatch: TOC->dwVersion: 0x%x , Expected: ")
              QTEXT("0x%x\r\n"),
          version, kEbootVersion);
    Trace(ctx.pf, QTEXT("Invalidating TOC for re-initializing.\r\n"));
    return 0;
  }

  st.g_pBootCfg = &st.g_TOC.bootCfg;
  const ImageDescriptor* nk = NkSlot(st);
  st.g_ImageType = nk != NULL ? nk->dwImageType : 0;
  Trace(ctx.pf, QTEXT(" [QelmShell] g_ImageType: 0x%x \r\n"), st.g_ImageType);
  Trace(ctx.pf, QTEXT(" - TOC_Read \r\n"));
  return 1;
}

int TOC_Write(Context& ctx, const File& flash) {
  const ShellState& st = ctx.st;
  Trace(ctx.pf, QTEXT("+ TOC_Write\r\n"));

  if (st.g_TOC.dwSignature != kTocSignature) {
    Trace(ctx.pf, QTEXT("TOC_Write ERROR: INVALID_TOC Signature: 0x%x\r\n"), st.g_TOC.dwSignature);
    return 0;
  }
  const ImageDescriptor* nk = NkSlot(st);
  if (!IsKnownImageSignature(nk)) {
    Trace(ctx.pf, QTEXT("TOC_Write ERROR: INVALID_IMAGE[%u] Signature: 0x%x\r\n"),
          st.g_dwNkImageIndex, nk != NULL ? nk->dwSignature : 0u);
    return 0;
  }

  // A region that would not unlock is not erased: the erase would be refused at best, and the
  // page would be lost should the driver take it all the same.
  if (nand::NandSetTocFlag(ctx, flash, 1) == 0) return WriteExit(ctx, flash, 0);

  if (!nand::NandEraseBlock(ctx, flash, nand::kTocBlock)) {
    Trace(ctx.pf, QTEXT("TOC_Write ERROR: EraseBlock[%d] \r\n"), nand::kTocBlock);
    return WriteExit(ctx, flash, 0);
  }
  const uint8_t* page = reinterpret_cast<const uint8_t*>(&st.g_TOC);
  if (!nand::NandWritePage(ctx, flash, nand::kTocPage, page, &kTocSectorInfo)) {
    Trace(ctx.pf, QTEXT("TOC_Write ERROR: Unable to save TOC\r\n"));
    return WriteExit(ctx, flash, 0);
  }
  uint8_t readBack[kTocPageSize];
  nand::SectorInfo siBack = nand::SectorInfo();
  if (!nand::NandReadPage(ctx, flash, nand::kTocPage, readBack, &siBack)) {
    Trace(ctx.pf, QTEXT("TOC_Write ERROR: Unable to read/verify TOC\r\n"));
    return WriteExit(ctx, flash, 0);
  }
  if (memcmp(readBack, page, kTocPageSize) != 0) {
    Trace(ctx.pf, QTEXT("TOC_Write ERROR: TOC verify failed\r\n"));
    return WriteExit(ctx, flash, 0);
  }
  if (memcmp(&siBack, &kTocSectorInfo, sizeof(siBack)) != 0) {
    Trace(ctx.pf, QTEXT("TOC_Write ERROR: SectorInfo verify failed: %x %x %x %x\r\n"),
          kTocSectorInfo.dwReserved1, kTocSectorInfo.bOEMReserved, kTocSectorInfo.bBadBlock,
          kTocSectorInfo.wReserved2);
    return WriteExit(ctx, flash, 0);
  }
  return WriteExit(ctx, flash, 1);
}

int TOC_Store(Context& ctx, const File& flash) {
  for (int attempt = 1;; ++attempt) {
    if (TOC_Write(ctx, flash) != 0) return 1;
    if (!PageStorable(ctx.st) || attempt == kTocStoreTries) return 0;
    Trace(ctx.pf, QTEXT("TOC_Store: write the TOC again, attempt %d of %d \r\n"), attempt + 1,
          kTocStoreTries);
  }
}

}  // namespace toc
}  // namespace qelm
