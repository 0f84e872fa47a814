// The CRC's lookup tables are written out in the source (the device's compilers cannot compute
// them at compile time); every entry must be what the polynomial gives.
#include <gtest/gtest.h>

#include <cstdint>

#include "osupdate/crc32_tables.h"

namespace qelm::osupdate {
namespace {

std::uint32_t ByteStep(std::uint32_t reg) {
  return crc::kByteTables[0][reg & 0xFFu] ^ (reg >> 8);
}

TEST(CrcTables, EveryEntryIsWhatThePolynomialGives) {
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1u) != 0 ? (c >> 1) ^ crc::kPolynomial : c >> 1;
    ASSERT_EQ(crc::kByteTables[0][i], c) << "byte table entry " << i;
  }
  EXPECT_EQ(crc::kByteTables[0][1], 0x77073096u);
  EXPECT_EQ(crc::kByteTables[0][255], 0x2D02EF8Du);
  for (int k = 1; k < 8; ++k) {
    for (std::uint32_t i = 0; i < 256; ++i) {
      ASSERT_EQ(crc::kByteTables[k][i], ByteStep(crc::kByteTables[k - 1][i]))
          << "slice table " << k << " entry " << i;
    }
  }
  // A lane-shift entry is the register of its byte value moved past one lane of zero bytes.
  for (int k = 0; k < 4; ++k) {
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t reg = i << (8 * k);
      for (std::uint32_t n = 0; n < crc::kLaneBytes; ++n) reg = ByteStep(reg);
      ASSERT_EQ(crc::kLaneShiftTables[k][i], reg) << "lane-shift table " << k << " entry " << i;
    }
  }
}

}  // namespace
}  // namespace qelm::osupdate
