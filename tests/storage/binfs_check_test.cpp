// The BINFS size check over the simulated storage manager: its trace and the dated log file.
#include "storage/binfs_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "support/device_fixture.h"

namespace qelm::storage {
namespace {

using testing::DeviceFixture;

// Each test writes a device.toml built by Config and Partition, mostly puts an old log on the
// device, and hands the fixture to RunCheck. RunCheck boots, calls CheckBINFS, ends the boot and
// returns the trace, the log's bytes and the violations as one Outcome. The cases pin three
// results for the log: a first partition named Part00 with too few sectors gets a dated line
// written, one with enough sectors gets the log deleted, and in the other situations the file
// stays as it was.
constexpr char kLog[] = "\\flashdisk\\BINFS_CHECK.log";

// Binary mode keeps the "\r\n" pairs and zero bytes as they are on disk. A file that cannot be
// opened reads as an empty string, so RunCheck asks exists() before it reads the log.
std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The text as the log holds it: UTF-16 little-endian, no byte-order mark, no terminating zero.
std::string Utf16le(const std::string& ascii) {
  // Widening works for ASCII only: 'C' becomes the bytes 43 00. The 32 characters of a log line
  // therefore take 64 bytes.
  std::string out;
  for (const char c : ascii) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

// The extra text lands after the start key of [clock], so it has to open with a table header of
// its own or its keys would belong to [clock]. An empty partitions text gives the valid empty
// array "[]".
std::string Config(const std::string& partitions, const std::string& clock = "2026-11-23T14:35:00",
                   const std::string& extra = "") {
  return "[storage]\npartitions = [" + partitions + "]\n[clock]\nstart = \"" + clock + "\"\n" +
         extra;
}

// The sector count is text and goes in unquoted, so TOML reads it as an integer and a case can
// pass a value above 32 bits.
std::string Partition(const std::string& name, const std::string& sectors) {
  return "{ name = \"" + name + "\", filesystem = \"BINFS\", sectors = " + sectors + " }";
}

struct Outcome {
  std::string trace;
  std::optional<std::string> log;  // the log file's bytes, when it exists
  std::vector<std::string> violations;

  bool Has(const std::string& text) const { return trace.find(text) != std::string::npos; }
};

Outcome RunCheck(DeviceFixture& dev) {
  Context& ctx = dev.Start();
  CheckBINFS(ctx);
  // The boot has to end before the results are collected: from then on Violations() answers from
  // the finished record and not from the open session.
  dev.Finish();
  Outcome out;
  out.trace = ReadAll(dev.dir() / "log" / "trace.log");
  const auto log = dev.Host(kLog);
  // An empty optional means that there is no log file, which stays distinct from a log that exists
  // with no bytes in it.
  if (std::filesystem::exists(log)) out.log = ReadAll(log);
  out.violations = dev.Violations();
  return out;
}

constexpr char kWrongSize[] = "[QelmShell]CheckBINFS: BINFS size is wrong size \r\n";
constexpr char kExists[] = "[QelmShell]CheckBINFS: BINFS is exist \r\n";
// The date differs from each clock the tests set, so a leftover line cannot pass for a new one. It
// has the same 64 bytes as a new line.
const std::string kOldLog = Utf16le("Check BINFS: 2025/12/31 23:59 \r\n");

// The limit is 21952 sectors (0x55C0): 21951 is wrong and 21952 is enough. With 4294967296 the
// trace prints the low 32 bits, 0x0, yet the size is accepted, so the comparison must see more
// than the printed half.
TEST(CheckBINFS, SizeOfThePart00Partition) {
  struct Case {
    const char* what;
    const char* sectors;
    const char* numSectorsLine;
    bool wrong;
  };
  const Case cases[] = {
      {"one sector short", "21951", "NumSectors\t\t==0x55BF \r\n", true},
      {"none at all", "0", "NumSectors\t\t==0x0 \r\n", true},
      {"exactly the RAM image", "21952", "NumSectors\t\t==0x55C0 \r\n", false},
      {"two to the power of 32: the trace shows the low half only", "4294967296",
       "NumSectors\t\t==0x0 \r\n", false},
      {"low half small, high half set", "4294967297", "NumSectors\t\t==0x1 \r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DeviceFixture dev;
    dev.SetConfig(Config(Partition("Part00", c.sectors)));
    // The old log makes both outcomes visible: a wrong size must replace its line, and a
    // sufficient size must remove the file.
    dev.WriteFile(kLog, kOldLog);

    const Outcome out = RunCheck(dev);

    // The block is matched as one piece, which also fixes the order of its lines and that the "is
    // exist" line follows it directly, whether or not the size is wrong.
    EXPECT_TRUE(
        out.Has("===============Partition Info====================\r\n"
                "PartitionName\t==Part00 \r\n"
                "FileSys\t\t\t==BINFS \r\n" +
                std::string(c.numSectorsLine) +
                "==================================================\r\n" + kExists))
        << out.trace;
    EXPECT_EQ(out.Has(kWrongSize), c.wrong);
    if (c.wrong) {
      // ASSERT leaves the whole test, not just this case, because the next line would dereference
      // an empty optional.
      ASSERT_TRUE(out.log.has_value());
      EXPECT_EQ(*out.log, Utf16le("Check BINFS: 2026/11/23 14:35 \r\n"));
    } else {
      EXPECT_FALSE(out.log.has_value());
    }
    EXPECT_TRUE(out.violations.empty());
  }
}

// The name must match in full and in case, and only the first partition counts. In the last case
// the second partition is a Part00 of 100 sectors, which would be reported as too small if the
// check went on to it.
TEST(CheckBINFS, OnlyAFirstPartitionNamedExactlyPart00IsChecked) {
  struct Case {
    const char* what;
    std::string partitions;
    const char* nameLine;
  };
  const Case cases[] = {
      {"another name", Partition("Part01", "100"), "PartitionName\t==Part01 \r\n"},
      {"lower case", Partition("part00", "100"), "PartitionName\t==part00 \r\n"},
      {"upper case", Partition("PART00", "100"), "PartitionName\t==PART00 \r\n"},
      {"a longer name", Partition("Part000", "100"), "PartitionName\t==Part000 \r\n"},
      {"Part00 only second", Partition("Part01", "30000") + ", " + Partition("Part00", "100"),
       "PartitionName\t==Part01 \r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DeviceFixture dev;
    dev.SetConfig(Config(c.partitions));
    dev.WriteFile(kLog, kOldLog);

    const Outcome out = RunCheck(dev);

    EXPECT_TRUE(out.Has(c.nameLine)) << out.trace;
    EXPECT_TRUE(out.Has("==================================================\r\n"));
    // Both kWrongSize and kExists contain this text, so its absence rules out either verdict.
    EXPECT_FALSE(out.Has("CheckBINFS:")) << out.trace;
    EXPECT_EQ(out.log, kOldLog);  // neither written nor deleted
    EXPECT_TRUE(out.violations.empty());
  }
}

// The two early exits differ in the trace: an empty partition table leaves exactly one failure
// line, while an absent store leaves nothing at all.
TEST(CheckBINFS, NoPartitionOrNoStoreLeavesTheLogAlone) {
  {
    SCOPED_TRACE("no partition");
    DeviceFixture dev;
    dev.SetConfig(Config(""));
    dev.WriteFile(kLog, kOldLog);
    const Outcome out = RunCheck(dev);
    EXPECT_EQ(out.trace, "[QelmShell]CheckBINFS: FindFirstPartition fail \r\n");
    EXPECT_EQ(out.log, kOldLog);
    EXPECT_TRUE(out.violations.empty());
  }
  {
    SCOPED_TRACE("no store");
    DeviceFixture dev;
    dev.SetConfig("[storage]\npresent = false\npartitions = [" + Partition("Part00", "100") +
                  "]\n");
    dev.WriteFile(kLog, kOldLog);
    const Outcome out = RunCheck(dev);
    EXPECT_EQ(out.trace, "");
    EXPECT_EQ(out.log, kOldLog);
    EXPECT_TRUE(out.violations.empty());
  }
}

// Month, day, hour and minute are padded with a space to two places, and seconds are dropped
// without rounding: 00:00:59 gives " 0: 0". The line thus keeps its 64 bytes. No old log is placed
// here, so the check also has to create the file.
TEST(CheckBINFS, LogLineRightAlignsOneDigitFields) {
  struct Case {
    const char* clock;
    const char* line;
  };
  const Case cases[] = {
      {"2026-01-02T03:04:05", "Check BINFS: 2026/ 1/ 2  3: 4 \r\n"},
      {"2027-09-30T00:00:59", "Check BINFS: 2027/ 9/30  0: 0 \r\n"},
      {"2028-12-09T23:07:00", "Check BINFS: 2028/12/ 9 23: 7 \r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clock);
    DeviceFixture dev;
    dev.SetConfig(Config(Partition("Part00", "21951"), c.clock));
    const Outcome out = RunCheck(dev);
    ASSERT_TRUE(out.log.has_value());
    EXPECT_EQ(out.log->size(), 64u);
    EXPECT_EQ(*out.log, Utf16le(c.line));
    EXPECT_TRUE(out.violations.empty());
  }
}

// One fixture serves both boots, so the log of the first is still in the device folder when the
// second starts. Comparing the whole file shows that the second line replaces the first and is not
// appended.
TEST(CheckBINFS, TwoWrongSizeBootsLeaveTheSecondBootsLine) {
  DeviceFixture dev;
  dev.SetConfig(Config(Partition("Part00", "21951"), "2026-05-06T07:08:00"));
  ASSERT_EQ(RunCheck(dev).log, Utf16le("Check BINFS: 2026/ 5/ 6  7: 8 \r\n"));
  dev.SetConfig(Config(Partition("Part00", "21951"), "2026-05-07T17:18:00"));
  const Outcome out = RunCheck(dev);
  EXPECT_EQ(out.log, Utf16le("Check BINFS: 2026/ 5/ 7 17:18 \r\n"));
  EXPECT_TRUE(out.violations.empty());
}

TEST(CheckBINFS, LogIsOverwrittenFromItsStartWithoutBeingCut) {
  DeviceFixture dev;
  dev.SetConfig(Config(Partition("Part00", "21951")));
  const std::string older = kOldLog + Utf16le("an older, longer tail");
  dev.WriteFile(kLog, older);
  const Outcome out = RunCheck(dev);
  // The older file has 106 bytes, 64 for the line and 42 for the tail. Only the first 64 change,
  // so the tail must follow the new line untouched.
  EXPECT_EQ(out.log, Utf16le("Check BINFS: 2026/11/23 14:35 \r\n") + older.substr(64));
  EXPECT_TRUE(out.violations.empty());
}

TEST(CheckBINFS, LogThatCannotBeOpenedIsOnlyTraced) {
  DeviceFixture dev;
  // Four backslashes in the C++ literal become two in the TOML string, which stand for one in the
  // device path.
  dev.SetConfig(Config(Partition("Part00", "21951"), "2026-11-23T14:35:00",
                       "[files]\nheld_open = [\"\\\\flashdisk\\\\BINFS_CHECK.log\"]\n"));
  dev.WriteFile(kLog, kOldLog);
  const Outcome out = RunCheck(dev);
  EXPECT_TRUE(out.Has(kWrongSize));
  EXPECT_EQ(out.log, kOldLog);
  EXPECT_TRUE(out.violations.empty());
}

}  // namespace
}  // namespace qelm::storage
