// Packages made with qelmtool, judged by `check` and applied by a real boot of the simulated
// device: what the tools write is what the shell takes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/toc_page.h"
#include "support/device_fixture.h"
#include "support/event_query.h"
#include "support/package_builder.h"
#include "tools/package_tool_run.h"

namespace qelm::testing {
namespace {

// Takes packages all the way from raw bytes to flash. Separate runs of bin make, sign and package
// build a folder in a WorkDir, PutOnFlashDisk hands it to a simulated device, and Boot applies it.
// The result is read from the flash pages and not from the programs' messages: PageData reads one
// page, OsImageInNand joins pages into the image, and OsSlot takes the image's entry from the TOC.
// The steps depend on each other in that order, so the preparing ones are asserted.
constexpr std::uint32_t kPageData = 2048;
// Block b starts at page b * 64 and holds 64 * 2048 = 131,072 bytes.
constexpr std::uint32_t kPagesPerBlock = 64;

std::vector<std::uint8_t> PageData(const DeviceFixture& dev, std::uint32_t page) {
  std::vector<std::uint8_t> p = dev.ReadPage(page);
  // Cuts off whatever ReadPage returns after the 2048 data bytes, so that pages can be joined
  // without a break.
  p.resize(kPageData);
  return p;
}

// The OS image as the writer lays it out: pages 1 to 63 of block 6, then whole blocks.
std::vector<std::uint8_t> OsImageInNand(const DeviceFixture& dev, std::size_t length) {
  std::vector<std::uint8_t> out;
  // Starts at page 385 and walks straight on, which is right only while no bad or reserved block
  // lies in the image's way, as on the fresh devices used here. Whole pages are read and the
  // surplus is cut off afterwards.
  for (std::uint32_t page = 6 * kPagesPerBlock + 1; out.size() < length; ++page) {
    const std::vector<std::uint8_t> d = PageData(dev, page);
    out.insert(out.end(), d.begin(), d.end());
  }
  out.resize(length);
  return out;
}

toc::ImageDescriptor OsSlot(const DeviceFixture& dev) {
  const std::vector<std::uint8_t> page = dev.ReadPage(5 * kPagesPerBlock);
  toc::ImageDescriptor d{};
  // The OS image has the fourth descriptor, index 3, of the TOC in block 5. Copying it out avoids
  // reading a struct through a byte pointer that may not be aligned for it.
  std::memcpy(&d, page.data() + offsetof(toc::TocPage, id) + 3 * sizeof(toc::ImageDescriptor),
              sizeof d);
  return d;
}

sim::InitOptions SmallDevice() {
  sim::InitOptions o;
  // The images below end in block 8, so 32 blocks leave ample room.
  o.blocks = 32;
  return o;
}

TEST(PackageRoundTrip, BinMadeByTheToolIsLoadedByteForByteIntoTheNand) {
  WorkDir work;
  const std::vector<std::uint8_t> kernel = PatternBytes(300000, 7);
  const std::vector<std::uint8_t> tail = PatternBytes(5000, 9);
  WriteHostFile(work / "kernel.raw", kernel);
  WriteHostFile(work / "tail.raw", tail);
  // A gap of 1000 bytes between the pieces: no record covers it.
  ASSERT_EQ(RunTool("bin make -o nk.bin --launch 0x80021000 kernel.raw@0x80020000 "
                    "tail.raw@0x800697C8",
                    work.path())
                .exit,
            0);
  // Signing changes nk.bin itself, so it has to come after bin make and before package, which
  // copies the file.
  ASSERT_EQ(RunTool("sign nk.bin --version 2.0 --language ENU", work.path()).exit, 0);
  ASSERT_EQ(RunTool("package -o pkg --os nk.bin --tag r7", work.path()).exit, 0);

  DeviceFixture dev(SmallDevice());
  PutOnFlashDisk(work / "pkg", dev.dir());
  dev.Boot();
  EXPECT_TRUE(dev.Violations().empty());
  // The whole list is compared, so an additional or missing cue fails the test as much as a wrong
  // order does.
  EXPECT_EQ(Cues(dev.Events()), (std::vector<std::string>{"update_start", "success", "reboot"}));

  // The kernel's 300,000 bytes end at 0x800693E0 and the tail starts 1000 bytes later at
  // 0x800697C8, so it belongs at offset 301,000 and the image ends at 306,000. The gap stays zero,
  // as it has to in the flash.
  std::vector<std::uint8_t> expected(306000, 0);
  std::copy(kernel.begin(), kernel.end(), expected.begin());
  std::copy(tail.begin(), tail.end(), expected.begin() + 301000);
  EXPECT_TRUE(OsImageInNand(dev, expected.size()) == expected);
  // The last block holds the rest of the image (45,904 bytes), then erased bytes.
  constexpr std::uint32_t kRest = 306000 - 129024 - 131072;
  // kRest is 45,904, which is 22 whole pages and 848 bytes: byte 848 of page 22 in block 8 is the
  // first one after the image.
  EXPECT_EQ(PageData(dev, 8 * kPagesPerBlock + kRest / kPageData)[kRest % kPageData], 0xFF);

  const toc::ImageDescriptor d = OsSlot(dev);
  EXPECT_EQ(d.dwSignature, toc::kSigCfsh);
  // Rounded up to whole sectors: 306,000 bytes take 150, the last one partly filled.
  EXPECT_EQ(d.dwTtlSectors, (306000u + 2047) / 2048);
  EXPECT_EQ(d.dwLoadAddress, 0x80020000u);
  EXPECT_EQ(d.dwJumpAddress, 0x80021000u);
  EXPECT_FALSE(std::filesystem::exists(dev.Host("\\flashdisk\\TX90R-Update")));
}

TEST(PackageRoundTrip, PackagePassesCheckAndABootAppliesEveryPart) {
  WorkDir work;
  // 20,000 bytes are more than the 16,384 of the step loader, so 3616 bytes go on into block 1 and
  // both places can be checked.
  const std::vector<std::uint8_t> boot = PatternBytes(20000, 3);
  WriteHostFile(work / "eboot.nb0", boot);
  WriteHostFile(work / "kernel.raw", PatternBytes(300000, 4));
  WriteHostFile(work / "app/apps/ZunTask.exe", std::string("new main program"));
  WriteHostFile(work / "app/apps/lib/x.dll", PatternBytes(70000, 5));
  WriteHostFile(work / "app/manual/m.txt", std::string("manual"));
  WriteHostFile(work / "app/sound/s.wav", std::string("RIFF"));
  ASSERT_EQ(
      RunTool("bin make -o nk.bin --launch 0x8022C490 kernel.raw@0x80020000", work.path()).exit, 0);
  ASSERT_EQ(RunTool("sign nk.bin --version 1.0 --language ENU", work.path()).exit, 0);
  ASSERT_EQ(
      RunTool("package -o pkg --os nk.bin --eboot eboot.nb0 --app-data app --tag r5", work.path())
          .exit,
      0);

  const ToolResult check = RunTool("check pkg", work.path());
  EXPECT_EQ(check.exit, 0) << check.out;
  EXPECT_NE(check.out.find("bootloader: X7boot_r5.nb0"), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("CRC: the sidecar's"), std::string::npos) << check.out;
  // The first block takes 63 pages, or 129,024 bytes; the remaining 170,976 need two more blocks.
  EXPECT_NE(check.out.find("NAND: 3 blocks (the first one and 2 further)"), std::string::npos)
      << check.out;
  EXPECT_NE(check.out.find("verdict: no fault"), std::string::npos) << check.out;

  DeviceFixture dev(SmallDevice());
  PutOnFlashDisk(work / "pkg", dev.dir());
  dev.Boot();
  EXPECT_TRUE(dev.Violations().empty());
  EXPECT_EQ(Cues(dev.Events()), (std::vector<std::string>{"update_start", "success", "reboot"}));

  // Block 0 holds the step loader (its checksum in bytes 8 to 11), block 1 the next 128 KiB.
  std::vector<std::uint8_t> stepLoader;
  // Eight pages of 2048 bytes make up the 16,384 bytes of the step loader.
  for (std::uint32_t p = 0; p < 8; ++p) {
    const std::vector<std::uint8_t> d = PageData(dev, p);
    stepLoader.insert(stepLoader.end(), d.begin(), d.end());
  }
  // Compared in two parts, bytes 0 to 7 and 12 to 16,383, because the checksum between them does
  // not come from the input file.
  EXPECT_TRUE(std::equal(boot.begin(), boot.begin() + 8, stepLoader.begin()));
  EXPECT_TRUE(std::equal(boot.begin() + 12, boot.begin() + 16384, stepLoader.begin() + 12));
  const std::vector<std::uint8_t> block1 = PageData(dev, kPagesPerBlock);
  // One page is compared, bytes 16,384 to 18,431 of the input, which lies within its 20,000 bytes.
  EXPECT_TRUE(std::equal(block1.begin(), block1.end(), boot.begin() + 16384));

  const auto apps = dev.Tree("\\NAND\\apps");
  ASSERT_EQ(apps.size(), 2u);
  // The indexes rely on the order of the paths: "ZunTask.exe" comes before "lib/x.dll" because
  // capitals sort before small letters.
  EXPECT_EQ(apps[0].first, "ZunTask.exe");
  EXPECT_EQ(apps[0].second, "new main program");
  EXPECT_EQ(apps[1].first, "lib/x.dll");
  // The same length and seed give the same bytes again, so the input need not be kept.
  const std::vector<std::uint8_t> dll = PatternBytes(70000, 5);
  EXPECT_EQ(apps[1].second, std::string(dll.begin(), dll.end()));
  EXPECT_EQ(dev.Tree("\\NAND\\manual").size(), 1u);
  EXPECT_EQ(dev.Tree("\\NAND\\sound").size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(dev.Host("\\NAND\\apps_bk")));
  EXPECT_FALSE(std::filesystem::exists(dev.Host("\\flashdisk\\TX90R-Update")));
  // 300,000 bytes round up to 147 sectors.
  EXPECT_EQ(OsSlot(dev).dwTtlSectors, (300000u + 2047) / 2048);
}

}  // namespace
}  // namespace qelm::testing
