#include "osupdate/system_update.h"

#include <string.h>

#include "core/file_exists.h"
#include "core/update_folder.h"
#include "identity/system_info.h"
#include "nand/flash_driver.h"
#include "nand/nand_geometry.h"
#include "nand/sector_info.h"
#include "osupdate/bin_loader.h"
#include "osupdate/crc_check.h"
#include "osupdate/eboot_writer.h"
#include "osupdate/image_signature.h"
#include "osupdate/newest_image.h"
#include "osupdate/nk_writer.h"
#include "osupdate/update_source.h"
#include "osupdate/written_images.h"
#include "platform/handles.h"
#include "platform/trace.h"
#include "signature/listed_files.h"
#include "toc/toc_init.h"
#include "toc/toc_storage.h"

namespace qelm {
namespace osupdate {
namespace {

// One spare record for each page of a single block, so the array serves one block at a time.
const size_t kSectorInfoArrayBytes = nand::kPagesPerBlock * sizeof(nand::SectorInfo);

// What one update holds; released by the caller before the closing trace line.
struct UpdateResources {
  HeapBlock ramImage;
  HeapBlock sectorInfo;
  File flash;
  bool tocFromFlash;  // the TOC in memory was read from the flash, not built by default
};

void QueryEbootUpdate(Context& ctx, const File& flash) {
  ctx.st.g_bEbootUpdate = 0;
  uint32_t returned = 0;
  if (ctx.pf.deviceIoControl(flash.get(), nand::IOCTL_FMD_GET_EBOOT_UPDATE, NULL, 0,
                             &ctx.st.g_bEbootUpdate, sizeof ctx.st.g_bEbootUpdate,
                             &returned) != 0) {
    Trace(ctx.pf, QTEXT("Is eboot update enabled? %d \r\n"), ctx.st.g_bEbootUpdate);
  } else {
    Trace(ctx.pf, QTEXT("[QelmShell]FMD DeviceIoControl IOCTL_FMD_GET_EBOOT_UPDATE fail \r\n"));
    ctx.st.g_bEbootUpdate = 0;
  }
}

// A bootloader that is missing, fails its CRC or cannot be written does not stop the OS image.
void UpdateBootloader(Context& ctx, UpdateResources& res) {
  ShellState& st = ctx.st;
  st.g_szImagePath.Clear();
  if (!st.g_szImagePath.Assign(st.g_szUpdateDir.c_str(), kEbootImagePattern)) return;
  Trace(ctx.pf, QTEXT("Find EBoot Image Path==%s \r\n"), st.g_szImagePath.c_str());
  if (!FileExists(ctx, st.g_szImagePath.c_str())) {
    Trace(ctx.pf, QTEXT("ERROR(%d)- Cannot find EBoot image file \r\n"),
          static_cast<int32_t>(ctx.pf.getLastError()));
    return;
  }
  Trace(ctx.pf, QTEXT("Found EBoot Image! \r\n"));
  FindNewestImage(ctx, st.g_szImagePath, st.g_szUpdateDir.c_str());
  if (!CheckCRCFile(ctx, st.g_szImagePath.c_str())) {
    Trace(ctx.pf, QTEXT("Check CRC for Eboot Image File fail \r\n"));
    return;
  }
  if (!WriteEBootImage(ctx, res.flash, res.ramImage.bytes(), kRamImageSize,
                       res.sectorInfo.as<nand::SectorInfo>())) {
    Trace(ctx.pf, QTEXT("Write EBoot Image fail \r\n"));
    return;
  }
  // A bootloader that is in place is not written again, also when the package stays on the flash
  // disk: every bootloader file of the package goes, then the sidecars, which are nothing without
  // their image. A bootloader that failed stays for another attempt with the package.
  if (DeleteImagesOfKind(ctx, kEbootImagePattern, st.g_szImagePath.c_str())) {
    DeleteImagesOfKind(ctx, kEbootSidecarPattern, NULL);
  }
}

int UpdateOsImage(Context& ctx, UpdateResources& res) {
  ShellState& st = ctx.st;
  st.g_szImagePath.Clear();
  if (!st.g_szImagePath.Assign(st.g_szUpdateDir.c_str(), kOsImagePattern)) return 0;
  Trace(ctx.pf, QTEXT("Find NK Image Path==%s \r\n"), st.g_szImagePath.c_str());
  if (!FileExists(ctx, st.g_szImagePath.c_str())) {
    Trace(ctx.pf, QTEXT("ERROR(%d)- Cannot find NK image file \r\n"),
          static_cast<int32_t>(ctx.pf.getLastError()));
    return 0;
  }
  Trace(ctx.pf, QTEXT("Found OS NK Image! \r\n"));
  FindNewestImage(ctx, st.g_szImagePath, st.g_szUpdateDir.c_str());
  if (!CheckImageSignature(ctx, st.g_szImagePath.c_str())) {
    ctx.pf.playSound(kFirmwareCue);
    return 0;
  }
  if (!LoadBinImage(ctx, res.ramImage.bytes())) {
    Trace(ctx.pf, QTEXT("OS NK Image upload fail!!!! \r\n"));
    return 0;
  }
  // A package that stays on the flash disk (a file of it that will not go) would have every boot
  // erase and write the image it already wrote, and ask for a reboot into what the device runs.
  // An image the TOC records and the blocks hold is not written again, and its files are
  // deleted once more.
  if (res.tocFromFlash && NkImageInPlace(ctx, res.flash, res.ramImage.bytes(), st.g_dwImageStart,
                                         st.g_dwImageLen, st.g_dwLaunchAddr)) {
    Trace(ctx.pf,
          QTEXT("OSUPDATE: %s is already in place in the flash and the TOC, nothing is ")
              QTEXT("written \r\n"),
          st.g_szImagePath.c_str());
    st.g_bImageInPlace = 1;
    DeleteImagesOfKind(ctx, kOsImagePattern, st.g_szImagePath.c_str());
    return 0;
  }
  // WriteNK ends by erasing the TOC block and writing it again. On a device whose identity has
  // never been copied into a sys-info file, a power cut in between would take the serial and the
  // MAC with the TOC for good.
  identity::SaveSysInfoBeforeTocWrite(ctx);
  if (!WriteNK(ctx, res.flash, res.ramImage.bytes(), res.sectorInfo.as<nand::SectorInfo>(),
               st.g_dwImageStart, st.g_dwImageLen, st.g_dwLaunchAddr)) {
    Trace(ctx.pf, QTEXT("Write NK Image fail !!!! \r\n"));
    return 0;
  }
  // Every OS image of the package goes, so that no later boot flashes one of them again, not even
  // when the package stays on the flash disk; the boot sequence removes the rest of the folder.
  DeleteImagesOfKind(ctx, kOsImagePattern, st.g_szImagePath.c_str());
  return 1;
}

int RunUpdate(Context& ctx, int kind, UpdateResources& res) {
  ShellState& st = ctx.st;
  if (!WaitForStorageRoot(ctx, UpdateRootName(kind))) {
    Trace(ctx.pf, QTEXT("OSUPDATE: No Image Files \r\n"));
    return 0;
  }
  st.g_szUpdateDir.Clear();
  if (!BuildUpdateFolder(kind, st.g_szUpdateDir)) return 0;
  Trace(ctx.pf, QTEXT("DirPath== %s \r\n"), st.g_szUpdateDir.c_str());
  if (!FileExists(ctx, st.g_szUpdateDir.c_str())) {
    Trace(ctx.pf, QTEXT("ERROR(%d)- Cannot find Image Path \r\n"),
          static_cast<int32_t>(ctx.pf.getLastError()));
    return 0;
  }
  Trace(ctx.pf, QTEXT("Found Image Path! \r\n"));

  // What the files leave of it is written as zeros: the rest of the bootloader's blocks, and the
  // gaps between the records of an OS image.
  res.ramImage.allocateZeroed(ctx.pf, kRamImageSize);
  res.sectorInfo.allocate(ctx.pf, kSectorInfoArrayBytes);
  if (!res.ramImage.valid() || !res.sectorInfo.valid()) {
    Trace(ctx.pf, QTEXT("[QelmShell]UpdateSystemImage: malloc fail \r\n"));
    return 0;
  }
  // Block 0's spare records are written from this array as it stands: erased-flash values.
  memset(res.sectorInfo.bytes(), 0xFF, kSectorInfoArrayBytes);

  nand::OpenFlash(ctx, res.flash);
  if (!res.flash.valid()) {
    Trace(ctx.pf, QTEXT("[QelmShell]UpdateSystemImage: CreateFile DSK1 fail \r\n"));
    return 0;
  }
  QueryEbootUpdate(ctx, res.flash);
  res.tocFromFlash = toc::TOC_Read(ctx, res.flash) != 0;
  if (!res.tocFromFlash) {
    Trace(ctx.pf, QTEXT("[QelmShell]UpdateSystemImage: TOC_Read fail. So Initialize TOC \r\n"));
    toc::TOC_Init(ctx);
  }
  if (st.g_bEbootUpdate != 0) UpdateBootloader(ctx, res);
  // A bootloader that is not what the package's signed list says refuses the whole package.
  if (signature::PackageRefused(ctx)) return 0;
  return UpdateOsImage(ctx, res);
}

}  // namespace

int UpdateSystemImage(Context& ctx, int kind) {
  Trace(ctx.pf, QTEXT("*************** [QelmShell]UpdateSystemImage ++ \r\n"));
  UpdateResources res;
  res.tocFromFlash = false;
  const int result = RunUpdate(ctx, kind, res);
  res.ramImage.reset();
  res.sectorInfo.reset();
  res.flash.reset();
  Trace(ctx.pf, QTEXT("*********************[QelmShell]UpdateSystemImage -- %d \r\n"), result);
  return result;
}

}  // namespace osupdate
}  // namespace qelm
