// The simulated flash driver "DSK1:": the rules of real NAND, and what it records.
#include <gtest/gtest.h>

#include <algorithm>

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

// Sends flash requests to a small simulated device through open driver handles and checks three
// views of the outcome: what the calls return, what the image holds, and what the boot recorded as
// events and violations. Configuration and prepared pages go in before Start, requests run while
// the boot is up, and Finish ends it so that the page summary can be read. A transfer needs a page
// address set on the same handle first, and an erase or write needs the flag of its region set to
// the marker. A flag still set at Finish counts as a violation, so tests that expect none there
// clear it first.
constexpr std::uint32_t kBlocks = 16;
// The one value that opens a region. The flag requests accept other values too, such as 1, but the
// region then stays locked.
constexpr std::uint32_t kUnlock = build::kUnlockMarker;

// 16 blocks of 64 pages give pages 0 to 1023. The tests treat blocks 0 and 4 as guarded by the
// EBOOT flag, 5 by the TOC flag, and 6 and 15 by the NK flag, so changing the size must leave
// block 6 and those after it in place.
sim::InitOptions SmallDevice() {
  sim::InitOptions o;
  o.blocks = kBlocks;
  return o;
}

// A full raw page, 2048 data bytes and 8 spare bytes, where byte i is seed + 3 * i modulo 256:
// with seed 1, byte 100 is 301 - 256 = 45. Two seeds differ in each byte. The spare bytes are
// filled as well, so a page 0 written with this no longer has an erased spare record.
std::vector<std::uint8_t> Pattern(std::uint8_t seed) {
  std::vector<std::uint8_t> p(2056);
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(seed + i * 3);
  return p;
}

// The constructor only prepares the device. Each test calls Start itself, which leaves room to set
// a configuration or write image pages first.
class NandModel : public ::testing::Test {
 protected:
  NandModel() : dev_(SmallDevice()) {}
  // Asks for no sharing, yet a second handle can be open beside the first, which the test of each
  // handle's current page relies on.
  File OpenFlash() {
    return OpenFile(dev_.ctx().pf, u"DSK1:", kGenericRead | kGenericWrite, 0, kOpenExisting);
  }
  // Sets the address, then transfers one page. A result of 0 means that either step was refused,
  // without telling which. The length is fixed, so bytes must hold at least 2056 bytes.
  int Write(const File& f, std::uint32_t page, const std::vector<std::uint8_t>& bytes) {
    Platform& p = dev_.ctx().pf;
    if (!Ioctl(p, f.get(), IOCTL_FMD_SET_SECTOR_ADDR, page)) return 0;
    std::uint32_t n = 0;
    return p.deviceIoControl(f.get(), IOCTL_FMD_WRITE_SECTOR, bytes.data(), 2056, nullptr, 0, &n);
  }
  std::vector<std::uint8_t> Read(const File& f, std::uint32_t page, int* ok = nullptr) {
    Platform& p = dev_.ctx().pf;
    // Starts as zeros, so a refused read gives a page of 0x00 and can't be mistaken for an erased
    // one, which reads 0xFF.
    std::vector<std::uint8_t> out(2056, 0);
    std::uint32_t n = 0;
    const int r =
        Ioctl(p, f.get(), IOCTL_FMD_SET_SECTOR_ADDR, page) &&
        p.deviceIoControl(f.get(), IOCTL_FMD_READ_SECTOR, nullptr, 0, out.data(), 2056, &n);
    if (ok != nullptr) *ok = r;
    return out;
  }
  std::uint32_t Status(const File& f, std::uint32_t block, int* ok = nullptr) {
    // A marker that differs from 0, the status of a good block, so a call that fails without
    // writing its answer isn't taken for one.
    std::uint32_t s = 0xDEAD;
    const int r = Ioctl(dev_.ctx().pf, f.get(), IOCTL_FMD_GET_BLOCK_STATUS, block, &s, 4);
    if (ok != nullptr) *ok = r;
    return s;
  }
  // The OS region unlocked and block 6 erased through the open flash f.
  void EraseBlock6(const File& f) {
    // A failed ASSERT leaves this helper but not the calling test, which then runs on. On success
    // the NK flag stays set, and the caller has to clear it.
    ASSERT_TRUE(f.valid());
    ASSERT_TRUE(Ioctl(dev_.ctx().pf, f.get(), IOCTL_FMD_SET_NK_FLAG, kUnlock));
    ASSERT_TRUE(Ioctl(dev_.ctx().pf, f.get(), IOCTL_FMD_ERASE_BLOCK, 6));
  }
  testing::DeviceFixture dev_;
};

TEST_F(NandModel, PagesReadBackAsWrittenAndPersistInTheImage) {
  dev_.Start();
  File f = OpenFlash();
  EraseBlock6(f);
  Platform& p = dev_.ctx().pf;
  // One address request, then consecutive transfers: the driver advances the page.
  ASSERT_TRUE(Ioctl(p, f.get(), IOCTL_FMD_SET_SECTOR_ADDR, 384));
  std::uint32_t n = 0;
  for (std::uint8_t i = 0; i < 3; ++i) {
    const auto bytes = Pattern(i);
    ASSERT_TRUE(
        p.deviceIoControl(f.get(), IOCTL_FMD_WRITE_SECTOR, bytes.data(), 2056, nullptr, 0, &n));
  }
  // Read sets the address anew for each page, so this checks where the three consecutive writes
  // landed (384, 385 and 386) without relying on the driver's own advance.
  for (std::uint8_t i = 0; i < 3; ++i) EXPECT_EQ(Read(f, 384 + i), Pattern(i));
  // Erased and not written since, so data and spare bytes are all 0xFF. This is also the fourth
  // read in the summary below.
  EXPECT_EQ(Read(f, 387), std::vector<std::uint8_t>(2056, 0xFF));
  ASSERT_TRUE(Ioctl(p, f.get(), IOCTL_FMD_SET_NK_FLAG, 0));
  f.reset();
  dev_.Finish();
  // Read from the image rather than through the driver: page 385 took the second write, the one
  // with seed 1.
  EXPECT_EQ(dev_.ReadPage(385), Pattern(1));
  EXPECT_TRUE(dev_.Violations().empty());
  const auto nand = dev_.Events("nand");
  ASSERT_EQ(nand.size(), 1u);
  EXPECT_EQ(J(nand[0])["pages_read"], 4);
  EXPECT_EQ(J(nand[0])["pages_written"], 3);
  EXPECT_EQ(J(nand[0])["blocks_erased"], 1);
  // Page transfers are summarised; the erase and the flags are ioctl lines.
  std::vector<std::string> codes;
  for (const auto& e : dev_.Events("ioctl")) codes.push_back(J(e)["code"]);
  EXPECT_EQ(codes, (std::vector<std::string>{"IOCTL_FMD_SET_NK_FLAG", "IOCTL_FMD_ERASE_BLOCK",
                                             "IOCTL_FMD_SET_NK_FLAG"}));
  const auto erase = J(dev_.Events("ioctl")[1]);
  EXPECT_EQ(erase["device"], "DSK1:");
  EXPECT_EQ(erase["value"], IOCTL_FMD_ERASE_BLOCK);
  // Input bytes are logged in memory order as hex, so block 6 as a little-endian 32-bit word gives
  // 06000000.
  EXPECT_EQ(erase["in"], "06000000");
  EXPECT_EQ(erase["ok"], true);
}

// The block in hand reaches nand.img at the latest before a file changes: a boot killed right
// after a file change never leaves an image without the flash writes made before it (the TOC
// written, then the OS image file deleted, say).
TEST_F(NandModel, TheImageHoldsEveryFlashChangeOnceAFileChanges) {
  dev_.Start();
  File f = OpenFlash();
  EraseBlock6(f);
  Platform& p = dev_.ctx().pf;
  ASSERT_TRUE(Write(f, 384, Pattern(7)));
  // The file change is what brings the block to the image. The two checks after it read the image
  // while the boot is still running and the flash handle still open, so neither closing nor Finish
  // can have done it.
  ASSERT_TRUE(p.createDirectory(u"\\flashdisk\\after"));
  EXPECT_EQ(dev_.ReadPage(384), Pattern(7)) << "the page written before the file change";
  EXPECT_EQ(dev_.ReadPage(385), std::vector<std::uint8_t>(2056, 0xFF)) << "the erase";
  ASSERT_TRUE(Ioctl(p, f.get(), IOCTL_FMD_SET_NK_FLAG, 0));
  f.reset();
  dev_.Finish();
  EXPECT_TRUE(dev_.Violations().empty());
}

TEST_F(NandModel, ATransferBufferNotAlignedToFourBytesIsAViolation) {
  dev_.Start();
  File f = OpenFlash();
  Platform& p = dev_.ctx().pf;
  ASSERT_TRUE(Ioctl(p, f.get(), IOCTL_FMD_SET_NK_FLAG, kUnlock));
  ASSERT_TRUE(Ioctl(p, f.get(), IOCTL_FMD_ERASE_BLOCK, 6));
  // One word more than a page needs: 515 words are 2060 bytes, and a page starting at offset 1
  // ends at 2057, still inside the buffer.
  std::vector<std::uint32_t> words(2056 / 4 + 1, 0);
  std::uint8_t* const odd = reinterpret_cast<std::uint8_t*>(words.data()) + 1;
  ASSERT_TRUE(Ioctl(p, f.get(), IOCTL_FMD_SET_SECTOR_ADDR, 384));
  std::uint32_t n = 0;
  // The transfer itself succeeds; the misalignment is only recorded as a violation.
  EXPECT_TRUE(p.deviceIoControl(f.get(), IOCTL_FMD_WRITE_SECTOR, odd, 2056, nullptr, 0, &n));
  // Needed because the write moved the current page on to 385.
  ASSERT_TRUE(Ioctl(p, f.get(), IOCTL_FMD_SET_SECTOR_ADDR, 384));
  EXPECT_TRUE(p.deviceIoControl(f.get(), IOCTL_FMD_READ_SECTOR, nullptr, 0, odd, 2056, &n));
  // The shell's own buffers are words: a whole page read through it raises nothing.
  std::uint8_t data[2048];
  SectorInfo info;
  ASSERT_TRUE(NandReadPage(dev_.ctx(), f, 384, data, &info));
  ASSERT_TRUE(Ioctl(p, f.get(), IOCTL_FMD_SET_NK_FLAG, 0));
  f.reset();
  dev_.Finish();
  const std::vector<std::string> v = dev_.Violations();
  ASSERT_EQ(v.size(), 2u);
  EXPECT_NE(v[0].find("IOCTL_FMD_WRITE_SECTOR with a transfer buffer that is not aligned"),
            std::string::npos)
      << v[0];
  EXPECT_NE(v[1].find("IOCTL_FMD_READ_SECTOR with a transfer buffer that is not aligned"),
            std::string::npos)
      << v[1];
}

// Programming can only clear bits: 0xF0 and 0x3C leave 0x30. The second write still reports
// success, and only an erase brings the bits back, after which 0x3C is stored as given without a
// further violation.
TEST_F(NandModel, ProgrammingAPageTwiceStoresTheAndOfBothAndIsAViolation) {
  dev_.Start();
  File f = OpenFlash();
  ASSERT_TRUE(Ioctl(dev_.ctx().pf, f.get(), IOCTL_FMD_SET_NK_FLAG, kUnlock));
  std::vector<std::uint8_t> first(2056, 0xF0);
  std::vector<std::uint8_t> second(2056, 0x3C);
  // Page 400 is page 16 of block 6. The image starts out erased, so this first write needs no
  // erase before it.
  ASSERT_TRUE(Write(f, 400, first));
  EXPECT_TRUE(dev_.Violations().empty());
  EXPECT_TRUE(Write(f, 400, second));
  EXPECT_EQ(Read(f, 400), std::vector<std::uint8_t>(2056, 0x30));
  EXPECT_EQ(dev_.Violations().size(), 1u);
  // 400 / 64 is 6, the block that holds the page.
  ASSERT_TRUE(Ioctl(dev_.ctx().pf, f.get(), IOCTL_FMD_ERASE_BLOCK, 400 / 64));
  EXPECT_TRUE(Write(f, 400, second));
  EXPECT_EQ(Read(f, 400), second);
  EXPECT_EQ(dev_.Violations().size(), 1u);
}

TEST_F(NandModel, EraseAndWriteNeedTheirRegionsFlag) {
  struct Case {
    std::uint32_t block;
    std::uint32_t flagCode;  // the flag that guards the block
  };
  const Case cases[] = {{0, IOCTL_FMD_SET_EBOOT_FLAG},
                        {4, IOCTL_FMD_SET_EBOOT_FLAG},
                        {5, IOCTL_FMD_SET_TOC_FLAG},
                        {6, IOCTL_FMD_SET_NK_FLAG},
                        {kBlocks - 1, IOCTL_FMD_SET_NK_FLAG}};
  const std::uint32_t flags[] = {IOCTL_FMD_SET_EBOOT_FLAG, IOCTL_FMD_SET_TOC_FLAG,
                                 IOCTL_FMD_SET_NK_FLAG};
  dev_.Start();
  Platform& p = dev_.ctx().pf;
  File f = OpenFlash();
  std::size_t violations = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    // Every other flag set, or the right one with a value other than the marker: refused.
    for (std::uint32_t other : flags) {
      // The guarding flag gets 1 and the other two get the marker, so a model that looked at the
      // wrong flag, or at any nonzero value, would let the erase through.
      ASSERT_TRUE(Ioctl(p, f.get(), other, other == c.flagCode ? 1u : kUnlock));
    }
    EXPECT_FALSE(Ioctl(p, f.get(), IOCTL_FMD_ERASE_BLOCK, c.block));
    // Checked before the next request, which could set another error.
    EXPECT_EQ(p.getLastError(), kErrorAccessDenied);
    // Page 1 is used instead of page 0, whose spare record gives the block's status.
    EXPECT_FALSE(Write(f, c.block * 64 + 1, Pattern(1)));
    // One for the refused erase and one for the refused write, so the five cases add up to 10.
    violations += 2;
    EXPECT_EQ(dev_.Violations().size(), violations);
    // Reading needs no flag, and the refused write has left the page erased.
    EXPECT_EQ(Read(f, c.block * 64 + 1), std::vector<std::uint8_t>(2056, 0xFF));
    for (std::uint32_t other : flags) ASSERT_TRUE(Ioctl(p, f.get(), other, 0));
    ASSERT_TRUE(Ioctl(p, f.get(), c.flagCode, kUnlock));
    EXPECT_TRUE(Ioctl(p, f.get(), IOCTL_FMD_ERASE_BLOCK, c.block));
    EXPECT_TRUE(Write(f, c.block * 64 + 1, Pattern(1)));
    EXPECT_EQ(dev_.Violations().size(), violations);
    ASSERT_TRUE(Ioctl(p, f.get(), c.flagCode, 0));
  }
  // A flag still set when the boot ends is a violation of its own.
  ASSERT_TRUE(Ioctl(p, f.get(), IOCTL_FMD_SET_TOC_FLAG, kUnlock));
  // The TOC flag stays set on purpose, which makes 11 violations after Finish, this one the last.
  f.reset();
  dev_.Finish();
  ASSERT_EQ(dev_.Violations().size(), violations + 1);
  EXPECT_NE(dev_.Violations().back().find("TOC region flag"), std::string::npos);
}

TEST_F(NandModel, FactoryBadBlocksRefuseEraseAndWriteAndReadBackBad) {
  dev_.SetConfig("[nand]\nblocks = 16\nbad_blocks = [7]\n");
  dev_.Start();
  Platform& p = dev_.ctx().pf;
  File f = OpenFlash();
  ASSERT_TRUE(Ioctl(p, f.get(), IOCTL_FMD_SET_NK_FLAG, kUnlock));
  EXPECT_EQ(Status(f, 7), kBlockStatusBad);
  EXPECT_FALSE(Ioctl(p, f.get(), IOCTL_FMD_ERASE_BLOCK, 7));
  EXPECT_FALSE(Write(f, 7 * 64 + 3, Pattern(2)));
  // The first and last pages of block 7, 448 and 511, both show the bad mark.
  for (std::uint32_t page : {7u * 64, 7u * 64 + 63}) {
    const auto bytes = Read(f, page);
    EXPECT_EQ(bytes[2048 + 5], 0x00) << page;  // bBadBlock
    EXPECT_EQ(bytes[2048 + 4], 0xFF) << page;  // the rest as the image holds it
  }
  // Read from the image, past the driver: the refused write left nothing there.
  EXPECT_EQ(dev_.ReadPage(7 * 64 + 3), std::vector<std::uint8_t>(2056, 0xFF));
  ASSERT_TRUE(Ioctl(p, f.get(), IOCTL_FMD_SET_NK_FLAG, 0));
  // With the right flag set, a refusal because of a bad block is an ordinary failure and not a
  // violation.
  EXPECT_TRUE(dev_.Violations().empty());
}

// In spare byte 4 a cleared bit 0 means reserved and a cleared bit 1 read-only, so 0xFC gives
// both. A spare byte 5 other than 0xFF means bad and hides the other two, as the last case shows
// with 0xFC and 0x7F.
TEST_F(NandModel, BlockStatusComesFromPageZerosSpareRecord) {
  struct Case {
    std::uint8_t oem, bad;
    std::uint32_t status;
  };
  const Case cases[] = {
      {0xFF, 0xFF, 0},
      {0xFE, 0xFF, kBlockStatusReserved},
      {0xFD, 0xFF, kBlockStatusReadOnly},
      {0xFC, 0xFF, kBlockStatusReserved | kBlockStatusReadOnly},
      {0xFF, 0x00, kBlockStatusBad},
      {0xFC, 0x7F, kBlockStatusBad},
  };
  std::uint32_t block = 6;
  for (const Case& c : cases) {
    std::vector<std::uint8_t> page(2056, 0xFF);
    page[2048 + 4] = c.oem;
    page[2048 + 5] = c.bad;
    // Goes into the image before Start. The cases take blocks 6 to 11 in order, and the loop after
    // Start has to count the same way.
    dev_.WritePage(block * 64, page);
    ++block;
  }
  dev_.Start();
  File f = OpenFlash();
  block = 6;
  for (const Case& c : cases) {
    EXPECT_EQ(Status(f, block), c.status) << "block " << block;
    ++block;
  }
  const auto ev = dev_.Events("ioctl");
  ASSERT_FALSE(ev.empty());
  // The second query, for block 7 with 0xFE in its record; its answer, reserved, is the word 8 in
  // little-endian bytes.
  EXPECT_EQ(J(ev[1])["code"], "IOCTL_FMD_GET_BLOCK_STATUS");
  EXPECT_EQ(J(ev[1])["out"], "08000000");
}

TEST_F(NandModel, RequestsPastTheEndFailAndTransfersNeedAnAddress) {
  dev_.Start();
  Platform& p = dev_.ctx().pf;
  File f = OpenFlash();
  ASSERT_TRUE(Ioctl(p, f.get(), IOCTL_FMD_SET_NK_FLAG, kUnlock));
  int ok = 1;
  Status(f, kBlocks, &ok);
  EXPECT_FALSE(ok);
  EXPECT_FALSE(Ioctl(p, f.get(), IOCTL_FMD_ERASE_BLOCK, kBlocks));
  // 16 * 64 is 1024, one past the last page, so the address is already refused here.
  EXPECT_FALSE(Ioctl(p, f.get(), IOCTL_FMD_SET_SECTOR_ADDR, kBlocks * 64));
  // The last page reads; the transfer after it would be past the end.
  std::vector<std::uint8_t> out(2056);
  std::uint32_t n = 0;
  ASSERT_TRUE(Ioctl(p, f.get(), IOCTL_FMD_SET_SECTOR_ADDR, kBlocks * 64 - 1));
  EXPECT_TRUE(p.deviceIoControl(f.get(), IOCTL_FMD_READ_SECTOR, nullptr, 0, out.data(), 2056, &n));
  EXPECT_EQ(n, 2056u);
  // The read before it moved the current page to 1024. Running off the end fails without a
  // violation, unlike a transfer on a handle that never had an address.
  EXPECT_FALSE(p.deviceIoControl(f.get(), IOCTL_FMD_READ_SECTOR, nullptr, 0, out.data(), 2056, &n));
  EXPECT_TRUE(dev_.Violations().empty());

  // Each handle keeps its own current page; a fresh one has none.
  File g = OpenFlash();
  EXPECT_FALSE(p.deviceIoControl(g.get(), IOCTL_FMD_READ_SECTOR, nullptr, 0, out.data(), 2056, &n));
  EXPECT_FALSE(
      p.deviceIoControl(g.get(), IOCTL_FMD_WRITE_SECTOR, out.data(), 2056, nullptr, 0, &n));
  EXPECT_EQ(dev_.Violations().size(), 2u);
  // A short buffer is refused.
  ASSERT_TRUE(Ioctl(p, g.get(), IOCTL_FMD_SET_SECTOR_ADDR, 400));
  // 2048 bytes hold the data but not the 8 spare bytes.
  EXPECT_FALSE(p.deviceIoControl(g.get(), IOCTL_FMD_READ_SECTOR, nullptr, 0, out.data(), 2048, &n));
  ASSERT_TRUE(Ioctl(p, f.get(), IOCTL_FMD_SET_NK_FLAG, 0));
}

TEST_F(NandModel, TheDriverAnswersFromTheConfiguration) {
  dev_.SetConfig("[nand]\nblocks = 16\neboot_update = false\n");
  dev_.Start();
  File f = OpenFlash();
  // Starts as 7 so that the 0 expected below must have come from the driver.
  std::uint32_t word = 7;
  std::uint32_t n = 0;
  ASSERT_TRUE(
      dev_.ctx().pf.deviceIoControl(f.get(), IOCTL_FMD_GET_EBOOT_UPDATE, nullptr, 0, &word, 4, &n));
  EXPECT_EQ(word, 0u);
  EXPECT_EQ(n, 4u);
  f.reset();
  dev_.Finish();

  // The same fixture boots a second time, and the events read below are those of this boot alone.
  // The failed open is logged too, with ok false.
  dev_.SetConfig("[nand]\nblocks = 16\npresent = false\n");
  dev_.Start();
  EXPECT_FALSE(OpenFlash().valid());
  EXPECT_EQ(dev_.ctx().pf.getLastError(), kErrorFileNotFound);
  const auto opens = dev_.Events("open");
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(J(opens[0])["device"], "DSK1:");
  EXPECT_EQ(J(opens[0])["ok"], false);
}

}  // namespace
}  // namespace qelm
