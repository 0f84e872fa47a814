// qelmtool probe-compare: a probe report of the simulated device itself differs in nothing; the
// report of wine shows exactly the differences the wine comparison documents; every fact changed
// in a report is told with its note; a device folder given for the device has its state
// compared.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "qelmtool/compare/probe_file.h"
#include "qelmtool/compare/probe_notes.h"
#include "support/device_fixture.h"
#include "tools/package_tool_run.h"
#include "tools/tool_json.h"

namespace qelm::testing {
namespace {

namespace fs = std::filesystem;

// The report the probe writes on the simulated device in dir, without the violations the
// simulation adds (the probe closes a handle twice and uses the invalid one on purpose).
std::string SimulatedReport(const fs::path& dir) {
  const std::string cmd =
      std::string(QELM_BINARY_DIR) + "/qelm_platform_probe_sim " + Quoted(dir) + " 2>&1";
  const ToolResult run = RunCommand(cmd);
  EXPECT_EQ(run.exit, 0) << run.out;
  std::istringstream in(run.out);
  std::string report;
  for (std::string line; std::getline(in, line);)
    if (line.rfind("violation: ", 0) != 0) report += line + "\n";
  EXPECT_EQ(report.rfind("qelmprobe: 2\n", 0), 0u) << report;
  return report;
}

// The report with key's value replaced (or the line added at the end).
std::string WithFact(const std::string& report, const std::string& key, const std::string& value) {
  std::istringstream in(report);
  std::string out;
  bool found = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key + ": ", 0) == 0) {
      line = key + ": " + value;
      found = true;
    }
    out += line + "\n";
  }
  if (!found) out += key + ": " + value + "\n";
  return out;
}

std::set<std::string> Facts(const nlohmann::json& j) {
  std::set<std::string> facts;
  for (const auto& d : j["differences"]) facts.insert(d["fact"].get<std::string>());
  return facts;
}

// What the probe promises for a device: its report is the one file it leaves, no flash page is
// written and no block erased, and no driver is sent a code that changes anything.
TEST(ProbeCompare, TheProbeChangesNothingButItsReport) {
  DeviceFixture dev;
  const std::vector<std::uint8_t> nand = ReadHostFile(dev.dir() / "nand.img");
  std::map<std::string, std::string> before = Contents(dev.dir() / "fs");
  SimulatedReport(dev.dir());
  std::map<std::string, std::string> after = Contents(dev.dir() / "fs");
  EXPECT_EQ(after.erase("flashdisk/qelmprobe.txt"), 1u);
  EXPECT_EQ(after, before);
  EXPECT_TRUE(ReadHostFile(dev.dir() / "nand.img") == nand) << "the flash is as it was";

  std::ifstream events(dev.dir() / "log" / "events.jsonl");
  std::set<std::string> codes;
  std::size_t lines = 0;
  for (std::string line; std::getline(events, line); ++lines) {
    const nlohmann::json e = nlohmann::json::parse(line);
    const std::string kind = e["kind"];
    EXPECT_TRUE(kind == "open" || kind == "ioctl" || kind == "process" || kind == "nand" ||
                kind == "violation" || kind == "end")
        << line;
    if (kind == "ioctl") codes.insert(e["code"].get<std::string>());
    if (kind == "nand") {
      EXPECT_EQ(e["pages_written"], 0) << line;
      EXPECT_EQ(e["blocks_erased"], 0) << line;
    }
  }
  EXPECT_GT(lines, 0u);
  EXPECT_EQ(codes,
            (std::set<std::string>{"IOCTL_FMD_GET_EBOOT_UPDATE", "IOCTL_FMD_GET_BLOCK_STATUS",
                                   "PWR_IOCTL_GET_BOOT_KEY_STATUS"}));
}

// The step loader's spare records, as the driver gives them back, each as its eight bytes: what a
// real device's report shows of the fields its driver keeps there.
TEST(ProbeCompare, TheProbeTellsTheStepLoadersSpareRecords) {
  DeviceFixture dev;
  std::vector<std::uint8_t> page = dev.ReadPage(2);
  const std::uint8_t record[8] = {0x12, 0x34, 0x56, 0x78, 0xFE, 0xFF, 0xCD, 0xAB};
  std::copy(record, record + 8, page.begin() + 2048);
  dev.WritePage(2, page);
  const std::string report = SimulatedReport(dev.dir());
  const std::string erased = "FFFFFFFFFFFFFFFF";
  const std::string line = "flash step loader spare: " + erased + " " + erased +
                           " 12345678FEFFCDAB " + erased + " " + erased + " " + erased + " " +
                           erased + " " + erased + "\n";
  EXPECT_NE(report.find(line), std::string::npos) << report;
}

TEST(ProbeCompare, TheSimulatedDevicesOwnReportDiffersInNoFact) {
  DeviceFixture dev;
  WorkDir work;
  WriteHostFile(work / "report.txt", SimulatedReport(dev.dir()));
  for (const std::string& extra : {std::string(), " --device " + Quoted(dev.dir())}) {
    SCOPED_TRACE(extra);
    const ToolResult r = RunTool("probe-compare " + Quoted(work / "report.txt") + extra);
    EXPECT_EQ(r.exit, 0) << r.out;
    EXPECT_NE(r.out.find("verdict: no fact differs from the simulation"), std::string::npos)
        << r.out;
  }
}

// Every fact the probe writes is read back under its own key and has a note that says what it
// changes for the shell: a key that holds ": " would be cut there and find none.
TEST(ProbeCompare, EveryFactOfTheReportHasItsNote) {
  DeviceFixture dev;
  const tool::ProbeFile file = tool::ParseProbeFile(SimulatedReport(dev.dir()));
  ASSERT_GT(file.facts.size(), 50u);
  const std::string unknown = tool::NoteFor("no such fact").topic;
  for (const tool::ProbeFact& f : file.facts) {
    if (f.key == "qelmprobe") continue;
    EXPECT_NE(tool::NoteFor(f.key).topic, unknown) << f.key << ": " << f.value;
  }
}

// The wine comparison (tests/wine, docs/device-build.md) documents these, and only these.
TEST(ProbeCompare, TheWineReportShowsTheDifferencesTheWineComparisonDocuments) {
  const fs::path report = fs::path(QELM_SOURCE_DIR) / "tests/tools/data/qelmprobe-wine.txt";
  const ToolResult r = RunTool("probe-compare " + Quoted(report) + " --json");
  ASSERT_EQ(r.exit, 1) << r.out;
  const nlohmann::json j = Json(r);
  const std::set<std::string> documented = {
      "copy reports progress", "copy progress first",  "copy progress last",
      "copy progress reasons", "copy progress count",  "copy empty progress count",
      "attributes read-only",  "copy keeps read-only", "copy cancelled",
      "open name too long",    "mkdir name too long",  "move folder into itself",
      "close invalid",         "open store",           "start non-program"};
  EXPECT_EQ(Facts(j), documented) << j["differences"].dump(2);
  for (const auto& d : j["differences"]) {
    EXPECT_EQ(d["kind"], "platform") << d;
    EXPECT_FALSE(d["simulation_does"].get<std::string>().empty()) << d;
    EXPECT_FALSE(d["for_the_shell"].get<std::string>().empty()) << d;
  }
  // Wine has none of the device's drivers: the device folder that stands for it has none either.
  EXPECT_EQ(j["device_state"].size(), 4u) << j["device_state"];
  const std::string toml = j["device_toml"];
  for (const char* section : {"[nand]", "[power]", "[peripheral]", "[braille]", "[storage]"}) {
    const std::size_t at = toml.find(section);
    ASSERT_NE(at, std::string::npos) << toml;
    EXPECT_NE(toml.find("present = false", at), std::string::npos) << section << "\n" << toml;
  }
}

TEST(ProbeCompare, EachChangedFactIsToldWithWhatItChangesForTheShell) {
  DeviceFixture dev;
  WorkDir work;
  const std::string report = SimulatedReport(dev.dir());
  const struct {
    const char* fact;
    const char* value;
    const char* topic;
    const char* shell;  // part of what it changes for the shell
  } cases[] = {
      {"list *.*", "b.txt(0x20,4) A.txt(0x20,4) c(0x20,4) _x(0x20,4) | end 18", "directory search",
       "skips \".\" and \"..\""},
      {"list no match", "fail 18", "searches that find nothing", "missing folder from an empty"},
      {"open while held unshared", "ok", "sharing", "cannot be replaced"},
      {"copy reports progress", "no", "copy progress", "braille display"},
      {"mbtowc high bytes", "3 0xE9 0x80", "8-bit text", "tags it compares are ASCII"},
      {"start non-program", "fail 193", "starting programs", "not started"},
      {"copy progress relay", "does not pass its arguments through", "the probe", "nothing"},
      {"an unknown fact", "ok", "a fact without a note", "not known"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fact);
    WriteHostFile(work / "report.txt", WithFact(report, c.fact, c.value));
    const ToolResult r = RunTool("probe-compare " + Quoted(work / "report.txt") + " --json");
    const nlohmann::json j = Json(r);
    if (std::string(c.fact) == "an unknown fact") {
      // Only one side has it: a note, not a difference.
      EXPECT_EQ(r.exit, 0) << r.out;
      EXPECT_NE(j["notes"].dump().find("an unknown fact"), std::string::npos) << j["notes"];
      continue;
    }
    ASSERT_EQ(r.exit, 1) << r.out;
    ASSERT_EQ(j["differences"].size(), 1u) << j["differences"].dump(2);
    const auto& d = j["differences"][0];
    EXPECT_EQ(d["fact"], c.fact);
    EXPECT_EQ(d["device"], c.value);
    EXPECT_EQ(d["topic"], c.topic);
    EXPECT_NE(d["for_the_shell"].get<std::string>().find(c.shell), std::string::npos) << d;
  }
}

TEST(ProbeCompare, ADeviceFolderForTheDeviceHasItsStateComparedToo) {
  DeviceFixture probed;
  probed.SetConfig(
      "[nand]\nbad_blocks = [9, 10, 11, 40]\n[power]\nboot_key_status = 16\n[storage]\n"
      "partitions = [ { name = \"Part00\", filesystem = \"BINFS\", sectors = 100 } ]\n");
  DeviceFixture folder;
  WorkDir work;
  WriteHostFile(work / "report.txt", SimulatedReport(probed.dir()));

  const ToolResult r = RunTool("probe-compare " + Quoted(work / "report.txt") + " --device " +
                               Quoted(folder.dir()) + " --json");
  ASSERT_EQ(r.exit, 1) << r.out;
  const nlohmann::json j = Json(r);
  EXPECT_EQ(Facts(j),
            (std::set<std::string>{"flash bad blocks", "power boot key status", "partition"}))
      << j["differences"].dump(2);
  for (const auto& d : j["differences"]) EXPECT_EQ(d["kind"], "device folder") << d;

  // Without the folder the state is the device's own, told as the device.toml that models it.
  const ToolResult own = RunTool("probe-compare " + Quoted(work / "report.txt") + " --json");
  EXPECT_EQ(own.exit, 0) << own.out;
  const nlohmann::json o = Json(own);
  const std::string toml = o["device_toml"];
  EXPECT_NE(toml.find("blocks = 512\nbad_blocks = [9, 10, 11, 40]\n"), std::string::npos) << toml;
  EXPECT_NE(toml.find("boot_key_status = 16\n"), std::string::npos) << toml;
  EXPECT_NE(toml.find("{ name = \"Part00\", filesystem = \"BINFS\", sectors = 100 }"),
            std::string::npos)
      << toml;
  EXPECT_EQ(o["init"],
            "qelmtool init DIR --blocks 512 --serial 0000000000 --mac 00:00:00:00:00:00");

  // A list the report had to cut ends in "...", here within the number 40: that run is left out
  // rather than taken for block 4.
  WriteHostFile(work / "cut.txt",
                WithFact(SimulatedReport(probed.dir()), "flash bad blocks", "9-11 4..."));
  const ToolResult cut = RunTool("probe-compare " + Quoted(work / "cut.txt") + " --json");
  const std::string cutToml = Json(cut)["device_toml"];
  EXPECT_NE(cutToml.find("bad_blocks = [9, 10, 11]\n"), std::string::npos) << cutToml;
}

TEST(ProbeCompare, UsageErrorsAndUnreadableFilesExit2WithOneLine) {
  WorkDir work;
  WriteHostFile(work / "notes.txt", std::string("shopping: milk\n"));
  WriteHostFile(work / "report.txt", std::string("qelmprobe: 1\nmkdir new: ok\n"));
  const struct {
    std::string args;
    const char* says;
  } cases[] = {
      {"", "FILE is required"},
      {Quoted(work / "missing.txt"), "missing.txt"},
      {Quoted(work / "notes.txt"), "is no report of qelmprobe.exe"},
      {Quoted(work / "report.txt") + " --device " + Quoted(work / "nodevice"), "does not exist"},
  };
  for (const auto& c : cases) ExpectRefused("probe-compare", c.args, c.says);
}

}  // namespace
}  // namespace qelm::testing
