// One-call wrappers over the flash driver "DSK1:". Each returns 1 on success and 0 on failure;
// a refused request leaves one "[QelmShell]FMD DeviceIoControl <code> fail" line in the trace.
#pragma once

#include <cstdint>

#include "core/shell_state.h"
#include "nand/sector_info.h"
#include "platform/handles.h"

namespace qelm::nand {

inline constexpr char16_t kFlashDevice[] = u"DSK1:";

inline constexpr std::uint32_t IOCTL_FMD_SET_SECTOR_ADDR = 0x71FD4;
inline constexpr std::uint32_t IOCTL_FMD_READ_SECTOR = 0x71FDC;
inline constexpr std::uint32_t IOCTL_FMD_WRITE_SECTOR = 0x71FE0;
inline constexpr std::uint32_t IOCTL_FMD_ERASE_BLOCK = 0x71FE4;
inline constexpr std::uint32_t IOCTL_FMD_GET_BLOCK_STATUS = 0x71FE8;
inline constexpr std::uint32_t IOCTL_FMD_GET_EBOOT_UPDATE = 0x71FF0;
inline constexpr std::uint32_t IOCTL_FMD_SET_EBOOT_FLAG = 0x71FFC;
inline constexpr std::uint32_t IOCTL_FMD_SET_NK_FLAG = 0x72000;
inline constexpr std::uint32_t IOCTL_FMD_SET_TOC_FLAG = 0x72004;

// Block status bits.
inline constexpr std::uint32_t kBlockStatusBad = 0x02;
inline constexpr std::uint32_t kBlockStatusReadOnly = 0x04;
inline constexpr std::uint32_t kBlockStatusReserved = 0x08;

// Opens "DSK1:" as every user of the flash does: read and write, unshared, existing device.
pf::File OpenFlash(Context& ctx);

// Single requests, for the block operations that make one address request and then let the driver
// advance its current page. transfer is one 2056-byte page: data, then its SectorInfo.
[[nodiscard]] int NandSetSectorAddr(Context& ctx, const pf::File& flash, std::uint32_t page);
[[nodiscard]] int NandReadSector(Context& ctx, const pf::File& flash, std::uint8_t* transfer);
[[nodiscard]] int NandWriteSector(Context& ctx, const pf::File& flash,
                                  const std::uint8_t* transfer);

// data (2048 bytes) and info are each filled only when given, and only after both the address
// request and the read succeeded.
[[nodiscard]] int NandReadPage(Context& ctx, const pf::File& flash, std::uint32_t page,
                               std::uint8_t* data, SectorInfo* info);
// Both data and info are required; a missing one yields 0 without a request.
[[nodiscard]] int NandWritePage(Context& ctx, const pf::File& flash, std::uint32_t page,
                                const std::uint8_t* data, const SectorInfo* info);
[[nodiscard]] int NandEraseBlock(Context& ctx, const pf::File& flash, std::uint32_t block);
// A null status yields 0 without a request.
int NandGetBlockStatus(Context& ctx, const pf::File& flash, std::uint32_t block,
                       std::uint32_t* status);
// Region write-enable flags: UNLOCK_MARKER when enable is non-zero, else 0.
int NandSetEbootFlag(Context& ctx, const pf::File& flash, int enable);
int NandSetNkFlag(Context& ctx, const pf::File& flash, int enable);
int NandSetTocFlag(Context& ctx, const pf::File& flash, int enable);

// One of the three setters above.
using RegionFlagSetter = int (*)(Context& ctx, const pf::File& flash, int enable);
// Clears a region's flag, asking again (three tries in all) while the driver refuses: a region
// left unlocked stays open to any stray erase until the next boot.
void NandLockRegion(Context& ctx, const pf::File& flash, RegionFlagSetter setFlag);

}  // namespace qelm::nand
