// The power-cut sweep as people run it: its JSON result, its shards joined by sweep-merge into the
// result of the whole sweep, its progress on stderr, and its scratch space gone however the run
// ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "qelmtool/sweep/fingerprint.h"
#include "support/device_fixture.h"
#include "support/package_builder.h"
#include "tools/package_tool_run.h"
#include "tools/split_run.h"
#include "tools/tool_fixtures.h"
#include "tools/tool_json.h"

namespace qelm::testing {
namespace {

namespace fs = std::filesystem;

sim::InitOptions Blocks(std::uint32_t n) {
  sim::InitOptions o;
  o.blocks = n;
  return o;
}

// A small OS image and an application; the bootloader's sidecar is wrong, so the reference boot
// finds a fault of its own and the result is a fault whatever the cuts say.
void FaultyPackage(const fs::path& dir) {
  WriteHostFile(dir / "X7nk_r1.bin", BuildOsImage(PatternImage(70000)));
  WriteHostFile(dir / "X7boot_r1.nb0", PatternBytes(3000, 2));
  WriteHostFile(dir / "X7boot_r1.nb0.crc", std::string("\x01\x02\x03\x04", 4));
  WriteHostFile(dir / "APP_DATA/apps/ZunTask.exe", PatternBytes(70000, 3));
}

void AppPackage(const fs::path& dir) {
  WriteHostFile(dir / "APP_DATA/apps/ZunTask.exe", PatternBytes(150000, 3));
  WriteHostFile(dir / "APP_DATA/manual/m.txt", std::string("manual"));
}

std::string TryArgs(const fs::path& package, const DeviceFixture& dev) {
  return "try " + Quoted(package) + " --device " + Quoted(dev.dir()) +
         " --power-cut-sweep --no-map";
}

TEST(SweepJson, OneObjectWithTheReferenceBootAndEveryCut) {
  DeviceFixture dev(Blocks(16));
  WorkDir work;
  AppPackage(work / "pkg");
  const SplitResult r = RunSplit("qelmtool", TryArgs(work / "pkg", dev) + " --json");
  EXPECT_EQ(r.exit, 0) << r.out;
  const nlohmann::json j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["command"], "try");
  EXPECT_EQ(j["verdict"], "ok");
  EXPECT_TRUE(j["faults"].empty());
  EXPECT_EQ(j["boot"]["cues"], (nlohmann::json{"update_start", "success"}));
  ASSERT_FALSE(j["boot"]["braille"].empty());
  EXPECT_EQ(j["boot"]["braille"].back()["text"], "progress #100%");
  const nlohmann::json& s = j["sweep"];
  const std::uint64_t ops = j["boot"]["ops"];
  EXPECT_EQ(s["reference_ops"], ops);
  ASSERT_EQ(s["cuts"].size(), ops - 1);
  EXPECT_EQ(s["cuts_total"], ops - 1);
  EXPECT_EQ(s["faulty_cuts"], 0);
  for (std::size_t i = 0; i < s["cuts"].size(); ++i) {
    const nlohmann::json& c = s["cuts"][i];
    EXPECT_EQ(c["after_ops"], i + 1);
    EXPECT_EQ(c["before_op"], i + 2);
    EXPECT_EQ(c["verdict"], "ok");
    // Named by the operation it came before, as the device's power_cut event names it.
    const std::string before = c["before"];
    EXPECT_TRUE(before.rfind("create ", 0) == 0 || before.rfind("copy ", 0) == 0 ||
                before.rfind("write ", 0) == 0 || before.rfind("move ", 0) == 0 ||
                before.rfind("delete ", 0) == 0 || before.rfind("mkdir ", 0) == 0 ||
                before.rfind("rmdir ", 0) == 0 || before.rfind("setattr ", 0) == 0)
        << before;
    EXPECT_NE(c["reproduce"].get<std::string>().find(" --cut " + std::to_string(i + 2)),
              std::string::npos)
        << c["reproduce"];
  }
  // The progress went to stderr, and only there.
  EXPECT_NE(r.err.find("power-cut sweep: " + std::to_string(ops - 1) + " of " +
                       std::to_string(ops - 1) + " cuts in "),
            std::string::npos)
      << r.err;
  const SplitResult quiet = RunSplit("qelmtool", TryArgs(work / "pkg", dev) + " --json --quiet");
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(nlohmann::json::parse(quiet.out)["sweep"]["cuts"], s["cuts"]);

  // Without a sweep the object has everything but the sweep.
  const ToolResult single = RunTool(
      "try " + Quoted(work / "pkg") + " --device " + Quoted(dev.dir()) + " --json", {}, false);
  const nlohmann::json one = nlohmann::json::parse(single.out);
  EXPECT_EQ(one["verdict"], "ok");
  EXPECT_FALSE(one.contains("sweep"));
  EXPECT_FALSE(one["boot"]["maps"]["after"].empty());
  EXPECT_EQ(one["boot"]["nand_changes"][0], "~ apps/ZunTask.exe");
}

// A fault only a recovery boot meets makes one cut of an OS update faulty: the sweep names that
// cut by the operation it came before and by the command that makes it again, in its JSON and in
// its report, and that command gives exactly the sweep's verdict on the cut.
TEST(SweepCut, TheFaultyCutIsNamedAndItsCommandReproducesItsVerdict) {
  DeviceFixture dev(ProvisionedDevice());
  RefusesASecondTocWrite(dev);
  WorkDir work;
  WriteHostFile(work / "pkg/X7nk_r1.bin", BuildOsImage(PatternImage(100000)));
  const ToolResult swept = RunTool(TryArgs(work / "pkg", dev) + " --json --quiet", {}, false);
  EXPECT_EQ(swept.exit, 1) << swept.out;
  const nlohmann::json s = Json(swept);
  ASSERT_TRUE(s["boot"]["faults"].empty()) << "the boot itself is untouched: " << s["boot"];
  nlohmann::json faulty = nlohmann::json::array();
  for (const nlohmann::json& c : s["sweep"]["cuts"]) {
    if (c["verdict"] == "fault") faulty.push_back(c);
  }
  ASSERT_EQ(faulty.size(), 1u) << s["sweep"]["faulty_cuts"];
  const nlohmann::json& cut = faulty[0];
  EXPECT_EQ(cut["before"], "IOCTL_FMD_WRITE_SECTOR page 320");
  EXPECT_EQ(cut["problems"][0]["code"], "toc-lost");
  const std::string reproduce = cut["reproduce"];
  EXPECT_EQ(reproduce, "qelmtool try " + (work / "pkg").string() + " --device " +
                           dev.dir().string() + " --cut " +
                           std::to_string(cut["before_op"].get<std::uint64_t>()));

  const ToolResult report = RunTool(TryArgs(work / "pkg", dev) + " --quiet", {}, false);
  EXPECT_NE(report.out.find("(before IOCTL_FMD_WRITE_SECTOR page 320): " + reproduce),
            std::string::npos)
      << report.out;

  const ToolResult again =
      RunTool(reproduce.substr(std::string("qelmtool ").size()) + " --json", {}, false);
  EXPECT_EQ(again.exit, 1) << again.out;
  const nlohmann::json one = Json(again);
  EXPECT_EQ(one["cut"], cut);
  EXPECT_EQ(one["faults"], s["faults"]);
  EXPECT_EQ(one["boot"]["cut_before"], cut["before"]);
  EXPECT_TRUE(one["boot"]["faults"].empty()) << "a cut asked for is no fault of its boot";
  EXPECT_FALSE(one["recovery"]["power_cut"]);
  EXPECT_EQ(one["recovery"]["toc"]["after"]["valid"], false);
}

// The cuts of a step are counted, not stepped to: a step at the top of its range once wrapped
// around past the last operation and tried a cut "after_ops 0" besides the first.
TEST(SweepJson, AStepBeyondTheOperationsTriesTheFirstCutOnly) {
  DeviceFixture dev(Blocks(16));
  WorkDir work;
  AppPackage(work / "pkg");
  const ToolResult r = RunTool(
      TryArgs(work / "pkg", dev) + " --quiet --json --sweep-step 18446744073709551615", {}, false);
  ASSERT_EQ(r.exit, 0) << r.out;
  const nlohmann::json s = nlohmann::json::parse(r.out)["sweep"];
  EXPECT_EQ(s["cuts_total"], 1);
  ASSERT_EQ(s["cuts"].size(), 1u);
  EXPECT_EQ(s["cuts"][0]["after_ops"], 1);
}

// The device's stack holds the shell's frames only: a cut's own work and its recovery boot are the
// host tool's, and a device with the smallest stack the shell fits in is swept like any other.
TEST(SweepJson, ASmallDeviceStackIsNoLimitOfTheSweepsOwnWork) {
  DeviceFixture dev(Blocks(16));
  const std::vector<std::uint8_t> bytes = ReadHostFile(dev.dir() / "device.toml");
  std::string toml(bytes.begin(), bytes.end());
  const std::size_t at = toml.find("stack_kib = 64");
  ASSERT_NE(at, std::string::npos);
  dev.SetConfig(toml.replace(at, 14, "stack_kib = 24"));
  WorkDir work;
  AppPackage(work / "pkg");
  const ToolResult r = RunTool(TryArgs(work / "pkg", dev) + " --quiet --json", {}, false);
  ASSERT_EQ(r.exit, 0) << r.out;
  const nlohmann::json s = nlohmann::json::parse(r.out)["sweep"];
  EXPECT_EQ(s["faulty_cuts"], 0);
  EXPECT_EQ(s["cuts_tried"], s["cuts_total"]);
}

// The shards of a sweep, each made with other --jobs, give exactly the result, the report and
// the exit code of the whole sweep made in one go.
TEST(SweepMerge, ShardsJoinIntoTheWholeSweep) {
  DeviceFixture dev(Blocks(16));
  WorkDir work;
  FaultyPackage(work / "pkg");
  const std::string args = TryArgs(work / "pkg", dev) + " --quiet";
  const ToolResult whole = RunTool(args + " --jobs 1 --json", {}, false);
  const ToolResult wholeText = RunTool(args + " --jobs 3", {}, false);
  ASSERT_EQ(whole.exit, 1) << whole.out;
  EXPECT_EQ(wholeText.exit, 1);
  EXPECT_EQ(nlohmann::json::parse(whole.out)["faults"][0]["part"], "bootloader") << whole.out;

  std::vector<std::string> files;
  for (int k = 1; k <= 3; ++k) {
    const fs::path file = work / ("shard" + std::to_string(k) + ".json");
    const ToolResult shard = RunTool(
        args + " --jobs 2 --json --shard " + std::to_string(k) + "/3 >" + Quoted(file), {}, false);
    EXPECT_EQ(shard.exit, 1);
    const nlohmann::json j = nlohmann::json::parse(ReadHostFile(file));
    EXPECT_EQ(j["sweep"]["shard"]["index"], k);
    files.push_back(Quoted(file));
  }
  const std::string all = files[2] + " " + files[0] + " " + files[1];
  const ToolResult merged = RunTool("sweep-merge --json " + all, {}, false);
  EXPECT_EQ(merged.exit, 1);
  EXPECT_EQ(merged.out, whole.out);
  const ToolResult mergedText = RunTool("sweep-merge " + all, {}, false);
  EXPECT_EQ(mergedText.exit, 1);
  EXPECT_EQ(mergedText.out, wholeText.out);
}

// Shards made by an earlier qelmtool of the same fingerprint version must still merge with new
// ones: the fingerprints of a fixed package and device stay the values recorded for them (those of
// version 2, XXH3; a new hash raises kFingerprintVersion and records its own values here).
TEST(SweepMerge, FingerprintsOfAFixedPackageAndDeviceStayAsRecorded) {
  WorkDir work;
  const fs::path pkg = work / "pkg";
  WriteHostFile(pkg / "X7nk_r1.bin", PatternBytes(3000, 1));
  WriteHostFile(pkg / "APP_DATA/apps/ZunTask.exe", std::string("new"));
  fs::create_symlink("ZunTask.exe", pkg / "APP_DATA/apps/link");
  fs::create_directories(pkg / "APP_DATA/empty");
  fs::permissions(pkg / "X7nk_r1.bin", fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(pkg / "APP_DATA/apps/ZunTask.exe", fs::perms::owner_read);
  EXPECT_EQ(tool::FolderFingerprint(pkg), "dd4a4564e3bdb324");

  const fs::path dev = work / "dev";
  WriteHostFile(dev / "device.toml", std::string("[nand]\nblocks = 8\n"));
  WriteHostFile(dev / "nand.img", PatternBytes(5000, 2));
  WriteHostFile(dev / "fs/NAND/apps/a.txt", std::string("a"));
  fs::permissions(dev / "fs/NAND/apps/a.txt", fs::perms::owner_read | fs::perms::owner_write);
  WriteHostFile(dev / "log/trace.log", std::string("left out"));
  EXPECT_EQ(tool::DeviceFingerprint(dev), "7c223872e75cf4a0");
}

TEST(SweepMerge, RefusesShardsThatDoNotMakeOneSweep) {
  DeviceFixture dev(Blocks(16));
  WorkDir work;
  AppPackage(work / "pkg");
  AppPackage(work / "other");
  WriteHostFile(work / "other/APP_DATA/manual/m.txt", std::string("another manual"));
  auto shard = [&](const std::string& package, const std::string& k, const std::string& name) {
    const fs::path file = work / name;
    RunTool(TryArgs(work / package, dev) + " --quiet --json --shard " + k + " >" + Quoted(file), {},
            false);
    return Quoted(file);
  };
  const std::string a1 = shard("pkg", "1/2", "a1.json");
  const std::string a2 = shard("pkg", "2/2", "a2.json");
  const std::string b2 = shard("other", "2/2", "b2.json");
  const std::string c1 = shard("pkg", "1/3", "c1.json");
  WriteHostFile(work / "single.json", RunTool("try " + Quoted(work / "pkg") + " --device " +
                                                  Quoted(dev.dir()) + " --json",
                                              {}, false)
                                          .out);
  // A shard of another JSON contract, as an older qelmtool wrote it.
  nlohmann::json old = nlohmann::json::parse(ReadHostFile(work / "a2.json"));
  old["schema_version"] = 0;
  WriteHostFile(work / "old.json", old.dump());
  // A shard whose fingerprints have no version, as qelmtool wrote them before libxxhash's hash.
  nlohmann::json unversioned = nlohmann::json::parse(ReadHostFile(work / "a2.json"));
  unversioned["sweep"]["fingerprint"].erase("version");
  WriteHostFile(work / "unversioned.json", unversioned.dump());
  struct Refusal {
    std::string files;
    std::string says;
  };
  const Refusal refusals[] = {
      {a1 + " " + b2, "different packages"},
      {a1, "shard 2 of 2 is missing"},
      {a1 + " " + a1 + " " + a2, "shard 1 of 2 is given twice"},
      {a1 + " " + c1, "different sweeps"},
      {a1 + " " + Quoted(work / "single.json"), "without a power-cut sweep"},
      {a1 + " " + Quoted(work / "none.json"), "none.json: no such file"},
      {a1 + " " + Quoted(work / "old.json"), "another JSON contract (schema_version 0"},
      {a1 + " " + Quoted(work / "unversioned.json"),
       "shard 2 of 2 was made by another qelmtool, whose fingerprints are of version 1, not 2 as "
       "this one's: make every shard again with this qelmtool"},
  };
  for (const Refusal& r : refusals) {
    const ToolResult got = RunTool("sweep-merge " + r.files);
    EXPECT_EQ(got.exit, 2) << r.files << "\n" << got.out;
    EXPECT_NE(got.out.find(r.says), std::string::npos) << got.out;
  }
  EXPECT_EQ(RunTool("sweep-merge " + a1 + " " + a2).exit, 0);
}

// Shards piped in, as a job that gathers them sends them: pretty-printed objects one after the
// other, or one compact object per line, alone or beside files; the result is the files' result.
TEST(SweepMerge, ReadsShardsFromStandardInput) {
  DeviceFixture dev(Blocks(16));
  WorkDir work;
  AppPackage(work / "pkg");
  for (const char* k : {"1", "2"}) {
    RunTool(TryArgs(work / "pkg", dev) + " --quiet --json --shard " + k + "/2 >" +
                Quoted(work / (std::string("s") + k + ".json")),
            {}, false);
    const std::vector<std::uint8_t> pretty = ReadHostFile(work / (std::string("s") + k + ".json"));
    WriteHostFile(work / (std::string("line") + k + ".json"),
                  nlohmann::ordered_json::parse(pretty).dump() + "\n");
  }
  const std::string s1 = Quoted(work / "s1.json");
  const std::string s2 = Quoted(work / "s2.json");
  const ToolResult files = RunTool("sweep-merge --json " + s1 + " " + s2, {}, false);
  ASSERT_EQ(files.exit, 0) << files.out;
  const std::string merge = std::string(QELM_BINARY_DIR) + "/qelmtool sweep-merge --json";
  for (const std::string& piped :
       {"cat " + s2 + " " + s1 + " | " + merge + " -",
        "cat " + Quoted(work / "line1.json") + " " + Quoted(work / "line2.json") + " | " + merge +
            " -",
        "printf '\\n  ' | cat - " + s1 + " | " + merge + " " + s2 + " -"}) {
    const ToolResult r = RunCommand(piped + " 2>&1");
    EXPECT_EQ(r.exit, 0) << piped << "\n" << r.out;
    EXPECT_EQ(r.out, files.out) << piped;
  }
  const struct {
    std::string command;
    const char* says;
  } refusals[] = {
      {": | " + merge + " -", "standard input holds no result of qelmtool try"},
      {"cat " + s1 + " | " + merge + " - -", "- (standard input) is given more than once"},
      {"(cat " + s1 + "; echo '{\"command\": 1}') | " + merge + " " + s2 + " -",
       "standard input, result 2: not the JSON result of qelmtool try"},
  };
  for (const auto& r : refusals) {
    const ToolResult got = RunCommand(r.command + " 2>&1");
    EXPECT_EQ(got.exit, 2) << r.command << "\n" << got.out;
    EXPECT_NE(got.out.find(r.says), std::string::npos) << got.out;
  }
}

// The maps of a boot on a device of 16 erased blocks whose OS image, as the result tells it,
// lies in osBlocks.
nlohmann::json MapsWithOsBlocks(const std::vector<std::uint32_t>& osBlocks) {
  nlohmann::json map = {{"device", "dev"},
                        {"blocks", 16},
                        {"map", std::string(16, '.')},
                        {"os_image",
                         {{"known", true},
                          {"ttl_sectors", 64},
                          {"blocks_needed", osBlocks.size()},
                          {"blocks", osBlocks},
                          {"passed_over", 0}}}};
  return {{"before", map}, {"after", map}, {"changed_blocks", nlohmann::json::array()}};
}

// Results no try writes, each refused with one line and at once: a shard count at the top of its
// range once made the check for missing shards count for ever, a huge count of operations made
// the merge list every cut of the sweep until the memory ran out, and a shard whose reference boot
// is another (here an empty one) gave the whole sweep's report its boot. A schema version of
// another type, or a TOC short of what its report shows, once aborted the merge, and an OS image
// whose blocks leave the device had its picture draw a bracket over each row up to them.
TEST(SweepMerge, RefusesResultsItCannotTrustInOneLine) {
  DeviceFixture dev(Blocks(16));
  WorkDir work;
  AppPackage(work / "pkg");
  std::vector<nlohmann::json> shards;
  for (const char* k : {"1", "2"}) {
    const ToolResult r =
        RunTool(TryArgs(work / "pkg", dev) + " --quiet --json --shard " + k + "/2", {}, false);
    shards.push_back(nlohmann::json::parse(r.out));
  }
  using Change = std::function<void(nlohmann::json&, nlohmann::json&)>;
  const struct {
    const char* name;
    Change change;
    bool both;  // false: the first shard alone is given
    const char* says;
  } cases[] = {
      {"a shard count at the top of its range",
       [](nlohmann::json& a, nlohmann::json&) { a["sweep"]["shard"]["count"] = 4294967295u; },
       false,
       "4,294,967,294 of its 4,294,967,295 shards are missing (2, 3, 4, 5, 6, 7, 8, 9, ...)"},
      {"a shard count beyond it",
       [](nlohmann::json& a, nlohmann::json&) { a["sweep"]["shard"]["count"] = 4294967296u; },
       false, "'count' is no whole number from 0 to 4294967295"},
      {"a huge count of operations",
       [](nlohmann::json& a, nlohmann::json& b) {
         for (nlohmann::json* j : {&a, &b}) {
           (*j)["boot"]["ops"] = std::uint64_t{1} << 62;
           (*j)["sweep"]["reference_ops"] = std::uint64_t{1} << 62;
           (*j)["sweep"]["cuts_total"] = (std::uint64_t{1} << 62) - 1;
         }
       },
       true, "shard 1 of 2 does not hold the cuts of its slice"},
      {"a count of cuts that does not follow from the operations",
       [](nlohmann::json& a, nlohmann::json& b) {
         a["sweep"]["cuts_total"] = 3;
         b["sweep"]["cuts_total"] = 3;
       },
       true, "has "},
      {"an empty reference boot",
       [](nlohmann::json& a, nlohmann::json&) { a["boot"]["summary"] = nlohmann::json::array(); },
       true, "shard 2 of 2 tells another reference boot than shard 1 of 2"},
      {"operations that are not the reference boot's",
       [](nlohmann::json& a, nlohmann::json& b) {
         a["boot"]["ops"] = 1;
         b["boot"]["ops"] = 1;
       },
       true, "shard 1 of 2 is no result of try"},
      {"a shard 0", [](nlohmann::json& a, nlohmann::json&) { a["sweep"]["shard"]["index"] = 0; },
       true, "shard 0 of 2 is none"},
      {"a step of 0",
       [](nlohmann::json& a, nlohmann::json& b) {
         a["sweep"]["step"] = 0;
         b["sweep"]["step"] = 0;
       },
       true, "no results of try"},
      {"a negative step", [](nlohmann::json& a, nlohmann::json&) { a["sweep"]["step"] = -1; }, true,
       "'step' is no whole number"},
      // Damaged texts that once aborted the merge, or had it read past what they hold.
      {"a schema version in quotes",
       [](nlohmann::json& a, nlohmann::json&) { a["schema_version"] = "1"; }, false,
       "another JSON contract (schema_version \"1\""},
      {"a schema version that is a truth value",
       [](nlohmann::json& a, nlohmann::json&) { a["schema_version"] = true; }, false,
       "another JSON contract (schema_version true"},
      {"a valid TOC with nothing else",
       [](nlohmann::json& a, nlohmann::json& b) {
         for (nlohmann::json* j : {&a, &b}) (*j)["boot"]["toc"]["after"] = {{"valid", true}};
       },
       true, "the TOC after the boot is damaged"},
      {"a valid TOC short of its OS slot",
       [](nlohmann::json& a, nlohmann::json& b) {
         for (nlohmann::json* j : {&a, &b}) {
           nlohmann::json& toc = (*j)["boot"]["toc"]["before"];
           toc["valid"] = true;
           toc["slots"].erase(3);
         }
       },
       true, "the TOC before the boot is damaged"},
      {"a TOC whose OS slot's signature is text",
       [](nlohmann::json& a, nlohmann::json& b) {
         for (nlohmann::json* j : {&a, &b}) {
           nlohmann::json& toc = (*j)["boot"]["toc"]["before"];
           toc["valid"] = true;
           toc["slots"][3]["signature"] = "NK";
         }
       },
       true, "the TOC before the boot is damaged"},
      {"a TOC whose validity is text",
       [](nlohmann::json& a, nlohmann::json& b) {
         for (nlohmann::json* j : {&a, &b}) (*j)["boot"]["toc"]["before"]["valid"] = "yes";
       },
       true, "the TOC before the boot is damaged"},
      {"an OS image beyond the device's blocks",
       [](nlohmann::json& a, nlohmann::json& b) {
         for (nlohmann::json* j : {&a, &b}) (*j)["boot"]["maps"] = MapsWithOsBlocks({2, 100000});
       },
       true, "a NAND map whose OS image"},
      {"an OS image whose blocks fall back",
       [](nlohmann::json& a, nlohmann::json& b) {
         for (nlohmann::json* j : {&a, &b}) (*j)["boot"]["maps"] = MapsWithOsBlocks({2, 9, 5});
       },
       true, "a NAND map whose OS image"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    nlohmann::json a = shards[0];
    nlohmann::json b = shards[1];
    c.change(a, b);
    WriteHostFile(work / "a.json", a.dump());
    WriteHostFile(work / "b.json", b.dump());
    // The page too, whose reader takes the TOC and the maps apart again.
    const ToolResult got =
        RunTool("sweep-merge --html " + Quoted(work / "r.html") + " " + Quoted(work / "a.json") +
                (c.both ? " " + Quoted(work / "b.json") : std::string()));
    EXPECT_EQ(got.exit, 2) << got.out;
    EXPECT_NE(got.out.find(c.says), std::string::npos) << got.out;
    EXPECT_EQ(std::count(got.out.begin(), got.out.end(), '\n'), 1) << got.out;
  }
}

TEST(SweepOptions, WrongUseExits2) {
  DeviceFixture dev(Blocks(16));
  WorkDir work;
  AppPackage(work / "pkg");
  const std::string plain = "try " + Quoted(work / "pkg") + " --device " + Quoted(dev.dir());
  for (const std::string& extra :
       {std::string(" --jobs 2"), std::string(" --shard 1/2"), std::string(" --sweep-step 3"),
        std::string(" --power-cut-sweep --shard 0/2"),
        std::string(" --power-cut-sweep --shard 3/2"), std::string(" --power-cut-sweep --shard 2"),
        std::string(" --power-cut-sweep --shard -1/-1"),
        std::string(" --power-cut-sweep --shard 1/2x"),
        std::string(" --power-cut-sweep --jobs 0")}) {
    EXPECT_EQ(RunTool(plain + extra).exit, 2) << extra;
  }
  EXPECT_EQ(RunTool("sweep-merge").exit, 2);
}

// The count of entries below dir.
std::size_t Entries(const fs::path& dir) {
  std::size_t n = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) ++n;
  return n;
}

bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 600; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// A sweep interrupted while its workers run: nothing of its scratch space is left, and the device
// folder is as it was. SIGINT goes to the whole process group, as a terminal sends it; SIGTERM to
// the program alone, as a job runner sends it.
TEST(SweepInterrupted, LeavesNoScratchSpaceBehind) {
  struct Interrupt {
    int signal;
    bool group;
  };
  for (const Interrupt how : {Interrupt{SIGINT, true}, Interrupt{SIGTERM, false}}) {
    DeviceFixture dev(Blocks(32));
    WorkDir work;
    WriteHostFile(work / "pkg/X7nk_r1.bin", BuildOsImage(PatternImage(1500000)));
    const fs::path tmp = work / "tmp";
    fs::create_directories(tmp);
    const auto before = Contents(dev.dir());
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setpgid(0, 0);
      ::setenv("TMPDIR", tmp.c_str(), 1);
      const std::string tool = std::string(QELM_BINARY_DIR) + "/qelmtool";
      const std::string pkg = (work / "pkg").string();
      const std::string device = dev.dir().string();
      ::execl(tool.c_str(), "qelmtool", "try", pkg.c_str(), "--device", device.c_str(),
              "--power-cut-sweep", "--no-map", "--quiet", "--jobs", "2",
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    ::setpgid(pid, pid);
    // Once both workers have their copies, the sweep is well under way.
    const bool sweeping = WaitFor([&] {
      std::error_code ec;
      for (const fs::directory_entry& e : fs::directory_iterator(tmp, ec)) {
        if (fs::exists(e.path() / "sweep/worker-2/copy/nand.img")) return true;
      }
      return false;
    });
    EXPECT_TRUE(sweeping) << "the sweep did not start";
    ::kill(how.group ? -pid : pid, how.signal);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == how.signal) << status;
    EXPECT_TRUE(WaitFor([&] { return Entries(tmp) == 0; }))
        << Entries(tmp) << " entries left in " << tmp << " after signal " << how.signal;
    EXPECT_EQ(Contents(dev.dir()), before) << "the device folder must stay as it was";
  }
}

}  // namespace
}  // namespace qelm::testing
