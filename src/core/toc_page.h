// The bootloader's table of contents: one 2048-byte NAND page. Every offset is a flash format
// shared with the bootloader, so each one is pinned below.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace qelm::toc {

static_assert(std::endian::native == std::endian::little,
              "the page is read and written in place; its words are little-endian");

inline constexpr std::uint32_t kTocSignature = 0x434F544E;  // "NTOC"
inline constexpr std::uint32_t kSigEboot = 0x544F4245;      // "EBOT"
inline constexpr std::uint32_t kSigCfsh = 0x48534643;       // "CFSH"
inline constexpr std::uint32_t kSigMxip = 0x5049584D;       // "MXIP"
inline constexpr std::uint32_t kEbootVersion = 0x00020005;  // slot 0 version the page needs
inline constexpr std::uint32_t kSlotCount = 4;
inline constexpr std::uint32_t kEbootSlot = 0;
inline constexpr std::uint32_t kNkSlot = 3;  // the value of g_dwNkImageIndex
inline constexpr std::size_t kImageNameSize = 260;
inline constexpr std::size_t kTocPageSize = 2048;

struct BootCfg {
  std::uint32_t dwUnknown0;       // 0: default 0x07020317
  std::uint32_t ConfigFlags;      // 4
  std::uint32_t dwUnknown8[4];    // 8..23
  std::uint32_t dwBootDelay;      // 24
  std::uint8_t bUnknown28[4];     // 28..31
  std::uint16_t MacAddress[3];    // 32..37: octet 2k in the low byte of word k
  std::uint8_t bUnknown38[6];     // 38..43
  std::uint8_t DeviceSerial[16];  // 44..59: digits in bytes 6..15
  std::uint8_t bUnknown60[16];    // 60..75
  std::uint32_t dwUnknown76;      // 76: default 1
  std::uint32_t dwUnknown80;      // 80
  std::uint32_t dwUnknown84;      // 84: default 1
  std::uint32_t dwUnknown88;      // 88: default 1
  std::uint8_t bUnknown92[140];   // 92..231
  std::uint32_t ProvisionedMark;  // 232
  std::uint32_t dwUnknown236;     // 236
};
static_assert(sizeof(BootCfg) == 240);
static_assert(offsetof(BootCfg, ConfigFlags) == 4);
static_assert(offsetof(BootCfg, dwUnknown8) == 8);
static_assert(offsetof(BootCfg, dwBootDelay) == 24);
static_assert(offsetof(BootCfg, MacAddress) == 32);
static_assert(offsetof(BootCfg, bUnknown38) == 38);
static_assert(offsetof(BootCfg, DeviceSerial) == 44);
static_assert(offsetof(BootCfg, bUnknown60) == 60);
static_assert(offsetof(BootCfg, dwUnknown76) == 76);
static_assert(offsetof(BootCfg, dwUnknown80) == 80);
static_assert(offsetof(BootCfg, dwUnknown84) == 84);
static_assert(offsetof(BootCfg, dwUnknown88) == 88);
static_assert(offsetof(BootCfg, bUnknown92) == 92);
static_assert(offsetof(BootCfg, ProvisionedMark) == 232);
static_assert(offsetof(BootCfg, dwUnknown236) == 236);

inline constexpr std::size_t kSerialDigitsOffset = 6;  // in DeviceSerial
inline constexpr std::size_t kSerialDigits = 10;

struct ImageDescriptor {
  std::uint32_t dwVersion;      // 0
  std::uint32_t dwSignature;    // 4
  char String[kImageNameSize];  // 8..267: NUL-terminated only by convention
  std::uint32_t dwImageType;    // 268
  std::uint32_t dwTtlSectors;   // 272
  std::uint32_t dwLoadAddress;  // 276
  std::uint32_t dwJumpAddress;  // 280
  std::uint8_t bUnnamed[112];   // 284..395
  std::uint32_t dwStoreOffset;  // 396
};
static_assert(sizeof(ImageDescriptor) == 400);
static_assert(offsetof(ImageDescriptor, dwSignature) == 4);
static_assert(offsetof(ImageDescriptor, String) == 8);
static_assert(offsetof(ImageDescriptor, dwImageType) == 268);
static_assert(offsetof(ImageDescriptor, dwTtlSectors) == 272);
static_assert(offsetof(ImageDescriptor, dwLoadAddress) == 276);
static_assert(offsetof(ImageDescriptor, dwJumpAddress) == 280);
static_assert(offsetof(ImageDescriptor, bUnnamed) == 284);
static_assert(offsetof(ImageDescriptor, dwStoreOffset) == 396);

struct TocPage {
  std::uint32_t dwSignature;       // 0
  BootCfg bootCfg;                 // 4..243
  ImageDescriptor id[kSlotCount];  // 244..1843
  std::uint8_t bTail[204];         // 1844..2047: carried as read
};
static_assert(sizeof(TocPage) == kTocPageSize);
static_assert(offsetof(TocPage, bootCfg) == 4);
static_assert(offsetof(TocPage, id) == 244);
static_assert(offsetof(TocPage, id) + 3 * sizeof(ImageDescriptor) == 1444);
static_assert(offsetof(TocPage, bTail) == 1844);

}  // namespace qelm::toc
