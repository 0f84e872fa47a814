// qelmtool try: a real boot of a copy of the device with the package, told as it happened, and
// the power-cut sweep checked against boots made here independently.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/device_fixture.h"
#include "support/event_query.h"
#include "support/package_builder.h"
#include "tools/package_tool_run.h"
#include "tools/tool_json.h"

namespace qelm::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kSmallNand[] = "[nand]\nblocks = 32\n";

sim::InitOptions Blocks(std::uint32_t n) {
  sim::InitOptions o;
  o.blocks = n;
  return o;
}

void OsAndBootloader(const fs::path& dir) {
  WriteHostFile(dir / "X7nk_r1.bin", BuildOsImage(PatternImage(200000)));
  const std::vector<std::uint8_t> boot = PatternBytes(20000, 2);
  WriteHostFile(dir / "X7boot_r1.nb0", boot);
  WriteHostFile(dir / "X7boot_r1.nb0.crc", CrcSidecar(boot));
}

ToolResult Try(const fs::path& package, const DeviceFixture& dev, const std::string& extra = "") {
  return RunTool("try " + Quoted(package) + " --device " + Quoted(dev.dir()) + " " + extra);
}

TEST(TryCommand, BadBlockInTheBootloaderAreaKeepsTheBootloaderAndStillWritesTheOsImage) {
  DeviceFixture dev(Blocks(32));
  dev.SetConfig(std::string(kSmallNand) + "bad_blocks = [2]\n");
  WorkDir work;
  OsAndBootloader(work / "pkg");
  const auto before = Contents(dev.dir());

  const ToolResult r = Try(work / "pkg", dev);
  EXPECT_EQ(r.exit, 1) << r.out;
  EXPECT_NE(r.out.find("bootloader: not written: the bootloader writer failed"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("3 good blocks before the TOC block, 4 needed"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("OS image: written and recorded in the TOC"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("cues: update_start, success, reboot"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("reboot requested: yes"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("the package's bootloader was not written"), std::string::npos) << r.out;
  // Both maps, from the map command: the bad block shows in each.
  EXPECT_NE(r.out.find("NAND before the boot:"), std::string::npos);
  EXPECT_NE(r.out.find("     0  ..X..T"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("     0  ..X..TNN"), std::string::npos) << r.out;
  EXPECT_EQ(Contents(dev.dir()), before) << "the device folder itself must stay as it was";
}

TEST(TryCommand, BrokenTocIsReplacedByTheDefaultOneWithTheNewImage) {
  DeviceFixture dev(Blocks(32));
  std::vector<std::uint8_t> page = dev.ReadPage(5 * 64);
  page[0] ^= 0xFF;  // the signature no longer reads "NTOC"
  dev.WritePage(5 * 64, page);
  WorkDir work;
  WriteHostFile(work / "pkg/X7nk_r1.bin", BuildOsImage(PatternImage(200000)));
  const auto before = Contents(dev.dir());

  const ToolResult r = Try(work / "pkg", dev, "--no-map");
  EXPECT_EQ(r.exit, 0) << r.out;
  EXPECT_NE(r.out.find("TOC before:\n  not valid"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("TOC after:\n  valid; OS slot 3: signature \"CFSH\", 98 pages, load "
                       "0x80020000, jump 0x8022C490"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("verdict: the device took the package as intended"), std::string::npos);
  EXPECT_EQ(r.out.find("NAND before the boot:"), std::string::npos) << "--no-map";
  EXPECT_EQ(Contents(dev.dir()), before);
}

// Two images of one kind, or an update folder that stays on the flash disk (here every removal
// name is taken by a folder the shell did not make), are no package taken as intended.
TEST(TryCommand, TwoImagesOfAKindOrAFolderThatStaysAreFaults) {
  const struct {
    const char* name;
    bool secondImage;
    bool namesTaken;
    const char* fault;
  } cases[] = {
      {"two OS images", true, false,
       "the package holds 2 OS images (X7nk_r1.bin, X7nk_r2.bin): the device writes one of them "
       "and deletes the others unwritten"},
      {"a folder that stays", false, true,
       "the update folder is still on the flash disk after the boot: the next boot applies it "
       "again"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceFixture dev(Blocks(32));
    if (c.namesTaken) {
      for (int slot = 0; slot < 10; ++slot) {
        dev.WriteFile("\\flashdisk\\TX90R-Del" + std::to_string(slot) + "\\mine.txt", "mine");
      }
    }
    WorkDir work;
    WriteHostFile(work / "pkg/X7nk_r1.bin", BuildOsImage(PatternImage(200000)));
    if (c.secondImage) {
      WriteHostFile(work / "pkg/X7nk_r2.bin", BuildOsImage(PatternImage(200000, 0x10000, 2)));
    }
    const ToolResult r = Try(work / "pkg", dev, "--no-map");
    EXPECT_EQ(r.exit, 1) << r.out;
    EXPECT_NE(r.out.find(c.fault), std::string::npos) << r.out;
  }
}

// A package whose images the device already holds (a package that stayed on the flash disk, tried
// again) writes nothing: try says so instead of telling a write, and no reboot is asked.
TEST(TryCommand, ImagesAlreadyInPlaceAreToldAsSuch) {
  DeviceFixture dev(Blocks(32));
  dev.SetConfig(kSmallNand);
  WorkDir work;
  OsAndBootloader(work / "pkg");
  for (const char* f : {"X7nk_r1.bin", "X7boot_r1.nb0", "X7boot_r1.nb0.crc"}) {
    fs::create_directories(dev.Host(kUpdateDir));
    fs::copy_file(work / "pkg" / f, dev.Host(std::string(kUpdateDir) + "\\" + f));
  }
  dev.Boot();
  ASSERT_EQ(Cues(dev.Events()), (std::vector<std::string>{"update_start", "success", "reboot"}));

  const ToolResult r = Try(work / "pkg", dev, "--no-map");
  EXPECT_EQ(r.exit, 0) << r.out;
  EXPECT_NE(r.out.find("OS image: already in place in the flash and the TOC, nothing written, "
                       "no reboot asked"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("bootloader: already in place in blocks 0 to 4, nothing written"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("cues: update_start\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("reboot requested: no"), std::string::npos) << r.out;
}

// The maps of try are of scratch copies: their OS image line points to no toc command, which
// could not name the copies and would show the device's flash as it was before the boot.
TEST(TryCommand, MapsWithoutAValidTocPointToNoTocCommand) {
  DeviceFixture dev(Blocks(16));
  std::vector<std::uint8_t> page = dev.ReadPage(5 * 64);
  page[0] ^= 0xFF;
  dev.WritePage(5 * 64, page);
  WorkDir work;
  // No OS image in the package, so the TOC stays broken after the boot as well.
  WriteHostFile(work / "pkg/APP_DATA/apps/ZunTask.exe", std::string("new"));
  const ToolResult r = Try(work / "pkg", dev, "--svg " + Quoted(work / "nand"));
  const std::string unknown = "OS image: unknown, block 5 holds no valid TOC\n";
  const std::size_t before = r.out.find(unknown);
  ASSERT_NE(before, std::string::npos) << r.out;
  EXPECT_NE(r.out.find(unknown, before + 1), std::string::npos) << "and after the boot: " << r.out;
  EXPECT_EQ(r.out.find("qelmtool toc"), std::string::npos) << r.out;
  for (const char* picture : {"nand-before.svg", "nand-after.svg"}) {
    const std::vector<std::uint8_t> bytes = ReadHostFile(work / picture);
    const std::string svg(bytes.begin(), bytes.end());
    EXPECT_NE(svg.find("OS image: unknown, block 5 holds no valid TOC</text>"), std::string::npos)
        << picture << "\n"
        << svg;
    EXPECT_EQ(svg.find("qelmtool toc"), std::string::npos) << picture;
  }
}

TEST(TryCommand, ReportsTheApplicationChangesAndTheBrailleProgress) {
  DeviceFixture dev(Blocks(16));
  WorkDir work;
  WriteHostFile(work / "pkg/APP_DATA/apps/ZunTask.exe", std::string("new"));
  WriteHostFile(work / "pkg/APP_DATA/manual/m.txt", PatternBytes(200000, 3));
  const ToolResult r = Try(work / "pkg", dev, "--svg " + Quoted(work / "nand"));
  EXPECT_EQ(r.exit, 0) << r.out;
  EXPECT_NE(r.out.find("cues: update_start, success\n"), std::string::npos) << r.out;
  // The text the cells stand for stands beside them.
  EXPECT_NE(r.out.find("  progress #100%\n"), std::string::npos) << r.out;
  // Nothing names the scratch copies, which are gone when the report is read.
  EXPECT_EQ(r.out.find("qelmtool-try-"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("NAND of " + dev.dir().string() + " (after the boot)"), std::string::npos)
      << r.out;
  for (const char* picture : {"nand-before.svg", "nand-after.svg"}) {
    const std::vector<std::uint8_t> svg = ReadHostFile(work / picture);
    EXPECT_NE(std::string(svg.begin(), svg.end()).find("<svg"), std::string::npos) << picture;
  }
  EXPECT_NE(r.out.find("reboot requested: no"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("braille: "), std::string::npos) << r.out;
  // The 100 % line, as the display shows it: prefix, number sign, 1 0 0, percent sign.
  EXPECT_NE(r.out.find("\u280F\u2817\u2815\u281B\u2817\u2811\u280E\u280E\u2800\u283C\u2801\u281A"
                       "\u281A"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("~ apps/ZunTask.exe"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("+ manual/m.txt"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("update folder: removed"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("started: \\NAND\\APPS\\ZunTask.exe"), std::string::npos) << r.out;
}

// A folder that holds nothing the shell applies (a wrong path in a CI job, say) is the fault check
// finds, with the same sentence and exit code, not a package the device took as intended.
TEST(TryCommand, AFolderWithNothingToApplyIsTheFaultCheckFinds) {
  DeviceFixture dev(Blocks(16));
  WorkDir work;
  WriteHostFile(work / "notes/readme.txt", std::string("not a package"));
  const ToolResult tried = RunTool(
      "try " + Quoted(work / "notes") + " --device " + Quoted(dev.dir()) + " --json", {}, false);
  const ToolResult checked = RunTool("check " + Quoted(work / "notes") + " --json", {}, false);
  EXPECT_EQ(tried.exit, 1) << tried.out;
  EXPECT_EQ(checked.exit, 1) << checked.out;
  const nlohmann::json t = Json(tried);
  const nlohmann::json c = Json(checked);
  EXPECT_EQ(t["verdict"], "fault");
  ASSERT_EQ(c["faults"].size(), 1u) << c.dump(2);
  ASSERT_FALSE(t["faults"].empty()) << t.dump(2);
  EXPECT_EQ(t["faults"][0], c["faults"][0]) << t.dump(2);
  const ToolResult text = Try(work / "notes", dev, "--no-map");
  EXPECT_EQ(text.exit, 1);
  EXPECT_EQ(text.out.find("took the package as intended"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("the device would find nothing to apply"), std::string::npos) << text.out;
}

// The boot as its stages, each with what came of it and the lines it wrote; a long stage keeps
// its first and last lines and says how many it left out between them.
TEST(TryCommand, TellsTheBootByItsStages) {
  DeviceFixture dev(Blocks(64));
  WorkDir work;
  WriteHostFile(work / "os/X7nk_r1.bin", BuildOsImage(PatternImage(3000000)));
  WriteHostFile(work / "apps/APP_DATA/apps/ZunTask.exe", std::string("new"));
  struct Case {
    const char* name;
    std::string args;
    std::vector<std::string> results;  // power-up to application start
  };
  const Case cases[] = {
      {"os image", Quoted(work / "os"), {"done", "done", "skipped", "done", "done", "done"}},
      {"application", Quoted(work / "apps"), {"done", "skipped", "done", "done", "done", "done"}},
      {"cut in the os update", Quoted(work / "os") + " --cut 40", {"done", "cut"}},
  };
  const std::vector<std::string> names = {"power-up",           "OS update",
                                          "application update", "package removal and identity",
                                          "BINFS check",        "application start"};
  for (const Case& c : cases) {
    const ToolResult r =
        RunTool("try " + c.args + " --device " + Quoted(dev.dir()) + " --json --no-map", {}, false);
    const nlohmann::json stages = Json(r)["boot"]["stages"];
    ASSERT_EQ(stages.size(), c.results.size()) << c.name << stages.dump(1);
    for (std::size_t i = 0; i < stages.size(); ++i) {
      EXPECT_EQ(stages[i]["name"], names[i]) << c.name;
      EXPECT_EQ(stages[i]["result"], c.results[i]) << c.name << ": " << names[i];
      const std::size_t kept = stages[i]["trace"].size();
      EXPECT_EQ(stages[i]["trace_lines"].get<std::size_t>(),
                kept + stages[i]["trace_left_out"].get<std::size_t>())
          << c.name << ": " << names[i];
    }
  }
  // The OS update of a large image writes a line per record and per block: its first and last
  // lines stay, the gap between them is told.
  const nlohmann::json os = Json(
      RunTool("try " + Quoted(work / "os") + " --device " + Quoted(dev.dir()) + " --json --no-map",
              {}, false))["boot"]["stages"][1];
  EXPECT_GT(os["trace_left_out"], 0) << os.dump(1);
  EXPECT_EQ(os["trace"][0], "[QelmShell]IsExistImageFile ++ ");
  EXPECT_NE(os["trace"].back().get<std::string>().find("UpdateSystemImage -- 1"),
            std::string::npos);
  EXPECT_EQ(os["trace_gap_at"], 60);
}

TEST(TryCommand, UsageErrorsExit2) {
  WorkDir work;
  fs::create_directories(work / "pkg");
  fs::create_directories(work / "nodevice");
  EXPECT_EQ(RunTool("try " + Quoted(work / "pkg")).exit, 2);
  EXPECT_EQ(RunTool("try " + Quoted(work / "pkg") + " --device " + Quoted(work / "nodevice")).exit,
            2);
  EXPECT_EQ(RunTool("try " + Quoted(work / "none") + " --device " + Quoted(work / "pkg")).exit, 2);
}

// after_ops values the sweep reports, from lines "after_ops 14:" and "after_ops 14 to 15 (2
// cuts):".
std::set<std::uint64_t> ReportedCuts(const std::string& out) {
  std::set<std::uint64_t> cuts;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    unsigned long long a = 0;
    unsigned long long b = 0;
    if (std::sscanf(line.c_str(), "  after_ops %llu to %llu", &a, &b) == 2) {
      for (auto k = a; k <= b; ++k) cuts.insert(k);
    } else if (std::sscanf(line.c_str(), "  after_ops %llu:", &a) == 1) {
      cuts.insert(a);
    }
  }
  return cuts;
}

using Trees = std::vector<std::vector<std::pair<std::string, std::string>>>;

Trees AppTrees(const DeviceFixture& dev) {
  return {dev.Tree("\\NAND\\apps"), dev.Tree("\\NAND\\manual"), dev.Tree("\\NAND\\apps_bk")};
}

// The sweep's verdict on every cut must agree with a cut and a recovery boot made here with the
// simulator alone: a cut is reported exactly when some folder ends neither old nor new.
TEST(TryCommand, PowerCutSweepOverASmallApplicationUpdateAgreesWithIndependentBoots) {
  WorkDir work;
  WriteHostFile(work / "pkg/APP_DATA/apps/ZunTask.exe", std::string("new main"));
  WriteHostFile(work / "pkg/APP_DATA/apps/b.dll", std::string("library"));
  WriteHostFile(work / "pkg/APP_DATA/manual/c.txt", std::string("manual"));
  const std::string config = "[nand]\nblocks = 16\n";

  DeviceFixture reference(Blocks(16));
  const Trees oldTrees = AppTrees(reference);
  PutOnFlashDisk(work / "pkg", reference.dir());
  reference.Boot();
  const Trees newTrees = AppTrees(reference);
  const std::uint64_t ops = reference.session().mutatingOps();
  ASSERT_GT(ops, 3u);

  std::set<std::uint64_t> mixed;
  for (std::uint64_t k = 1; k < ops; ++k) {
    DeviceFixture dev(Blocks(16));
    PutOnFlashDisk(work / "pkg", dev.dir());
    dev.SetConfig(config + "[power_cut]\nafter_ops = " + std::to_string(k) + "\n");
    dev.Boot();
    ASSERT_TRUE(dev.session().powerCut()) << k;
    dev.SetConfig(config);
    dev.Boot();
    const Trees t = AppTrees(dev);
    for (std::size_t i = 0; i < t.size(); ++i) {
      if (t[i] != oldTrees[i] && t[i] != newTrees[i]) mixed.insert(k);
    }
  }

  DeviceFixture dev(Blocks(16));
  const ToolResult r = Try(work / "pkg", dev, "--power-cut-sweep --no-map");
  EXPECT_NE(r.out.find("the reference boot did " + std::to_string(ops) + " mutating operations; " +
                       std::to_string(ops - 1) + " cuts tried"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(ReportedCuts(r.out), mixed) << r.out;
  EXPECT_EQ(r.exit, mixed.empty() ? 0 : 1) << r.out;
}

}  // namespace
}  // namespace qelm::testing
