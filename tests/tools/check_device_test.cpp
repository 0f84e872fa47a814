// qelmtool check --json and --device: the faults a script can act on, each naming the part of the
// package it lies in, and the judgement of a package against one device's own state.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/device_fixture.h"
#include "support/package_builder.h"
#include "tools/package_tool_run.h"
#include "tools/split_run.h"
#include "tools/tool_fixtures.h"

namespace qelm::testing {
namespace {

namespace fs = std::filesystem;

// Runs the check command on built packages and tests its JSON output and its judgement of a
// package for one simulated device. Device tests make a 32-block DeviceFixture, set its state
// through SetConfig and pass its folder with --device; without that option the report assumes a
// device with no bad or reserved blocks. The expected block numbers rest on one layout: bootloader
// in blocks 0 to 4, TOC in block 5, OS image from block 6 on. RunSplit serves where stdout and
// stderr must be told apart, RunTool where the report text is enough.
constexpr std::size_t kBootloaderArea = 16384 + 4 * 131072;
constexpr std::size_t kRamImageBytes = 0x2AE0000;

// Parses stdout alone, so a stray message there breaks the parse while one on stderr does not.
// Parsing is done with exceptions off: bad output comes back as a discarded value and is reported
// along with both streams. The check is an EXPECT because ASSERT cannot be used in a function that
// returns a value.
nlohmann::json CheckJson(const std::string& args, int* exit) {
  const SplitResult r = RunSplit("qelmtool", "check --json " + args);
  *exit = r.exit;
  const nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
  EXPECT_FALSE(j.is_discarded()) << "stdout holds one JSON object:\n" << r.out << r.err;
  return j;
}

TEST(CheckJson, NamesTheCodePartAndFileOfEachFault) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> change;
    const char* code;
    const char* part;
    const char* file;  // empty: no file member
    const char* what;
  };
  // One case for each part a fault can be laid to here: bootloader, OS image, application data and
  // the package as a whole.
  const Case cases[] = {
      {"wrong_crc",
       [](const fs::path& d) { WriteHostFile(d / "X7boot_r1.nb0.crc", std::string(4, '\0')); },
       "crc-mismatch", "bootloader", "X7boot_r1.nb0.crc",
       "the CRC sidecar X7boot_r1.nb0.crc holds 0x00000000"},
      {"unsigned",
       [](const fs::path& d) { WriteHostFile(d / "X7nk_r1.bin", BuildBin(PatternImage(300000))); },
       "no-signature-trailer", "OS image", "X7nk_r1.bin", "X7nk_r1.bin has no signature trailer"},
      {"no_main_program",
       [](const fs::path& d) {
         fs::remove(d / "APP_DATA/apps/ZunTask.exe");
         WriteHostFile(d / "APP_DATA/apps/other.exe", std::string("x"));
       },
       "main-program-missing", "application data", "APP_DATA/apps",
       "APP_DATA/apps holds no ZunTask.exe"},
      {"nothing",
       [](const fs::path& d) {
         for (const char* n : {"X7nk_r1.bin", "X7boot_r1.nb0", "X7boot_r1.nb0.crc", "APP_DATA"})
           fs::remove_all(d / n);
       },
       "nothing-to-apply", "package", "", "the device would find nothing to apply"},
  };
  WorkDir work;
  for (const Case& c : cases) {
    GoodPackage(work / c.name);
    c.change(work / c.name);
    int exit = 0;
    const nlohmann::json j = CheckJson(Quoted(work / c.name), &exit);
    EXPECT_EQ(exit, 1) << c.name;
    EXPECT_EQ(j["command"], "check");
    EXPECT_EQ(j["verdict"], "fault") << c.name;
    // Must stop the test when the list is empty, since the next line takes element 0 of it.
    ASSERT_GE(j["faults"].size(), 1u) << c.name;
    // Only the first fault is compared, so the order in which check lists its faults matters to
    // these cases.
    const nlohmann::json& f = j["faults"][0];
    EXPECT_EQ(f["code"], c.code) << c.name;
    EXPECT_EQ(f["part"], c.part) << c.name;
    if (*c.file == '\0') {
      EXPECT_FALSE(f.contains("file")) << c.name;
    } else {
      EXPECT_EQ(f["file"], c.file) << c.name;
    }
    EXPECT_NE(f["what"].get<std::string>().find(c.what), std::string::npos) << f;
  }

  GoodPackage(work / "good");
  // Starts as the value that is not expected, so the 0 below can only come from the run.
  int exit = 1;
  const nlohmann::json good = CheckJson(Quoted(work / "good"), &exit);
  EXPECT_EQ(exit, 0);
  EXPECT_EQ(good["verdict"], "ok");
  EXPECT_TRUE(good["faults"].empty());
  // The member is expected to be there with the value null when no --device is given, so a script
  // can look it up in either case.
  EXPECT_EQ(good["device"], nullptr);
  EXPECT_FALSE(good["steps"].empty());
}

// The same good package on devices whose state decides otherwise.
TEST(CheckDevice, JudgesThePackageAgainstTheDevicesState) {
  struct Case {
    const char* name;
    const char* config;  // device.toml of a 32-block device
    int exit;
    std::vector<const char*> expected;  // in the text output
  };
  // Block 0 and four more good blocks below the TOC in block 5 hold the bootloader; with block 2
  // bad, only 1, 3 and 4 are left. The OS image needs three good blocks from block 6 on: with
  // block 7 bad it takes 6, 8 and 9, hence "6 to 9", and this is no fault. With 7 to 30 bad, at
  // most 6 and 31 remain, one too few.
  const Case cases[] = {
      {"plain",
       "",
       0,
       {"against the device", "blocks 6 to 8 of this device", "writer: on this device it writes",
        "verdict: no fault; this device would apply"}},
      {"bad_bootloader_block",
       "bad_blocks = [2]\n",
       1,
       {"the bootloader writer refuses X7boot_r1.nb0 on this device",
        "3 good blocks before the "
        "TOC block, 4 needed"}},
      {"bad_os_block",
       "bad_blocks = [7]\n",
       0,
       {"blocks 6 to 9 of this device (1 bad or reserved passed over)"}},
      {"no_bootloader_updates",
       "eboot_update = false\n",
       1,
       {"X7boot_r1.nb0 would not be written: the device's flash driver does not allow"}},
      {"no_flash_driver",
       "present = false\n",
       1,
       {"the device's flash driver DSK1: is missing",
        "NAND: nothing is written: this device's flash driver DSK1: cannot be opened"}},
      {"too_small_for_the_image",
       "bad_blocks = [7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, "
       "20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30]\n",
       1,
       {"the OS image writer refuses the image on this device"}},
  };
  WorkDir work;
  GoodPackage(work / "pkg");
  for (const Case& c : cases) {
    sim::InitOptions o;
    o.blocks = 32;
    DeviceFixture dev(o);
    // The case's lines follow the [nand] header directly and so belong to that table: "present =
    // false" here takes away the flash driver and no other. The block count repeats the one the
    // device was made with.
    dev.SetConfig(std::string("[nand]\nblocks = 32\n") + c.config);
    // Taken after SetConfig, so that the comparison at the end of the loop covers what check does
    // and not the test's own change to the configuration.
    const auto before = Contents(dev.dir());
    const ToolResult r =
        RunTool("check " + Quoted(work / "pkg") + " --device " + Quoted(dev.dir()));
    EXPECT_EQ(r.exit, c.exit) << c.name << "\n" << r.out;
    for (const char* e : c.expected) {
      EXPECT_NE(r.out.find(e), std::string::npos) << c.name << ": " << e << "\n" << r.out;
    }
    EXPECT_EQ(Contents(dev.dir()), before) << c.name << ": the device itself stays as it was";
  }
}

// Without --device the check judges a fresh device, whose OS image takes the blocks from block 6
// on: the same blocks the check names on a given fresh device and the map shows after a real boot.
TEST(CheckDevice, AFreshDeviceNamesTheBlocksTheBootWrites) {
  WorkDir work;
  GoodPackage(work / "pkg");
  sim::InitOptions o;
  o.blocks = 32;
  DeviceFixture dev(o);
  // The same package is judged three ways, and all must name blocks 6 to 8: without a device, with
  // a fresh one, and by a boot.
  const ToolResult fresh = RunTool("check " + Quoted(work / "pkg"));
  EXPECT_NE(fresh.out.find("blocks 6 to 8 on a device without bad or reserved blocks"),
            std::string::npos)
      << fresh.out;
  const ToolResult given =
      RunTool("check " + Quoted(work / "pkg") + " --device " + Quoted(dev.dir()));
  EXPECT_NE(given.out.find("blocks 6 to 8 of this device"), std::string::npos) << given.out;
  // Runs after both checks, so they judge the device in its fresh state. The 0x93 sectors in its
  // output are the 147 pages of the 300,000-byte image, which fill two blocks of 64 and part of a
  // third.
  const ToolResult boot = RunTool("try " + Quoted(work / "pkg") + " --device " + Quoted(dev.dir()));
  EXPECT_NE(boot.out.find("OS image: dwTtlSectors 0x93 covers 3 blocks, 6..8"), std::string::npos)
      << boot.out;
}

// The bootloader writer reads its file into the update's RAM image before it judges the blocks,
// and the OS image is loaded over that same image: the bytes of an OS image that no record covers
// hold the bootloader's bytes whether or not the writer went on to write it.
TEST(CheckDevice, GapsOfTheOsImageHoldTheBootloaderTheWriterReadIn) {
  struct Case {
    const char* name;
    const char* config;  // device.toml additions of a 32-block device; nullptr: a fresh device
    std::size_t bootloaderBytes;
    std::vector<const char*> expected;
    std::vector<const char*> unexpected;
  };
  const char* const kNewBootloaderOldOs =
      "it would get the new bootloader and keep its old OS image";
  // The gap is bytes 65,536 to 131,071. A bootloader of 100,000 bytes reaches 100,000 - 65,536 =
  // 34,464 bytes into it, and one of 540,673 covers all 65,536. One byte more than the RAM image
  // holds and nothing is read in, so the gap stays zeros. The sentence about a new bootloader with
  // an old OS image is expected only where the bootloader would be written, at least in part.
  const Case cases[] = {
      {"fresh",
       nullptr,
       100000,
       {"65,536 bytes of the OS image lie in no record; the device leaves them as its RAM image "
        "held them: 34,464 of them hold this package's bootloader bytes, the rest zeros",
        kNewBootloaderOldOs},
       {}},
      {"refused_for_a_bad_block",
       "bad_blocks = [2]\n",
       100000,
       {"the bootloader writer refuses X7boot_r1.nb0 on this device",
        "34,464 of them hold this package's bootloader bytes"},
       {kNewBootloaderOldOs, "held them: zeros"}},
      {"larger_than_the_area",
       nullptr,
       kBootloaderArea + 1,
       {"more than the bootloader area holds", "65,536 of them hold this package's bootloader",
        kNewBootloaderOldOs},
       {"held them: zeros"}},
      {"larger_than_the_area_on_a_device",
       "",
       kBootloaderArea + 1,
       {"writer: on this device it writes blocks 0 to 4",
        "65,536 of them hold this package's bootloader", kNewBootloaderOldOs},
       {"the bootloader writer refuses"}},
      {"larger_than_the_ram_image",
       nullptr,
       kRamImageBytes + 1,
       {"more than the RAM image the writer reads it into (44,957,696 bytes): the device writes "
        "nothing of it",
        "held them: zeros"},
       {kNewBootloaderOldOs, "the bootloader writer refuses", "would write only the first"}},
  };
  WorkDir work;
  for (const Case& c : cases) {
    const fs::path pkg = work / c.name;
    GoodPackage(pkg);
    // Bytes 65,536 to 131,071 of the image in no record, and a company tag the device refuses,
    // so that the OS image is loaded and then not written.
    BinImage image = PatternImage(300000);
    image.records.erase(image.records.begin() + 1);
    Trailer t;
    t.company = "ACME";
    WriteHostFile(pkg / "X7nk_r1.bin", BuildOsImage(image, t));
    const std::vector<std::uint8_t> boot = PatternBytes(c.bootloaderBytes, 4);
    WriteHostFile(pkg / "X7boot_r1.nb0", boot);
    // Made from the same bytes, so that the CRC is right at each size and does not become a
    // further reason to refuse the bootloader.
    WriteHostFile(pkg / "X7boot_r1.nb0.crc", CrcSidecar(boot));

    std::string args = "check " + Quoted(pkg);
    // Declared outside the if because the device's folder must last until RunTool has finished;
    // the fixture is made only for cases that have a config, and each pass gets its own.
    std::optional<DeviceFixture> dev;
    if (c.config != nullptr) {
      sim::InitOptions o;
      o.blocks = 32;
      dev.emplace(o);
      dev->SetConfig(std::string("[nand]\nblocks = 32\n") + c.config);
      args += " --device " + Quoted(dev->dir());
    }
    const ToolResult r = RunTool(args);
    // Exit 1 even where the bootloader is fine, because the company tag is a fault in each case.
    EXPECT_EQ(r.exit, 1) << c.name << "\n" << r.out;
    for (const char* e : c.expected) {
      EXPECT_NE(r.out.find(e), std::string::npos) << c.name << ": " << e << "\n" << r.out;
    }
    // Guards against contradictions: a report may hold the right sentence and still also claim
    // zeros in the gap or a refusal that does not apply.
    for (const char* u : c.unexpected) {
      EXPECT_EQ(r.out.find(u), std::string::npos) << c.name << ": " << u << "\n" << r.out;
    }
  }
}

TEST(CheckDevice, TellsWhatMissingDriversAndABrokenTocMeanAndRefusesAFaultPlan) {
  WorkDir work;
  GoodPackage(work / "pkg");
  sim::InitOptions o;
  o.blocks = 32;
  DeviceFixture dev(o);
  dev.SetConfig("[nand]\nblocks = 32\n[braille]\npresent = false\n[power]\npresent = false\n");
  // Page 320 is the first page of block 5, at 64 pages a block. It is read, changed in its first
  // byte and written back, so the rest of the TOC stays as it was.
  auto toc = dev.ReadPage(320);
  toc[0] = 'X';
  dev.WritePage(320, toc);
  int exit = 1;
  const nlohmann::json j =
      CheckJson(Quoted(work / "pkg") + " --device " + Quoted(dev.dir()), &exit);
  // Missing braille and power drivers and an unreadable TOC are told as notes and not counted as
  // faults, so the exit code stays 0.
  EXPECT_EQ(exit, 0) << j.dump(2);
  EXPECT_EQ(j["device"], dev.dir().string());
  std::string notes;
  for (const auto& n : j["notes"]) notes += n.get<std::string>() + "\n";
  for (const char* e : {"no braille display driver BRL1:", "power driver PWR1: is missing",
                        "block 5 of the device holds no TOC the shell accepts"}) {
    EXPECT_NE(notes.find(e), std::string::npos) << e << "\n" << notes;
  }

  // A planned power cut makes check decline the device altogether: exit 2, as for a usage error,
  // with the reason on stderr, which is why this run uses RunSplit.
  dev.SetConfig("[nand]\nblocks = 32\n[power_cut]\nafter_ops = 5\n");
  const SplitResult plan =
      RunSplit("qelmtool", "check " + Quoted(work / "pkg") + " --device " + Quoted(dev.dir()));
  EXPECT_EQ(plan.exit, 2);
  EXPECT_NE(plan.err.find("has a fault plan"), std::string::npos) << plan.err;
}

TEST(CheckCommand, NamesTheApplicationFoldersItFound) {
  WorkDir work;
  // Built by hand without GoodPackage, so the package has application data only. ZunTask.exe has
  // to be in apps, or the missing main program would be a fault and the exit code 1.
  WriteHostFile(work / "pkg/APP_DATA/apps/ZunTask.exe", std::string("x"));
  WriteHostFile(work / "pkg/APP_DATA/sound/a.wav", std::string("x"));
  const ToolResult r = RunTool("check " + Quoted(work / "pkg"));
  EXPECT_EQ(r.exit, 0) << r.out;
  EXPECT_NE(r.out.find("(folders the shell knows: apps, sound)"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace qelm::testing
