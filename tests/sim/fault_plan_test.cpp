// The fault plan and power cuts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "host_helpers.h"
#include "nand/flash_driver.h"
#include "platform/handles.h"
#include "qelm/build_config.h"

namespace qelm {
namespace {

using hosttest::Ioctl;
using hosttest::J;
using hosttest::OpenFile;
using namespace qelm::nand;

// Sixteen blocks keep the image small. SetConfig replaces the whole text and the default is 512
// blocks, so each config in these tests repeats blocks = 16; without it the image would have the
// wrong size and the device would not open.
sim::InitOptions Small() {
  sim::InitOptions o;
  o.blocks = 16;
  return o;
}

// The returned File owns the handle. In a boot that runs to its end it must be reset before
// Finish, which reports handles that are still open.
File Flash(Platform& p) {
  return OpenFile(p, u"DSK1:", kGenericRead | kGenericWrite, 0, kOpenExisting);
}

// Only calls that match both op and arg are counted. Erasing 7, 8, 7, 7 gives match 1, no match,
// match 2 and match 3, so with nth = 2 the third call fails and the fourth works again.
TEST(FaultPlan, AFlashFaultActsOnTheNthMatchingCallOnly) {
  testing::DeviceFixture dev(Small());
  dev.SetConfig(
      "[nand]\nblocks = 16\n[[fault]]\ntarget = \"DSK1:\"\nop = \"IOCTL_FMD_ERASE_BLOCK\"\n"
      "arg = 7\nnth = 2\n");
  Platform& p = dev.Start().pf;
  File f = Flash(p);
  ASSERT_TRUE(Ioctl(p, f.get(), IOCTL_FMD_SET_NK_FLAG, build::kUnlockMarker));
  EXPECT_TRUE(Ioctl(p, f.get(), IOCTL_FMD_ERASE_BLOCK, 7));
  EXPECT_TRUE(Ioctl(p, f.get(), IOCTL_FMD_ERASE_BLOCK, 8));
  EXPECT_FALSE(Ioctl(p, f.get(), IOCTL_FMD_ERASE_BLOCK, 7));
  // The fault sets no error of its own, so the general failure code is reported.
  EXPECT_EQ(p.getLastError(), kErrorGenFailure);
  EXPECT_TRUE(Ioctl(p, f.get(), IOCTL_FMD_ERASE_BLOCK, 7));
  // Cleared before the boot ends. The power-cut tests below leave it set, which is excused only
  // because their boot never finishes.
  ASSERT_TRUE(Ioctl(p, f.get(), IOCTL_FMD_SET_NK_FLAG, 0));
  f.reset();
  dev.Finish();
  std::vector<bool> oks;
  for (const auto& e : dev.Events("ioctl")) {
    // Setting and clearing the flag are recorded as ioctl events too, so the list is narrowed to
    // the erases.
    if (J(e)["code"] == "IOCTL_FMD_ERASE_BLOCK") oks.push_back(J(e)["ok"]);
  }
  EXPECT_EQ(oks, (std::vector<bool>{true, true, false, true}));
  // Four calls less the failed one. Block 7 counts twice, so this is the number of erases and not
  // of distinct blocks.
  EXPECT_EQ(J(dev.Events("nand")[0])["blocks_erased"], 3);
}

// A read takes no page number; the driver keeps an address and moves it on by one after each page.
// From 320 the reads transfer 320, 321 and 322, so arg = 322 stops the third.
TEST(FaultPlan, APageFaultMatchesThePageBeingTransferred) {
  testing::DeviceFixture dev(Small());
  dev.SetConfig(
      "[nand]\nblocks = 16\n[[fault]]\ntarget = \"DSK1:\"\nop = \"IOCTL_FMD_READ_SECTOR\"\n"
      "arg = 322\n");
  Platform& p = dev.Start().pf;
  File f = Flash(p);
  ASSERT_TRUE(Ioctl(p, f.get(), IOCTL_FMD_SET_SECTOR_ADDR, 320));
  std::vector<std::uint8_t> page(2056);
  std::uint32_t n = 0;
  EXPECT_TRUE(p.deviceIoControl(f.get(), IOCTL_FMD_READ_SECTOR, nullptr, 0, page.data(), 2056, &n));
  EXPECT_TRUE(p.deviceIoControl(f.get(), IOCTL_FMD_READ_SECTOR, nullptr, 0, page.data(), 2056, &n));
  EXPECT_FALSE(
      p.deviceIoControl(f.get(), IOCTL_FMD_READ_SECTOR, nullptr, 0, page.data(), 2056, &n));
}

// Each case runs one operation on a device whose fault names that operation, and expects failure
// with the configured error and no change to the files.
TEST(FaultPlan, EveryFileSystemOperationCanBeMadeToFail) {
  // call returns the platform's result as an int, with handle validity cast to match, so 0 means
  // failure in each case.
  struct Case {
    const char* op;
    std::function<int(Platform&)> call;
  };
  const Case cases[] = {
      {"open",
       [](Platform& p) {
         // The file is a.txt, this call asks for A.TXT and the fault says \FlashDisk\A.txt. All
         // three must meet, so fault paths are compared without regard to case.
         return static_cast<int>(
             OpenFile(p, u"\\flashdisk\\A.TXT", kGenericRead, 0, kOpenExisting).valid());
       }},
      {"read",
       [](Platform& p) {
         // This open has to succeed, since the fault is set on read alone.
         File f = OpenFile(p, u"\\flashdisk\\a.txt", kGenericRead, 0, kOpenExisting);
         char b[4];
         std::uint32_t n = 0;
         return p.readFile(f.get(), b, 4, &n);
       }},
      {"write",
       [](Platform& p) {
         // Opening an existing file does not truncate it, so "abc" is still there for the check
         // after the failed write.
         File f = OpenFile(p, u"\\flashdisk\\a.txt", kGenericWrite, 0, kOpenExisting);
         std::uint32_t n = 0;
         return p.writeFile(f.get(), "xyz", 3, &n);
       }},
      {"delete", [](Platform& p) { return p.deleteFile(u"\\flashdisk\\a.txt"); }},
      {"move", [](Platform& p) { return p.moveFile(u"\\flashdisk\\a.txt", u"\\NAND\\a.txt"); }},
      {"mkdir", [](Platform& p) { return p.createDirectory(u"\\flashdisk\\a.txt"); }},
      {"rmdir", [](Platform& p) { return p.removeDirectory(u"\\flashdisk\\a.txt"); }},
      {"setattr",
       [](Platform& p) { return p.setFileAttributes(u"\\flashdisk\\a.txt", kAttrReadOnly); }},
      {"copy",
       [](Platform& p) {
         return p.copyFileEx(u"\\flashdisk\\a.txt", u"\\NAND\\b.txt", nullptr, nullptr, nullptr, 0);
       }},
      {"find",
       [](Platform& p) {
         // Wrapped in Search so that a search which wrongly succeeds is still closed.
         FindData fd;
         return static_cast<int>(Search(p, p.findFirstFile(u"\\flashdisk\\a.txt", &fd)).valid());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    // A new device for each case, so neither files nor faults carry over.
    testing::DeviceFixture dev(Small());
    dev.WriteFile("\\flashdisk\\a.txt", "abc");
    // mkdir and rmdir name a path that is not a file of theirs; the fault comes first.
    dev.SetConfig(std::string("[nand]\nblocks = 16\n[[fault]]\ntarget = \"fs\"\nop = \"") + c.op +
                  "\"\narg = '\\FlashDisk\\A.txt'\nerror = 5\n");
    Platform& p = dev.Start().pf;
    EXPECT_EQ(c.call(p), 0);
    EXPECT_EQ(p.getLastError(), kErrorAccessDenied);
    dev.Finish();
    // The old name and contents must survive. This also covers move, whose source would be gone if
    // the fault came after the work.
    EXPECT_EQ(dev.Tree("\\flashdisk"),
              (std::vector<std::pair<std::string, std::string>>{{"a.txt", "abc"}}));
    EXPECT_FALSE(std::filesystem::exists(dev.Host("\\NAND\\b.txt")));
  }
}

// A fault without nth acts on the first match, so the first open of PWR1: fails and the second
// works. For the heap, arg is the size: allocations of 100, 50, 100 and 100 bytes give match 1, no
// match, match 2 and match 3, so c is the one that fails.
TEST(FaultPlan, DriverOpensAndHeapAllocationsCanFail) {
  testing::DeviceFixture dev(Small());
  dev.SetConfig(
      "[nand]\nblocks = 16\n"
      "[[fault]]\ntarget = \"pwr1:\"\nop = \"open\"\n"
      "[[fault]]\ntarget = \"heap\"\nop = \"alloc\"\narg = 100\nnth = 2\nerror = 8\n");
  Platform& p = dev.Start().pf;
  EXPECT_FALSE(OpenFile(p, u"PWR1:", kGenericRead | kGenericWrite, 0, kOpenExisting).valid());
  EXPECT_TRUE(OpenFile(p, u"PWR1:", kGenericRead | kGenericWrite, 0, kOpenExisting).valid());
  HeapBlock a(p, 100);
  HeapBlock b(p, 50);
  HeapBlock c(p, 100);
  HeapBlock d(p, 100);
  EXPECT_TRUE(a.valid());
  EXPECT_TRUE(b.valid());
  EXPECT_FALSE(c.valid());
  // d was allocated after c failed, so this also shows that a successful allocation leaves the
  // last error in place.
  EXPECT_EQ(p.getLastError(), kErrorNotEnoughMemory);
  EXPECT_TRUE(d.valid());
  // Events can be read while the session runs, and a refused open is recorded like a successful
  // one.
  const auto opens = dev.Events("open");
  ASSERT_EQ(opens.size(), 2u);
  EXPECT_EQ(J(opens[0])["ok"], false);
  EXPECT_EQ(J(opens[1])["ok"], true);
}

// GoogleTest builds a new fixture object for each test, so each one starts with its own 16-block
// device. Config, files and pages are put in place before Start.
class PowerCut : public ::testing::Test {
 protected:
  PowerCut() : dev_(Small()) {}
  testing::DeviceFixture dev_;
};

TEST_F(PowerCut, ThePowerGoesBeforeTheOperationAfterTheCount) {
  dev_.SetConfig("[nand]\nblocks = 16\n[power_cut]\nafter_ops = 3\n");
  Platform& p = dev_.Start().pf;
  File f = OpenFile(p, u"\\flashdisk\\log.txt", kGenericWrite, 0, kCreateNew);
  ASSERT_TRUE(f.valid());  // op 1: the creation
  std::uint32_t n = 0;
  EXPECT_TRUE(p.writeFile(f.get(), "one ", 4, &n));  // op 2
  EXPECT_TRUE(p.writeFile(f.get(), "two ", 4, &n));  // op 3
  EXPECT_FALSE(dev_.session().powerCut());
  EXPECT_FALSE(p.writeFile(f.get(), "three", 5, &n));  // the power goes before op 4
  EXPECT_TRUE(dev_.session().powerCut());

  // Dark: every call fails without effect, nothing more is traced or recorded.
  const std::size_t events = dev_.Events().size();
  // Each of these would leave a mark in a running boot: a trace line, a folder, a file or an
  // allocation.
  p.outputDebugString(u"after the cut\r\n");
  p.sleep(5000);
  EXPECT_FALSE(p.createDirectory(u"\\flashdisk\\late"));
  EXPECT_EQ(p.createFile(u"\\flashdisk\\x", kGenericWrite, 0, kCreateAlways, 0), kInvalidHandle);
  EXPECT_EQ(p.heapAlloc(10), nullptr);
  EXPECT_EQ(p.heapAllocZeroed(10), nullptr);
  f.reset();
  dev_.Finish();
  // Compared after Finish as well, because an ordinary end of boot adds the "end" and "nand"
  // events.
  EXPECT_EQ(dev_.Events().size(), events);
  EXPECT_EQ(dev_.Events().back().kind, "power_cut");
  // Names the write that was prevented, not the last one that ran.
  EXPECT_EQ(J(dev_.Events().back())["op"], "write \\flashdisk\\log.txt");
  EXPECT_TRUE(dev_.Events("end").empty());
  EXPECT_TRUE(dev_.Events("nand").empty());
  EXPECT_TRUE(dev_.Trace().empty());
  // The refused fourth operation is not counted.
  EXPECT_EQ(dev_.session().mutatingOps(), 3u);
  EXPECT_EQ(dev_.Tree("\\flashdisk"),
            (std::vector<std::pair<std::string, std::string>>{{"log.txt", "one two "}}));
  EXPECT_FALSE(std::filesystem::exists(dev_.Host("\\flashdisk\\late")));
  // A file left open by the cut is not reported: the boot simply stopped.
  EXPECT_TRUE(dev_.Violations().empty());
}

// The copy works in pieces of 65536 bytes, so 150000 bytes need three: 65536, 65536 and 18928.
// Creating the target is operation 1 and the first piece is operation 2, so the power goes before
// piece 2 and leaves a target of exactly 65536 bytes.
TEST_F(PowerCut, ACopyIsCutBetweenItsPieces) {
  dev_.WriteFile("\\flashdisk\\big.bin", std::string(150000, 'b'));
  dev_.SetConfig("[nand]\nblocks = 16\n[power_cut]\nafter_ops = 2\n");
  Platform& p = dev_.Start().pf;
  EXPECT_FALSE(
      p.copyFileEx(u"\\flashdisk\\big.bin", u"\\NAND\\big.bin", nullptr, nullptr, nullptr, 0));
  dev_.Finish();
  EXPECT_TRUE(dev_.session().powerCut());
  EXPECT_EQ(std::filesystem::file_size(dev_.Host("\\NAND\\big.bin")), 65536u);
  EXPECT_EQ(J(dev_.Events().back())["op"], "copy \\flashdisk\\big.bin -> \\NAND\\big.bin piece 2");
}

TEST_F(PowerCut, AFaultCanCutThePowerBeforeAFlashErase) {
  dev_.SetConfig(
      "[nand]\nblocks = 16\n[[fault]]\ntarget = \"DSK1:\"\nop = \"IOCTL_FMD_ERASE_BLOCK\"\n"
      "arg = 6\naction = \"power-cut\"\n");
  std::vector<std::uint8_t> page(2056, 0x12);
  // Block 6 starts at page 6 * 64 = 384. An erased page reads as 0xFF, so finding 0x12 afterwards
  // proves that the cut came before the erase.
  dev_.WritePage(6 * 64, page);
  Platform& p = dev_.Start().pf;
  File f = Flash(p);
  ASSERT_TRUE(Ioctl(p, f.get(), IOCTL_FMD_SET_NK_FLAG, build::kUnlockMarker));
  EXPECT_FALSE(Ioctl(p, f.get(), IOCTL_FMD_ERASE_BLOCK, 6));
  dev_.Finish();
  EXPECT_EQ(dev_.ReadPage(6 * 64), page);
  EXPECT_EQ(J(dev_.Events().back())["op"], "IOCTL_FMD_ERASE_BLOCK block 6");
  // The flag left set by a cut boot is no violation either.
  EXPECT_TRUE(dev_.Violations().empty());
}

// Setting the flag or the address does not count, but erases and page writes do. The erase is 1,
// page 384 is 2 and page 385 is 3, so the cut comes before page 386.
TEST_F(PowerCut, FlashWritesAndErasesCountAsOperations) {
  dev_.SetConfig("[nand]\nblocks = 16\n[power_cut]\nafter_ops = 3\n");
  Platform& p = dev_.Start().pf;
  File f = Flash(p);
  ASSERT_TRUE(Ioctl(p, f.get(), IOCTL_FMD_SET_NK_FLAG, build::kUnlockMarker));
  ASSERT_TRUE(Ioctl(p, f.get(), IOCTL_FMD_ERASE_BLOCK, 6));  // 1
  ASSERT_TRUE(Ioctl(p, f.get(), IOCTL_FMD_SET_SECTOR_ADDR, 384));
  // Zeros differ from the 0xFF of an erased page, so written and unwritten pages can be told apart
  // below.
  std::vector<std::uint8_t> page(2056, 0x00);
  std::uint32_t n = 0;
  EXPECT_TRUE(
      p.deviceIoControl(f.get(), IOCTL_FMD_WRITE_SECTOR, page.data(), 2056, nullptr, 0, &n));
  EXPECT_TRUE(
      p.deviceIoControl(f.get(), IOCTL_FMD_WRITE_SECTOR, page.data(), 2056, nullptr, 0, &n));
  EXPECT_FALSE(
      p.deviceIoControl(f.get(), IOCTL_FMD_WRITE_SECTOR, page.data(), 2056, nullptr, 0, &n));
  dev_.Finish();
  EXPECT_EQ(dev_.ReadPage(385), page);
  EXPECT_EQ(dev_.ReadPage(386), std::vector<std::uint8_t>(2056, 0xFF));
  EXPECT_EQ(J(dev_.Events().back())["op"], "IOCTL_FMD_WRITE_SECTOR page 386");
}

}  // namespace
}  // namespace qelm
