// The lookup tables of the shell's CRC-32, written out by scripts/crc32-tables.py.
#pragma once

#include "platform/portable.h"

namespace qelm {
namespace osupdate {
namespace crc {

const uint32_t kPolynomial = 0xEDB88320u;  // reflected CRC-32 of IEEE 802.3
const uint32_t kLaneBytes = 256;

// Eight tables for slicing-by-8: table 0 is the classic byte table; table k advances a byte
// that stands k positions further back in the input.
extern const uint32_t kByteTables[8][256];

// The register moved past kLaneBytes zero bytes, one byte of it at a time: table k holds the
// results for byte k of the register.
extern const uint32_t kLaneShiftTables[4][256];

}  // namespace crc
}  // namespace osupdate
}  // namespace qelm
