// The rules by which the writers recognise bad and reserved blocks, and the reserved mark.
#pragma once

#include "nand/sector_info.h"
#include "platform/portable.h"

namespace qelm {
namespace nand {

// Status test of the OS image writer: bit 0x02 or 0x08 set.
bool IsBadOrReservedStatus(uint32_t status);
// Spare-record test of the bootloader writer: bBadBlock 0x00 and bOEMReserved other than 0xFC.
bool IsBadBySpareRecord(const SectorInfo& pageZeroRecord);
// Clears the reserved bit (bit 0) of bOEMReserved.
void SetReservedMark(SectorInfo& record);

}  // namespace nand
}  // namespace qelm
