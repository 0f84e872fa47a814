// How the boot sequence turns the results of the two updates into cues and the reboot request.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/device_fixture.h"
#include "support/event_query.h"
#include "support/fault_plan.h"
#include "support/package_builder.h"

namespace qelm::testing {
namespace {

enum class Outcome { kNone, kSucceeds, kFails };

struct CueCase {
  const char* name;
  Outcome os;
  Outcome app;
  std::vector<std::string> cues;
  bool reboot;
};

class CueTable : public ::testing::TestWithParam<CueCase> {};

TEST_P(CueTable, CuesAndRebootFollowTheResults) {
  const CueCase& c = GetParam();
  DeviceFixture dev;
  std::string toml;
  if (c.os != Outcome::kNone) {
    BinImage image = PatternImage(200000);
    // A wrong record checksum makes the load fail after the signature passed: no cue of its own.
    if (c.os == Outcome::kFails) {
      image.records[0].checksum = ByteSum(image.records[0].data) + 1;
    }
    AddOsImage(dev.dir(), "X7nk_r1.bin", image);
  }
  if (c.app != Outcome::kNone) {
    dev.WriteFile("\\flashdisk\\TX90R-Update\\APP_DATA\\manual\\guide.txt", "read me");
    // The one file copy of the package fails, so the application update fails.
    if (c.app == Outcome::kFails) {
      toml += "[[fault]]\ntarget = \"fs\"\nop = \"copy\"\n";
    }
  }
  dev.SetConfig(toml);
  dev.Boot();
  const auto events = dev.Events();

  EXPECT_EQ(Cues(events), c.cues);
  const auto reboot = Ioctls(events, "PWR_IOCTL_REBOOT");
  EXPECT_EQ(reboot.size(), c.reboot ? 1u : 0u);
  if (c.reboot && !reboot.empty()) {
    EXPECT_EQ(reboot[0].value("in", ""), "01000000");
  }

  // OS-update mode: on once before the first cue when anything was found, off at every boot.
  const auto mode = Ioctls(events, "SET_OS_UPDATE_MODE");
  const bool any = c.os != Outcome::kNone || c.app != Outcome::kNone;
  ASSERT_EQ(mode.size(), any ? 2u : 1u);
  if (any) {
    EXPECT_EQ(mode[0].value("in", ""), "aa55aa55");
  }
  EXPECT_EQ(mode.back().value("in", ""), "00000000");

  // The package is gone after every boot, whatever the outcome.
  EXPECT_FALSE(std::filesystem::exists(dev.Host("\\flashdisk\\TX90R-Update")));
  EXPECT_EQ(dev.Trace().back(), "QelmShell End ");
  EXPECT_TRUE(dev.Violations().empty());
}

const std::string kStart = "update_start", kOk = "success", kFail = "updatefail",
                  kReboot = "reboot";

INSTANTIATE_TEST_SUITE_P(
    Rows, CueTable,
    ::testing::Values(
        CueCase{"NothingToDo", Outcome::kNone, Outcome::kNone, {}, false},
        CueCase{"AppOnlySucceeds", Outcome::kNone, Outcome::kSucceeds, {kStart, kOk}, false},
        CueCase{"AppOnlyFails", Outcome::kNone, Outcome::kFails, {kStart, kFail}, false},
        CueCase{"OsOnlySucceeds", Outcome::kSucceeds, Outcome::kNone, {kStart, kOk, kReboot}, true},
        CueCase{
            "BothSucceed", Outcome::kSucceeds, Outcome::kSucceeds, {kStart, kOk, kReboot}, true},
        CueCase{"OsSucceedsAppFails",
                Outcome::kSucceeds,
                Outcome::kFails,
                {kStart, kFail, kReboot},
                true},
        CueCase{"OsOnlyFails", Outcome::kFails, Outcome::kNone, {kStart, kFail}, false},
        CueCase{"OsFailsAppSucceeds", Outcome::kFails, Outcome::kSucceeds, {kStart, kFail}, false},
        CueCase{"BothFail", Outcome::kFails, Outcome::kFails, {kStart, kFail}, false}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(BootOutcomes, RebootRequestFollowsTheRebootCueAfterOneSecondAndTheBootGoesOn) {
  DeviceFixture dev;
  AddOsImage(dev.dir(), "X7nk_r1.bin", PatternImage(150000));
  dev.SetConfig("");
  dev.Boot();
  const auto events = dev.Events();
  // Find the reboot cue, then the pause, then the request, then the rest of the boot.
  std::size_t cue = events.size(), pause = events.size(), request = events.size();
  for (std::size_t i = 0; i < events.size(); ++i) {
    const auto j = Parse(events[i]);
    if (events[i].kind == "sound" && j.value("path", "").find("reboot.wav") != std::string::npos)
      cue = i;
    if (cue < i && pause == events.size() && events[i].kind == "sleep") {
      EXPECT_EQ(j.value("ms", 0u), 1000u);
      pause = i;
    }
    if (events[i].kind == "ioctl" && j.value("code", "") == "PWR_IOCTL_REBOOT") request = i;
  }
  ASSERT_LT(cue, pause);
  ASSERT_LT(pause, request);
  EXPECT_EQ(OfKind(events, "process").size(), 1u);  // the application is started all the same
  EXPECT_EQ(dev.Trace().back(), "QelmShell End ");
}

// A package that stays on the flash disk (here because every removal name is taken by folders the
// shell did not make) is not flashed again at the next boot: neither a read-only image nor an
// older one beside the one written is left to write.
TEST(BootOutcomes, APackageThatStaysIsNotFlashedAgain) {
  DeviceFixture dev;
  AddOsImage(dev.dir(), "X7nk_r1.bin", PatternImage(150000, 0x10000, 1));
  AddOsImage(dev.dir(), "X7nk_r2.bin", PatternImage(150000, 0x10000, 2));
  AddBootloader(dev.dir(), "X7boot_a.nb0", PatternBytes(20000, 3));
  for (const char* f : {"X7nk_r1.bin", "X7nk_r2.bin", "X7boot_a.nb0"}) {
    dev.SetReadOnly(std::string(kUpdateDir) + "\\" + f);
  }
  for (int slot = 0; slot < 10; ++slot) {
    dev.WriteFile("\\flashdisk\\TX90R-Del" + std::to_string(slot) + "\\mine.txt",
                  "not the shell's");
  }
  dev.Boot();
  EXPECT_EQ(Cues(dev.Events()), (std::vector<std::string>{kStart, kOk, kReboot}));
  EXPECT_EQ(CountLines(dev.Trace(), "the update folder stays"), 1);

  dev.Boot();
  EXPECT_TRUE(Cues(dev.Events()).empty());
  EXPECT_TRUE(Ioctls(dev.Events(), "IOCTL_FMD_ERASE_BLOCK").empty());
  EXPECT_TRUE(Ioctls(dev.Events(), "PWR_IOCTL_REBOOT").empty());
  EXPECT_TRUE(dev.Violations().empty());
}

// A package that stays because another program holds one of its files open (here an older OS
// image) keeps the image it wrote as well, since the written one goes last. Before, every boot
// erased and wrote the OS image again, played the success cue and asked for a reboot: a reboot
// loop. Now the image in place is not written again: the update has no result to announce and
// asks for no reboot, and the application data beside it is announced as if it came alone.
TEST(BootOutcomes, AnImageAlreadyInPlaceIsNeitherWrittenNorAnnouncedAgain) {
  for (const bool appData : {false, true}) {
    SCOPED_TRACE(appData ? "with application data" : "the OS image alone");
    DeviceFixture dev;
    AddOsImage(dev.dir(), "X7nk_260101.bin", PatternImage(150000, 0x10000, 1));
    AddOsImage(dev.dir(), "X7nk_260201.bin", PatternImage(150000, 0x10000, 2));
    if (appData) dev.WriteFile(std::string(kUpdateDir) + "\\APP_DATA\\manual\\m.txt", "m");
    dev.SetConfig(HeldOpen("\\flashdisk\\TX90R-Update\\X7nk_260101.bin"));
    dev.Boot();
    EXPECT_EQ(Cues(dev.Events()), (std::vector<std::string>{kStart, kOk, kReboot}));
    EXPECT_EQ(CountLines(dev.Trace(), "the update folder stays"), 1);

    dev.Boot();
    EXPECT_EQ(Cues(dev.Events()),
              appData ? (std::vector<std::string>{kStart, kOk}) : std::vector<std::string>{kStart});
    EXPECT_TRUE(Ioctls(dev.Events(), "IOCTL_FMD_ERASE_BLOCK").empty());
    EXPECT_TRUE(Ioctls(dev.Events(), "PWR_IOCTL_REBOOT").empty());
    EXPECT_EQ(
        CountLines(dev.Trace(), "X7nk_260201.bin is already in place in the flash and the TOC"), 1);
    EXPECT_TRUE(dev.Violations().empty());
  }
}

}  // namespace
}  // namespace qelm::testing
