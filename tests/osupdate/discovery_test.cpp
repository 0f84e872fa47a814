// Finding the storage root, the update folder and the newest image file of a pattern.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/markers.h"
#include "core/update_folder.h"
#include "osupdate/newest_image.h"
#include "osupdate/update_source.h"
#include "sim/device_text.h"
#include "support/device_fixture.h"
#include "support/event_query.h"

namespace qelm::osupdate {
namespace {

using qelm::testing::CountLines;
using qelm::testing::DeviceFixture;
using qelm::testing::OfKind;

// Runs the image search on simulated devices and checks what it returns, what it traces and how
// often it waits. IsExistImageFile is followed through its stages: the storage root, tried again
// after a 100 ms pause while it is missing, then the update folder, then an OS image inside it.
// SelectionTag and FindNewestImage are tested on their own; the tag decides which of several
// images wins. Files and settings go in before Start, and events and trace are read after Finish.
constexpr char kDir[] = "\\flashdisk\\TX90R-Update";

int SleepCount(const DeviceFixture& dev) {
  int n = 0;
  for (const auto& j : OfKind(dev.Events(), "sleep")) {
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. An event without "ms" yields -1 and fails as well.
    EXPECT_EQ(j.value("ms", -1), 100);
    ++n;
  }
  return n;
}

TEST(StorageRoot, NeverVisibleGivesUpAfter29Attempts) {
  sim::InitOptions bare;
  bare.bare = true;
  DeviceFixture dev(bare);
  Context& ctx = dev.Start();
  EXPECT_EQ(IsExistImageFile(ctx, kSourceFlashDisk), 0);
  dev.Finish();
  EXPECT_TRUE(dev.Violations().empty());
  // 29 pauses of 100 ms make the whole wait 2900 ms; without the one after the last attempt the
  // count would be 28.
  EXPECT_EQ(SleepCount(dev), 29);  // a pause follows the last attempt too
  const std::vector<std::string> expected = {"[QelmShell]IsExistImageFile ++ ",
                                             "OSUPDATE: No Update Folder "};
  EXPECT_EQ(dev.Trace(), expected);
}

TEST(StorageRoot, MountedAfterOneSecondIsFound) {
  DeviceFixture dev;
  dev.WriteFile(std::string(kDir) + "\\X7nk_a.bin", "x");
  // The file is already written but stays out of reach until the disk mounts, so the early
  // attempts must miss and be repeated.
  dev.SetConfig("[mount]\nflashdisk_delay_ms = 1000\n");
  Context& ctx = dev.Start();
  EXPECT_EQ(IsExistImageFile(ctx, kSourceFlashDisk), 1);
  dev.Finish();
  EXPECT_TRUE(dev.Violations().empty());
  // Visible from the 1000 ms mark on: the tenth or eleventh attempt finds it.
  const int sleeps = SleepCount(dev);
  // A hit costs no pause, so ten misses cover the 1000 ms; one more is allowed for an attempt that
  // falls right on the mark.
  EXPECT_GE(sleeps, 10);
  EXPECT_LE(sleeps, 11);
  EXPECT_EQ(CountLines(dev.Trace(), "Find flashdisk success "), 1);
}

TEST(IsExistImageFile, FullTraceOfAFind) {
  DeviceFixture dev;
  dev.WriteFile(std::string(kDir) + "\\X7nk_a.bin", "x");
  Context& ctx = dev.Start();
  EXPECT_EQ(IsExistImageFile(ctx, kSourceFlashDisk), 1);
  dev.Finish();
  EXPECT_TRUE(dev.Violations().empty());
  EXPECT_EQ(SleepCount(dev), 0);
  const std::vector<std::string> expected = {
      "[QelmShell]IsExistImageFile ++ ",
      "Find flashdisk success ",
      "DirPath== \\flashdisk\\TX90R-Update ",
      "Found Image Path! ",
      "Find NK Image Path==\\flashdisk\\TX90R-Update\\X7nk_*.bin ",
      "[QelmShell]IsExistImageFile Found OS NK Image! ",
  };
  EXPECT_EQ(dev.Trace(), expected);
}

TEST(IsExistImageFile, WhatTheFolderHolds) {
  const struct {
    const char* name;
    std::vector<std::string> files;  // device paths
    int kind;
    int result;
    // Every failure returns 0, so only this text tells a root that never appeared from a missing
    // folder or a folder without a matching image.
    const char* line;
  } cases[] = {
      {"no update folder", {}, kSourceFlashDisk, 0, ")- Cannot find Image Path "},
      {"only a bootloader image",
       {"\\flashdisk\\TX90R-Update\\X7boot_a.nb0"},
       kSourceFlashDisk,
       0,
       ")- Cannot find NK image file "},
      {"OS image of another name",
       {"\\flashdisk\\TX90R-Update\\nk_a.bin"},
       kSourceFlashDisk,
       0,
       ")- Cannot find NK image file "},
      {"OS image in upper case",
       {"\\flashdisk\\TX90R-Update\\X7NK_A.BIN"},
       kSourceFlashDisk,
       1,
       "Found OS NK Image! "},
      {"SD card", {"\\SD\\TX90R-Update\\X7nk_a.bin"}, kSourceSd, 1, "Find SD success "},
      {"flash disk for an SD search",
       {"\\flashdisk\\TX90R-Update\\X7nk_a.bin"},
       kSourceSd,
       0,
       "OSUPDATE: No Update Folder "},
      {"unknown kind means the flash disk",
       {"\\flashdisk\\TX90R-Update\\X7nk_a.bin"},
       7,
       1,
       "Find flashdisk success "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceFixture dev;
    for (const std::string& f : c.files) dev.WriteFile(f, "x");
    Context& ctx = dev.Start();
    EXPECT_EQ(IsExistImageFile(ctx, c.kind), c.result);
    dev.Finish();
    EXPECT_TRUE(dev.Violations().empty());
    EXPECT_EQ(CountLines(dev.Trace(), c.line), 1);
  }
}

TEST(SelectionTag, SixCodeUnitsAfterTheFirstUnderscore) {
  EXPECT_EQ(sim::ViewOf(SelectionTag(u"X7nk_r2.bin")), u"r2.bin");
  // The rest after the underscore, r10.bin, has seven units and loses its last; a shorter rest,
  // like ab below, is taken whole.
  EXPECT_EQ(sim::ViewOf(SelectionTag(u"X7nk_r10.bin")), u"r10.bi");
  EXPECT_EQ(sim::ViewOf(SelectionTag(u"X7nk_a_b_c.bin")), u"a_b_c.");
  EXPECT_EQ(sim::ViewOf(SelectionTag(u"X7nk_ab")), u"ab");
  EXPECT_EQ(sim::ViewOf(SelectionTag(u"X7nk_")), u"");
  EXPECT_EQ(sim::ViewOf(SelectionTag(u"nounderscore")), u"");
}

// Tags compare unit by unit: r2.bin beats r10.bi because '2' is above '1' in second place, and 'b'
// (0x62) beats 'B' (0x42). Only a strictly greater tag replaces the current choice.
TEST(FindNewestImage, GreatestTagByCodeUnit) {
  const struct {
    const char* name;
    std::vector<std::string> files;
    std::string chosen;
  } cases[] = {
      {"single file", {"X7nk_only.bin"}, "X7nk_only.bin"},
      {"by character, not by number", {"X7nk_r2.bin", "X7nk_r10.bin"}, "X7nk_r2.bin"},
      {"a later greater tag replaces", {"X7nk_a1.bin", "X7nk_a2.bin"}, "X7nk_a2.bin"},
      {"upper case sorts below lower case", {"X7nk_b1.bin", "X7nk_B2.bin"}, "X7nk_b1.bin"},
      {"upper case first in the search", {"X7nk_a9.bin", "X7nk_B1.bin"}, "X7nk_a9.bin"},
      // Equal tags: the search returns names in ascending order, so ...X comes first and stays.
      {"tie keeps the first found", {"X7nk_abcdefY.bin", "X7nk_abcdefX.bin"}, "X7nk_abcdefX.bin"},
      {"a prefix sorts first", {"X7nk_r1.bin", "X7nk_r1"}, "X7nk_r1.bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceFixture dev;
    for (const std::string& f : c.files) dev.WriteFile(std::string(kDir) + "\\" + f, "x");
    Context& ctx = dev.Start();
    PathBuffer path;
    // The pattern has no .bin, so that the search also returns X7nk_r1, whose tag r1 loses to
    // r1.bin. The buffer goes in holding the pattern and comes out holding the chosen path.
    ASSERT_TRUE(path.Assign(u"\\flashdisk\\TX90R-Update", u"\\X7nk_*"));
    FindNewestImage(ctx, path, u"\\flashdisk\\TX90R-Update");
    // Widening the name char by char is right only while the names in the table are plain ASCII.
    const std::u16string expected =
        u"\\flashdisk\\TX90R-Update\\" + std::u16string(c.chosen.begin(), c.chosen.end());
    EXPECT_EQ(sim::ViewOf(path), expected);
    dev.Finish();
    EXPECT_TRUE(dev.Violations().empty());
    EXPECT_EQ(
        CountLines(dev.Trace(), "Update File Path : \\flashdisk\\TX90R-Update\\" + c.chosen + " "),
        1);
  }
}

TEST(FindNewestImage, NothingMatchingLeavesAnEmptyPath) {
  DeviceFixture dev;
  Context& ctx = dev.Start();
  PathBuffer path;
  // The buffer starts out filled, so an empty result proves that the search cleared it; a pattern
  // left behind could be mistaken for the path of a found file.
  ASSERT_TRUE(path.Assign(u"\\flashdisk\\TX90R-Update\\X7nk_*.bin"));
  FindNewestImage(ctx, path, u"\\flashdisk\\TX90R-Update");
  EXPECT_TRUE(path.empty());
  dev.Finish();
  EXPECT_TRUE(dev.Violations().empty());
}

}  // namespace
}  // namespace qelm::osupdate
