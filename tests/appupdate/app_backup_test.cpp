// The boot's own step for what an interrupted application update left at the backup name: whole
// boots over the simulated device, with and without a package.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app_test_support.h"

namespace qelm::testing {
namespace {

// A marked backup, or a folder at the backup name with nothing beside it, goes back into place at
// the next boot whether or not a package is there; the copy beside a marked backup is an update
// that did not finish. An unmarked folder beside an application is left for the next update to
// judge. A backup that will not move leaves what stands in its way in place.
TEST(RestoreLeftBackup, ABackupLeftByAnInterruptedUpdateGoesBackIntoPlace) {
  const Tree unfinished = {{"apps/half.dll", "half a copy"}};
  const struct {
    const char* name;
    bool marked;
    Tree apps;  // what stands at \NAND\apps beside it
    std::string config;
    Tree want;
  } cases[] = {
      {"marked, nothing beside it", true, {}, "", kLeftBackup},
      {"marked, an unfinished copy beside it", true, unfinished, "", kLeftBackup},
      {"unmarked, nothing beside it", false, {}, "", kLeftBackup},
      {"unmarked, a plain file beside it", false, {{"apps", "no application"}}, "", kLeftBackup},
      {"unmarked beside an application",
       false,
       unfinished,
       "",
       {{"apps/half.dll", "half a copy"},
        {"apps_bk/ZunTask.exe", "backed-up application"},
        {"apps_bk/b.dll", "b"}}},
      {"marked, held open, an unfinished copy beside it",
       true,
       unfinished,
       HeldOpen("\\NAND\\apps_bk\\b.dll"),
       {{"apps/half.dll", "half a copy"},
        {"apps_bk/QelmShell-backup.mark", ""},
        {"apps_bk/ZunTask.exe", "backed-up application"},
        {"apps_bk/b.dll", "b"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceFixture dev;
    std::filesystem::remove_all(dev.Host("\\NAND\\apps"));
    for (const auto& [rel, content] : c.apps) dev.WriteFile("\\NAND\\" + rel, content);
    LeaveBackup(dev, c.marked);
    dev.SetConfig(c.config);
    dev.Boot();
    EXPECT_EQ(dev.Tree("\\NAND"), c.want);
    EXPECT_FALSE(std::filesystem::exists(dev.Host("\\NAND\\bkrm")));
    EXPECT_TRUE(dev.Violations().empty());
  }
}

// One refused move of the backup back into place at a rollback left the application only at the
// backup name; the package was removed all the same and no later boot brought it back. The same
// boot now puts it back before the application is started.
TEST(RestoreLeftBackup, ARollbackThatCouldNotMoveTheBackupIsFinishedInTheSameBoot) {
  DeviceFixture dev;
  dev.WriteFile("\\NAND\\apps\\ZunTask.exe", "old application");
  dev.WriteFile(kAppData + "\\apps\\ZunTask.exe", "new application");
  // The first move of the backup's name makes the backup, the second is the move back.
  std::string toml = FsFault("move", "\\NAND\\apps_bk", 2);
  toml += FsFaults("read", "\\NAND\\apps\\ZunTask.exe", 5);
  dev.SetConfig(toml);
  dev.Boot();
  EXPECT_EQ(dev.Tree("\\NAND"), (Tree{{"apps/ZunTask.exe", "old application"}}));
  EXPECT_EQ(CountLines(dev.Trace(), "CopyAPPFiles: MoveFile \\NAND\\apps_bk -> \\NAND\\apps fail "),
            1);
  EXPECT_EQ(CountLines(dev.Trace(),
                       "QelmShell: RestoreLeftBackup: MoveFile \\NAND\\apps_bk -> "
                       "\\NAND\\apps "),
            1);
  EXPECT_EQ(Cues(dev.Events()), (std::vector<std::string>{"update_start", "updatefail"}));
  EXPECT_EQ(OfKind(dev.Events(), "process").size(), 1u);
  EXPECT_TRUE(dev.Violations().empty());
}

}  // namespace
}  // namespace qelm::testing
