// The 8-byte spare record that travels with every page.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qelm::nand {

struct SectorInfo {
  std::uint32_t dwReserved1;
  std::uint8_t bOEMReserved;  // bit 0 clear: reserved block
  std::uint8_t bBadBlock;     // 0x00: bad mark of the spare-record test
  std::uint16_t wReserved2;
};
static_assert(sizeof(SectorInfo) == 8);
static_assert(offsetof(SectorInfo, dwReserved1) == 0);
static_assert(offsetof(SectorInfo, bOEMReserved) == 4);
static_assert(offsetof(SectorInfo, bBadBlock) == 5);
static_assert(offsetof(SectorInfo, wReserved2) == 6);

inline constexpr std::uint8_t kReservedBit = 0x01;  // clear in bOEMReserved: reserved block

}  // namespace qelm::nand
