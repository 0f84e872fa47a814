// Where the package commands put what they say: results on stdout, notes and warnings on stderr;
// bin info --json; the launch address in a gap; sign's --image-version and its old spelling.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "support/package_builder.h"
#include "tools/package_tool_run.h"
#include "tools/split_run.h"

namespace qelm::testing {
namespace {

// Runs the package commands through RunSplit, which keeps stdout and stderr apart, and checks
// which of the two each message lands on. Every test writes its inputs to a WorkDir of its own,
// either raw bytes or images from the package builder, so the commands under test do not depend on
// each other's output. A warning leaves the exit at 0; in these tests only a wrong record checksum
// changes it.
TEST(BinMakeNotes, TheLaunchAddressInAGapIsWarnedOfOnStderr) {
  WorkDir work;
  WriteHostFile(work / "a.raw", PatternBytes(0x1000, 1));
  WriteHostFile(work / "b.raw", PatternBytes(0x1000, 2));
  const std::string a = Quoted(work / "a.raw");
  const std::string b = Quoted(work / "b.raw");
  const std::string out = " -o " + Quoted(work / "nk.bin");
  struct Case {
    const char* what;
    std::string args;
    const char* warning;  // on stderr; nullptr: none
  };
  // Each piece is 0x1000 bytes long, so a covers 0x80020000 to 0x80020FFF and b starts at
  // 0x80030000. 0x80020010 is inside a, 0x80028000 between the two, and 0x80040000 beyond the end
  // of a, the only piece in the last case.
  const Case cases[] = {
      {"in the first piece", "--launch 0x80020010 " + a + "@0x80020000 " + b + "@0x80030000",
       nullptr},
      {"in the gap", "--launch 0x80028000 " + a + "@0x80020000 " + b + "@0x80030000",
       "the launch address 0x80028000 lies in a gap no piece covers"},
      {"past the image", "--launch 0x80040000 " + a + "@0x80020000",
       "the launch address 0x80040000 lies outside the image"},
  };
  for (const Case& c : cases) {
    const SplitResult r = RunSplit("qelmtool", "bin make" + out + " " + c.args);
    // The image is made in all three cases: a launch address outside the pieces is reported, not
    // refused.
    EXPECT_EQ(r.exit, 0) << c.what << r.err;
    EXPECT_NE(r.out.find("next: qelmtool sign"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("note"), std::string::npos) << "notes go to stderr\n" << r.out;
    EXPECT_EQ(r.out.find("warning"), std::string::npos) << r.out;
    if (c.warning == nullptr) {
      // Looks for the word "launch" only, so other notes on stderr do not fail the case.
      EXPECT_EQ(r.err.find("launch"), std::string::npos) << c.what << r.err;
    } else {
      EXPECT_NE(r.err.find(c.warning), std::string::npos) << c.what << r.err;
    }
  }
}

TEST(SignSpelling, ImageVersionAndTheOldSpellingWithANote) {
  WorkDir work;
  const std::vector<std::uint8_t> bin = BuildBin(PatternImage(100));
  // The same image goes under two names because sign changes the file it is given; each spelling
  // needs an unsigned copy of its own.
  WriteHostFile(work / "a.bin", bin);
  WriteHostFile(work / "b.bin", bin);
  const SplitResult now = RunSplit(
      "qelmtool", "sign " + Quoted(work / "a.bin") + " --image-version 2.1 --language ENU");
  EXPECT_EQ(now.exit, 0) << now.err;
  // The current spelling has to leave stderr empty, so that scripts see no noise.
  EXPECT_EQ(now.err, "");
  EXPECT_EQ(package::ParseTrailer(ReadHostFile(work / "a.bin"))->version, "2.1");
  const SplitResult old =
      RunSplit("qelmtool", "sign " + Quoted(work / "b.bin") + " --version 2.1 --language ENU");
  EXPECT_EQ(old.exit, 0) << old.err;
  // Compared as a whole: the note is the only thing the old spelling adds to stderr.
  EXPECT_EQ(old.err, "qelmtool sign: note: --version is now spelt --image-version\n");
  // Identical files show that the old spelling differs in nothing but the note.
  EXPECT_EQ(ReadHostFile(work / "b.bin"), ReadHostFile(work / "a.bin"));
  EXPECT_NE(RunSplit("qelmtool", "sign --help").out.find("--image-version"), std::string::npos);
}

TEST(PackageNotes, AnUnsignedImageIsWarnedOfOnStderr) {
  WorkDir work;
  // BuildBin makes the image without a signature, unlike BuildOsImage. The package is still made
  // with exit 0, and only the warning tells of it.
  WriteHostFile(work / "nk.bin", BuildBin(PatternImage(100)));
  const SplitResult r = RunSplit("qelmtool", "package -o " + Quoted(work / "pkg") + " --os " +
                                                 Quoted(work / "nk.bin") + " --tag r1");
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.out.find("warning"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("qelmtool package: warning: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("has no signature trailer"), std::string::npos) << r.err;
}

TEST(BinInfoJson, OneObjectWithTheRecordsAndTheShellsVerdict) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> file;
    int exit;
    const char* verdict;
    bool signatureAccepted;
  };
  BinImage badChecksum = PatternImage(70000);
  badChecksum.records[1].checksum = 7;
  const Case cases[] = {
      {"good", BuildOsImage(PatternImage(70000)), 0, "ok", true},
      {"unsigned", BuildBin(PatternImage(70000)), 0, "ok", false},
      {"checksum", BuildOsImage(badChecksum), 1, "fault", true},
  };
  WorkDir work;
  for (const Case& c : cases) {
    WriteHostFile(work / c.name, c.file);
    const SplitResult r = RunSplit("qelmtool", "bin info --json " + Quoted(work / c.name));
    EXPECT_EQ(r.exit, c.exit) << c.name << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << r.out;
    EXPECT_EQ(j["command"], "bin info");
    EXPECT_EQ(j["verdict"], c.verdict) << c.name;
    EXPECT_EQ(j["signature_accepted"], c.signatureAccepted) << c.name;
    EXPECT_EQ(j["records"].size(), 2u) << c.name;
    EXPECT_EQ(j["image_start"], 0x80020000u);
    const std::string note = j["records"][1]["note"];
    EXPECT_EQ(note.rfind(c.exit == 0 ? "ok" : "checksum wrong", 0), 0u) << c.name << note;
  }
}

}  // namespace
}  // namespace qelm::testing
