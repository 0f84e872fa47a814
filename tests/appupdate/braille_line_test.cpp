// The braille line and the percentage, without a device.
#include <gtest/gtest.h>

#include <string>

#include "app_test_support.h"
#include "appupdate/braille_progress.h"

namespace qelm::testing {
namespace {

using appupdate::ComputePercent;

TEST(BrailleLine, ExampleLinesByteForByte) {
  EXPECT_EQ(LineHex(42),
            "8e4e4acc4e488686"
            "00e2c80c80448e00"
            "0000000000000000"
            "0000000000000000");
  EXPECT_EQ(LineHex(100),
            "8e4e4acc4e488686"
            "00e208c4c480448e"
            "0000000000000000"
            "0000000000000000");
}

struct LineCase {
  std::int32_t percent;
  const char* afterPrefix;  // cells from 10 on, up to the last cell that is not blank
};

class BrailleLineLayout : public ::testing::TestWithParam<LineCase> {};

TEST_P(BrailleLineLayout, DigitsThenPercentSignThenBlanks) {
  const LineCase& c = GetParam();
  std::string want = "8e4e4acc4e48868600e2";
  want += c.afterPrefix;
  want.resize(64, '0');
  EXPECT_EQ(LineHex(c.percent), want);
}

INSTANTIATE_TEST_SUITE_P(Percentages, BrailleLineLayout,
                         ::testing::Values(LineCase{0, "c480448e"},     // no leading zero
                                           LineCase{7, "cc80448e"},     // one digit
                                           LineCase{10, "08c480448e"},  // units digit 0 kept
                                           LineCase{99, "848480448e"},
                                           LineCase{100, "08c4c480448e"},
                                           // Re-copies can push the share past 100.
                                           LineCase{101, "08c4c480448e"},
                                           LineCase{250, "08c4c480448e"},
                                           LineCase{-5, "c480448e"}));

TEST(BrailleLine, EveryDigitHasItsCell) {
  const std::string digits[] = {"c4", "08", "0c", "88", "c8", "48", "8c", "cc", "4c", "84"};
  for (int d = 0; d < 10; ++d) {
    EXPECT_EQ(LineHex(d).substr(20, 4), digits[d] + "80") << d;
    if (d > 0) {
      EXPECT_EQ(LineHex(d * 11).substr(20, 6), digits[d] + digits[d] + "80") << d;
    }
  }
}

TEST(BrailleLine, NoCellUsesTheTwoBitsOutsideTheDots) {
  std::uint8_t cells[kBrailleCells];
  for (std::int32_t p = 0; p <= 100; ++p) {
    appupdate::BuildBrailleLine(p, cells);
    for (std::uint8_t c : cells) ASSERT_EQ(c & 0x11, 0) << p;
  }
}

struct PercentCase {
  std::uint64_t copied;
  std::uint64_t total;
  std::int32_t percent;
};

class Percent : public ::testing::TestWithParam<PercentCase> {};

TEST_P(Percent, SinglePrecisionShareTruncated) {
  const PercentCase& c = GetParam();
  EXPECT_EQ(ComputePercent(c.copied, c.total), c.percent);
}

INSTANTIATE_TEST_SUITE_P(
    Shares, Percent,
    ::testing::Values(PercentCase{0, 100, 0}, PercentCase{5, 0, 0}, PercentCase{0, 0, 0},
                      // The single-precision quotient lies just below some exact fractions.
                      PercentCase{1, 100, 0}, PercentCase{29, 100, 28}, PercentCase{50, 100, 50},
                      PercentCase{100, 100, 100}, PercentCase{57, 100, 56},
                      PercentCase{150, 100, 150},
                      // Counts above 2^24 are rounded before the division.
                      PercentCase{16777217, 33554432, 50},
                      // Far past the total the result saturates instead of overflowing.
                      PercentCase{~0ull, 1, 2147483647}));

}  // namespace
}  // namespace qelm::testing
