// qelmtool bin, sign and crc: the files they write, what they refuse, and the shell's verdict
// that `bin info` reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/package_builder.h"
#include "tools/package_tool_run.h"

namespace qelm::testing {
namespace {

// Eight upper-case digits, the spelling looked for in the output of crc.
std::string Hex(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", v);
  return buf;
}

// The 200000 bytes of a.raw make three full records of 65536 and one of 3392; b.raw adds one,
// giving five. Records keep the order of the command line, so b.raw comes first though its address
// is higher.
TEST(BinMake, CutsPiecesIntoRecordsOfAtMost64KiBWithChecksumsAndTerminator) {
  WorkDir work;
  const std::vector<std::uint8_t> a = PatternBytes(200000, 1);
  const std::vector<std::uint8_t> b = PatternBytes(100, 2);
  WriteHostFile(work / "a.raw", a);
  WriteHostFile(work / "b.raw", b);
  // Given out of address order: the image reaches up to the highest end all the same.
  const ToolResult r = RunTool(
      "bin make -o out.bin --launch 0x8002_1000 b.raw@0x80060000 a.raw@0x80020000", work.path());
  ASSERT_EQ(r.exit, 0) << r.out;

  const package::ParsedBin bin = package::ParseBin(ReadHostFile(work / "out.bin"));
  EXPECT_TRUE(bin.syncOk);
  EXPECT_EQ(bin.imageStart, 0x80020000u);
  // From the lowest start to the highest end: 0x80060000 + 100 - 0x80020000. a.raw ends at
  // 0x80050D40, and the bytes from there to 0x80060000 are the gap the tool reports.
  EXPECT_EQ(bin.imageLength, 0x40000u + 100);
  ASSERT_EQ(bin.records.size(), 5u);
  EXPECT_EQ(bin.records[0].address, 0x80060000u);
  EXPECT_EQ(bin.records[0].length, 100u);
  for (std::size_t i = 1; i < 5; ++i) {
    EXPECT_EQ(bin.records[i].address, 0x80020000u + 0x10000u * (i - 1));
    EXPECT_LE(bin.records[i].length, 0x10000u);
  }
  EXPECT_EQ(bin.records[4].length, 200000u - 3 * 0x10000u);
  for (const package::ParsedRecord& rec : bin.records) {
    EXPECT_TRUE(rec.complete);
    EXPECT_EQ(rec.checksum, rec.actualSum);
  }
  EXPECT_TRUE(bin.terminated);
  // The launch address was given as 0x8002_1000: an underscore between digits is accepted.
  EXPECT_EQ(bin.launchAddress, 0x80021000u);
  EXPECT_EQ(bin.endOffset, bin.fileSize) << "no trailer yet";
  // The gap between the pieces is told.
  EXPECT_NE(r.out.find("in no piece"), std::string::npos) << r.out;
}

TEST(BinMake, RefusesWhatTheShellCouldNotLoad) {
  struct Case {
    const char* args;
    const char* message;
  };
  // p.raw is 4096 bytes long, which decides some cases: at 0x80020000 it reaches 0x80021000 and
  // covers q.raw at 0x80020100; at 0x82AFFF00 it would run to 0x82B00F00, past the window's end.
  // 0x1FFFFFFFF needs 33 bits.
  const Case cases[] = {
      {"-o o.bin --launch 0x80020000 p.raw@0x80020000 q.raw@0x80020100", "overlaps"},
      {"-o o.bin --launch 0x80020000 p.raw@0x80010000", "outside the image window"},
      {"-o o.bin --launch 0x80020000 p.raw@0x82AFFF00", "outside the image window"},
      {"-o o.bin --launch 0x80020000 --start 0x80030000 p.raw@0x80030000",
       "only images that start at 0x80020000"},
      {"-o o.bin --launch 0x8002zz p.raw@0x80020000", "not a 32-bit address"},
      {"-o o.bin --launch 0x80020000 p.raw@0x1FFFFFFFF", "not a 32-bit address"},
      {"-o o.bin --launch 0x80020000 p.raw", "is not PIECE@ADDRESS"},
      {"-o o.bin --launch 0x80020000 missing.raw@0x80020000", "no such file"},
      {"-o o.bin --launch 0x80020000 empty.raw@0x80020000", "no bytes"},
      {"-o o.bin p.raw@0x80020000", "--launch is required"},
      {"-o link.bin --launch 0x80020000 p.raw@0x80020000", "is not a plain file"},
  };
  WorkDir work;
  WriteHostFile(work / "p.raw", PatternBytes(4096, 1));
  WriteHostFile(work / "q.raw", PatternBytes(16, 2));
  WriteHostFile(work / "empty.raw", std::vector<std::uint8_t>{});
  // An output name held by a link (or a device node) is never renamed over.
  std::filesystem::create_symlink(work / "q.raw", work / "link.bin");
  for (const Case& c : cases) {
    const ToolResult r = RunTool(std::string("bin make ") + c.args, work.path());
    // A refusal exits with 2 and must leave no output behind, not even a partial o.bin.
    EXPECT_EQ(r.exit, 2) << c.args << "\n" << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << c.args << "\n" << r.out;
    EXPECT_FALSE(std::filesystem::exists(work / "o.bin")) << c.args;
  }
  EXPECT_TRUE(std::filesystem::is_symlink(work / "link.bin"));
  // The link's target must be intact too: writing through the link would have changed q.raw.
  EXPECT_EQ(ReadHostFile(work / "q.raw"), PatternBytes(16, 2));
}

// The exit code follows the loader, not the signature: an unsigned but loadable image gives 0, an
// image the loader refuses gives 1, even when its trailer is in order.
TEST(BinInfo, ReportsTheLoadersOwnVerdict) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> file;
    int exit;
    std::vector<const char*> expected;
  };
  BinImage good = PatternImage(70000);
  BinImage badChecksum = PatternImage(70000);
  // Only the second record is damaged, by one in its byte sum, so the first must pass before the
  // fault is found.
  badChecksum.records[1].checksum = ByteSum(badChecksum.records[1].data) + 1;
  BinImage outside = PatternImage(70000);
  // The header declares 65536 bytes of the 70000, so the data after the first 65536 lies outside
  // the image.
  outside.imageLength = 65536;
  BinImage unterminated = PatternImage(70000);
  unterminated.terminator = false;
  const Case cases[] = {
      {"good",
       BuildOsImage(good),
       0,
       {"signature    accepted", "loader       accepts it", "version \"1.0.0\""}},
      {"unsigned", BuildBin(good), 0, {"not signed yet", "signature    refused"}},
      {"checksum", BuildOsImage(badChecksum), 1, {"checksum wrong", "Checksum fail 02"}},
      {"outside",
       BuildOsImage(outside),
       1,
       {"outside the image the header declares", "loader       refuses it"}},
      {"unterminated", BuildBin(unterminated), 1, {"terminator   none"}},
      {"raw", PatternBytes(5000), 1, {"no BIN image", "This is not a .BIN file"}},
  };
  WorkDir work;
  for (const Case& c : cases) {
    WriteHostFile(work / c.name, c.file);
    const ToolResult r = RunTool(std::string("bin info ") + c.name, work.path());
    EXPECT_EQ(r.exit, c.exit) << c.name << "\n" << r.out;
    for (const char* e : c.expected)
      EXPECT_NE(r.out.find(e), std::string::npos) << c.name << ": " << e << "\n" << r.out;
  }
}

TEST(Sign, AppendsTheTrailerTheShellReadsAndReplacesItOnlyWhenAsked) {
  WorkDir work;
  const std::vector<std::uint8_t> bin = BuildBin(PatternImage(5000));
  WriteHostFile(work / "nk.bin", bin);

  ASSERT_EQ(RunTool("sign nk.bin --version 1.2.3 --language DEU", work.path()).exit, 0);
  // Fields not set here keep Trailer's defaults, which must match what the tool writes when the
  // options are left out; the compare is over the whole file.
  Trailer t;
  t.version = "1.2.3";
  t.language = "DEU";
  std::vector<std::uint8_t> signed1 = bin;
  const std::vector<std::uint8_t> trailer = BuildTrailer(t);
  signed1.insert(signed1.end(), trailer.begin(), trailer.end());
  EXPECT_EQ(ReadHostFile(work / "nk.bin"), signed1);

  const ToolResult again = RunTool("sign nk.bin --version 1.2.4 --language DEU", work.path());
  EXPECT_EQ(again.exit, 2);
  EXPECT_NE(again.out.find("already ends with a trailer"), std::string::npos) << again.out;
  EXPECT_EQ(ReadHostFile(work / "nk.bin"), signed1) << "a refused sign leaves the file alone";

  ASSERT_EQ(RunTool("sign nk.bin --version 1.2.4 --language DEU --replace", work.path()).exit, 0);
  const std::vector<std::uint8_t> replaced = ReadHostFile(work / "nk.bin");
  // The same size shows that the old trailer was replaced, not followed by a second one.
  ASSERT_EQ(replaced.size(), signed1.size());
  EXPECT_EQ(package::ParseTrailer(replaced)->version, "1.2.4");
}

TEST(Sign, RefusesFieldsThatDoNotFitAndFilesThatAreNoBinImage) {
  struct Case {
    const char* file;
    const char* args;
    const char* message;
  };
  const Case cases[] = {
      {"nk.bin", "--version 1.2.3.4 --language ENU", "--version '1.2.3.4' must have 1 to 6"},
      {"nk.bin", "--version 1 --language ENGL1", "must have 1 to 4"},
      {"nk.bin", "--version 1 --language ENU --company QELMX", "must have 1 to 4"},
      {"nk.bin", "--version 1 --language ENU --product TX90R-EXTRA", "must have 1 to 10"},
      {"nk.bin", "--version \"$(printf '1\\001')\" --language ENU", "printable ASCII"},
      {"raw.nb0", "--version 1 --language ENU", "is not a BIN image"},
      {"none.bin", "--version 1 --language ENU", "no such file"},
  };
  WorkDir work;
  const std::vector<std::uint8_t> bin = BuildBin(PatternImage(100));
  WriteHostFile(work / "nk.bin", bin);
  WriteHostFile(work / "raw.nb0", PatternBytes(100));
  for (const Case& c : cases) {
    const ToolResult r = RunTool(std::string("sign ") + c.file + " " + c.args, work.path());
    EXPECT_EQ(r.exit, 2) << c.args << "\n" << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << c.args << "\n" << r.out;
  }
  // One check after the loop is enough: each case starts from the same nk.bin, and any write to it
  // would show here.
  EXPECT_EQ(ReadHostFile(work / "nk.bin"), bin);
}

TEST(Sign, WarnsWhenTheTagsAreNotThisBuilds) {
  WorkDir work;
  WriteHostFile(work / "nk.bin", BuildBin(PatternImage(100)));
  const ToolResult r =
      RunTool("sign nk.bin --version 1 --language ENU --company ACME", work.path());
  // A foreign company tag is only a warning: the tool reports it but still succeeds.
  EXPECT_EQ(r.exit, 0);
  EXPECT_NE(r.out.find("it would refuse this image"), std::string::npos) << r.out;
}

TEST(Crc, WritesTheValueTheShellComputesChunkByChunk) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> content;
    std::uint32_t value;
  };
  const std::string digits = "123456789";
  // The common CRC-32 of "123456789" is 0xCBF43926, and its complement is 0x340BC6D9. The zeros
  // file is one byte longer than a chunk, the smallest size that crosses the boundary. An empty
  // file gives 0.
  const Case cases[] = {
      // The complement of the common CRC-32 for a file of one chunk...
      {"digits", std::vector<std::uint8_t>(digits.begin(), digits.end()), 0x340BC6D9u},
      // ...and the register complemented again at the 32,768-byte boundary.
      {"zeros", std::vector<std::uint8_t>(32769, 0), 0x3FB41921u},
      {"empty", {}, 0u},
  };
  WorkDir work;
  for (const Case& c : cases) {
    WriteHostFile(work / c.name, c.content);
    const ToolResult r = RunTool(std::string("crc ") + c.name, work.path());
    ASSERT_EQ(r.exit, 0) << r.out;
    EXPECT_NE(r.out.find(Hex(c.value)), std::string::npos) << r.out;
    const std::vector<std::uint8_t> sidecar = ReadHostFile(work / (std::string(c.name) + ".crc"));
    EXPECT_EQ(sidecar, CrcSidecar(c.content)) << c.name;
    // Spells out the four bytes, low byte first, independently of CrcSidecar: 0x340BC6D9 is stored
    // as D9 C6 0B 34.
    EXPECT_EQ(sidecar, (std::vector<std::uint8_t>{static_cast<std::uint8_t>(c.value),
                                                  static_cast<std::uint8_t>(c.value >> 8),
                                                  static_cast<std::uint8_t>(c.value >> 16),
                                                  static_cast<std::uint8_t>(c.value >> 24)}))
        << c.name;
  }
  EXPECT_EQ(RunTool("crc missing", work.path()).exit, 2);
}

}  // namespace
}  // namespace qelm::testing
