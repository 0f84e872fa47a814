// `qelmtool map` over simulated devices: one character per block and the count of each kind.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include "support/tool_run.h"

#include <array>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/device_fixture.h"
#include "tools/tool_fixtures.h"

namespace qelm::testing {
namespace {

using ToolRun = ToolResult;

// Runs `qelmtool map` on simulated devices and reads the printed text back. Each test prepares the
// flash through a DeviceFixture and starts the command through Tool; Rows then picks out the map
// lines and Count the numbers of the legend. The tests that read the map first assert exit 0 and
// the number of rows, since they index into the rows afterwards. Page numbers follow from 64 pages
// per block, so block 5 starts at page 320.
ToolRun Tool(const std::string& args) {
  return RunTool(args, {}, false);
}

std::string Quote(const std::filesystem::path& p) {
  return Quoted(p);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// The map rows: "number  characters", keyed by the number at the start.
std::vector<std::pair<unsigned, std::string>> Rows(const std::string& out) {
  std::vector<std::pair<unsigned, std::string>> rows;
  for (const std::string& l : Lines(out)) {
    unsigned first = 0;
    // A row holds up to 64 characters; the %127s below leaves the last byte for the terminating
    // zero.
    char chars[128] = {};
    // The number is right-aligned, so a row starts with a space, and the number field and the gap
    // after it already take eight characters. Legend lines fail at %u because their first word is
    // no number.
    if (std::sscanf(l.c_str(), "%u %127s", &first, chars) == 2 && l.size() > 8 && l[0] == ' ') {
      rows.emplace_back(first, chars);
    }
  }
  return rows;
}

// The count printed beside a kind's name in the legend.
int Count(const std::string& out, const std::string& name) {
  for (const std::string& l : Lines(out)) {
    // The spaces on both sides make the name match as a whole entry and not as part of a longer
    // word.
    const auto at = l.find("  " + name + " ");
    // Asks for the legend's indent and the space after its one-character symbol, which passes over
    // summary lines such as "OS image: ..." that begin in the first column.
    if (at != std::string::npos && l.size() > 4 && l[0] == ' ' && l[3] == ' ') {
      // The count is the last word of the line, whatever padding stands before it.
      return std::stoi(l.substr(l.find_last_of(' ') + 1));
    }
  }
  // -1 tells a kind missing from the legend from one listed with a count of 0, as the OS image is
  // on a fresh device.
  return -1;
}

TEST(QelmtoolMap, FreshDeviceHoldsOnlyItsToc) {
  DeviceFixture dev;  // the default 512 blocks
  const ToolRun r = Tool("map " + Quote(dev.dir()));
  ASSERT_EQ(r.exit, 0) << r.out;
  const auto rows = Rows(r.out);
  // 512 blocks at 64 to a row make 8 rows, the last one starting at block 448.
  ASSERT_EQ(rows.size(), 8u) << r.out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].first, 64 * i);
    EXPECT_EQ(rows[i].second.size(), 64u);
  }
  EXPECT_EQ(rows[0].second, "....." + std::string("T") + std::string(58, '.'));
  EXPECT_EQ(Count(r.out, "TOC"), 1);
  EXPECT_EQ(Count(r.out, "erased"), 511);
  EXPECT_EQ(Count(r.out, "OS image"), 0);
  EXPECT_EQ(Count(r.out, "bad"), 0);
}

// An updated device with a bad and a reserved block in the OS image's way: the image goes round
// them as the writer does, and the rest shows what it is.
TEST(QelmtoolMap, UpdatedDeviceWithBadAndReservedBlocks) {
  sim::InitOptions o;
  o.blocks = 100;  // a short last row
  DeviceFixture dev(o);
  EveryKindOfBlock(dev);

  const ToolRun r = Tool("map " + Quote(dev.dir()));
  ASSERT_EQ(r.exit, 0) << r.out;
  const auto rows = Rows(r.out);
  ASSERT_EQ(rows.size(), 2u) << r.out;
  std::string want(100, '.');
  // Blocks 0 to 11 in order: the step loader, four bootloader blocks, the TOC in 5, then the image
  // in 6, 9 and 10 round the bad block 7 and the reserved block 8, and other data in 11.
  const char* head = "SBBBBTNXRNND";
  for (std::size_t i = 0; head[i] != 0; ++i) want[i] = head[i];
  want[30] = 'R';
  want[40] = 'X';
  // 100 blocks split into a full row of 64 and a short one of 36.
  EXPECT_EQ(rows[0].second, want.substr(0, 64));
  EXPECT_EQ(rows[1].first, 64u);
  EXPECT_EQ(rows[1].second, want.substr(64));

  EXPECT_EQ(Count(r.out, "step loader"), 1);
  EXPECT_EQ(Count(r.out, "bootloader"), 4);
  EXPECT_EQ(Count(r.out, "OS image"), 3);
  EXPECT_EQ(Count(r.out, "bad"), 2);
  EXPECT_EQ(Count(r.out, "reserved"), 2);
  EXPECT_EQ(Count(r.out, "other data"), 1);
  // What is left after the seven other kinds, the TOC among them: 86 blocks.
  EXPECT_EQ(Count(r.out, "erased"), 100 - 1 - 4 - 1 - 3 - 2 - 2 - 1);
  // 0xBF is 191 sectors, which is 63 + 64 + 64: the image leaves out the first page of block 6 and
  // fills the two further blocks whole, so it covers exactly 3 blocks.
  EXPECT_NE(r.out.find("OS image: dwTtlSectors 0xBF covers 3 blocks, 6..10 (2 bad or reserved "
                       "passed over); 3 of them hold data"),
            std::string::npos)
      << r.out;
}

TEST(QelmtoolMap, BrokenTocLeavesTheOsImageUnknown) {
  sim::InitOptions o;
  o.blocks = 64;
  DeviceFixture dev(o);
  auto toc = dev.ReadPage(320);
  // One changed byte at the start of page 320, the first of block 5, is enough to make the TOC
  // invalid.
  toc[0] = 'X';
  dev.WritePage(320, toc);
  // Puts data in the second page of block 6, where an OS image would begin.
  dev.WritePage(6 * 64 + 1, DataPage());
  const ToolRun r = Tool("map " + Quote(dev.dir()));
  ASSERT_EQ(r.exit, 0) << r.out;
  const auto rows = Rows(r.out);
  ASSERT_EQ(rows.size(), 1u);
  // Block 5 keeps its T although its content is invalid, but the data in block 6 shows as D:
  // without a TOC nothing says that it belongs to an OS image.
  EXPECT_EQ(rows[0].second.substr(0, 8), ".....TD.");
  EXPECT_NE(r.out.find("OS image: unknown, block 5 holds no valid TOC (see 'qelmtool toc " +
                       dev.dir().string() + "')\n"),
            std::string::npos)
      << r.out;
}

TEST(QelmtoolMap, UsageAndUnusableFolders) {
  sim::InitOptions o;
  o.blocks = 64;
  DeviceFixture dev(o);
  EXPECT_EQ(Tool("map --help").exit, 0);
  EXPECT_EQ(Tool("map").exit, 2);
  EXPECT_EQ(Tool("map --colour " + Quote(dev.dir())).exit, 2);
  EXPECT_EQ(Tool("map " + Quote(dev.dir() / "missing")).exit, 2);
  // The flash was made with 64 blocks, so a configuration that says 65 does not fit it.
  dev.SetConfig("[nand]\nblocks = 65\n");
  EXPECT_EQ(Tool("map " + Quote(dev.dir())).exit, 2);
}

}  // namespace
}  // namespace qelm::testing
