// Serial number and MAC address between the TOC in NAND and the identity files, over the
// simulated device: what ends up in page 320, on "\NAND" and in the trace.
#include "identity/system_info.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/device_fixture.h"
#include "support/fault_plan.h"
#include "support/package_builder.h"
#include "toc/toc_storage.h"

namespace qelm::identity {
namespace {

using testing::DeviceFixture;
using Serial = std::array<std::uint8_t, 16>;
using Mac = std::array<std::uint8_t, 6>;
using Page = std::vector<std::uint8_t>;
using Files = std::map<std::string, std::string>;

constexpr std::uint32_t kTocPage = 320;
// Page offsets of the identity fields: BootCfg starts at byte 4 of the page.
constexpr std::size_t kMacAt = 4 + 32;
// The sixteen serial bytes fill page bytes 48 to 63 and the six MAC bytes fill 36 to 41. The
// helpers below copy by these offsets, so they must follow any move of the fields in the TOC.
constexpr std::size_t kSerialAt = 4 + 44;
constexpr std::size_t kMarkAt = 4 + 232;
constexpr std::uint32_t kMark = 0x5A5A;  // UNLOCK_MARKER of the default build

// These are digit values, not characters: the serial they make is written 1234567890 in names and
// traces.
constexpr std::array<std::uint8_t, 10> kTocDigits = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0};
constexpr Mac kTocMac = {0x02, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
// The first and last octets are below 0x10 on purpose to the format: the trace prints them without
// a leading zero, as in 2:11:22:33:44:5.
constexpr Mac kFileMac = {0x02, 0x11, 0x22, 0x33, 0x44, 0x05};
constexpr char kFileName[] = "K3_9876543210.sys";

// Puts the ten digits into bytes 6 to 15 and leaves bytes 0 to 5 zero. File names carry only those
// ten, while the trace prints all sixteen: digits 1 to 9 and 0 give K3_1234567890.sys but
// 0000001234567890.
Serial SerialOf(std::array<std::uint8_t, 10> digits) {
  Serial s{};
  for (std::size_t i = 0; i < digits.size(); ++i) s[6 + i] = digits[i];
  return s;
}
const Serial kTocSerial = SerialOf(kTocDigits);
const Serial kFileSerial = SerialOf({9, 8, 7, 6, 5, 4, 3, 2, 1, 0});

// The string is built from the iterator range, so zero octets stay in it. It is the raw six-byte
// content of a sys-info or change file, not printable text.
std::string Bytes(const Mac& mac) {
  return std::string(mac.begin(), mac.end());
}

struct Identity {
  Serial serial{};
  Mac mac{};
  std::uint32_t mark = 0;
};

// Copies the fields out with memcpy, because the page is a plain byte buffer. The page must reach
// at least to the end of the mark, 240 bytes; there is no length check.
Identity IdentityOf(const Page& page) {
  Identity id;
  std::memcpy(id.serial.data(), page.data() + kSerialAt, id.serial.size());
  std::memcpy(id.mac.data(), page.data() + kMacAt, id.mac.size());
  std::memcpy(&id.mark, page.data() + kMarkAt, sizeof(id.mark));
  return id;
}

// The page with other identity fields, everything else as it was.
Page WithIdentity(Page page, const Identity& id) {
  // The page came in by value, so the caller's copy keeps its old identity. Tests rely on this
  // when they build the expected page from the one read before the run.
  std::memcpy(page.data() + kSerialAt, id.serial.data(), id.serial.size());
  std::memcpy(page.data() + kMacAt, id.mac.data(), id.mac.size());
  std::memcpy(page.data() + kMarkAt, &id.mark, sizeof(id.mark));
  return page;
}

// Rewrites the identity of the TOC in NAND before a boot.
void StoreIdentity(DeviceFixture& dev, const Identity& id) {
  dev.WritePage(kTocPage, WithIdentity(dev.ReadPage(kTocPage), id));
}

// Everything a test may check after one run, collected once the device has finished. Tests compare
// whole pages and whole file maps, so an unexpected change elsewhere in them shows up too.
struct Outcome {
  std::string trace;  // the debug output exactly as written
  Page page;          // page 320 afterwards, data and spare
  Files sysFiles;     // "K3_..." files on "\NAND" with their content
  // Number of TOC writes begun, counted from the trace. A refused write counts as well: one
  // refusal followed by a successful attempt gives 2.
  int tocWrites = 0;
  std::vector<std::string> violations;

  bool Has(const std::string& text) const { return trace.find(text) != std::string::npos; }
  int Count(const std::string& text) const {
    int n = 0;
    // The search resumes one character after the last hit, so the loop moves forward and ends once
    // find returns npos.
    for (auto at = trace.find(text); at != std::string::npos; at = trace.find(text, at + 1)) ++n;
    return n;
  }
};

Files SysFiles(const DeviceFixture& dev) {
  Files out;
  for (const auto& [path, content] : dev.Tree("\\NAND")) {
    // rfind with start position 0 can match only at the very beginning, which makes it a prefix
    // test. Other files on the volume are left out of the map.
    if (path.rfind("K3_", 0) == 0) out[path] = content;
  }
  return out;
}

// One run of the procedure against the device as it stands.
Outcome RunCheck(DeviceFixture& dev) {
  // Start, the check and Finish form one boot, and the log, page and files are read only after
  // Finish. Calling this again on the same fixture models the next boot, with NAND and files as
  // the previous one left them.
  Context& ctx = dev.Start();
  CheckSystemInfo(ctx);
  dev.Finish();
  Outcome out;
  // Binary mode keeps the \r\n line ends as written; the expected strings contain them, so a
  // text-mode translation could break the matches.
  std::ifstream log(dev.dir() / "log" / "trace.log", std::ios::binary);
  out.trace.assign(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>());
  out.page = dev.ReadPage(kTocPage);
  out.sysFiles = SysFiles(dev);
  out.tocWrites = out.Count("+ TOC_Write\r\n");
  out.violations = dev.Violations();
  return out;
}

// Builds a TOC with the chosen identity fields. A false flag leaves that option unset, which is
// how the tests get a TOC without a serial or without a MAC.
sim::InitOptions Toc(bool serial, bool mac) {
  sim::InitOptions o;
  if (serial) o.serial = kTocDigits;
  if (mac) o.mac = kTocMac;
  return o;
}

// The three decision lines exclude each other. None is contained in another, so counting them
// separately in the trace is unambiguous.
constexpr char kBothThere[] = "Sys info is not exist. But SN and MAC is exist in TOC \r\n";
constexpr char kRestore[] = "SN or MAC is not exist in TOC. But sys info is exist \r\n";
constexpr char kNothing[] = "SN or MAC is not exist in TOC. And sys info is not exist either \r\n";

// Covers the eight combinations of serial, MAC and sys-info file. A complete TOC wins over the
// file; an incomplete one takes just the field it lacks from the file; without a file nothing is
// restored. In the serial-restoring row the TOC's own MAC is kept and then written back into the
// file.
TEST(CheckSystemInfo, DecisionTable) {
  struct Row {
    const char* what;
    bool serial, mac;         // in the TOC before
    std::optional<Mac> file;  // content of "K3_9876543210.sys", when there is one
    // Must point to one of the three arrays above, not to an equal literal, because the loop below
    // compares addresses.
    const char* decision;     // the one decision line, or null for none
    Serial wantSerial;        // the TOC's identity afterwards
    Mac wantMac;
    // True in the two rows where the MAC is restored. Restoring the serial alone writes the TOC
    // once but leaves the mark as it was.
    bool marked;  // ProvisionedMark set; otherwise it keeps its value
    int writes;
    Files files;
    std::vector<std::string> lines;  // further lines that must appear
  };
  const Serial none{};
  const Row rows[] = {
      {"serial, MAC, no file: the file is created from the TOC",
       true,
       true,
       std::nullopt,
       kBothThere,
       kTocSerial,
       kTocMac,
       false,
       0,
       {{"K3_1234567890.sys", Bytes(kTocMac)}},
       {"Serial Number is exist in TOC \r\n", "MAC is exist in TOC \r\n",
        "Sys Info Path \\NAND\\K3_1234567890.sys \r\n"}},
      {"serial, MAC, file with another serial in its name and the same MAC: nothing changes",
       true,
       true,
       kTocMac,
       nullptr,
       kTocSerial,
       kTocMac,
       false,
       0,
       {{kFileName, Bytes(kTocMac)}},
       {"Sys File Name: \\NAND\\K3_9876543210.sys \r\n"}},
      {"serial, no MAC, file: the MAC comes from the file",
       true,
       false,
       kFileMac,
       kRestore,
       kTocSerial,
       kFileMac,
       true,
       1,
       {{kFileName, Bytes(kFileMac)}},
       {"MAC is not exist in TOC \r\n", "Sys File Name: \\NAND\\K3_9876543210.sys \r\n",
        "MAC address from Sys Info File: 2:11:22:33:44:5\r\n"}},
      {"no serial, MAC, file: the serial comes from the name, then the file follows the TOC",
       false,
       true,
       kFileMac,
       kRestore,
       kFileSerial,
       kTocMac,
       false,
       1,
       {{kFileName, Bytes(kTocMac)}},
       {"Serial Number is not exist in TOC \r\n",
        "Serial Number from Sys Info File \r\n0000009876543210\r\n",
        "MAC address is not match!!! \r\n", "Sys Info Path \\NAND\\K3_9876543210.sys \r\n"}},
      {"no serial, no MAC, file: both come from the file",
       false,
       false,
       kFileMac,
       kRestore,
       kFileSerial,
       kFileMac,
       true,
       1,
       {{kFileName, Bytes(kFileMac)}},
       {"Serial Number from Sys Info File \r\n0000009876543210\r\n",
        "MAC address from Sys Info File: 2:11:22:33:44:5\r\n"}},
      {"serial, no MAC, no file",
       true,
       false,
       std::nullopt,
       kNothing,
       kTocSerial,
       {},
       false,
       0,
       {},
       {}},
      {"no serial, MAC, no file",
       false,
       true,
       std::nullopt,
       kNothing,
       none,
       kTocMac,
       false,
       0,
       {},
       {}},
      {"no serial, no MAC, no file",
       false,
       false,
       std::nullopt,
       kNothing,
       none,
       {},
       false,
       0,
       {},
       {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Each row gets its own device, so a TOC write or a created file cannot leak into the next
    // row.
    DeviceFixture dev(Toc(row.serial, row.mac));
    if (row.file) dev.WriteFile(std::string("\\NAND\\") + kFileName, Bytes(*row.file));
    const Page before = dev.ReadPage(kTocPage);

    const Outcome out = RunCheck(dev);

    // Where the row is not marked, the expected mark is the one read before the run, so the test
    // does not depend on the value a fresh TOC holds there.
    const Identity want{row.wantSerial, row.wantMac, row.marked ? kMark : IdentityOf(before).mark};
    // Compares data and spare of the whole page: a run that changed a byte outside serial, MAC and
    // mark fails here.
    EXPECT_EQ(out.page, WithIdentity(before, want));
    EXPECT_EQ(out.tocWrites, row.writes);
    EXPECT_EQ(out.sysFiles, row.files);
    for (const char* line : {kBothThere, kRestore, kNothing}) {
      // This is a pointer comparison. A null decision equals none of the three, so all three lines
      // must then be absent; otherwise the chosen one must appear exactly once.
      EXPECT_EQ(out.Count(line), row.decision == line ? 1 : 0) << line;
    }
    for (const std::string& line : row.lines) EXPECT_TRUE(out.Has(line)) << line;
    // front() is evaluated only when the expectation fails, which is when the list has an entry,
    // so an empty list is not dereferenced.
    EXPECT_TRUE(out.violations.empty()) << out.violations.front();
  }
}

TEST(CheckSystemInfo, TracesSerialAndMacInTheirForms) {
  DeviceFixture dev(Toc(true, true));
  const Outcome out = RunCheck(dev);
  // One joined string also proves the order and that nothing is traced between the lines. The
  // serial shows as sixteen digits, the MAC in lower-case hex without padding, so 0x02 becomes 2.
  EXPECT_TRUE(
      out.Has("Device Serial \r\n0000001234567890\r\nSerial Number is exist in TOC \r\n"
              "MAC address: 2:1a:2b:3c:4d:5e\r\nMAC is exist in TOC \r\n"))
      << out.trace;
  EXPECT_TRUE(out.violations.empty());
}

TEST(CheckSystemInfo, MacChangeFileIsTakenOverAndTheSysInfoFileFollows) {
  DeviceFixture dev(Toc(true, true));
  dev.WriteFile("\\NAND\\K3_1234567890.sys", Bytes(kTocMac));
  // Only the first six bytes of the change file count.
  dev.WriteFile("\\flashdisk\\K3_SysInfo\\K3MacAddr", Bytes(kFileMac) + "trailing");
  const Page before = dev.ReadPage(kTocPage);

  const Outcome out = RunCheck(dev);

  // The serial stays, while the MAC and the mark change together in a single TOC write.
  EXPECT_EQ(out.page, WithIdentity(before, {kTocSerial, kFileMac, kMark}));
  EXPECT_EQ(out.tocWrites, 1);
  EXPECT_TRUE(
      out.Has("There is New Mac Address File. So update TOC \r\n"
              "MAC Change: 2:1a:2b:3c:4d:5e => 2:11:22:33:44:5 \r\n"))
      << out.trace;
  // The folder goes as well, since the change file was the only thing in it. A folder with another
  // file in it stays, as the next test sets up.
  EXPECT_FALSE(std::filesystem::exists(dev.Host("\\flashdisk\\K3_SysInfo")));
  // The mismatch arises within this run: the sys-info file still holds the old MAC when it is
  // compared with the TOC that has just been updated.
  EXPECT_TRUE(out.Has("MAC address is not match!!! \r\n"));
  EXPECT_EQ(out.sysFiles, (Files{{"K3_1234567890.sys", Bytes(kFileMac)}}));
  EXPECT_TRUE(out.violations.empty());
}

TEST(CheckSystemInfo, MacChangeFileThatCannotBeReadWholeIsConsumedWithoutTouchingTheToc) {
  // Lengths 0, 3 and 5 are all under the six bytes of a MAC, with 5 just one short. A partial MAC
  // must not reach the TOC, yet the file is removed, so the next boot does not meet it again.
  for (const std::string& content :
       {std::string(), std::string("\x02\x11\x22", 3), std::string("\x02\x11\x22\x33\x44", 5)}) {
    SCOPED_TRACE(content.size());
    DeviceFixture dev(Toc(true, true));
    dev.WriteFile("\\flashdisk\\K3_SysInfo\\K3MacAddr", content);
    dev.WriteFile("\\flashdisk\\K3_SysInfo\\other.txt", "x");  // the folder stays: not empty
    const Page before = dev.ReadPage(kTocPage);

    const Outcome out = RunCheck(dev);

    EXPECT_TRUE(out.Has("ReadFile K3MacAddr File fail \r\n"));
    EXPECT_FALSE(out.Has("MAC Change:"));
    EXPECT_EQ(out.tocWrites, 0);
    EXPECT_EQ(out.page, before);
    EXPECT_FALSE(std::filesystem::exists(dev.Host("\\flashdisk\\K3_SysInfo\\K3MacAddr")));
    EXPECT_TRUE(out.violations.empty());
  }
}

TEST(CheckSystemInfo, MacChangeFileThatCannotBeOpenedStaysForTheNextBoot) {
  DeviceFixture dev(Toc(true, true));
  dev.WriteFile("\\flashdisk\\K3_SysInfo\\K3MacAddr", Bytes(kFileMac));
  // The path is escaped twice, for C++ and for the config text: four backslashes here become two
  // in the config and one in the device path.
  dev.SetConfig("[files]\nheld_open = [\"\\\\flashdisk\\\\K3_SysInfo\\\\K3MacAddr\"]\n");
  const Page before = dev.ReadPage(kTocPage);

  const Outcome out = RunCheck(dev);

  EXPECT_TRUE(
      out.Has("There is New Mac Address File. So update TOC \r\n"
              "CreateFile K3MacAddr fail \r\n"));
  EXPECT_EQ(out.page, before);
  EXPECT_TRUE(std::filesystem::exists(dev.Host("\\flashdisk\\K3_SysInfo\\K3MacAddr")));
  // The TOC's identity is still reconciled with the files.
  EXPECT_EQ(out.sysFiles, (Files{{"K3_1234567890.sys", Bytes(kTocMac)}}));
  EXPECT_TRUE(out.violations.empty());
}

TEST(CheckSystemInfo, SerialOnlyInTheFirstSixBytesNamesTenZeros) {
  DeviceFixture dev(Toc(false, true));
  Serial serial{};
  serial[2] = 0x41;
  // The byte set above lies outside the ten digits that go into a name, yet it makes the serial
  // count as present. The file name is therefore ten zeros, and the TOC is not written.
  StoreIdentity(dev, {serial, kTocMac, 0});
  const Outcome out = RunCheck(dev);
  // Byte 2 prints as the two characters 41, so the line has 17 characters instead of 16: 00, then
  // 41, then thirteen zeros.
  EXPECT_TRUE(out.Has("00410000000000000\r\nSerial Number is exist in TOC \r\n")) << out.trace;
  EXPECT_EQ(out.sysFiles, (Files{{"K3_0000000000.sys", Bytes(kTocMac)}}));
  EXPECT_EQ(out.tocWrites, 0);
  EXPECT_TRUE(out.violations.empty());
}

TEST(CheckSystemInfo, HexadecimalDigitsTravelThroughTheName) {
  // The TOC names its file with upper-case letters ...
  DeviceFixture dev(Toc(true, true));
  // Values 10 to 15 are the letters A to F. The trace writes them in lower case and the file name
  // in upper case, so both forms are checked.
  const Serial hex = SerialOf({10, 11, 12, 13, 14, 15, 1, 2, 3, 4});
  StoreIdentity(dev, {hex, kTocMac, 0});
  const Outcome made = RunCheck(dev);
  EXPECT_TRUE(made.Has("Device Serial \r\n000000abcdef1234\r\n")) << made.trace;
  EXPECT_EQ(made.sysFiles, (Files{{"K3_ABCDEF1234.sys", Bytes(kTocMac)}}));

  // ... and a lost TOC gets the same values back from it, in either letter case.
  for (const char* name : {"K3_ABCDEF1234.sys", "K3_abcdef1234.sys", "K3_aBcDeF1234.sys"}) {
    SCOPED_TRACE(name);
    // With neither serial nor MAC in the TOC, both must come from the file, which makes the name
    // the sole source of the serial.
    DeviceFixture lost(Toc(false, false));
    lost.WriteFile(std::string("\\NAND\\") + name, Bytes(kTocMac));
    const Outcome out = RunCheck(lost);
    EXPECT_EQ(IdentityOf(out.page).serial, hex);
    EXPECT_EQ(IdentityOf(out.page).mac, kTocMac);
    EXPECT_TRUE(out.violations.empty());
  }
}

TEST(CheckSystemInfo, ShortNameFillsOnlyItsDigits) {
  DeviceFixture dev(Toc(false, true));
  dev.WriteFile("\\NAND\\K3_123.sys", Bytes(kTocMac));
  const Outcome out = RunCheck(dev);
  // The digits are filled from the left: 1, 2 and 3 land in bytes 6, 7 and 8 and the rest stays
  // zero. The serial is 1230000000, not 0000000123.
  const Serial want = SerialOf({1, 2, 3, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(IdentityOf(out.page).serial, want);
  EXPECT_EQ(out.tocWrites, 1);
  // The file keeps its name; its MAC matched, so it is left as it was.
  EXPECT_EQ(out.sysFiles, (Files{{"K3_123.sys", Bytes(kTocMac)}}));
  EXPECT_FALSE(out.Has("MAC address is not match!!!"));
  EXPECT_TRUE(out.violations.empty());
}

TEST(CheckSystemInfo, SerialThatCannotBeNamedCreatesNoFile) {
  DeviceFixture dev(Toc(true, true));
  Serial serial = kTocSerial;
  // Byte 10 is digit 4 counted from 0, and 0x10 is the first value that no single hex digit can
  // show. The trace below names both numbers.
  serial[6 + 4] = 0x10;
  StoreIdentity(dev, {serial, kTocMac, 0});
  const Outcome out = RunCheck(dev);
  EXPECT_TRUE(out.Has(kBothThere));
  EXPECT_TRUE(out.Has("Sys Info Path fail: serial digit 4 is 0x10, not 0 to F \r\n")) << out.trace;
  // The trailing backslash matters: it matches only a line that goes on with a path, not the
  // failure line, which also starts with Sys Info Path.
  EXPECT_FALSE(out.Has("Sys Info Path \\"));
  EXPECT_TRUE(out.sysFiles.empty());
  EXPECT_EQ(out.tocWrites, 0);
  EXPECT_TRUE(out.violations.empty());
}

TEST(CheckSystemInfo, SysInfoFileWithAnotherMacIsCorrectedUnderItsOwnName) {
  DeviceFixture dev(Toc(true, true));
  // The TOC has both fields, so it decides: the file's different serial is ignored and only its
  // MAC is corrected. The extra tail shows whether the rewrite truncates.
  dev.WriteFile(std::string("\\NAND\\") + kFileName, Bytes(kFileMac) + "tail");
  const Page before = dev.ReadPage(kTocPage);
  const Outcome out = RunCheck(dev);
  // The last line shows the path made from the TOC's serial, 1234567890, although the file that
  // gets rewritten is the one found, 9876543210.
  EXPECT_TRUE(
      out.Has("Sys File Name: \\NAND\\K3_9876543210.sys \r\n"
              "MAC address is not match!!! \r\n"
              "Sys Info Path \\NAND\\K3_1234567890.sys \r\n"))
      << out.trace;
  // Only the first six bytes are rewritten; the file is not cut.
  EXPECT_EQ(out.sysFiles, (Files{{kFileName, Bytes(kTocMac) + "tail"}}));
  EXPECT_EQ(out.page, before);
  EXPECT_TRUE(out.violations.empty());
}

TEST(CheckSystemInfo, ShortSysInfoFileIsRewrittenWholeEvenWhereItsMissingBytesWouldMatch) {
  // The TOC's MAC ends in zero octets; the file holds only the first three.
  const Mac mac = {0x02, 0x1A, 0x2B, 0x00, 0x00, 0x00};
  // The explicit lengths keep the zero bytes in the strings. Padded with zeros, 02 1A 2B would
  // equal the TOC's MAC, so a comparison that ignores how many bytes were read would wrongly leave
  // the file short.
  for (const std::string& content :
       {std::string("\x02\x1A\x2B", 3), std::string(), std::string("\x02\x1A\x2B\x00\x00", 5)}) {
    SCOPED_TRACE(content.size());
    DeviceFixture dev(Toc(true, true));
    StoreIdentity(dev, {kTocSerial, mac, 0});
    dev.WriteFile("\\NAND\\K3_1234567890.sys", content);
    const Outcome out = RunCheck(dev);
    EXPECT_TRUE(out.Has("MAC address is not match!!! \r\n"));
    EXPECT_EQ(out.sysFiles, (Files{{"K3_1234567890.sys", Bytes(mac)}}));
    EXPECT_EQ(out.tocWrites, 0);
    EXPECT_TRUE(out.violations.empty());
  }
}

TEST(CheckSystemInfo, SysInfoFileThatCannotBeReadRestoresNothing) {
  struct Case {
    const char* what;
    std::string content;
    bool heldOpen;
    const char* line;
  };
  const Case cases[] = {
      {"empty", "", false, "ReadFile Sys Info File fail \r\n"},
      {"five bytes", std::string("\x02\x11\x22\x33\x44", 5), false,
       "ReadFile Sys Info File fail \r\n"},
      {"held open elsewhere", Bytes(kFileMac), true, "CreateFile Sys Info File fail \r\n"},
  };
  // An empty file, one a byte short and one that cannot be opened must all end alike: the page and
  // the file stay unchanged, and only the failure line differs between reading and opening.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DeviceFixture dev(Toc(false, false));
    dev.WriteFile(std::string("\\NAND\\") + kFileName, c.content);
    if (c.heldOpen) dev.SetConfig("[files]\nheld_open = [\"\\\\NAND\\\\K3_9876543210.sys\"]\n");
    const Page before = dev.ReadPage(kTocPage);

    const Outcome out = RunCheck(dev);

    EXPECT_TRUE(out.Has(c.line)) << out.trace;
    // The serial was parsed from the name, but is not stored without its MAC.
    EXPECT_TRUE(out.Has("Serial Number from Sys Info File \r\n0000009876543210\r\n"));
    EXPECT_FALSE(out.Has("MAC address from Sys Info File"));
    EXPECT_EQ(out.tocWrites, 0);
    EXPECT_EQ(out.page, before);
    EXPECT_EQ(out.sysFiles, (Files{{kFileName, c.content}}));
    EXPECT_TRUE(out.violations.empty());
  }
}

TEST(CheckSystemInfo, UnreadableTocReachesNandOnlyWhereAStepWritesIt) {
  DeviceFixture reference;  // its page 320 is the default TOC the shell builds
  const Page defaults = reference.ReadPage(kTocPage);

  sim::InitOptions noToc;
  // Leaves page 320 erased, so the procedure has to build a default TOC in memory. The blocks
  // below check when that TOC reaches NAND: only along with a restored or changed identity.
  noToc.toc = false;
  {
    SCOPED_TRACE("restored from the sys-info file");
    DeviceFixture dev(noToc);
    dev.WriteFile(std::string("\\NAND\\") + kFileName, Bytes(kFileMac));
    const Outcome out = RunCheck(dev);
    EXPECT_TRUE(out.Has("[QelmShell]CheckSystemInfo: TOC_Read fail. So Initialize TOC \r\n"));
    EXPECT_EQ(out.tocWrites, 1);
    // The write stores the whole default TOC with the identity from the file, not just the changed
    // fields, so the rest of the page must equal the reference.
    EXPECT_EQ(out.page, WithIdentity(defaults, {kFileSerial, kFileMac, kMark}));
    EXPECT_TRUE(out.violations.empty());
  }
  {
    SCOPED_TRACE("nothing to restore from");
    DeviceFixture dev(noToc);
    const Page before = dev.ReadPage(kTocPage);
    const Outcome out = RunCheck(dev);
    EXPECT_TRUE(out.Has("[QelmShell]CheckSystemInfo: TOC_Read fail. So Initialize TOC \r\n"));
    EXPECT_TRUE(out.Has(kNothing));
    EXPECT_EQ(out.tocWrites, 0);
    EXPECT_EQ(out.page, before);
    // 2056 bytes are a page's data plus its 8-byte spare record. All 0xFF means the page is still
    // erased.
    EXPECT_EQ(out.page, Page(2056, 0xFF));
    EXPECT_TRUE(out.violations.empty());
  }
  {
    SCOPED_TRACE("a sys-info file that cannot be read");
    DeviceFixture dev(noToc);
    dev.WriteFile(std::string("\\NAND\\") + kFileName, "");
    const Outcome out = RunCheck(dev);
    EXPECT_EQ(out.tocWrites, 0);
    EXPECT_EQ(out.page, Page(2056, 0xFF));
    EXPECT_TRUE(out.violations.empty());
  }
  {
    SCOPED_TRACE("a MAC change file");
    DeviceFixture dev(noToc);
    dev.WriteFile("\\flashdisk\\K3_SysInfo\\K3MacAddr", Bytes(kFileMac));
    const Outcome out = RunCheck(dev);
    EXPECT_EQ(out.tocWrites, 1);
    // Only the MAC is known here. The serial stays all zero, but the TOC is still written once and
    // marked.
    EXPECT_EQ(out.page, WithIdentity(defaults, {Serial{}, kFileMac, kMark}));
    EXPECT_TRUE(out.violations.empty());
  }
}

TEST(CheckSystemInfo, NoFlashDriverMeansNothingElseHappens) {
  DeviceFixture dev(Toc(true, true));
  dev.WriteFile("\\flashdisk\\K3_SysInfo\\K3MacAddr", Bytes(kFileMac));
  dev.SetConfig("[nand]\npresent = false\n");
  const Outcome out = RunCheck(dev);
  // Compares the entire trace, so the run must stop right after the failed open. The change file
  // is kept and no sys-info file is created.
  EXPECT_EQ(out.trace, "[QelmShell]CheckSystemInfo: CreateFile DSK1 fail \r\n");
  EXPECT_TRUE(std::filesystem::exists(dev.Host("\\flashdisk\\K3_SysInfo\\K3MacAddr")));
  EXPECT_TRUE(out.sysFiles.empty());
  EXPECT_TRUE(out.violations.empty());
}

// A refused write of the TOC page, the n-th one.
std::string RefusedPageWrite(int nth) {
  return testing::Fault("IOCTL_FMD_WRITE_SECTOR", -1, static_cast<std::uint64_t>(nth));
}

TEST(CheckSystemInfo, FailedTocWriteNeverCopiesTheErasedPageIntoTheSysInfoFile) {
  // Every attempt at the TOC page write fails after block 5 was erased, so the re-read finds no
  // TOC.
  DeviceFixture dev(Toc(true, true));
  dev.WriteFile("\\NAND\\K3_1234567890.sys", Bytes(kTocMac));
  dev.WriteFile("\\flashdisk\\K3_SysInfo\\K3MacAddr", Bytes(kFileMac));
  std::string faults;
  // Adds one fault for each attempt. With fewer faults than attempts a later write would succeed
  // and the page would not stay erased.
  for (int n = 1; n <= toc::kTocStoreTries; ++n) faults += RefusedPageWrite(n);
  dev.SetConfig(faults);

  const Outcome out = RunCheck(dev);

  EXPECT_TRUE(out.Has("- TOC_Write fail \r\n")) << out.trace;
  EXPECT_EQ(out.page, Page(2056, 0xFF));
  // The identity meant for the TOC, not the erased page, decides and reaches the file.
  EXPECT_TRUE(out.Has("MAC address: 2:11:22:33:44:5\r\nMAC is exist in TOC \r\n")) << out.trace;
  EXPECT_EQ(out.sysFiles, (Files{{"K3_1234567890.sys", Bytes(kFileMac)}}));
  EXPECT_TRUE(out.violations.empty());

  // The next boot rebuilds the TOC from the file with the new MAC.
  dev.SetConfig("");
  // The faults are lifted, but the device keeps its erased TOC page and the corrected file. Serial
  // and MAC can thus both come back, the serial from the name and the MAC from the content.
  const Outcome next = RunCheck(dev);
  EXPECT_EQ(next.tocWrites, 1);
  const Identity restored = IdentityOf(next.page);
  EXPECT_EQ(restored.serial, kTocSerial);
  EXPECT_EQ(restored.mac, kFileMac);
  EXPECT_EQ(restored.mark, kMark);
  DeviceFixture reference;
  EXPECT_EQ(next.page, WithIdentity(reference.ReadPage(kTocPage), {kTocSerial, kFileMac, kMark}));
  EXPECT_TRUE(next.violations.empty());
}

// One refused page write is followed by another attempt from the TOC held in memory: the flash
// then holds the new MAC, and the sys-info file follows it.
TEST(CheckSystemInfo, TocWriteRefusedOnceIsStoredAgain) {
  DeviceFixture dev(Toc(true, true));
  dev.WriteFile("\\NAND\\K3_1234567890.sys", Bytes(kTocMac));
  dev.WriteFile("\\flashdisk\\K3_SysInfo\\K3MacAddr", Bytes(kFileMac));
  dev.SetConfig(RefusedPageWrite(1));

  const Outcome out = RunCheck(dev);

  // Two writes begun and one failure line mean that the second attempt succeeded.
  EXPECT_EQ(out.tocWrites, 2);
  EXPECT_EQ(out.Count("- TOC_Write fail \r\n"), 1);
  EXPECT_EQ(out.Count("TOC_Store: write the TOC again, attempt 2 of 3 \r\n"), 1);
  const Identity stored = IdentityOf(out.page);
  EXPECT_EQ(stored.serial, kTocSerial);
  EXPECT_EQ(stored.mac, kFileMac);
  EXPECT_EQ(stored.mark, kMark);
  EXPECT_EQ(out.sysFiles, (Files{{"K3_1234567890.sys", Bytes(kFileMac)}}));
  EXPECT_FALSE(std::filesystem::exists(dev.Host("\\flashdisk\\K3_SysInfo\\K3MacAddr")));
  EXPECT_TRUE(out.violations.empty());
}

// The power goes between the erase of the TOC block and the write of its page, on a device whose
// identity lives in the TOC alone (no sys-info file yet): in the OS update's TOC write, or in the
// one that takes over a MAC change file. The identity is put into its file before the erase, so
// that the boot after the cut restores it into the TOC it rebuilds.
TEST(CheckSystemInfo, APowerCutBetweenTheTocEraseAndItsWriteLeavesTheIdentity) {
  const std::string cutAtTheTocPage =
      "[[fault]]\ntarget = \"DSK1:\"\nop = \"IOCTL_FMD_WRITE_SECTOR\"\narg = 320\n"
      "action = \"power-cut\"\n";
  const struct {
    const char* name;
    bool osUpdate;
    Mac mac;  // what the TOC holds after the recovery
  } cases[] = {
      {"the OS update's TOC write", true, kTocMac},
      {"a MAC change file's TOC write", false, kFileMac},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim::InitOptions init = Toc(true, true);
    init.blocks = 16;
    DeviceFixture dev(init);
    if (c.osUpdate) {
      testing::AddOsImage(dev.dir(), "X7nk_r1.bin", testing::PatternImage(150000));
    } else {
      dev.WriteFile("\\flashdisk\\K3_SysInfo\\K3MacAddr", Bytes(kFileMac));
    }
    dev.SetConfig("[nand]\nblocks = 16\n" + cutAtTheTocPage);
    dev.Boot();
    ASSERT_FALSE(dev.Events("power_cut").empty());
    EXPECT_EQ(dev.ReadPage(kTocPage), Page(2056, 0xFF));  // the TOC is gone

    dev.SetConfig("[nand]\nblocks = 16\n");
    dev.Boot();
    const Identity id = IdentityOf(dev.ReadPage(kTocPage));
    EXPECT_EQ(id.serial, kTocSerial);
    EXPECT_EQ(id.mac, c.mac);
    EXPECT_EQ(SysFiles(dev), (Files{{"K3_1234567890.sys", Bytes(c.mac)}}));
    EXPECT_TRUE(dev.Violations().empty());
  }
}

}  // namespace
}  // namespace qelm::identity
