// The 8-byte spare record that travels with every page.
#pragma once

#include <stddef.h>

#include "platform/portable.h"

namespace qelm {
namespace nand {

struct SectorInfo {
  uint32_t dwReserved1;
  uint8_t bOEMReserved;  // bit 0 clear: reserved block
  uint8_t bBadBlock;     // 0x00: bad mark of the spare-record test
  uint16_t wReserved2;
};
QELM_STATIC_ASSERT(sizeof(SectorInfo) == 8, "the spare record is 8 bytes");
QELM_STATIC_ASSERT(offsetof(SectorInfo, dwReserved1) == 0, "layout shared with the driver");
QELM_STATIC_ASSERT(offsetof(SectorInfo, bOEMReserved) == 4, "layout shared with the driver");
QELM_STATIC_ASSERT(offsetof(SectorInfo, bBadBlock) == 5, "layout shared with the driver");
QELM_STATIC_ASSERT(offsetof(SectorInfo, wReserved2) == 6, "layout shared with the driver");

const uint8_t kReservedBit = 0x01;  // clear in bOEMReserved: reserved block

}  // namespace nand
}  // namespace qelm
