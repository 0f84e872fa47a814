// qelmshell's summary of a boot (what was updated, what failed and why, cues, the program
// started) and --strict, which also fails a boot whose update did not succeed.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/device_fixture.h"
#include "support/package_builder.h"
#include "tools/split_run.h"

namespace qelm::testing {
namespace {

// The trailing backslash lets a case append a bare name or a deeper path such as
// APP_DATA\apps\ZunTask.exe.
const std::string kUpdate = std::string(kUpdateDir) + "\\";

// One way to prepare a device and what the boot must then report. The two exit codes differ only
// in the cases where the OS or the application update failed.
struct Case {
  const char* name;
  std::function<void(DeviceFixture&)> prepare;
  // Each entry is the beginning of a line, so an open end such as "(trace: " leaves the rest of
  // that line free. The order of the lines is not checked.
  std::vector<const char*> summary;  // lines the summary holds
  int exit;                          // without --strict
  int strictExit;
};

TEST(ShellSummary, TellsTheOutcomeAndStrictFailsAnUpdateThatDidNotSucceed) {
  const Case cases[] = {
      {"no update",
       [](DeviceFixture&) {},
       {"OS update: none", "application update: none", "cues: none", "reboot requested: no",
        "started: \\NAND\\APPS\\ZunTask.exe", "violations: 0"},
       0,
       0},
      {"OS and application update",
       [](DeviceFixture& d) {
         d.WriteFile(std::string(kUpdate) + "X7nk_r1.bin", BuildOsImage(PatternImage(100000)));
         d.WriteFile(std::string(kUpdate) + "APP_DATA\\apps\\ZunTask.exe", std::string("new"));
       },
       {"OS update: the OS image was written and recorded in the TOC",
        "bootloader: none in the package", "application update: succeeded",
        "cues: update_start, success, reboot", "reboot requested: yes"},
       0,
       0},
      {"unsigned OS image",
       [](DeviceFixture& d) {
         // BuildBin stands where the other cases use BuildOsImage, and the signature check is
         // expected to refuse the result before anything is recorded as updated.
         d.WriteFile(std::string(kUpdate) + "X7nk_r1.bin", BuildBin(PatternImage(100000)));
       },
       {"OS update: failed: the company tag of the OS image's signature trailer is not this "
        "build's (trace: \"OSUPDATE: CheckImageSignature Company Signature is not match.",
        "cues: update_start, firmware, updatefail", "reboot requested: no"},
       0,
       1},
      {"bootloader with a wrong sidecar",
       [](DeviceFixture& d) {
         // The OS image is good and only the bootloader is refused. That is reported on its own
         // line and does not count as a failed update, so --strict still exits 0.
         d.WriteFile(std::string(kUpdate) + "X7nk_r1.bin", BuildOsImage(PatternImage(100000)));
         d.WriteFile(std::string(kUpdate) + "X7boot_r1.nb0", PatternBytes(5000));
         d.WriteFile(std::string(kUpdate) + "X7boot_r1.nb0.crc", std::string(4, '\0'));
       },
       {"OS update: the OS image was written",
        "bootloader: not written: its CRC sidecar is missing or does not match the file (trace: "},
       0,
       0},
      {"application folder that is a file",
       [](DeviceFixture& d) {
         // A file takes the name that has to be a folder, which makes the copy onto \NAND fail.
         d.WriteFile(std::string(kUpdate) + "APP_DATA\\apps", std::string("not a folder"));
       },
       {"OS update: none", "application update: failed: the copy onto \\NAND failed (trace: ",
        "cues: update_start, updatefail"},
       0,
       1},
      {"application held open, so no backup can be made",
       [](DeviceFixture& d) {
         d.WriteFile(std::string(kUpdate) + "APP_DATA\\apps\\ZunTask.exe", std::string("new"));
         // The path is escaped twice, for C++ and for TOML: four backslashes here are two in the
         // file and one in the path that is read. The blocks line repeats the 32 the device was
         // made with, so that the configured size still fits nand.img.
         d.SetConfig(
             "[nand]\nblocks = 32\n[files]\nheld_open = [\"\\\\NAND\\\\apps\\\\ZunTask.exe\"]\n");
       },
       {"application update: failed: the application could not be moved aside as its backup",
        "cues: update_start, updatefail"},
       0,
       1},
  };
  for (const Case& c : cases) {
    // A boot writes to its device, so the run with --strict gets a freshly prepared one instead of
    // the first run's leftovers.
    for (const bool strict : {false, true}) {
      sim::InitOptions o;
      o.blocks = 32;
      DeviceFixture dev(o);
      c.prepare(dev);
      const SplitResult r = RunSplit(
          "qelmshell", (strict ? "--strict " : "") + std::string("--device ") + Quoted(dev.dir()));
      EXPECT_EQ(r.exit, strict ? c.strictExit : c.exit) << c.name << " strict " << strict << "\n"
                                                        << r.out << r.err;
      const std::size_t at = r.out.find("\nsummary of the boot:\n");
      // This has to stop the test, because substr throws when it is given npos.
      ASSERT_NE(at, std::string::npos) << c.name << "\n" << r.out;
      const std::string summary = r.out.substr(at);
      for (const char* line : c.summary) {
        // The newline and two spaces tie the text to the start of an indented line. The newline
        // that ends the heading serves the first line of the summary.
        EXPECT_NE(summary.find(std::string("\n  ") + line), std::string::npos)
            << c.name << ": " << line << "\n"
            << summary;
      }
    }
  }
}

TEST(ShellSummary, QuietPrintsTheSummaryAloneAndAPowerCutStaysThree) {
  sim::InitOptions o;
  o.blocks = 32;
  DeviceFixture dev(o);
  dev.WriteFile(std::string(kUpdate) + "X7nk_r1.bin", BuildOsImage(PatternImage(100000)));
  // The cut comes after three operations, while the OS image is still being written. The failed
  // update alone would exit 1 under --strict, but the power cut's 3 takes precedence.
  dev.SetConfig("[nand]\nblocks = 32\n[power_cut]\nafter_ops = 3\n");
  const SplitResult r = RunSplit("qelmshell", "--quiet --strict --device " + Quoted(dev.dir()));
  EXPECT_EQ(r.exit, 3) << r.out << r.err;
  // Searching backwards from position 0 can only match at the very start, so with --quiet nothing
  // may come before the summary, neither its heading nor an indent.
  EXPECT_EQ(r.out.rfind("OS update: failed: the boot ended inside the OS update\n", 0), 0u)
      << r.out;
  EXPECT_NE(r.out.find("\npower cut before: "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("QelmShell Start"), std::string::npos) << "no trace with --quiet";
}

TEST(ShellSummary, BrailleLinesShowTheTextBesideTheCells) {
  sim::InitOptions o;
  o.blocks = 32;
  DeviceFixture dev(o);
  // The package holds no OS image, so the progress lines have to come from the application update.
  dev.WriteFile(std::string(kUpdate) + "APP_DATA\\apps\\ZunTask.exe", PatternBytes(200000));
  const SplitResult r = RunSplit("qelmshell", "--device " + Quoted(dev.dir()));
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_NE(r.out.find("[braille] ⠏⠗⠕⠛⠗⠑⠎⠎⠀⠼⠚⠈⠒⠏  progress #0%\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  progress #100%\n"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace qelm::testing
