// The rules by which the writers tell bad and reserved blocks from usable ones.
#include <gtest/gtest.h>

#include <cstdint>

#include "nand/block_rules.h"
#include "nand/nand_block.h"

namespace qelm::nand {
namespace {

struct SpareCase {
  std::uint8_t bOEMReserved;
  std::uint8_t bBadBlock;
  bool bad;
};

TEST(BlockRules, SpareRecordTest) {
  const SpareCase cases[] = {
      {0xFF, 0xFF, false},  // erased block
      {0xFE, 0xFF, false},  // reserved mark alone is not the bad mark
      {0xFF, 0x00, true},  {0xFE, 0x00, true},
      {0xFC, 0x00, false},  // the one reserved value that keeps a zero bBadBlock usable
      {0xFD, 0x00, true},  {0x00, 0x00, true},
      {0xFC, 0x01, false}, {0x00, 0xFE, false},  // only 0x00 in bBadBlock is the mark
  };
  for (const SpareCase& c : cases) {
    const SectorInfo si{0xFFFFFFFFu, c.bOEMReserved, c.bBadBlock, 0xFFFF};
    EXPECT_EQ(IsBadBySpareRecord(si), c.bad)
        << "bOEMReserved " << int{c.bOEMReserved} << " bBadBlock " << int{c.bBadBlock};
  }
}

TEST(BlockRules, StatusTest) {
  const struct {
    std::uint32_t status;
    bool bad;
  } cases[] = {
      {0x00, false}, {0x01, false}, {0x02, true},  {0x04, false},        {0x08, true},
      {0x0A, true},  {0x0E, true},  {0x05, false}, {0xFFFFFFF5u, false}, {0xFFFFFFFFu, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsBadOrReservedStatus(c.status), c.bad) << std::hex << c.status;
  }
}

TEST(BlockRules, ReservedMarkClearsBitZeroOnly) {
  const struct {
    std::uint8_t before;
    std::uint8_t after;
  } cases[] = {{0xFF, 0xFE}, {0xFE, 0xFE}, {0xFD, 0xFC}, {0x01, 0x00}};
  for (const auto& c : cases) {
    SectorInfo si{0x12345678u, c.before, 0xA5, 0xBEEF};
    SetReservedMark(si);
    EXPECT_EQ(si.bOEMReserved, c.after);
    EXPECT_EQ(si.dwReserved1, 0x12345678u);
    EXPECT_EQ(si.bBadBlock, 0xA5);
    EXPECT_EQ(si.wReserved2, 0xBEEF);
  }
}

TEST(BlockRules, StepLoaderChecksumSkipsTheHeader) {
  std::uint8_t data[16384];
  for (auto& b : data) b = 0xFF;
  EXPECT_EQ(StepLoaderChecksum(data), 0x3FB010u);
  for (auto& b : data) b = 0;
  EXPECT_EQ(StepLoaderChecksum(data), 0u);
  for (int i = 0; i < 16; ++i) data[i] = 0xFF;
  EXPECT_EQ(StepLoaderChecksum(data), 0u);
  data[16] = 1;
  data[16383] = 2;
  EXPECT_EQ(StepLoaderChecksum(data), 3u);
}

}  // namespace
}  // namespace qelm::nand
