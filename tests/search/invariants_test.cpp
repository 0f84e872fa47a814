// The search is only as good as its invariants: each must see the fault it stands for on a
// device that shows it, and stay silent on the outcomes the design allows. The devices here are
// built by the search's own builder from states written out by hand.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "nand/nand_geometry.h"
#include "search/invariants.h"
#include "search/own_names.h"
#include "search/search_boot.h"
#include "search/start_state.h"
#include "search/state_builder.h"
#include "support/host_file.h"
#include "support/scratch_folder.h"

namespace qelm::search {
namespace {

namespace fs = std::filesystem;

// The template is made once: it takes two boots.
class SearchInvariants : public ::testing::Test {
 protected:
  // Every test of the suite clones or builds from this one template, so a failure to make it
  // leaves nothing to test, and the error text is printed with it.
  static void SetUpTestSuite() {
    folder_ = std::make_unique<testing::ScratchFolder>("qelm-search-test");
    std::string error;
    base_ = std::make_unique<Template>();
    ASSERT_TRUE(MakeTemplate(folder_->path() / "template", base_.get(), &error)) << error;
  }
  // Released in the reverse order of creation: the template's files lie below the scratch folder,
  // so the template goes first.
  static void TearDownTestSuite() {
    base_.reset();
    folder_.reset();
  }

  // A small device: an application of two files, and a package that replaces it.
  static StartState SmallState() {
    StartState s;
    s.hasApps = true;
    s.apps.folders = {"data"};
    // "old.dll" has no counterpart in the package. Copying the new files over the old ones
    // therefore leaves three files where the new application has two, and IsExactly rejects the
    // mix by its count alone.
    s.apps.files = {{"ZunTask.exe", "old task", false},
                    {"data/cfg.ini", "volume=3", false},
                    {"old.dll", "only the old application has it", false}};
    StateEntry other;
    // The package has no entry of this name, so "NAND/other" is not among the shell's own names
    // and ends up in the outside entries that must stay as they are.
    other.name = "other";
    other.tree.files = {{"keep.txt", "another program's file", false}};
    s.nandOthers = {other};
    s.package = true;
    s.appData = true;
    StateEntry apps;
    apps.name = "apps";
    apps.tree.folders = {"data"};
    // The paths are those of the old application and only the bytes differ, so a tree can be told
    // old or new by content alone.
    apps.tree.files = {{"ZunTask.exe", "new task", false}, {"data/cfg.ini", "volume=5", false}};
    s.appDataEntries = {apps};
    return s;
  }

  // The folder is named after the running test and the case, so devices of different cases never
  // share files. A failed build is recorded with EXPECT, because ASSERT cannot be used in a
  // function that returns a value; the test then runs on.
  fs::path Build(const StartState& state, const std::string& name = "dev") {
    const fs::path dir =
        folder_->path() /
        (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" + name);
    std::string error;
    EXPECT_TRUE(BuildState(state, *base_, dir, &error)) << error;
    return dir;
  }

  // Reduces the findings to their invariant names. Two findings of one kind, such as a false
  // success for the OS and one for the application, become one entry, so count() gives 0 or 1.
  static std::set<std::string> Invariants(const std::vector<Finding>& f) {
    std::set<std::string> out;
    for (const Finding& x : f) out.insert(x.invariant);
    return out;
  }

  // Shared by all tests of the fixture; they must only read the template, since a change to it
  // would reach every device built later.
  static inline std::unique_ptr<testing::ScratchFolder> folder_;
  static inline std::unique_ptr<Template> base_;
};

// Changes the host files behind the device's back, with rel measured from fs/ as in FsSnapshot. No
// event or trace line comes of it, so a test that needs one puts it into the record itself.
void WriteFile(const fs::path& dir, const std::string& rel, const std::string& bytes) {
  testing::WriteHostFile(dir / "fs" / rel, bytes);
}

// Judges one boot on its own. The history starts empty, so "rewrite" and "older-image" cannot be
// found here; a test of those needs a history that lasts over several boots. With the default
// context the checks of the last boot are left out as well.
std::vector<Finding> Check(const Expectations& exp, const fs::path& dir,
                           const boot::BootRecord& record = {},
                           BootContext at = {1, false, false}) {
  RunHistory history;
  std::uint64_t checks = 0;
  return CheckBoot(exp, history, dir, record, at, &checks);
}

// The event of a played cue in the form testing::Cues reads. Sound("success") carries the path
// "\windows\success.wav", and CheckBoot looks for the bare name "success".
sim::Event Sound(const std::string& cue) {
  nlohmann::json j = {{"seq", 1},
                      {"t_ms", 0},
                      {"kind", "sound"},
                      {"path", "\\windows\\" + cue + ".wav"},
                      {"exists", true}};
  return sim::Event{"sound", j.dump()};
}

TEST_F(SearchInvariants, TheApplicationIsOldOrNewAndNeverTheOnlyCopyGone) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> change;
    // Ends up in the record's powerCut, which CheckBoot passes to the image checks only. The
    // application is judged by the same rule with or without a cut.
    bool cut;
    // Decides whether a whole backup is enough. After an earlier boot it is, but after the last
    // one "\NAND\apps" itself must hold the old or the new application.
    bool last;
    bool lost;
  };
  const std::vector<Case> cases = {
      {"old tree kept", [](const fs::path&) {}, false, true, false},
      {"new tree in place",
       [](const fs::path& d) {
         // Without this removal the folder would hold three files and match neither tree.
         fs::remove(d / "fs/NAND/apps/old.dll");
         WriteFile(d, "NAND/apps/ZunTask.exe", "new task");
         WriteFile(d, "NAND/apps/data/cfg.ini", "volume=5");
       },
       false, true, false},
      {"new over old: the copy goes into an empty place, never into the old application",
       [](const fs::path& d) {
         WriteFile(d, "NAND/apps/ZunTask.exe", "new task");
         WriteFile(d, "NAND/apps/data/cfg.ini", "volume=5");
       },
       false, true, true},
      {"the old tree back with the shell's backup mark",
       [](const fs::path& d) { WriteFile(d, "NAND/apps/QelmShell-backup.mark", ""); }, false, true,
       false},
      {"the new files partly copied over the old ones",
       [](const fs::path& d) { WriteFile(d, "NAND/apps/ZunTask.exe", "new task"); }, false, false,
       true},
      {"half old, half new, nothing else",
       [](const fs::path& d) {
         // Leaves the new "ZunTask.exe" and "old.dll": two files, as many as the new application
         // has. The count matches, and only the missing "data/cfg.ini" shows that the tree is not
         // whole.
         WriteFile(d, "NAND/apps/ZunTask.exe", "new task");
         fs::remove(d / "fs/NAND/apps/data/cfg.ini");
       },
       false, false, true},
      {"moved aside and cut while the copy ran",
       [](const fs::path& d) {
         // The rename keeps the old tree whole at the backup name, which is what allows the single
         // new file in "\NAND\apps" at this point.
         fs::rename(d / "fs/NAND/apps", d / "fs/NAND/apps_bk");
         WriteFile(d, "NAND/apps/ZunTask.exe", "new task");
       },
       true, false, false},
      {"only the backup left after the last boot",
       [](const fs::path& d) { fs::rename(d / "fs/NAND/apps", d / "fs/NAND/apps_bk"); }, false,
       true, true},
      {"a partial leftover put in place of the application",
       [](const fs::path& d) {
         // One file of the old three is left, with its right content. A part of the old
         // application does not count, since the comparison is of whole trees.
         fs::remove_all(d / "fs/NAND/apps");
         WriteFile(d, "NAND/apps/ZunTask.exe", "old task");
       },
       false, false, true},
  };
  for (const Case& c : cases) {
    const fs::path dir = Build(SmallState(), c.name);
    // The expectations must be read before the change is made. Taken afterwards, they would hold
    // the damaged tree as the old application and nothing could be found lost.
    const Expectations exp = MakeExpectations(SmallState(), dir);
    c.change(dir);
    boot::BootRecord record;
    record.powerCut = c.cut;
    EXPECT_EQ(Invariants(Check(exp, dir, record, {1, c.last, false})).count("app-lost"),
              c.lost ? 1u : 0u)
        << c.name;
  }
}

// Beside a marked backup "\NAND\apps" is an unfinished copy, not an application: after the last
// boot the backup must be back in place, unless a file held open keeps one of the two folders
// where it is, which no software can undo.
TEST_F(SearchInvariants, BesideAMarkedBackupTheBackupIsTheApplication) {
  StartState state = SmallState();
  state.backup = BackupLeftover::kMarked;
  state.backupTree.files = {{"ZunTask.exe", "backed-up task", false}};
  // Keeps the tree at "\NAND\apps" out of oldApps, so the backup's single file is the only old
  // application these cases can be measured against.
  state.appsUnfinished = true;
  state.apps.folders.clear();
  state.apps.files = {{"ZunTask.exe", "new ta", false}};
  const auto putBack = [](const fs::path& d) {
    // The unfinished copy has to go first, because a folder cannot be renamed onto one that still
    // has files in it.
    fs::remove_all(d / "fs/NAND/apps");
    fs::rename(d / "fs/NAND/apps_bk", d / "fs/NAND/apps");
  };
  struct Case {
    const char* name;
    // Device paths, matched without regard to case against both folders. One hit clears
    // appInPlace, which drops the demand on the last boot; the whole backup still satisfies the
    // demand made after every boot.
    std::vector<std::string> held;
    std::function<void(const fs::path&)> change;
    bool lost;
  };
  const std::vector<Case> cases = {
      {"the unfinished copy left in place", {}, [](const fs::path&) {}, true},
      {"the backup put back, its mark with it", {}, putBack, false},
      {"a file of the backup held open",
       {"\\NAND\\apps_bk\\ZunTask.exe"},
       [](const fs::path&) {},
       false},
      {"a file of the unfinished copy held open",
       {"\\NAND\\apps\\ZunTask.exe"},
       [](const fs::path&) {},
       false},
  };
  for (const Case& c : cases) {
    // The state is shared by the cases, so the list is replaced each time and not added to.
    state.heldOpen = c.held;
    const fs::path dir = Build(state, c.name);
    const Expectations exp = MakeExpectations(state, dir);
    c.change(dir);
    // The third boot is the last but not undisturbed, so only the place of the application is
    // asked for, not that the package was applied.
    EXPECT_EQ(Invariants(Check(exp, dir, {}, {3, true, false})).count("app-lost"), c.lost ? 1u : 0u)
        << c.name;
  }
}

TEST_F(SearchInvariants, NothingOutsideTheShellsOwnNamesMayChange) {
  StartState state = SmallState();
  // Foreign slots are named to OwnNames as exceptions: slot 3 as "TX90R-Del3" and slot 4 by the
  // spelling given below. Slot 6, made by the shell, gets no exception and stays free to change.
  state.slots[3] = SlotKind::kForeign;
  state.slots[4] = SlotKind::kOtherCase;
  state.slotSpelling[4] = "tx90r-DEL4";
  state.slots[6] = SlotKind::kShellMade;
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> change;
    bool changed;
  };
  const std::vector<Case> cases = {
      {"a user's file rewritten",
       [](const fs::path& d) { WriteFile(d, "flashdisk/notes.txt", "gone"); }, true},
      {"a cue overwritten",
       [](const fs::path& d) { WriteFile(d, "windows/success.wav", "not a cue"); }, true},
      {"a file added beside the package",
       [](const fs::path& d) { WriteFile(d, "flashdisk/new.txt", "x"); }, true},
      {"a foreign removal folder cleared",
       [](const fs::path& d) { fs::remove_all(d / "fs/flashdisk/TX90R-Del3/photos"); }, true},
      {"one in other case cleared",
       [](const fs::path& d) { fs::remove(d / "fs/flashdisk/tx90r-DEL4/note.txt"); }, true},
      {"a read-only file made writable",
       [](const fs::path& d) {
         // Size and hash stay the same, so this case is seen only through the readOnly flag of
         // EntryState. Adding the permission keeps the other bits.
         fs::permissions(d / "fs/NAND/readme.txt", fs::perms::owner_write, fs::perm_options::add);
       },
       true},
      {"a folder of another program changed",
       [](const fs::path& d) { WriteFile(d, "NAND/other/keep.txt", "changed"); }, true},
      {"the shell's own removal folder emptied",
       [](const fs::path& d) { fs::remove(d / "fs/flashdisk/TX90R-Del6/kept/link"); }, false},
      {"the package moved to a free removal name",
       [](const fs::path& d) {
         // Both names are the shell's own, so neither the entries that vanish nor those that
         // appear are compared with the start.
         fs::rename(d / "fs/flashdisk/TX90R-Update", d / "fs/flashdisk/TX90R-Del0");
       },
       false},
      {"the sys-info file and the BINFS log written",
       [](const fs::path& d) {
         WriteFile(d, "NAND/K3_0000000001.sys", "x");
         WriteFile(d, "flashdisk/BINFS_CHECK.log", "x");
       },
       false},
  };
  for (const Case& c : cases) {
    const fs::path dir = Build(state, c.name);
    const Expectations exp = MakeExpectations(state, dir);
    c.change(dir);
    EXPECT_EQ(Invariants(Check(exp, dir)).count("outside-changed"), c.changed ? 1u : 0u) << c.name;
  }
}

TEST_F(SearchInvariants, OwnNamesFollowTheShellsNamesInAnyCase) {
  // The first list names the package's top entries, which are own below NAND; the second names the
  // removal folders that belong to someone else. Both are matched without regard to case: "Extra"
  // covers "nand/EXTRA/y", and "tx90r-del4" excludes "TX90R-DEL4".
  const OwnNames own({"apps", "zunhelp", "Extra"}, {"TX90R-Del3", "tx90r-del4"});
  struct Case {
    const char* rel;
    bool own;
  };
  // The near misses matter most: "TX90R-Del10" must not pass as "TX90R-Del1" with a tail, and a
  // "K3_" file is own directly below NAND but not in a subfolder.
  const Case cases[] = {
      {"flashdisk/TX90R-Update/X7nk_1.bin", true},
      {"FLASHDISK/tx90r-update", true},
      {"flashdisk/TX90R-Del0/APP_DATA", true},
      {"flashdisk/TX90R-Del3/photos", false},
      {"flashdisk/TX90R-DEL4", false},
      {"flashdisk/TX90R-Del10", false},
      {"flashdisk/K3_SysInfo/K3MacAddr", true},
      {"flashdisk/BINFS_CHECK.log", true},
      {"flashdisk/notes.txt", false},
      {"NAND/apps_bk/x", true},
      {"nand/EXTRA/y", true},
      {"NAND/manual/z", false},
      {"NAND/K3_1234567890.sys", true},
      {"NAND/sub/K3_1.sys", false},
      {"windows/success.wav", false},
      {"flashdisk", false},
  };
  for (const Case& c : cases) EXPECT_EQ(own.IsOwn(c.rel), c.own) << c.rel;
}

TEST_F(SearchInvariants, AnImageWrittenAgainOrAnOlderOneAfterANewerIsSeen) {
  StartState state = SmallState();
  // Without application data only the images are judged; the old application simply stays in
  // place.
  state.appData = false;
  // Tags are compared as strings, so "260210" is newer than "260105" and the second image becomes
  // newestOs.
  state.osImages = {{"X7nk_260105.bin", "260105", 7, 20000, 0x80231000, false},
                    {"X7nk_260210.bin", "260210", 8, 30000, 0x80232000, false}};
  const fs::path dir = Build(state);
  const Expectations exp = MakeExpectations(state, dir);
  // A copy of the device before its first boot. The shell removes the package after applying it,
  // so later boots get their image files from here.
  const fs::path start = dir.string() + "-start";
  std::string error;
  ASSERT_TRUE(reliability::CloneDevice(dir, start, &error)) << error;
  // One history for all four boots. Boot 1 leaves an applied write of the newer image in it, and
  // boots 3 and 4 are judged against that entry.
  RunHistory history;
  std::uint64_t checks = 0;
  // The context is never the last boot, so a package left unapplied is not asked about.
  const auto boot = [&](int n) {
    WriteDeviceConfig(dir, {}, "");
    const reliability::BootRecord b = reliability::Boot(dir);
    return Invariants(CheckBoot(exp, history, dir, b, {n, false, true}, &checks));
  };
  const auto restore = [&](const std::string& name) {
    fs::create_directories(dir / "fs/flashdisk/TX90R-Update");
    fs::copy_file(start / "fs/flashdisk/TX90R-Update" / name,
                  dir / "fs/flashdisk/TX90R-Update" / name, fs::copy_options::overwrite_existing);
  };
  // The TOC's block erased, as a cut between its erase and its write leaves it.
  const auto loseToc = [&] {
    // Opened for reading and writing together, because opening for output alone would cut the
    // flash image to nothing.
    std::fstream nand(dir / "nand.img", std::ios::binary | std::ios::in | std::ios::out);
    const std::size_t block = nand::kPagesPerBlock * nand::kPageTransferSize;
    nand.seekp(static_cast<std::streamoff>(nand::kTocBlock * block));
    // Erased NAND reads as all ones, hence 0xFF over the whole block.
    const std::string erased(block, '\xFF');
    nand.write(erased.data(), static_cast<std::streamsize>(erased.size()));
  };
  // The newest is written and the package removed: sound.
  EXPECT_EQ(boot(1), std::set<std::string>());
  // The same image once more, as a package left behind with its image would give it: the shell
  // finds it in place and writes nothing.
  restore("X7nk_260210.bin");
  EXPECT_EQ(boot(2), std::set<std::string>());
  // Without the TOC that records it the shell writes it again, which the invariant sees.
  restore("X7nk_260210.bin");
  loseToc();
  // Only "rewrite" is expected: the tag equals the one written before, so the image is not older,
  // and the flash does hold the newest, so the cue is true.
  EXPECT_EQ(boot(3), std::set<std::string>{"rewrite"});
  // The older image of the same package, told a success.
  restore("X7nk_260105.bin");
  // All three at once: "260105" sorts before "260210", an OS image had already been applied,
  // whichever it was, and the success cue sounds while the newest image is not on the flash.
  EXPECT_EQ(boot(4), (std::set<std::string>{"older-image", "rewrite", "false-success"}));
}

TEST_F(SearchInvariants, TheCuesToldAgainstWhatIsInPlace) {
  const fs::path dir = Build(SmallState());
  const Expectations exp = MakeExpectations(SmallState(), dir);
  boot::BootRecord record;
  // CheckBoot holds the success cue against the application only when this trace line shows that
  // the copy ran. There is no line of an OS update, so the images are left out of it.
  record.trace = {"QelmShell: CopyAPPFiles ++ \r\n"};
  record.events = {Sound("update_start"), Sound("success")};
  EXPECT_EQ(Invariants(Check(exp, dir, record)), std::set<std::string>{"false-success"})
      << "the success cue while the old application stays";
  // Now three files lie in the folder: neither the old tree nor exactly the new one, and there is
  // no backup. So the application counts as lost besides the cue being false.
  WriteFile(dir, "NAND/apps/ZunTask.exe", "new task");
  WriteFile(dir, "NAND/apps/data/cfg.ini", "volume=5");
  EXPECT_EQ(Invariants(Check(exp, dir, record)),
            (std::set<std::string>{"app-lost", "false-success"}))
      << "the success cue with an old file left in the new application";
  fs::remove(dir / "fs/NAND/apps/old.dll");
  EXPECT_EQ(Invariants(Check(exp, dir, record)), std::set<std::string>());
  record.events = {Sound("update_start"), Sound("updatefail")};
  // The old tree must come back byte for byte, since it is compared with the one read at the
  // start.
  WriteFile(dir, "NAND/apps/ZunTask.exe", "old task");
  WriteFile(dir, "NAND/apps/data/cfg.ini", "volume=3");
  WriteFile(dir, "NAND/apps/old.dll", "only the old application has it");
  EXPECT_EQ(Invariants(Check(exp, dir, record)), std::set<std::string>())
      << "a failure told as such, with the old application back";
}

TEST_F(SearchInvariants, ADeviceViolationAndAPackageLeftUnappliedAreSeen) {
  const fs::path dir = Build(SmallState());
  const Expectations exp = MakeExpectations(SmallState(), dir);
  // If the package were judged untakeable, "not-applied" would never be looked for, and the checks
  // below could not show what they are meant to.
  ASSERT_TRUE(exp.appTakeable);
  boot::BootRecord record;
  record.violations = {"handle 0x10 still open when the boot ends"};
  // Undisturbed but not the last boot: the package may still be applied later, so the violation is
  // the only finding.
  EXPECT_EQ(Invariants(Check(exp, dir, record, {1, false, true})),
            std::set<std::string>{"device-violation"});
  // The old application is whole and in its place, so it is not lost; the package merely had no
  // effect.
  EXPECT_EQ(Invariants(Check(exp, dir, {}, {3, true, true})), std::set<std::string>{"not-applied"});
  EXPECT_EQ(Invariants(Check(exp, dir, {}, {3, true, false})), std::set<std::string>())
      << "after a fault the package may stay unapplied";
}

// A state the host cannot write in full is the search's own failure, told with the path, and
// never a device that is searched as if it held the whole state.
TEST_F(SearchInvariants, AStateThatCannotBeWrittenFailsWithThePath) {
  struct Case {
    const char* what;
    StateFile first, second;
    // A part of the path that the error must contain, so that the failure can be traced to its
    // file.
    const char* named;
  };
  // The first case exceeds the 255 units that common host file systems allow for one name; in the
  // second, "plain" would have to be a file and a folder at once.
  const Case cases[] = {
      {"a name longer than the host file system holds",
       {"keep.txt", "a", false},
       {std::string(300, 'n'), "b", false},
       "nnnn"},
      {"a file where a folder is wanted",
       {"plain", "a", false},
       {"plain/inner.txt", "b", false},
       "plain"},
  };
  for (const Case& c : cases) {
    StartState s = SmallState();
    s.nandOthers[0].tree.files = {c.first, c.second};
    const fs::path dir = folder_->path() / "unwritable";
    std::string error;
    EXPECT_FALSE(BuildState(s, *base_, dir, &error)) << c.what;
    EXPECT_NE(error.find(c.named), std::string::npos) << c.what << ": " << error;
  }
}

// Needs no fixture, since generating a state builds no device. The seeds are fixed, so each run
// covers the same 400 states.
TEST(SearchStates, ASeedGivesOneStateAndHoldsOpenOnlyFilesItHas) {
  for (std::uint64_t seed = 1; seed <= 400; ++seed) {
    const StartState s = Generate(seed);
    // A failure of the search can be repeated from its seed only if the seed alone decides the
    // state. The serialized forms are compared, and the first difference ends the test.
    ASSERT_EQ(Serialize(s), Serialize(Generate(seed))) << "seed " << seed;
    const std::vector<std::string> present = PresentFiles(s);
    for (const std::string& h : s.heldOpen) {
      EXPECT_NE(std::find(present.begin(), present.end(), h), present.end())
          << "seed " << seed << " holds " << h;
    }
    // Knocked out, the held files go with what held them.
    const StartState bare = Generate(seed, {"package", "installed_apps", "apps_bk"});
    EXPECT_TRUE(bare.heldOpen.empty()) << "seed " << seed;
  }
}

}  // namespace
}  // namespace qelm::search
