#include "nand/block_rules.h"

#include "nand/flash_driver.h"

namespace qelm {
namespace nand {

namespace {
// Reserved value of bOEMReserved that, together with a zero bBadBlock, still means a usable block.
const uint8_t kBadMarkExemption = 0xFC;
}  // namespace

bool IsBadOrReservedStatus(uint32_t status) {
  return (status & (kBlockStatusBad | kBlockStatusReserved)) != 0;
}

bool IsBadBySpareRecord(const SectorInfo& pageZeroRecord) {
  return pageZeroRecord.bBadBlock == 0x00 && pageZeroRecord.bOEMReserved != kBadMarkExemption;
}

void SetReservedMark(SectorInfo& record) {
  record.bOEMReserved = static_cast<uint8_t>(record.bOEMReserved & ~kReservedBit);
}

}  // namespace nand
}  // namespace qelm
