// One-call wrappers over the flash driver "DSK1:". Each returns 1 on success and 0 on failure;
// a refused request leaves one "[QelmShell]FMD DeviceIoControl <code> fail" line in the trace.
#pragma once

#include "core/shell_state.h"
#include "nand/nand_geometry.h"
#include "nand/sector_info.h"
#include "platform/handles.h"
#include "platform/portable.h"

// The name as a plain literal, for the simulated device, which records it in 8-bit text.
#define QELM_FLASH_DEVICE "DSK1:"

namespace qelm {
namespace nand {

const Char16 kFlashDevice[] = QTEXT(QELM_FLASH_DEVICE);

const uint32_t IOCTL_FMD_SET_SECTOR_ADDR = 0x71FD4;
const uint32_t IOCTL_FMD_READ_SECTOR = 0x71FDC;
const uint32_t IOCTL_FMD_WRITE_SECTOR = 0x71FE0;
const uint32_t IOCTL_FMD_ERASE_BLOCK = 0x71FE4;
const uint32_t IOCTL_FMD_GET_BLOCK_STATUS = 0x71FE8;
const uint32_t IOCTL_FMD_GET_EBOOT_UPDATE = 0x71FF0;
const uint32_t IOCTL_FMD_SET_EBOOT_FLAG = 0x71FFC;
const uint32_t IOCTL_FMD_SET_NK_FLAG = 0x72000;
const uint32_t IOCTL_FMD_SET_TOC_FLAG = 0x72004;

// The name of one of the codes above, as the failure lines spell it; 0 for any other code.
const Char16* FlashCodeName(uint32_t code);

// Block status bits.
const uint32_t kBlockStatusBad = 0x02;
const uint32_t kBlockStatusReadOnly = 0x04;
const uint32_t kBlockStatusReserved = 0x08;

// One page as the driver transfers it: the data, then its SectorInfo. It is held as words, so
// that the buffer is aligned as the device's drivers need it: they may read the spare record
// with word loads, and on the device's ARMv4/v5 processor a word load from an address that is no
// multiple of 4 does not fault, it returns the aligned word rotated: wrong bytes without a sign.
// Emulators load such words correctly, so no test run shows it; the ARM proxy's
// -Wcast-align=strict refuses every cast to a more strictly aligned type instead.
struct PageTransfer {
  uint8_t* bytes() { return reinterpret_cast<uint8_t*>(words); }
  const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(words); }

  uint32_t words[kPageTransferSize / 4];
};
QELM_STATIC_ASSERT(sizeof(PageTransfer) == kPageTransferSize, "one page and its spare record");

// Opens "DSK1:" into flash as every user of the flash does: read and write, unshared, existing
// device. flash.valid() tells whether it opened.
void OpenFlash(Context& ctx, File& flash);

// Single requests, for the block operations that make one address request and then let the driver
// advance its current page.
QELM_NODISCARD int NandSetSectorAddr(Context& ctx, const File& flash, uint32_t page);
QELM_NODISCARD int NandReadSector(Context& ctx, const File& flash, PageTransfer& transfer);
QELM_NODISCARD int NandWriteSector(Context& ctx, const File& flash, const PageTransfer& transfer);

// data (2048 bytes) and info are each filled only when given, and only after both the address
// request and the read succeeded.
QELM_NODISCARD int NandReadPage(Context& ctx, const File& flash, uint32_t page, uint8_t* data,
                                SectorInfo* info);
// Both data and info are required; a missing one yields 0 without a request.
QELM_NODISCARD int NandWritePage(Context& ctx, const File& flash, uint32_t page,
                                 const uint8_t* data, const SectorInfo* info);
QELM_NODISCARD int NandEraseBlock(Context& ctx, const File& flash, uint32_t block);
// A null status yields 0 without a request.
int NandGetBlockStatus(Context& ctx, const File& flash, uint32_t block, uint32_t* status);
// Region write-enable flags: UNLOCK_MARKER when enable is non-zero, else 0.
int NandSetEbootFlag(Context& ctx, const File& flash, int enable);
int NandSetNkFlag(Context& ctx, const File& flash, int enable);
int NandSetTocFlag(Context& ctx, const File& flash, int enable);

// One of the three setters above.
typedef int (*RegionFlagSetter)(Context& ctx, const File& flash, int enable);
// Clears a region's flag, asking again (three tries in all) while the driver refuses: a region
// left unlocked stays open to any stray erase until the next boot.
void NandLockRegion(Context& ctx, const File& flash, RegionFlagSetter setFlag);

}  // namespace nand
}  // namespace qelm
