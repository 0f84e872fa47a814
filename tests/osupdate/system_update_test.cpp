// The whole OS update over the simulated device: bootloader, OS image, TOC and the files left.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/markers.h"
#include "core/update_folder.h"
#include "osupdate/bin_loader.h"
#include "osupdate/flash_checks.h"
#include "osupdate/system_update.h"
#include "sim/boot/forwarding_platform.h"
#include "support/fault_plan.h"
#include "support/package_builder.h"

namespace qelm::osupdate {
namespace {

using namespace qelm::osupdate::checks;
using qelm::testing::AddBootloader;
using qelm::testing::AddOsImage;
using qelm::testing::BinImage;
using qelm::testing::CountLines;
using qelm::testing::Cues;
using qelm::testing::FlatImage;
using qelm::testing::FsFault;
using qelm::testing::HostPath;
using qelm::testing::PatternBytes;
using qelm::testing::PatternImage;

// Runs UpdateSystemImage from files on the simulated flash disk to the finished flash. A test
// places the OS image and perhaps a bootloader, sets faults, and lets RunUpdate boot the device,
// run the update and collect result, trace and events. The bootloader step comes first and does
// not decide the result; the OS image must then pass its signature and record checks before block
// 5 or a later one is erased. The OS image file is deleted after a successful write and stays
// after a failure.
constexpr char kNk[] = "X7nk_r1.bin";
constexpr char kBoot[] = "X7boot_a.nb0";
// Takes three blocks, 6 to 8: 129,024 + 131,072 + 39,904 bytes.
constexpr std::uint32_t kNkLength = 300000;

std::string InUpdateDir(const std::string& name) {
  return std::string(qelm::testing::kUpdateDir) + "\\" + name;
}

bool Exists(const DeviceFixture& dev, const std::string& name) {
  return std::filesystem::exists(HostPath(dev.dir(), InUpdateDir(name)));
}

struct UpdateRun {
  // Differs from the 0 and 1 that the tests expect of an update, so a run that never set it cannot
  // pass for either.
  int result = -1;
  std::vector<std::string> trace;
  std::vector<sim::Event> events;
};

// One UpdateSystemImage on a fresh boot; the device's fault plan refuses the first allocation
// of refuseAllocation bytes (0: none). Every heap block the update takes must be given back,
// which the device checks at the end of the boot.
UpdateRun RunUpdate(DeviceFixture& dev, std::size_t refuseAllocation = 0) {
  UpdateRun run;
  if (refuseAllocation != 0) {
    dev.SetConfig(Fault("alloc", static_cast<long>(refuseAllocation), 1, "heap"));
  }
  Context& ctx = dev.Start();
  run.result = UpdateSystemImage(ctx, kSourceFlashDisk);
  dev.Finish();
  EXPECT_TRUE(dev.Violations().empty());
  run.trace = dev.Trace();
  run.events = dev.Events();
  EXPECT_EQ(run.trace.front(), "*************** [QelmShell]UpdateSystemImage ++ ");
  // Ties the traced result to the returned one, so the two cannot drift apart on some path.
  EXPECT_EQ(run.trace.back(), "*********************[QelmShell]UpdateSystemImage -- " +
                                  std::to_string(run.result) + " ");
  return run;
}

// Compares the image with the flash from page 385 on, since page 0 of block 6 is not part of it.
// For 300,000 bytes it reads 147 pages, up to page 531, and ignores the padding after the image.
// Pages are read straight on across blocks, so it fits only devices without bad or reserved blocks
// in that range.
bool OsImageInFlash(const DeviceFixture& dev, const std::vector<std::uint8_t>& flat) {
  std::vector<std::uint8_t> flash;
  for (std::uint32_t page = 6 * 64 + 1; flash.size() < flat.size(); ++page) {
    const auto data = PageData(dev, page);
    flash.insert(flash.end(), data.begin(), data.end());
  }
  return std::equal(flat.begin(), flat.end(), flash.begin());
}

// Samples two pages and not the whole bootloader. Block 0 takes the first 8 pages of the file, so
// block 1 (page 64) begins at file offset 8 * 2,048 = 16,384. The file must have at least 18,432
// bytes, or the comparison would read past its end.
bool BootloaderInFlash(const DeviceFixture& dev, const std::vector<std::uint8_t>& file) {
  // Bytes 8 to 11 carry the step-loader checksum; the rest of page 0 and block 1 is the file's.
  const auto page0 = PageData(dev, 0);
  const auto page64 = PageData(dev, 64);
  return std::equal(file.begin(), file.begin() + 8, page0.begin()) &&
         std::equal(file.begin() + 12, file.begin() + 2048, page0.begin() + 12) &&
         std::equal(file.begin() + 16384, file.begin() + 16384 + 2048, page64.begin());
}

// Counts the TOC block as well as the OS blocks after it; erases of bootloader blocks 0 to 4 do
// not matter here.
bool AnyOsBlockErased(const std::vector<sim::Event>& events) {
  for (std::uint32_t b : ErasedBlocks(events))
    if (b >= nand::kTocBlock) return true;
  return false;
}

TEST(UpdateSystemImage, WritesBootloaderAndOsImageAndDeletesBoth) {
  DeviceFixture dev;
  const BinImage image = PatternImage(kNkLength);
  const std::vector<std::uint8_t> boot = PatternBytes(200000, 31);
  AddOsImage(dev.dir(), kNk, image);
  AddBootloader(dev.dir(), kBoot, boot);

  const UpdateRun run = RunUpdate(dev);
  EXPECT_EQ(run.result, 1);
  EXPECT_TRUE(BootloaderInFlash(dev, boot));
  for (std::uint32_t p = 0; p < 8; ++p)
    EXPECT_TRUE(SameSpare(PageSpare(dev, p), {0xFFFFFFFFu, 0xFF, 0xFF, 0xFFFF})) << p;
  EXPECT_TRUE(OsImageInFlash(dev, FlatImage(image)));
  const toc::ImageDescriptor d = TocInFlash(dev).id[3];
  EXPECT_EQ(d.dwTtlSectors, (kNkLength + 2047) / 2048);
  EXPECT_EQ(d.dwLoadAddress, kRamImageBase);
  EXPECT_EQ(d.dwJumpAddress, image.launchAddress);

  // Neither image is written again from this package, even when the package stays.
  EXPECT_FALSE(Exists(dev, kNk));
  EXPECT_FALSE(Exists(dev, kBoot));
  EXPECT_FALSE(Exists(dev, std::string(kBoot) + ".crc"));
  EXPECT_TRUE(Cues(run.events).empty());
  EXPECT_EQ(CountLines(run.trace, "Is eboot update enabled? 1 "), 1);
  EXPECT_EQ(CountLines(run.trace, "WriteEBootImage -- return 1 "), 1);
  // The bootloader is written before the OS image is even looked at.
  const std::vector<std::uint32_t> erased = ErasedBlocks(run.events);
  const std::vector<std::uint32_t> expected = {0, 1, 2, 3, 4, 6, 7, 8, 5};
  EXPECT_EQ(erased, expected);
}

// A heap that hands out every block not asked for zeroed full of 0xA5, as a heap that held other
// data does.
class DirtyHeap : public boot::ForwardingPlatform {
 public:
  using ForwardingPlatform::ForwardingPlatform;
  void* heapAlloc(std::size_t bytes) override {
    void* p = ForwardingPlatform::heapAlloc(bytes);
    if (p != nullptr) std::memset(p, 0xA5, bytes);
    return p;
  }
};

bool AllZero(const std::vector<std::uint8_t>& bytes, std::size_t from = 0) {
  return std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(),
                     [](std::uint8_t b) { return b == 0; });
}

// The RAM image is the buffer of both writers, and what the files leave of it goes onto the
// flash: it must start zeroed, whatever the heap held before.
TEST(UpdateSystemImage, WhatTheFilesLeaveOfTheRamImageIsWrittenAsZeros) {
  // Two records with 4 KiB between them, alone; and a bootloader far shorter than its blocks.
  BinImage gapped;
  gapped.records.push_back({kRamImageBase, PatternBytes(4096, 1), std::nullopt});
  gapped.records.push_back({kRamImageBase + 8192, PatternBytes(4096, 2), std::nullopt});
  const std::vector<std::uint8_t> boot = PatternBytes(20000, 3);
  for (const bool withBootloader : {false, true}) {
    SCOPED_TRACE(withBootloader ? "bootloader" : "OS image with a gap");
    DeviceFixture dev;
    const BinImage image = withBootloader ? PatternImage(kNkLength) : gapped;
    AddOsImage(dev.dir(), kNk, image);
    if (withBootloader) AddBootloader(dev.dir(), kBoot, boot);
    Context& sim = dev.Start();
    DirtyHeap heap(sim.pf);
    Context ctx{heap, sim.st};
    EXPECT_EQ(UpdateSystemImage(ctx, kSourceFlashDisk), 1);
    dev.Finish();
    EXPECT_TRUE(dev.Violations().empty());
    EXPECT_TRUE(OsImageInFlash(dev, FlatImage(image)));
    if (!withBootloader) continue;
    EXPECT_TRUE(BootloaderInFlash(dev, boot));
    // Block 1 from the file's end on, and block 2, hold the zeros after the bootloader's bytes.
    EXPECT_TRUE(AllZero(PageData(dev, 65), 20000 - 18432));
    EXPECT_TRUE(AllZero(PageData(dev, 128)));
  }
}

// The signature is checked after the bootloader step, so a wrong company tag cannot undo the
// bootloader but must stop the update before the image file is opened for loading. Page 385, where
// the image would begin, is still erased, and the TOC and the file are as they were.
TEST(UpdateSystemImage, BadSignaturePlaysTheFirmwareCueAndWritesNoOsImage) {
  DeviceFixture dev;
  const std::vector<std::uint8_t> boot = PatternBytes(100000, 32);
  AddOsImage(dev.dir(), kNk, PatternImage(kNkLength), {"ACME", "TX90R", "1", "E"});
  AddBootloader(dev.dir(), kBoot, boot);
  const std::vector<std::uint8_t> toc = dev.ReadPage(nand::kTocPage);

  const UpdateRun run = RunUpdate(dev);
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(Cues(run.events), std::vector<std::string>{"firmware"});
  EXPECT_TRUE(BootloaderInFlash(dev, boot));  // already written, and it stays
  EXPECT_FALSE(AnyOsBlockErased(run.events));
  EXPECT_TRUE(AllErased(dev, 6 * 64 + 1));
  EXPECT_EQ(dev.ReadPage(nand::kTocPage), toc);
  EXPECT_TRUE(Exists(dev, kNk));
  EXPECT_EQ(CountLines(run.trace, "Open OS update image file"), 0);
}

// How the bootloader step ends never decides the result: the OS image is written all the same.
TEST(UpdateSystemImage, BootloaderStepOutcomes) {
  // A refused query has the same effect as updates being disabled: the bootloader is not written.
  // A missing .crc file also stops the step before the first erase. Only the last case gets as far
  // as writing, where the erase of block 1 is refused.
  const struct {
    const char* name;
    std::string config;
    bool bootFile;
    bool sidecar;
    const char* line;  // the step's trace line (nullptr: no bootloader line at all)
  } cases[] = {
      {"bootloader updates disabled", "[nand]\neboot_update = false\n", true, true, nullptr},
      {"query refused", Fault("IOCTL_FMD_GET_EBOOT_UPDATE"), true, true,
       "[QelmShell]FMD DeviceIoControl IOCTL_FMD_GET_EBOOT_UPDATE fail "},
      {"no bootloader file", "", false, false, ")- Cannot find EBoot image file "},
      {"missing sidecar", "", true, false, "Check CRC for Eboot Image File fail "},
      {"bootloader write fails", Fault("IOCTL_FMD_ERASE_BLOCK", 1), true, true,
       "Write EBoot Image fail "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceFixture dev;
    const BinImage image = PatternImage(kNkLength);
    AddOsImage(dev.dir(), kNk, image);
    if (c.bootFile) AddBootloader(dev.dir(), kBoot, PatternBytes(100000, 33), c.sidecar);
    if (!c.config.empty()) dev.SetConfig(c.config);

    const UpdateRun run = RunUpdate(dev);
    EXPECT_EQ(run.result, 1);
    EXPECT_TRUE(OsImageInFlash(dev, FlatImage(image)));
    EXPECT_FALSE(Exists(dev, kNk));
    if (c.line == nullptr) {
      EXPECT_EQ(CountLines(run.trace, "EBoot"), 0);
      EXPECT_EQ(CountLines(run.trace, "CheckCRCFile"), 0);
    } else {
      EXPECT_EQ(CountLines(run.trace, c.line), 1);
    }
    // The name selects the one case in which writing starts, so renaming that case means changing
    // this line as well. In the others page 0 must still be erased.
    if (std::string(c.name) != "bootloader write fails") {
      EXPECT_EQ(CountLines(run.trace, "WriteEBootImage ++"), 0);
      EXPECT_TRUE(AllErased(dev, 0));
    }
  }
}

// Slot 0 shows that the default TOC reached the flash, and slot 3 that the new image was entered
// in it before it was stored.
TEST(UpdateSystemImage, InvalidTocIsReplacedByTheDefaultWithTheNewImage) {
  sim::InitOptions noToc;
  noToc.toc = false;
  DeviceFixture dev(noToc);
  const BinImage image = PatternImage(kNkLength);
  AddOsImage(dev.dir(), kNk, image);
  const UpdateRun run = RunUpdate(dev);
  EXPECT_EQ(run.result, 1);
  EXPECT_EQ(
      CountLines(run.trace, "[QelmShell]UpdateSystemImage: TOC_Read fail. So Initialize TOC "), 1);
  const toc::TocPage toc = TocInFlash(dev);
  EXPECT_EQ(toc.dwSignature, toc::kTocSignature);
  EXPECT_EQ(toc.id[0].dwVersion, toc::kEbootVersion);
  EXPECT_STREQ(toc.id[0].String, "eboot.bin");
  EXPECT_STREQ(toc.id[3].String, "nk.bin");
  EXPECT_EQ(toc.id[3].dwTtlSectors, (kNkLength + 2047) / 2048);
  EXPECT_EQ(toc.id[3].dwJumpAddress, image.launchAddress);
}

TEST(UpdateSystemImage, NewestOfTwoOsImagesIsWrittenAndBothAreDeleted) {
  DeviceFixture dev;
  const BinImage older = PatternImage(kNkLength, 0x10000, 1);
  const BinImage newer = PatternImage(kNkLength, 0x10000, 2);
  AddOsImage(dev.dir(), "X7nk_r10.bin", older);
  AddOsImage(dev.dir(), "X7nk_r2.bin", newer);
  dev.SetConfig("[mount]\nflashdisk_delay_ms = 1500\n");  // and the flash disk comes late
  const UpdateRun run = RunUpdate(dev);
  EXPECT_EQ(run.result, 1);
  EXPECT_TRUE(OsImageInFlash(dev, FlatImage(newer)));
  EXPECT_FALSE(Exists(dev, "X7nk_r2.bin"));
  EXPECT_FALSE(Exists(dev, "X7nk_r10.bin"));  // never written later in its place
  EXPECT_EQ(CountLines(run.trace, "Find flashdisk success "), 1);
}

// After a written image no image of its kind is left in the package: read-only ones are made
// writable first. The written one goes last and only once every other went, so that a package
// that keeps a file can only ever give the same image again, never an older one.
TEST(UpdateSystemImage, WrittenImagesLeaveThePackage) {
  const struct {
    const char* name;
    bool readOnly;         // every image file read-only
    std::string config;    // what keeps a file
    bool bootloaderFails;  // bootloader blocks that do not take the write
    std::vector<std::string> stay;
    std::vector<std::string> lines;
  } cases[] = {
      {"read-only files", true, "", false, {}, {}},
      {"an older OS image that stays",
       false,
       FsFault("delete", "\\flashdisk\\TX90R-Update\\X7nk_r1.bin"),
       false,
       {"X7nk_r1.bin", "X7nk_r2.bin"},
       {"OSUPDATE: DeleteFile \\flashdisk\\TX90R-Update\\X7nk_r1.bin fail Error("}},
      {"an older bootloader that stays",
       false,
       FsFault("delete", "\\flashdisk\\TX90R-Update\\X7boot_a.nb0"),
       false,
       {"X7boot_a.nb0", "X7boot_a.nb0.crc", "X7boot_b.nb0", "X7boot_b.nb0.crc"},
       {"OSUPDATE: DeleteFile \\flashdisk\\TX90R-Update\\X7boot_a.nb0 fail Error("}},
      {"a bootloader that was not written",
       false,
       "[nand]\nbad_blocks = [2]\n",
       true,
       {"X7boot_a.nb0", "X7boot_a.nb0.crc", "X7boot_b.nb0", "X7boot_b.nb0.crc"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceFixture dev;
    AddOsImage(dev.dir(), "X7nk_r1.bin", PatternImage(kNkLength, 0x10000, 1));
    AddOsImage(dev.dir(), "X7nk_r2.bin", PatternImage(kNkLength, 0x10000, 2));
    AddBootloader(dev.dir(), "X7boot_a.nb0", PatternBytes(20000, 3));
    AddBootloader(dev.dir(), "X7boot_b.nb0", PatternBytes(20000, 4));
    if (c.readOnly) {
      for (const char* f : {"X7nk_r1.bin", "X7nk_r2.bin", "X7boot_a.nb0", "X7boot_b.nb0"}) {
        dev.SetReadOnly(InUpdateDir(f));
      }
    }
    dev.SetConfig(c.config);
    const UpdateRun run = RunUpdate(dev);
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(CountLines(run.trace, "WriteEBootImage -- return 1 "), c.bootloaderFails ? 0 : 1);
    for (const char* f : {"X7nk_r1.bin", "X7nk_r2.bin", "X7boot_a.nb0", "X7boot_a.nb0.crc",
                          "X7boot_b.nb0", "X7boot_b.nb0.crc"}) {
      const bool stays = std::find(c.stay.begin(), c.stay.end(), f) != c.stay.end();
      EXPECT_EQ(Exists(dev, f), stays) << f;
    }
    for (const std::string& line : c.lines) EXPECT_EQ(CountLines(run.trace, line), 1) << line;
  }
}

// A package that stays on the flash disk with its image files (one held open by another program,
// a delete refused) brought the images the device already holds: every boot erased and wrote the
// bootloader and the OS image again and asked for a reboot. What the TOC records and the blocks
// hold is not written again; its files go once more. The blocks are compared only when the TOC
// already records the image, so a new image reads nothing more than its write does.
TEST(UpdateSystemImage, AnImageAlreadyInPlaceIsNotWrittenAgain) {
  const BinImage image = PatternImage(kNkLength, 0x10000, 1);
  const std::vector<std::uint8_t> boot = PatternBytes(20000, 3);
  const struct {
    const char* name;
    std::uint32_t
        changedPage;  // a page whose first byte differs before the second update (0: none)
    bool tocLost;     // block 5 erased before the second update
    bool osWritten, bootWritten;
  } cases[] = {
      {"both in place", 0, false, false, false},
      {"a page of the OS image differs", 7 * 64 + 10, false, true, false},
      {"a page of the bootloader differs", 3 * 64 + 10, false, false, true},
      {"the first page of a bootloader block differs", 2 * 64, false, false, true},
      {"the TOC is lost", 0, true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceFixture dev;
    AddOsImage(dev.dir(), kNk, image);
    AddBootloader(dev.dir(), kBoot, boot);
    ASSERT_EQ(RunUpdate(dev).result, 1);
    AddOsImage(dev.dir(), kNk, image);
    AddBootloader(dev.dir(), kBoot, boot);
    if (c.changedPage != 0) {
      std::vector<std::uint8_t> data = PageData(dev, c.changedPage);
      data[0] ^= 0x5A;
      dev.WritePage(c.changedPage, RawPage(data, PageSpare(dev, c.changedPage)));
    }
    if (c.tocLost) {
      for (std::uint32_t p = 5 * 64; p < 6 * 64; ++p) {
        dev.WritePage(p, std::vector<std::uint8_t>(nand::kPageTransferSize, 0xFF));
      }
    }
    const UpdateRun run = RunUpdate(dev);
    EXPECT_EQ(run.result, c.osWritten ? 1 : 0);
    const std::vector<std::uint32_t> erased = ErasedBlocks(run.events);
    EXPECT_EQ(AnyOsBlockErased(run.events), c.osWritten);
    EXPECT_EQ(std::count_if(erased.begin(), erased.end(), [](std::uint32_t b) { return b <= 4; }),
              c.bootWritten ? 5 : 0);
    EXPECT_TRUE(OsImageInFlash(dev, FlatImage(image)));
    EXPECT_TRUE(BootloaderInFlash(dev, boot));
    EXPECT_EQ(CountLines(run.trace,
                         "is already in place in the flash and the TOC, nothing is "
                         "written "),
              c.osWritten ? 0 : 1);
    EXPECT_EQ(CountLines(run.trace, "the bootloader is already in place, nothing is written "),
              c.bootWritten ? 0 : 1);
    EXPECT_FALSE(Exists(dev, kNk));
    EXPECT_FALSE(Exists(dev, kBoot));
  }

  // A new image that the TOC does not record: its blocks' status is asked once, by the writer.
  DeviceFixture dev;
  AddOsImage(dev.dir(), kNk, image);
  ASSERT_EQ(RunUpdate(dev).result, 1);
  BinImage moved = image;
  moved.launchAddress += 0x1000;
  AddOsImage(dev.dir(), kNk, moved);
  const UpdateRun run = RunUpdate(dev);
  EXPECT_EQ(run.result, 1);
  EXPECT_EQ(qelm::testing::Ioctls(run.events, "IOCTL_FMD_GET_BLOCK_STATUS").size(),
            1 + (kNkLength - 129024 + 131071) / 131072);
}

// On a host's file system two names that differ in letter case alone are two files, and may be
// two images: the one beside the written one goes too.
TEST(UpdateSystemImage, AnImageWhoseNameDiffersInLetterCaseAloneGoesToo) {
  DeviceFixture dev;
  AddOsImage(dev.dir(), "X7nk_r1.bin", PatternImage(kNkLength, 0x10000, 1));
  AddOsImage(dev.dir(), "x7nk_R1.bin", PatternImage(kNkLength, 0x10000, 2));
  const UpdateRun run = RunUpdate(dev);
  EXPECT_EQ(run.result, 1);
  EXPECT_FALSE(Exists(dev, "X7nk_r1.bin"));
  EXPECT_FALSE(Exists(dev, "x7nk_R1.bin"));
}

TEST(UpdateSystemImage, FailuresEndWithoutTouchingTheOsImage) {
  BinImage badRecord = PatternImage(kNkLength);
  // Damages the third record only, so the failure comes while the records are being loaded and not
  // at the signature.
  badRecord.records[2].checksum = 0;
  const struct {
    const char* name;
    std::string config;
    const BinImage* image;  // nullptr: no OS image file
    bool folder;
    const char* line;
  } cases[] = {
      {"record checksum wrong", "", &badRecord, true, "OS NK Image upload fail!!!! "},
      {"flash driver missing", "[nand]\npresent = false\n", &badRecord, true,
       "[QelmShell]UpdateSystemImage: CreateFile DSK1 fail "},
      {"no update folder", "", nullptr, false, ")- Cannot find Image Path "},
      {"no OS image", "", nullptr, true, ")- Cannot find NK image file "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceFixture dev;
    if (c.image != nullptr) AddOsImage(dev.dir(), kNk, *c.image);
    // The folder is made here only for the case without an image file; the cases with one leave
    // that to AddOsImage.
    if (c.folder && c.image == nullptr) dev.MakeDir(qelm::testing::kUpdateDir);
    if (!c.config.empty()) dev.SetConfig(c.config);
    const std::vector<std::uint8_t> toc = dev.ReadPage(nand::kTocPage);
    const UpdateRun run = RunUpdate(dev);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(CountLines(run.trace, c.line), 1);
    EXPECT_FALSE(AnyOsBlockErased(run.events));
    EXPECT_EQ(dev.ReadPage(nand::kTocPage), toc);
    if (c.image != nullptr) {
      EXPECT_TRUE(Exists(dev, kNk));
    }
  }
}

// The erase of block 7 is refused after block 6 has been rewritten, so the flash already holds
// part of the new image. The old TOC stays, and the file is kept so that the update can be run
// again.
TEST(UpdateSystemImage, OsImageWriteFailureKeepsTheFile) {
  DeviceFixture dev;
  AddOsImage(dev.dir(), kNk, PatternImage(kNkLength));
  dev.SetConfig(Fault("IOCTL_FMD_ERASE_BLOCK", 7));
  const std::vector<std::uint8_t> toc = dev.ReadPage(nand::kTocPage);
  const UpdateRun run = RunUpdate(dev);
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(CountLines(run.trace, "Write NK Image fail !!!! "), 1);
  EXPECT_EQ(dev.ReadPage(nand::kTocPage), toc);
  EXPECT_TRUE(Exists(dev, kNk));
}

// The update gives up after a limited wait for the storage root; the 29 sleeps pin how long that
// wait is.
TEST(UpdateSystemImage, StorageRootNeverAppears) {
  sim::InitOptions bare;
  bare.bare = true;
  DeviceFixture dev(bare);
  const UpdateRun run = RunUpdate(dev);
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(CountLines(run.trace, "OSUPDATE: No Image Files "), 1);
  EXPECT_EQ(qelm::testing::OfKind(run.events, "sleep").size(), 29u);
}

// Either refused allocation must end the update with the same trace line, before a single request
// reaches the flash driver. Blocks taken before the refusal must still be given back, which
// RunUpdate checks through Violations.
TEST(UpdateSystemImage, RefusedAllocationsEndTheUpdate) {
  // Both values are spelled as std::size_t because a braced list in a range-based for needs one
  // common type.
  for (const std::size_t size : {std::size_t{kRamImageSize}, std::size_t{512}}) {
    SCOPED_TRACE(size);
    DeviceFixture dev;
    AddOsImage(dev.dir(), kNk, PatternImage(kNkLength));
    const UpdateRun run = RunUpdate(dev, size);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(CountLines(run.trace, "[QelmShell]UpdateSystemImage: malloc fail "), 1);
    EXPECT_TRUE(qelm::testing::OfKind(run.events, "ioctl").empty());  // the flash is not opened
  }
}

}  // namespace
}  // namespace qelm::osupdate
