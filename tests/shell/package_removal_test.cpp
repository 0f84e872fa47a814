// The removal of the update folder at the end of a boot, over what earlier boots left behind. An
// entry the device cannot delete is stood in for by a link that leads out of the device folder:
// the device does not see it, and the folder that holds it cannot be removed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/device_fixture.h"
#include "support/event_query.h"
#include "support/fault_plan.h"
#include "support/package_builder.h"

namespace qelm::testing {
namespace {

namespace fs = std::filesystem;

const std::string kUpdate = kUpdateDir;

std::string Removal(int slot) {
  return "\\flashdisk\\TX90R-Del" + std::to_string(slot);
}

// The mark the shell leaves in a folder it removes.
const std::string kMark = "\\QelmShell-removal.mark";

// What an earlier boot of this shell leaves when a package's removal folder kept an entry the
// device cannot delete: the folder with that entry, a file of the package and the shell's mark.
void LeaveRemovalFolder(DeviceFixture& dev, const std::string& folder) {
  WriteUndeletable(dev.dir(), folder + "\\APP_DATA\\apps\\link");
  dev.WriteFile(folder + "\\APP_DATA\\apps\\stale.dll", "left by a cut");
  dev.WriteFile(folder + kMark, "");
}

bool Exists(const DeviceFixture& dev, const std::string& devicePath) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(dev.Host(devicePath), ec));
}

TEST(PackageRemoval, TheUpdateFolderLeavesItsNameWhateverEarlierBootsLeft) {
  const struct {
    const char* name;
    int leftSlots;          // removal folders 0 .. leftSlots-1 hold an undeletable entry
    bool oldRemovalInside;  // an older removal's "APP_DEL" with one inside the update folder
    bool packageStays;
    std::vector<std::string> lines;
    std::vector<std::string> gone;   // device paths that are gone afterwards
    std::vector<std::string> stays;  // device paths that are still there
  } cases[] = {
      {"nothing left before", 0, false, false, {}, {kUpdate, Removal(0)}, {}},
      {"a removal folder an earlier boot could not delete",
       1,
       false,
       false,
       {"******** RemoveDirectory \\flashdisk\\TX90R-Del0 fail "},
       {kUpdate, Removal(1), Removal(0) + "\\APP_DATA\\apps\\stale.dll"},
       {Removal(0) + "\\APP_DATA\\apps\\link"}},
      {"an older removal's folder inside the update folder",
       0,
       true,
       false,
       {"******** RemoveDirectory \\flashdisk\\TX90R-Del0 fail "},
       {kUpdate, Removal(0) + "\\notes.txt"},
       {Removal(0) + "\\APP_DEL\\apps\\link"}},
      {"every removal name taken",
       10,
       false,
       true,
       {"******** MoveFile \\flashdisk\\TX90R-Update fail, the update folder stays "},
       {},
       {kUpdate + "\\notes.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceFixture dev;
    for (int slot = 0; slot < c.leftSlots; ++slot) LeaveRemovalFolder(dev, Removal(slot));
    if (c.oldRemovalInside) WriteUndeletable(dev.dir(), kUpdate + "\\APP_DEL\\apps\\link");
    dev.WriteFile(kUpdate + "\\notes.txt", "the package");
    dev.Boot();
    const auto trace = dev.Trace();
    for (const std::string& line : c.lines) EXPECT_EQ(CountLines(trace, line), 1) << line;
    EXPECT_EQ(Exists(dev, kUpdate), c.packageStays);
    for (const std::string& p : c.gone) EXPECT_FALSE(Exists(dev, p)) << p;
    for (const std::string& p : c.stays) EXPECT_TRUE(Exists(dev, p)) << p;
    EXPECT_EQ(CountLines(trace, "******** RemoveDirectory \\flashdisk\\TX90R-Update fail "), 0);
    EXPECT_EQ(trace.back(), "QelmShell End ");
    EXPECT_TRUE(dev.Violations().empty());
  }
}

// Without an update folder the removal says so, as it always has, and clears what earlier boots
// left of theirs.
TEST(PackageRemoval, NoUpdateFolderClearsLeftRemovalFolders) {
  DeviceFixture dev;
  dev.WriteFile(Removal(3) + "\\APP_DATA\\apps\\stale.dll", "left by a cut");
  dev.WriteFile(Removal(3) + kMark, "");
  dev.Boot();
  EXPECT_EQ(CountLines(dev.Trace(), "******** RemoveDirectory \\flashdisk\\TX90R-Update fail "), 1);
  EXPECT_FALSE(Exists(dev, Removal(3)));
  EXPECT_TRUE(dev.Violations().empty());
}

// Only the shell's own removal folders are cleared, in any letter case: a folder or file of such a
// name that the shell did not make is left as it is and stepped round.
TEST(PackageRemoval, OnlyFoldersTheShellMarkedAreCleared) {
  const struct {
    const char* name;
    const char* leftName;  // the leftover at the first removal name, as spelt
    bool folder;
    bool marked;
    bool cleared;
    const char* packageGoesTo;  // the removal folder the package moved to (and was deleted in)
  } cases[] = {
      {"the shell's folder", "TX90R-Del0", true, true, true, "TX90R-Del0"},
      {"the shell's folder in other letter case", "tx90r-del0", true, true, true, "TX90R-Del0"},
      {"somebody else's folder", "TX90R-Del0", true, false, false, "TX90R-Del1"},
      {"somebody else's folder in other letter case", "Tx90R-DEL0", true, false, false,
       "TX90R-Del1"},
      {"a plain file", "TX90R-Del0", false, false, false, "TX90R-Del1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceFixture dev;
    const std::string left = std::string("\\flashdisk\\") + c.leftName;
    if (c.folder) {
      dev.WriteFile(left + "\\keep.txt", "not the package");
      if (c.marked) dev.WriteFile(left + kMark, "");
    } else {
      dev.WriteFile(left, "not the package");
    }
    dev.WriteFile(kUpdate + "\\notes.txt", "the package");
    dev.Boot();
    EXPECT_FALSE(Exists(dev, kUpdate));
    EXPECT_EQ(Exists(dev, left), !c.cleared);
    if (!c.cleared) {
      EXPECT_EQ(dev.Tree(left).size(), c.folder ? 1u : 0u) << "the leftover was changed";
    }
    EXPECT_FALSE(Exists(dev, std::string("\\flashdisk\\") + c.packageGoesTo + "\\notes.txt"));
    EXPECT_EQ(CountLines(dev.Trace(), "******** RemoveDirectory"), 0);
    EXPECT_TRUE(dev.Violations().empty());
  }
}

// Unmarked, a moved package would be a removal folder no boot takes for the shell's: when the mark
// cannot be written the package stays whole, as when no removal name is free.
TEST(PackageRemoval, APackageThatCannotBeMarkedStays) {
  DeviceFixture dev;
  dev.WriteFile(kUpdate + "\\notes.txt", "the package");
  dev.SetConfig(FsFault("open", "\\flashdisk\\TX90R-Update\\QelmShell-removal.mark"));
  dev.Boot();
  EXPECT_TRUE(Exists(dev, kUpdate + "\\notes.txt"));
  EXPECT_FALSE(Exists(dev, Removal(0)));
  EXPECT_EQ(
      CountLines(dev.Trace(),
                 "******** CreateFile \\flashdisk\\TX90R-Update\\QelmShell-removal.mark fail, "
                 "the update folder stays "),
      1);
  EXPECT_TRUE(dev.Violations().empty());
}

// The mark goes last: a removal folder whose deletion stops (here at an entry the device cannot
// delete, which sorts after the mark) still carries it, and the next boot tries again.
TEST(PackageRemoval, AFolderThatStaysKeepsItsMark) {
  DeviceFixture dev;
  WriteUndeletable(dev.dir(), kUpdate + "\\zz\\link");
  dev.WriteFile(kUpdate + "\\aa.txt", "the package");
  dev.Boot();
  EXPECT_TRUE(Exists(dev, Removal(0) + kMark));
  EXPECT_FALSE(Exists(dev, Removal(0) + "\\aa.txt"));
  EXPECT_EQ(CountLines(dev.Trace(), "******** RemoveDirectory \\flashdisk\\TX90R-Del0 fail "), 1);
  fs::remove(dev.Host(Removal(0) + "\\zz\\link"));
  dev.Boot();
  EXPECT_FALSE(Exists(dev, Removal(0)));
  EXPECT_TRUE(dev.Violations().empty());
}

}  // namespace
}  // namespace qelm::testing
