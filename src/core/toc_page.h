// The bootloader's table of contents: one 2048-byte NAND page. Every offset is a flash format
// shared with the bootloader, so each one is pinned below.
#pragma once

#include <stddef.h>

#include "platform/portable.h"

namespace qelm {
namespace toc {

// The structs below are laid straight over the flash bytes with no swapping step, so on a
// big-endian build each word would come out reversed, 0x00020005 as 0x05000200; the build stops
// here instead.
QELM_STATIC_ASSERT(QELM_LITTLE_ENDIAN,
                   "the page is read and written in place; its words are little-endian");

// The low byte lies first in memory: 0x434F544E is stored as 4E 54 4F 43, which spells the text in
// reading order. The three signatures below work the same way.
const uint32_t kTocSignature = 0x434F544E;  // "NTOC"
const uint32_t kSigEboot = 0x544F4245;      // "EBOT"
const uint32_t kSigCfsh = 0x48534643;       // "CFSH"
const uint32_t kSigMxip = 0x5049584D;       // "MXIP"
const uint32_t kEbootVersion = 0x00020005;  // slot 0 version the page needs
// Sizes the id array of TocPage, so another count would move bTail and break the page size pinned
// below.
const uint32_t kSlotCount = 4;
const uint32_t kEbootSlot = 0;
const uint32_t kNkSlot = 3;  // the value of g_dwNkImageIndex
const size_t kImageNameSize = 260;
const size_t kTocPageSize = 2048;

// Each field falls on its natural alignment, so the compiler adds no padding. The unknown fields
// hold their place: dropping or resizing one would shift the fields after it.
struct BootCfg {
  uint32_t dwUnknown0;       // 0: default 0x07020317
  uint32_t ConfigFlags;      // 4
  uint32_t dwUnknown8[4];    // 8..23
  uint32_t dwBootDelay;      // 24
  uint8_t bUnknown28[4];     // 28..31
  // Octets 00 11 22 33 44 55 make the words 0x1100, 0x3322 and 0x5544; in little-endian memory the
  // six bytes therefore lie in octet order.
  uint16_t MacAddress[3];    // 32..37: octet 2k in the low byte of word k
  uint8_t bUnknown38[6];     // 38..43
  uint8_t DeviceSerial[16];  // 44..59: digits in bytes 6..15
  uint8_t bUnknown60[16];    // 60..75
  uint32_t dwUnknown76;      // 76: default 1
  uint32_t dwUnknown80;      // 80
  uint32_t dwUnknown84;      // 84: default 1
  uint32_t dwUnknown88;      // 88: default 1
  uint8_t bUnknown92[140];   // 92..231
  uint32_t ProvisionedMark;  // 232
  uint32_t dwUnknown236;     // 236
};
// The offset checks that follow would not notice a field added after dwUnknown236; the size check
// does.
QELM_STATIC_ASSERT(sizeof(BootCfg) == 240, "layout shared with the bootloader");
QELM_STATIC_ASSERT(offsetof(BootCfg, ConfigFlags) == 4, "layout shared with the bootloader");
QELM_STATIC_ASSERT(offsetof(BootCfg, dwUnknown8) == 8, "layout shared with the bootloader");
QELM_STATIC_ASSERT(offsetof(BootCfg, dwBootDelay) == 24, "layout shared with the bootloader");
QELM_STATIC_ASSERT(offsetof(BootCfg, MacAddress) == 32, "layout shared with the bootloader");
QELM_STATIC_ASSERT(offsetof(BootCfg, bUnknown38) == 38, "layout shared with the bootloader");
QELM_STATIC_ASSERT(offsetof(BootCfg, DeviceSerial) == 44, "layout shared with the bootloader");
QELM_STATIC_ASSERT(offsetof(BootCfg, bUnknown60) == 60, "layout shared with the bootloader");
QELM_STATIC_ASSERT(offsetof(BootCfg, dwUnknown76) == 76, "layout shared with the bootloader");
QELM_STATIC_ASSERT(offsetof(BootCfg, dwUnknown80) == 80, "layout shared with the bootloader");
QELM_STATIC_ASSERT(offsetof(BootCfg, dwUnknown84) == 84, "layout shared with the bootloader");
QELM_STATIC_ASSERT(offsetof(BootCfg, dwUnknown88) == 88, "layout shared with the bootloader");
QELM_STATIC_ASSERT(offsetof(BootCfg, bUnknown92) == 92, "layout shared with the bootloader");
QELM_STATIC_ASSERT(offsetof(BootCfg, ProvisionedMark) == 232, "layout shared with the bootloader");
QELM_STATIC_ASSERT(offsetof(BootCfg, dwUnknown236) == 236, "layout shared with the bootloader");

// 6 + 10 = 16, so the digits run to the last byte of DeviceSerial and leave no room for a
// terminating NUL.
const size_t kSerialDigitsOffset = 6;  // in DeviceSerial
const size_t kSerialDigits = 10;

// The size is a multiple of four, so descriptors follow one another in the id array without gaps.
struct ImageDescriptor {
  uint32_t dwVersion;           // 0
  uint32_t dwSignature;         // 4
  // A name that fills all 260 bytes has no NUL, so reads must be bounded by kImageNameSize.
  char String[kImageNameSize];  // 8..267: NUL-terminated only by convention
  uint32_t dwImageType;         // 268
  uint32_t dwTtlSectors;        // 272
  uint32_t dwLoadAddress;       // 276
  uint32_t dwJumpAddress;       // 280
  uint8_t bUnnamed[112];        // 284..395
  uint32_t dwStoreOffset;       // 396
};
QELM_STATIC_ASSERT(sizeof(ImageDescriptor) == 400, "layout shared with the bootloader");
QELM_STATIC_ASSERT(offsetof(ImageDescriptor, dwSignature) == 4,
                   "layout shared with the bootloader");
QELM_STATIC_ASSERT(offsetof(ImageDescriptor, String) == 8, "layout shared with the bootloader");
QELM_STATIC_ASSERT(offsetof(ImageDescriptor, dwImageType) == 268,
                   "layout shared with the bootloader");
QELM_STATIC_ASSERT(offsetof(ImageDescriptor, dwTtlSectors) == 272,
                   "layout shared with the bootloader");
QELM_STATIC_ASSERT(offsetof(ImageDescriptor, dwLoadAddress) == 276,
                   "layout shared with the bootloader");
QELM_STATIC_ASSERT(offsetof(ImageDescriptor, dwJumpAddress) == 280,
                   "layout shared with the bootloader");
QELM_STATIC_ASSERT(offsetof(ImageDescriptor, bUnnamed) == 284, "layout shared with the bootloader");
QELM_STATIC_ASSERT(offsetof(ImageDescriptor, dwStoreOffset) == 396,
                   "layout shared with the bootloader");

// The parts fill the page exactly: 4 + 240 + 4 * 400 + 204 = 2048. A field that grows in one of
// them must be made up for elsewhere.
struct TocPage {
  uint32_t dwSignature;            // 0
  BootCfg bootCfg;                 // 4..243
  ImageDescriptor id[kSlotCount];  // 244..1843
  uint8_t bTail[204];              // 1844..2047: carried as read
};
QELM_STATIC_ASSERT(sizeof(TocPage) == kTocPageSize, "layout shared with the bootloader");
QELM_STATIC_ASSERT(offsetof(TocPage, bootCfg) == 4, "layout shared with the bootloader");
QELM_STATIC_ASSERT(offsetof(TocPage, id) == 244, "layout shared with the bootloader");
// Slot i starts at 244 + 400 * i; for kNkSlot that is 244 + 1200 = 1444.
QELM_STATIC_ASSERT(offsetof(TocPage, id) + 3 * sizeof(ImageDescriptor) == 1444,
                   "layout shared with the bootloader");
QELM_STATIC_ASSERT(offsetof(TocPage, bTail) == 1844, "layout shared with the bootloader");

}  // namespace toc
}  // namespace qelm
