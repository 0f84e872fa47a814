// The application update over the simulated device: backup, copy, verification, re-copy and
// rollback, each with the tree of "\NAND" it leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app_test_support.h"
#include "appupdate/app_detect.h"
#include "appupdate/app_update.h"

namespace qelm::testing {
namespace {

using appupdate::CopyAPPFiles;
using appupdate::IsExistAPPS;

// The package file is the source of the copy and the NAND file its target. Read faults are planned
// on the NAND path, which makes the verification fail and leaves the copy itself working.
const std::string kPkgApp = kAppData + "\\apps\\ZunTask.exe";
const std::string kNandApp = "\\NAND\\apps\\ZunTask.exe";
// The paths are relative to \NAND, use forward slashes and stand in the order in which the tree
// lists them, because a Tree is a vector and compares element by element.
const Tree kOldApps = {{"apps/ZunTask.exe", "old application"}, {"apps/old.dll", "old library"}};

// A device running the old application, with an update carrying a new one.
void PrepareAppUpdate(DeviceFixture& dev) {
  // Old and new contents are both 15 bytes long, so a matching size does not show which
  // application is in place; the tests compare the contents instead.
  dev.WriteFile(kNandApp, "old application");
  // The package has no old.dll. Afterwards the file tells the outcomes apart: gone when the folder
  // was replaced, kept beside the new ZunTask.exe when the copy was merged in, kept beside the old
  // one after a rollback.
  dev.WriteFile("\\NAND\\apps\\old.dll", "old library");
  dev.WriteFile(kPkgApp, "new application");
}

// Detection and update as the boot runs them.
int RunUpdate(DeviceFixture& dev) {
  Context& ctx = dev.Start();
  // Detection has to run first, because CopyAPPFiles takes the folders to clear and verify from
  // the flag it sets. EXPECT is used since ASSERT cannot stand in a function that returns a value.
  EXPECT_EQ(IsExistAPPS(ctx, 1), 1);
  const int result = CopyAPPFiles(ctx, 1);
  // The display handle must be closed again on success, on rollback and on an early return alike,
  // as the tests send all of these through this helper.
  EXPECT_FALSE(ctx.st.g_hBraille.valid());
  dev.Finish();
  return result;
}

// Each run ends with the display on 100 %, whatever the outcome.
void ExpectEndsOnFullLine(const DeviceFixture& dev) {
  const auto lines = BrailleLines(dev);
  // Stops here when no line was sent, since back() on an empty vector is undefined.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), LineHex(100));
}

TEST(AppUpdate, ReplacesTheApplicationAndTheManualInOrder) {
  DeviceFixture dev;
  PrepareAppUpdate(dev);
  dev.WriteFile("\\NAND\\manual\\old.txt", "old manual");
  // One byte beside the 15 of the application gives a total of 16. After the first file the share
  // is 15/16 = 93.75 %, cut to 93, and the second file brings it to 100. The last line sent is the
  // closing one.
  dev.WriteFile(kAppData + "\\manual\\m.txt", "m");
  EXPECT_EQ(RunUpdate(dev), 1);

  EXPECT_EQ(dev.Tree("\\NAND"),
            (Tree{{"apps/ZunTask.exe", "new application"}, {"manual/m.txt", "m"}}));
  EXPECT_FALSE(std::filesystem::exists(dev.Host("\\NAND\\apps_bk")));
  const std::string pkg = "\\flashdisk\\TX90R-Update\\APP_DATA\\";
  // The whole trace is compared because the order protects the data: the application is moved
  // aside and the manual cleared before the copy starts, and the backup is deleted only after the
  // size check has passed. The nested CopyExeFile lines show the copy descending into each folder.
  // Only apps is verified.
  EXPECT_EQ(dev.Trace(), (std::vector<std::string>{
                             "QelmShell: +IsExistAPPS ",
                             "QelmShell: apps folder is exist ",
                             "QelmShell: manual folder is exist ",
                             "QelmShell: -IsExistAPPS ",
                             "QelmShell: CopyAPPFiles ++ ",
                             "QelmShell: delete apps folder ",
                             "CopyAPPFiles: MoveFile \\NAND\\apps -> \\NAND\\apps_bk ",
                             "QelmShell: delete manual folder ",
                             "OSUPDATE: +CopyExeFile " + pkg + " \\NAND\\ ",
                             "OSUPDATE: +CopyExeFile " + pkg + "apps\\ \\NAND\\apps\\ ",
                             "Copy: " + pkg + "apps\\ZunTask.exe ",
                             "OSUPDATE: -CopyExeFile ",
                             "OSUPDATE: +CopyExeFile " + pkg + "manual\\ \\NAND\\manual\\ ",
                             "Copy: " + pkg + "manual\\m.txt ",
                             "OSUPDATE: -CopyExeFile ",
                             "OSUPDATE: -CopyExeFile ",
                             "CopyAPPFiles: gdwAppFolderFlag 0x5 ",
                             "OSUPDATE: +CheckExeFile " + pkg + "apps\\ \\NAND\\apps\\ ",
                             "CheckExeFile: size 15 - 15 ",
                             "OSUPDATE: -CheckExeFile ",
                             "CopyAPPFiles: DeleteAllFile \\NAND\\apps_bk ",
                             "OSUPDATE: CopyAPPFiles -- ",
                         }));
  // 16 bytes in all: 15 of them after the first file.
  EXPECT_EQ(BrailleLines(dev), Lines({0, 93, 100, 100}));
  EXPECT_TRUE(dev.Violations().empty());
}

TEST(AppUpdate, OnlyManualLeavesTheApplicationAlone) {
  DeviceFixture dev;
  dev.WriteFile(kNandApp, "old application");
  dev.WriteFile("\\NAND\\manual\\old.txt", "old manual");
  dev.WriteFile(kAppData + "\\manual\\new.txt", "new manual");
  EXPECT_EQ(RunUpdate(dev), 1);

  EXPECT_EQ(dev.Tree("\\NAND"),
            (Tree{{"apps/ZunTask.exe", "old application"}, {"manual/new.txt", "new manual"}}));
  const auto trace = dev.Trace();
  EXPECT_EQ(CountLines(trace, "QelmShell: delete manual folder "), 1);
  EXPECT_EQ(CountLines(trace, "apps"), 0);  // neither moved nor verified
  // 0x4 is the manual bit alone; with apps beside it the flag reads 0x5. Without the apps bit
  // there is no move to a backup and no verification.
  EXPECT_EQ(CountLines(trace, "CopyAPPFiles: gdwAppFolderFlag 0x4 "), 1);
  ExpectEndsOnFullLine(dev);
  EXPECT_TRUE(dev.Violations().empty());
}

TEST(AppUpdate, ClearsOnlyTheFlaggedFolders) {
  DeviceFixture dev;
  dev.WriteFile(kNandApp, "old application");
  dev.WriteFile("\\NAND\\zunhelp\\old.txt", "old help");
  dev.WriteFile("\\NAND\\sound\\old.wav", "old sound");
  // The manual exists on the device but not in the package. Its bit stays clear, so the folder is
  // not emptied: the flag describes what the package brings, not what \NAND holds.
  dev.WriteFile("\\NAND\\manual\\keep.txt", "kept manual");
  dev.WriteFile(kAppData + "\\zunhelp\\help.txt", "help");
  dev.WriteFile(kAppData + "\\sound\\beep.wav", "beep");
  EXPECT_EQ(RunUpdate(dev), 1);
  EXPECT_EQ(dev.Tree("\\NAND"), (Tree{{"apps/ZunTask.exe", "old application"},
                                      {"manual/keep.txt", "kept manual"},
                                      {"sound/beep.wav", "beep"},
                                      {"zunhelp/help.txt", "help"}}));
  const auto trace = dev.Trace();
  EXPECT_EQ(CountLines(trace, "QelmShell: delete zunhelp folder "), 1);
  EXPECT_EQ(CountLines(trace, "QelmShell: delete sound folder "), 1);
  EXPECT_EQ(CountLines(trace, "QelmShell: delete manual folder "), 0);
  EXPECT_TRUE(dev.Violations().empty());
}

TEST(AppUpdate, OtherFilesAndFoldersAreCopiedBesideTheKnownOnes) {
  DeviceFixture dev;
  PrepareAppUpdate(dev);
  dev.WriteFile("\\NAND\\readme.txt", "old readme");
  dev.WriteFile("\\NAND\\keep.txt", "kept");
  dev.WriteFile(kAppData + "\\readme.txt", "new readme");
  // A folder without a bit of its own is still copied, because the copy walks the whole of
  // APP_DATA. The bits only decide what is cleared beforehand, which is why keep.txt survives and
  // readme.txt is overwritten.
  dev.WriteFile(kAppData + "\\tools\\t.bin", "tool");
  EXPECT_EQ(RunUpdate(dev), 1);
  EXPECT_EQ(dev.Tree("\\NAND"), (Tree{{"apps/ZunTask.exe", "new application"},
                                      {"keep.txt", "kept"},
                                      {"readme.txt", "new readme"},
                                      {"tools/t.bin", "tool"}}));
  EXPECT_TRUE(dev.Violations().empty());
}

TEST(AppUpdate, FirstVerificationFailsThenAReCopyPasses) {
  DeviceFixture dev;
  PrepareAppUpdate(dev);
  // Only the first read of the new application on \NAND fails, so the first check fails and the
  // one after the re-copy passes.
  dev.SetConfig(FsFault("read", kNandApp, 1));
  EXPECT_EQ(RunUpdate(dev), 1);

  EXPECT_EQ(dev.Tree("\\NAND"), (Tree{{"apps/ZunTask.exe", "new application"}}));
  const auto trace = dev.Trace();
  EXPECT_EQ(CountLines(trace, "CopyAPPFiles: CheckExeFile fail "), 1);
  // One copy comes from the whole-tree pass and one from the re-copy of the application.
  EXPECT_EQ(CountLines(trace, "Copy: \\flashdisk\\TX90R-Update\\APP_DATA\\apps\\ZunTask.exe "), 2);
  EXPECT_EQ(CountLines(trace, "CopyAPPFiles: DeleteAllFile \\NAND\\apps_bk "), 1);
  ExpectEndsOnFullLine(dev);
  EXPECT_TRUE(dev.Violations().empty());
}

TEST(AppUpdate, FiveFailedVerificationsPutTheOldApplicationBack) {
  DeviceFixture dev;
  PrepareAppUpdate(dev);
  dev.WriteFile(kAppData + "\\manual\\m.txt", "m");
  std::string toml;
  toml += FsFaults("read", kNandApp, 5);
  dev.SetConfig(toml);
  EXPECT_EQ(RunUpdate(dev), 0);

  Tree want = kOldApps;
  want.push_back({"manual/m.txt", "m"});  // the other folders keep what the copy brought
  EXPECT_EQ(dev.Tree("\\NAND"), want);
  EXPECT_FALSE(std::filesystem::exists(dev.Host("\\NAND\\apps_bk")));
  const auto trace = dev.Trace();
  EXPECT_EQ(CountLines(trace, "CopyAPPFiles: CheckExeFile fail "), 5);
  // The whole-tree copy and four re-copies.
  EXPECT_EQ(CountLines(trace, "Copy: \\flashdisk\\TX90R-Update\\APP_DATA\\apps\\ZunTask.exe "), 5);
  EXPECT_EQ(CountLines(trace, "CopyAPPFiles: MoveFile \\NAND\\apps_bk -> \\NAND\\apps "), 1);
  EXPECT_EQ(CountLines(trace, "CopyAPPFiles: DeleteAllFile"), 0);
  EXPECT_EQ(trace.back(), "OSUPDATE: CopyAPPFiles -- ");
  ExpectEndsOnFullLine(dev);
  EXPECT_TRUE(dev.Violations().empty());
}

TEST(AppUpdate, FailedReCopyPutsTheOldApplicationBack) {
  DeviceFixture dev;
  PrepareAppUpdate(dev);
  // The package now holds two application files. The whole-tree copy uses up the first copy of
  // ZunTask.exe, so a fault on the second one hits the re-copy, after a.dll has already been
  // written.
  dev.WriteFile(kAppData + "\\apps\\a.dll", "new library");
  // The first verification fails; the re-copy then fails after its first file, leaving a partial
  // application folder behind.
  dev.SetConfig(FsFault("read", kNandApp, 1) + FsFault("copy", kPkgApp, 2));
  EXPECT_EQ(RunUpdate(dev), 0);

  // The tree has no a.dll, so the partial folder was removed before the backup took its place.
  EXPECT_EQ(dev.Tree("\\NAND"), kOldApps);
  EXPECT_FALSE(std::filesystem::exists(dev.Host("\\NAND\\apps_bk")));
  const auto trace = dev.Trace();
  // Gives the position of the first equal line, or trace.size() when there is none.
  const auto at = [&](const std::string& line) {
    return std::find(trace.begin(), trace.end(), line) - trace.begin();
  };
  const auto checkFail = at("CopyAPPFiles: CheckExeFile fail ");
  const auto copyFail = at("CopyAPPFiles: CopyExeFile fail ");
  const auto moveBack = at("CopyAPPFiles: MoveFile \\NAND\\apps_bk -> \\NAND\\apps ");
  EXPECT_LT(checkFail, copyFail);
  EXPECT_LT(copyFail, moveBack);
  // A missing line would yield trace.size(), so this bound proves that the move back was traced.
  // Together with the two comparisons above it proves the same for the other two lines.
  EXPECT_LT(moveBack, static_cast<long>(trace.size()));
  // A failed re-copy ends the attempts at once: it is neither verified nor repeated.
  EXPECT_EQ(CountLines(trace, "CopyAPPFiles: CheckExeFile fail "), 1);
  ExpectEndsOnFullLine(dev);
  EXPECT_TRUE(dev.Violations().empty());
}

TEST(AppUpdate, MissingApplicationFolderIsCreatedByTheCopy) {
  DeviceFixture dev;
  // Makes sure that there is no application folder, so the move to the backup has no source and
  // fails.
  std::filesystem::remove_all(dev.Host("\\NAND\\apps"));
  dev.WriteFile(kPkgApp, "new application");
  // The failed move does not stop the update, because there is no old application that could be
  // lost.
  EXPECT_EQ(RunUpdate(dev), 1);
  EXPECT_EQ(dev.Tree("\\NAND"), (Tree{{"apps/ZunTask.exe", "new application"}}));
  EXPECT_FALSE(std::filesystem::exists(dev.Host("\\NAND\\apps_bk")));
  // The failed move is traced all the same.
  EXPECT_EQ(CountLines(dev.Trace(), "CopyAPPFiles: MoveFile \\NAND\\apps -> \\NAND\\apps_bk "), 1);
  EXPECT_TRUE(dev.Violations().empty());
}

// What an earlier boot left at the backup name is judged by the shell's mark. A marked backup is
// whole (this shell makes one only by one move of the application), and an application folder
// beside it is the copy of an update that did not finish: the copy goes, the backup stays. An
// unmarked folder beside the application was left by an earlier version of the shell, which
// deleted its backups where they stood, and may be half of one: it is no backup, and before
// this, a failing update put that half in place of the application. An unmarked folder with no
// application beside it is whole: nothing was taken from it yet.
TEST(AppUpdate, WhatEarlierBootsLeftAtTheBackupNameIsJudgedByItsMark) {
  const Tree& backup = kLeftBackup;
  const Tree newApps = {{"apps/ZunTask.exe", "new application"}};
  const struct {
    const char* name;
    bool marked;
    bool appBeside;  // \NAND\apps stands beside it: the old application, or an unfinished copy
    bool fails;      // the verification fails five times
    Tree want;
  } cases[] = {
      {"unmarked beside the application, passing", false, true, false, newApps},
      {"unmarked beside the application, failing", false, true, true, kOldApps},
      {"marked beside an unfinished copy, passing", true, true, false, newApps},
      {"marked beside an unfinished copy, failing", true, true, true, backup},
      {"unmarked alone, passing", false, false, false, newApps},
      {"unmarked alone, failing", false, false, true, backup},
      {"marked alone, failing", true, false, true, backup},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceFixture dev;
    PrepareAppUpdate(dev);
    if (!c.appBeside) std::filesystem::remove_all(dev.Host("\\NAND\\apps"));
    // Half of what it held is gone when it is an earlier version's leftover.
    LeaveBackup(dev, c.marked);
    dev.SetConfig(FsFaults("read", kNandApp, c.fails ? 5 : 0));
    EXPECT_EQ(RunUpdate(dev), c.fails ? 0 : 1);
    EXPECT_EQ(dev.Tree("\\NAND"), c.want);
    EXPECT_TRUE(dev.Violations().empty());
  }
}

// The whole-tree copy writes the package's "apps" into "\NAND\apps" whatever the detection found,
// so the folder is always backed up and verified; a search of it that is refused has shown nothing
// to go on with. Before, one refused search (in the detection, or in the update's own look at the
// package) had the new files copied into the old application, with no backup and no verification.
TEST(AppUpdate, ARefusedSearchOfThePackagesApplicationNeverMergesIntoTheOldOne) {
  const struct {
    const char* name;
    int nth;  // which search of the package's apps is refused: the detection's, or the update's
    int result;
    Tree want;
  } cases[] = {
      {"the detection's", 1, 1, {{"apps/ZunTask.exe", "new application"}}},
      {"the update's", 2, 0, kOldApps},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceFixture dev;
    PrepareAppUpdate(dev);
    dev.SetConfig(FsFault("find", kAppData + "\\apps", c.nth));
    EXPECT_EQ(RunUpdate(dev), c.result);
    EXPECT_EQ(dev.Tree("\\NAND"), c.want);
    EXPECT_TRUE(dev.Violations().empty());
  }
}

// A file held open by another program keeps its folder in place. Nothing is emptied where it
// stands while it may be the only application: before this, a held file in the application
// beside a leftover at the backup name had the failing update empty the application and then
// fail to move it out of the backup's way, and a held file in the leftover kept it from moving
// back, so that no whole application was left in place.
TEST(AppUpdate, AFileHeldOpenBesideALeftoverLeavesTheApplicationWhole) {
  const struct {
    const char* name;
    bool marked;
    std::string held;
  } cases[] = {
      {"held in the application, unmarked leftover", false, "\\NAND\\apps\\old.dll"},
      {"held in the unfinished copy, marked backup", true, "\\NAND\\apps\\old.dll"},
      {"held in the unmarked leftover", false, "\\NAND\\apps_bk\\b.dll"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceFixture dev;
    PrepareAppUpdate(dev);
    dev.WriteFile("\\NAND\\apps_bk\\b.dll", "b");
    if (c.marked) dev.WriteFile("\\NAND\\apps_bk\\QelmShell-backup.mark", "");
    std::string toml = HeldOpen(c.held);
    toml += FsFaults("read", kNandApp, 5);
    dev.SetConfig(toml);
    dev.Boot();
    Tree apps = dev.Tree("\\NAND");
    std::erase_if(apps, [](const auto& f) { return f.first.rfind("apps/", 0) != 0; });
    EXPECT_EQ(apps, kOldApps);
    EXPECT_EQ(CountLines(dev.Trace(), ", nothing is replaced "), 1);
    EXPECT_EQ(Cues(dev.Events()), (std::vector<std::string>{"update_start", "updatefail"}));
    EXPECT_TRUE(dev.Violations().empty());
  }
}

// The application is replaced only when nothing can be lost. When it cannot be moved aside and
// no backup folder stands where the backup goes, nothing of the update is applied: the boot plays
// the failure cue and \NAND stays exactly as it was.
TEST(AppUpdate, ApplicationWithoutABackupIsNotReplaced) {
  const struct {
    const char* name;
    std::string config;
    bool plainFileAtBackup;
  } cases[] = {
      {"a file of the application held open", HeldOpen("\\NAND\\apps\\old.dll"), false},
      {"a plain file where the backup goes that will not go", FsFault("delete", "\\NAND\\apps_bk"),
       true},
      {"the move refused", FsFault("move", "\\NAND\\apps"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceFixture dev;
    PrepareAppUpdate(dev);
    dev.WriteFile("\\NAND\\manual\\old.txt", "old manual");
    dev.WriteFile(kAppData + "\\manual\\m.txt", "new manual");
    if (c.plainFileAtBackup) dev.WriteFile("\\NAND\\apps_bk", "not a backup");
    dev.SetConfig(c.config);
    const Tree before = dev.Tree("\\NAND");
    dev.Boot();
    EXPECT_EQ(dev.Tree("\\NAND"), before);
    const auto trace = dev.Trace();
    EXPECT_EQ(
        CountLines(trace, "CopyAPPFiles: no backup folder \\NAND\\apps_bk, nothing is replaced "),
        1);
    EXPECT_EQ(CountLines(trace, "OSUPDATE: +CopyExeFile"), 0);
    EXPECT_EQ(Cues(dev.Events()), (std::vector<std::string>{"update_start", "updatefail"}));
    EXPECT_TRUE(dev.Violations().empty());
  }
}

// The rollback puts only a folder back. With no application before the update, nothing at all
// stands at the backup name: the move is made (and fails) and traced as it always was, a line
// after it saying that nothing was put back, and the device is left without an application, as it
// was. A plain file there that would not go stays where it is rather than take the application's
// place.
TEST(AppUpdate, RollbackMovesOnlyAFolderIntoPlace) {
  const struct {
    const char* name;
    bool plainFile;
    Tree nand;
    int moveLines;
    int noBackupLines;
  } cases[] = {
      {"nothing at the backup name", false, {}, 1, 1},
      {"a plain file that will not go", true, {{"apps_bk", "not a backup"}}, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceFixture dev;
    std::filesystem::remove_all(dev.Host("\\NAND\\apps"));
    if (c.plainFile) dev.WriteFile("\\NAND\\apps_bk", "not a backup");
    dev.WriteFile(kPkgApp, "new application");
    std::string toml = FsFault("delete", "\\NAND\\apps_bk");
    toml += FsFaults("read", kNandApp, 5);
    dev.SetConfig(toml);
    EXPECT_EQ(RunUpdate(dev), 0);
    EXPECT_EQ(dev.Tree("\\NAND"), c.nand);
    const auto trace = dev.Trace();
    EXPECT_EQ(CountLines(trace, "CopyAPPFiles: MoveFile \\NAND\\apps_bk -> \\NAND\\apps "),
              c.moveLines);
    EXPECT_EQ(CountLines(trace, "CopyAPPFiles: no backup folder \\NAND\\apps_bk to put back "),
              c.noBackupLines);
    EXPECT_TRUE(dev.Violations().empty());
  }
}

// A plain file at the backup name is never a backup and would block every update: the name is
// the shell's, so the file goes (read-only or not) and the update goes on.
TEST(AppUpdate, APlainFileAtTheBackupNameIsDeleted) {
  DeviceFixture dev;
  PrepareAppUpdate(dev);
  dev.WriteFile("\\NAND\\apps_bk", "not a backup");
  dev.SetReadOnly("\\NAND\\apps_bk");
  EXPECT_EQ(RunUpdate(dev), 1);
  EXPECT_EQ(dev.Tree("\\NAND"), (Tree{{"apps/ZunTask.exe", "new application"}}));
  EXPECT_EQ(
      CountLines(dev.Trace(), "CopyAPPFiles: \\NAND\\apps_bk is a file, not a backup: delete it "),
      1);
  EXPECT_TRUE(dev.Violations().empty());
}

// A folder comes to the backup name only by one move of the application and leaves it by one
// move to "\NAND\bkrm", where it is deleted: whatever folder stands at the backup name is whole.
// Here the old application holds a path that fits under "apps" but not under "apps_bk": deleted
// where it stood, the backup kept that file, and a later update that rolled back put that lone
// file in place of the application.
TEST(AppUpdate, TheBackupLeavesWholeBeforeItIsDeleted) {
  DeviceFixture dev;
  PrepareAppUpdate(dev);
  // Last in name order, so that a deletion in place takes the rest first; 259 units under "apps".
  const std::string deep =
      "\\NAND\\apps\\" + std::string(120, 'z') + "\\" + std::string(123, 'f') + ".dat";
  ASSERT_EQ(deep.size(), 259u);
  dev.WriteFile(deep, "deep file");
  EXPECT_EQ(RunUpdate(dev), 1);
  EXPECT_FALSE(std::filesystem::exists(dev.Host("\\NAND\\apps_bk")));
  EXPECT_FALSE(std::filesystem::exists(dev.Host("\\NAND\\bkrm")));

  // The next update fails its verification five times and puts back what the first one left.
  dev.WriteFile(kPkgApp, "third application");
  std::string toml;
  toml += FsFaults("read", kNandApp, 5);
  dev.SetConfig(toml);
  EXPECT_EQ(RunUpdate(dev), 0);
  EXPECT_EQ(dev.Tree("\\NAND"), (Tree{{"apps/ZunTask.exe", "new application"}}));
  EXPECT_TRUE(dev.Violations().empty());
}

// What stands at "\NAND\bkrm" was moved there whole before its deletion started: it is never put
// back, it goes before the name is used again. A copy that would not be emptied is moved there out
// of the backup's way, so that the rollback still puts the whole old application in place.
TEST(AppUpdate, TheRollbackNeverTakesWhatWasBeingDeleted) {
  const struct {
    const char* name;
    bool leftover;   // a half-deleted folder at \NAND\bkrm from a cut
    bool stuckCopy;  // every emptying of the new copy leaves ZunTask.exe behind
  } cases[] = {
      {"a leftover at the discard name", true, false},
      {"a copy that will not be emptied", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceFixture dev;
    PrepareAppUpdate(dev);
    if (c.leftover) dev.WriteFile("\\NAND\\bkrm\\ZunTask.exe", "half deleted");
    std::string toml;
    toml += FsFaults("read", kNandApp, 5);
    if (c.stuckCopy) {
      toml += FsFaults("delete", kNandApp, 5);
    }
    dev.SetConfig(toml);
    EXPECT_EQ(RunUpdate(dev), 0);
    EXPECT_EQ(dev.Tree("\\NAND"), kOldApps);
    EXPECT_FALSE(std::filesystem::exists(dev.Host("\\NAND\\apps_bk")));
    EXPECT_FALSE(std::filesystem::exists(dev.Host("\\NAND\\bkrm")));
    EXPECT_TRUE(dev.Violations().empty());
  }
}

// The copy must never write into the backup, nor leave a folder that a later update takes for one:
// a package that brings an entry of one of the shell's own names is refused before anything moves.
TEST(AppUpdate, APackageWithTheShellsNamesIsRefused) {
  for (const char* name : {"apps_bk\\x.dll", "APPS_BK", "bkrm\\y.txt"}) {
    SCOPED_TRACE(name);
    DeviceFixture dev;
    PrepareAppUpdate(dev);
    dev.WriteFile(kAppData + "\\" + name, "from the package");
    const Tree before = dev.Tree("\\NAND");
    dev.Boot();
    EXPECT_EQ(dev.Tree("\\NAND"), before);
    EXPECT_EQ(CountLines(dev.Trace(), "is a name of the shell, nothing is replaced "), 1);
    EXPECT_EQ(Cues(dev.Events()), (std::vector<std::string>{"update_start", "updatefail"}));
    EXPECT_TRUE(dev.Violations().empty());
  }
}

TEST(AppUpdate, MissingNandTouchesNothing) {
  DeviceFixture dev;
  // Without \NAND the update returns 0 before it opens the display or copies anything, and it does
  // not create the folder.
  std::filesystem::remove_all(dev.Host("\\NAND"));
  dev.WriteFile(kPkgApp, "new application");
  const Tree before = dev.Tree("\\flashdisk");
  EXPECT_EQ(RunUpdate(dev), 0);
  const auto trace = dev.Trace();
  // Guards the index below: with fewer than two lines the unsigned subtraction would wrap around.
  ASSERT_GE(trace.size(), 2u);
  EXPECT_EQ(trace[trace.size() - 2], "QelmShell: CopyAPPFiles ++ ");
  // This path ends on its own message, without the closing "CopyAPPFiles --" line that the other
  // outcomes trace.
  EXPECT_EQ(trace.back(), "QelmShell: CopyAppFiles NAND is not exist ");
  EXPECT_EQ(dev.Tree("\\flashdisk"), before);
  EXPECT_FALSE(std::filesystem::exists(dev.Host("\\NAND")));
  EXPECT_TRUE(OfKind(dev.Events(), "open").empty());  // the display is not opened
  EXPECT_TRUE(BrailleLines(dev).empty());
  EXPECT_TRUE(dev.Violations().empty());
}

// The copy stops at its first failure, so a folder cleared before it can stay empty: that is
// no success, even when the application itself verifies.
TEST(AppUpdate, FailedWholeTreeCopyIsAFailure) {
  DeviceFixture dev;
  PrepareAppUpdate(dev);
  dev.WriteFile("\\NAND\\manual\\old.txt", "old manual");
  dev.WriteFile(kAppData + "\\manual\\m.txt", "m");
  // Holding the package file open makes its copy fail. The application has been copied by then, so
  // it is complete and passes its verification.
  dev.SetConfig(HeldOpen(kAppData + "\\manual\\m.txt"));
  EXPECT_EQ(RunUpdate(dev), 0);

  EXPECT_EQ(dev.Tree("\\NAND"), (Tree{{"apps/ZunTask.exe", "new application"}}));
  // Tree lists files only, so the emptied manual folder does not show up above and needs its own
  // check.
  EXPECT_TRUE(std::filesystem::is_directory(dev.Host("\\NAND\\manual")));
  const auto trace = dev.Trace();
  EXPECT_EQ(CountLines(trace, "CopyAPPFiles: CopyExeFile fail "), 1);
  // The application verified, so its backup is dropped and not rolled back, even though the update
  // as a whole returns 0.
  EXPECT_EQ(CountLines(trace, "CopyAPPFiles: DeleteAllFile \\NAND\\apps_bk "), 1);
  ExpectEndsOnFullLine(dev);
  EXPECT_TRUE(dev.Violations().empty());
}

// A host file name with "\\" in it is no name a FAT volume holds: the device does not see it, so
// it can never be taken for a path. Read as one, the name below would copy the package's own
// "windows\success.wav" over the device's cue.
TEST(AppUpdate, AHostNameWithBackslashesIsNotSeen) {
  DeviceFixture dev;
  PrepareAppUpdate(dev);
  std::ofstream(dev.Host(kAppData + "\\apps") / "..\\..\\windows\\success.wav") << "not a cue";
  dev.WriteFile("\\flashdisk\\TX90R-Update\\windows\\success.wav", "not a cue");
  const Tree windows = dev.Tree("\\windows");
  dev.Boot();
  EXPECT_TRUE(dev.Tree("\\windows") == windows) << "a cue of \\windows was overwritten";
  EXPECT_EQ(dev.Tree("\\NAND"), (Tree{{"apps/ZunTask.exe", "new application"}}));
  EXPECT_EQ(Cues(dev.Events()), (std::vector<std::string>{"update_start", "success"}));
  EXPECT_TRUE(dev.Violations().empty());
}

TEST(AppUpdate, SourceKindThreeReadsTheSdCard) {
  DeviceFixture dev;
  dev.WriteFile("\\SD\\TX90R-Update\\APP_DATA\\sound\\s.wav", "sd sound");
  dev.WriteFile(kAppData + "\\sound\\f.wav", "flash sound");
  // RunUpdate always passes kind 1, so the calls are made by hand here. Both get kind 3, because
  // detection and copy each build their source path from the kind they are given.
  Context& ctx = dev.Start();
  ASSERT_EQ(IsExistAPPS(ctx, 3), 1);
  EXPECT_EQ(CopyAPPFiles(ctx, 3), 1);
  dev.Finish();
  // Only the file from the SD card arrives, although the flash disk offers a sound folder as well.
  EXPECT_EQ(dev.Tree("\\NAND\\sound"), (Tree{{"s.wav", "sd sound"}}));
  EXPECT_TRUE(dev.Violations().empty());
}

// The whole boot: the package is applied once and its folder removed, whatever the outcome.
struct BootCase {
  const char* name;
  // From 0 to 4 a later check still passes; 5 uses up every check and leads to the rollback.
  int readFaults;  // failed reads of the new application during its verification
  Tree nand;
  std::vector<std::string> cues;
};

class AppUpdateBoot : public ::testing::TestWithParam<BootCase> {};

TEST_P(AppUpdateBoot, AppliesThePackageOnceAndPlaysItsCue) {
  const BootCase& c = GetParam();
  DeviceFixture dev;
  PrepareAppUpdate(dev);
  std::string toml;
  toml += FsFaults("read", kNandApp, c.readFaults);
  dev.SetConfig(toml);
  dev.Boot();
  EXPECT_EQ(dev.Tree("\\NAND"), c.nand);
  EXPECT_FALSE(std::filesystem::exists(dev.Host("\\flashdisk\\TX90R-Update")));
  EXPECT_EQ(Cues(dev.Events()), c.cues);
  ExpectEndsOnFullLine(dev);
  EXPECT_TRUE(dev.Violations().empty());
}

// The values 4 and 5 sit on both sides of the limit: after four failed checks the fifth passes and
// the new application stays, while a fifth failure brings the old one back and changes the cue
// from success to updatefail.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, AppUpdateBoot,
    ::testing::Values(BootCase{"Verified",
                               0,
                               {{"apps/ZunTask.exe", "new application"}},
                               {"update_start", "success"}},
                      BootCase{"VerifiedAfterFourReCopies",
                               4,
                               {{"apps/ZunTask.exe", "new application"}},
                               {"update_start", "success"}},
                      BootCase{"RolledBack", 5, kOldApps, {"update_start", "updatefail"}}),
    [](const auto& tc) { return std::string(tc.param.name); });

}  // namespace
}  // namespace qelm::testing
