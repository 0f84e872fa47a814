// The text a sighted tester reads beside the braille cells, read back from the shell's own lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "appupdate/braille_progress.h"
#include "sim/braille_text.h"

namespace qelm {
namespace {

TEST(BraillePlainText, ReadsEveryLineTheShellBuilds) {
  for (std::int32_t p = 0; p <= 100; ++p) {
    std::uint8_t line[kBrailleCells];
    appupdate::BuildBrailleLine(p, line);
    EXPECT_EQ(sim::BraillePlainText(line, sizeof line), "progress #" + std::to_string(p) + "%")
        << p;
  }
}

TEST(BraillePlainText, CellsOutsideTheProgressLineShowWhatCannotBeRead) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> cells;
    const char* plain;
  };
  const std::vector<std::uint8_t> prefix = {0x8E, 0x4E, 0x4A, 0xCC, 0x4E,
                                            0x48, 0x86, 0x86, 0x00, 0xE2};
  auto with = [&](std::vector<std::uint8_t> tail) {
    std::vector<std::uint8_t> v = prefix;
    v.insert(v.end(), tail.begin(), tail.end());
    return v;
  };
  const Case cases[] = {
      {"a blank line", std::vector<std::uint8_t>(32, 0), ""},
      {"the prefix alone", with({}), "progress #"},
      // A digit cell is a letter where no number sign comes before it.
      {"digit cells without the prefix", {0x08, 0x0C, 0x00, 0x88}, "?? ?"},
      {"digits without a percent sign", with({0xC8, 0x0C, 0x00, 0x00}), "progress #42"},
      {"an unknown cell after the digits", with({0xC8, 0xFF, 0x80, 0x44, 0x8E}), "progress #4????"},
      {"a prefix cell changed",
       {0x8E, 0x4E, 0x4A, 0xCC, 0x4E, 0x48, 0x86, 0x06, 0x00, 0xE2},
       "???????? ?"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sim::BraillePlainText(c.cells.data(), c.cells.size()), c.plain) << c.what;
  }
}

}  // namespace
}  // namespace qelm
