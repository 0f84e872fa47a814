// qelmtool check: every fault a device would meet is found before the package leaves the desk,
// each with a sentence that says what the device would do.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/package_builder.h"
#include "tools/package_tool_run.h"
#include "tools/tool_fixtures.h"

namespace qelm::testing {
namespace {

namespace fs = std::filesystem;

// Runs the check command on packages built on disk and judges it by its exit code and report text.
// In the two table tests, Check builds a sound package with GoodPackage, lets the case's change
// alter it and passes the folder to RunTool; the test then searches the output for each expected
// phrase. Exit 1 stands for a package with faults, 0 for one without, and 2 for a call the command
// cannot act on. The remaining tests cover an update folder one level down, the package being left
// unaltered, and the usage errors.
constexpr std::uint32_t kBootloaderArea = 16384 + 4 * 131072;

// Works on a single file and on a whole folder such as APP_DATA. A path that does not exist is no
// error to remove_all, so a mistyped name leaves the package as it was and shows up only as a
// failed expectation later.
void Remove(const fs::path& p) {
  fs::remove_all(p);
}

// The name is also the case's folder under the shared WorkDir, so it must be unique within a table
// and usable as a file name.
struct Case {
  const char* name;
  std::function<void(const fs::path&)> change;  // applied to the good package
  std::vector<const char*> faults;              // sentences (or their telling part) expected
};

// The change runs after GoodPackage because it renames, overwrites or removes files that must
// already be there.
ToolResult Check(const WorkDir& work, const Case& c) {
  const fs::path dir = work / c.name;
  fs::create_directories(dir);
  GoodPackage(dir);
  c.change(dir);
  return RunTool("check " + Quoted(dir));
}

TEST(CheckCommand, FindsEachFaultWithASentenceAndExits1) {
  const Case cases[] = {
      {"wrong_crc",
       [](const fs::path& d) { WriteHostFile(d / "X7boot_r1.nb0.crc", std::string(4, '\0')); },
       {"the CRC sidecar X7boot_r1.nb0.crc holds 0x00000000, but the file's value is 0x",
        "the device would not write the bootloader"}},
      {"missing_sidecar",
       [](const fs::path& d) { Remove(d / "X7boot_r1.nb0.crc"); },
       {"X7boot_r1.nb0.crc is missing: the device checks the bootloader against its CRC sidecar "
        "and, without one, does not write it"}},
      {"wrong_company",
       [](const fs::path& d) {
         // Only the company differs from the trailer's defaults, and the image is rebuilt and
         // signed with it, so the tag is what the report has to object to.
         Trailer t;
         t.company = "ACME";
         WriteHostFile(d / "X7nk_r1.bin", BuildOsImage(PatternImage(300000), t));
       },
       {"carries the company tag \"ACME\", this build's shell expects \"QELM\": the device refuses "
        "the OS image",
        "it would get the new bootloader and keep its old OS image"}},
      {"wrong_product",
       [](const fs::path& d) {
         Trailer t;
         t.product = "TX91R";
         WriteHostFile(d / "X7nk_r1.bin", BuildOsImage(PatternImage(300000), t));
       },
       {"carries the product tag \"TX91R\", this build's shell expects \"TX90R\""}},
      {"product_with_space",
       [](const fs::path& d) {
         Trailer t;
         // One trailing space is enough for a mismatch. The expected text includes the closing
         // quote after the space, so a report that trimmed the tag would fail.
         t.product = "TX90R ";
         WriteHostFile(d / "X7nk_r1.bin", BuildOsImage(PatternImage(300000), t));
       },
       {"carries the product tag \"TX90R \""}},
      {"unsigned",
       [](const fs::path& d) { WriteHostFile(d / "X7nk_r1.bin", BuildBin(PatternImage(300000))); },
       {"X7nk_r1.bin has no signature trailer"}},
      {"record_outside_image",
       [](const fs::path& d) {
         BinImage image = PatternImage(300000);
         // The image starts at 0x80020000, and 200,000 is 0x30D40, so the declared end becomes
         // 0x80050D40. Record 4 starts below that end, at 0x80050000, but runs to 0x80060000; a
         // check of start addresses alone would miss it.
         image.imageLength = 200000;
         WriteHostFile(d / "X7nk_r1.bin", BuildOsImage(image));
       },
       {"record 4 (0x80050000..0x80060000, 65,536 bytes) lies outside the image "
        "0x80020000..0x80050D40 that the header declares: the device would not write the OS "
        "image"}},
      {"bad_checksum",
       [](const fs::path& d) {
         BinImage image = PatternImage(300000);
         // Index 2 is the report's record 3, since the report counts from 1: 0x80020000 plus two
         // records of 0x10000 bytes gives 0x80040000.
         image.records[2].checksum = 7;
         WriteHostFile(d / "X7nk_r1.bin", BuildOsImage(image));
       },
       {"record 3 (0x80040000..0x80050000, 65,536 bytes) has the checksum 0x00000007"}},
      {"bootloader_too_large",
       [](const fs::path& d) {
         const std::vector<std::uint8_t> boot = PatternBytes(kBootloaderArea + 1, 4);
         WriteHostFile(d / "X7boot_r1.nb0", boot);
         // The sidecar is made anew from the larger file, so its CRC matches and the size is left
         // as the fault: 16,384 + 4 * 131,072 = 540,672 bytes fit, and this file has one more.
         WriteHostFile(d / "X7boot_r1.nb0.crc", CrcSidecar(boot));
       },
       {"X7boot_r1.nb0 has 540,673 bytes, more than the bootloader area holds (540,672 bytes"}},
      {"r10_loses_to_r2",
       [](const fs::path& d) {
         // Both files have the same content, so the names alone decide. The tag is the six
         // characters after "X7nk_", extension included: 'r2.bin' against 'r10.bi'. They are
         // compared as characters, not numbers, so '2' beats '1' and r2 wins over r10.
         fs::rename(d / "X7nk_r1.bin", d / "X7nk_r2.bin");
         fs::copy_file(d / "X7nk_r2.bin", d / "X7nk_r10.bin");
       },
       {"X7nk_r10.bin looks newer than X7nk_r2.bin, but the device would choose X7nk_r2.bin "
        "('r2.bin' > 'r10.bi': at character 2 '2' (0x32) is greater than '1' (0x31))"}},
      {"dotted_versions",
       [](const fs::path& d) {
         // The tags are '1.9.bi' and '1.10.b'; they first differ at the third character, where '9'
         // is greater than '1', so the older version wins.
         fs::rename(d / "X7nk_r1.bin", d / "X7nk_1.9.bin");
         fs::copy_file(d / "X7nk_1.9.bin", d / "X7nk_1.10.bin");
       },
       {"X7nk_1.10.bin looks newer than X7nk_1.9.bin"}},
      {"tags_cut_at_six",
       [](const fs::path& d) {
         // The letter that tells the two names apart is the seventh character, just past the end
         // of the tag.
         fs::rename(d / "X7nk_r1.bin", d / "X7nk_202601a.bin");
         fs::copy_file(d / "X7nk_202601a.bin", d / "X7nk_202601b.bin");
       },
       {"X7nk_202601b.bin looks newer than X7nk_202601a.bin", "the tags are equal ('202601')",
        "have the same tag '202601'"}},
      {"equal_tags_in_reading_order",
       [](const fs::path& d) {
         fs::rename(d / "X7nk_r1.bin", d / "X7nk_202601-9.bin");
         fs::copy_file(d / "X7nk_202601-9.bin", d / "X7nk_202601-10.bin");
       },
       {"have the same tag '202601': the device takes whichever its directory lists first"}},
      {"two_os_images_of_equal_width_tags",
       [](const fs::path& d) {
         // With the number padded to two digits, 'r10.bi' beats 'r02.bi' and the newer image is
         // chosen. The package is still at fault, because it holds an image that would never be
         // written.
         fs::rename(d / "X7nk_r1.bin", d / "X7nk_r02.bin");
         fs::copy_file(d / "X7nk_r02.bin", d / "X7nk_r10.bin");
       },
       {"X7nk_r10.bin  tag 'r10.bi'  <- chosen",
        "X7nk_r02.bin is a second OS image in the package: the device writes X7nk_r10.bin and "
        "deletes X7nk_r02.bin unwritten"}},
      {"two_bootloaders",
       [](const fs::path& d) {
         // The second bootloader gets its own sidecar too, so a missing CRC is not what the report
         // finds.
         fs::copy_file(d / "X7boot_r1.nb0", d / "X7boot_r2.nb0");
         fs::copy_file(d / "X7boot_r1.nb0.crc", d / "X7boot_r2.nb0.crc");
       },
       {"X7boot_r1.nb0 is a second bootloader in the package: the device writes X7boot_r2.nb0"}},
      {"bootloader_without_os",
       [](const fs::path& d) { Remove(d / "X7nk_r1.bin"); },
       {"X7boot_r1.nb0 would be ignored: the shell looks at a bootloader only in the course of an "
        "OS update"}},
      {"apps_without_main_program",
       [](const fs::path& d) {
         Remove(d / "APP_DATA/apps/ZunTask.exe");
         // Another program keeps the apps folder in the package, so the case is about the missing
         // ZunTask.exe and not about a missing or empty folder.
         WriteHostFile(d / "APP_DATA/apps/other.exe", std::string("x"));
       },
       {"APP_DATA/apps holds no ZunTask.exe: after the update \\NAND\\apps has none and the "
        "device would not start its main application"}},
      {"nothing_to_apply",
       [](const fs::path& d) {
         Remove(d / "X7nk_r1.bin");
         Remove(d / "X7boot_r1.nb0");
         Remove(d / "X7boot_r1.nb0.crc");
         Remove(d / "APP_DATA");
       },
       {"the device would find nothing to apply"}},
      {"names_differing_in_case",
       [](const fs::path& d) { WriteHostFile(d / "APP_DATA/apps/zuntask.EXE", std::string("y")); },
       {"differ only in letter case; on the device they are one entry"}},
  };
  WorkDir work;
  for (const Case& c : cases) {
    const ToolResult r = Check(work, c);
    // EXPECT rather than ASSERT lets the later cases run after one has failed.
    EXPECT_EQ(r.exit, 1) << c.name << "\n" << r.out;
    for (const char* f : c.faults) {
      EXPECT_NE(r.out.find(f), std::string::npos) << c.name << ": expected\n  " << f << "\n"
                                                  << r.out;
    }
  }
}

TEST(CheckCommand, PassesSoundPackagesAndTellsWhatTheDeviceWouldDo) {
  // In this table the faults member holds phrases of the normal report. In the good case, 300,000
  // bytes in pages of 2,048 round up to 147 pages, and at 64 pages a block these need 3 blocks.
  const Case cases[] = {
      {"good",
       [](const fs::path&) {},
       {"bootloader: X7boot_r1.nb0", "CRC: the sidecar's", "signature: company \"QELM\"",
        "every record lies inside the image", "NAND: 3 blocks (the first one and 2 further)",
        "TOC slot 3 then records 147 pages", "apps: \\NAND\\apps is moved aside",
        "on a device the update succeeds and the new apps pass verification"}},
      {"bootloader_filling_its_area",
       [](const fs::path& d) {
         // The largest bootloader that still fits, the counterpart of the case one byte larger in
         // the test above.
         const std::vector<std::uint8_t> boot = PatternBytes(kBootloaderArea, 4);
         WriteHostFile(d / "X7boot_r1.nb0", boot);
         WriteHostFile(d / "X7boot_r1.nb0.crc", CrcSidecar(boot));
       },
       {"540,672 bytes: block 0 takes"}},
      {"application_data_only",
       [](const fs::path& d) {
         Remove(d / "X7nk_r1.bin");
         Remove(d / "X7boot_r1.nb0");
         Remove(d / "X7boot_r1.nb0.crc");
         WriteHostFile(d / "APP_DATA/manual/m.txt", std::string("m"));
         WriteHostFile(d / "APP_DATA/extra.ini", std::string("e"));
       },
       {"OS update: none", "manual: \\NAND\\manual is emptied",
        "extra.ini: copied to \\NAND\\extra.ini as it is"}},
      {"os_image_only",
       [](const fs::path& d) {
         Remove(d / "X7boot_r1.nb0");
         Remove(d / "X7boot_r1.nb0.crc");
         Remove(d / "APP_DATA");
       },
       {"bootloader: none in the package", "application data: none"}},
  };
  WorkDir work;
  for (const Case& c : cases) {
    const ToolResult r = Check(work, c);
    EXPECT_EQ(r.exit, 0) << c.name << "\n" << r.out;
    for (const char* f : c.faults) {
      EXPECT_NE(r.out.find(f), std::string::npos) << c.name << ": expected\n  " << f << "\n"
                                                  << r.out;
    }
  }
}

TEST(CheckCommand, TakesTheUpdateFolderInsideAFlashDiskCopy) {
  WorkDir work;
  GoodPackage(work / "flashdisk/TX90R-Update");
  const ToolResult r = RunTool("check " + Quoted(work / "flashdisk"));
  EXPECT_EQ(r.exit, 0) << r.out;
  EXPECT_NE(r.out.find("holds an update folder"), std::string::npos) << r.out;
}

TEST(CheckCommand, LeavesThePackageAsItIs) {
  WorkDir work;
  GoodPackage(work / "pkg");
  const auto before = Contents(work / "pkg");
  // ASSERT, because an unchanged folder proves nothing if the check did not run through.
  ASSERT_EQ(RunTool("check " + Quoted(work / "pkg")).exit, 0);
  EXPECT_EQ(Contents(work / "pkg"), before);
}

TEST(CheckCommand, UsageErrorsExit2) {
  WorkDir work;
  EXPECT_EQ(RunTool("check").exit, 2);
  // This folder is never created: a path that does not exist is a usage error (2), not a faulty
  // package (1).
  EXPECT_EQ(RunTool("check " + Quoted(work / "none")).exit, 2);
  EXPECT_EQ(RunTool("check --bogus " + Quoted(work.path())).exit, 2);
  EXPECT_EQ(RunTool("check --help").exit, 0);
}

}  // namespace
}  // namespace qelm::testing
