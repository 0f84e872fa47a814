// Writing the OS image from block 6 on and recording it in the TOC.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/markers.h"
#include "nand/flash_driver.h"
#include "osupdate/bin_loader.h"
#include "osupdate/flash_checks.h"
#include "osupdate/nk_writer.h"
#include "support/package_builder.h"
#include "toc/toc_init.h"
#include "toc/toc_storage.h"

namespace qelm::osupdate {
namespace {

using namespace qelm::osupdate::checks;
using qelm::testing::CountLines;
using qelm::testing::PatternBytes;

// Runs WriteNK on a simulated flash: a test fills the RAM image with a pattern, Run boots the
// device, loads or initialises the TOC and writes the image, and the test then checks flash pages,
// spare records, erase order and trace lines. The image starts at page 1 of the first good block
// from block 6, so that block takes 63 pages of 2,048 bytes (129,024) and a later one 131,072. The
// TOC in block 5 is stored last, so an earlier failure must leave it unchanged.
constexpr std::uint32_t kFirstBlockBytes = 129024;
constexpr std::uint32_t kLaunch = 0x8022C490u;
constexpr nand::SectorInfo kErasedRecord = {0xFFFFFFFFu, 0xFF, 0xFF, 0xFFFF};

struct NkRun {
  bool result = false;
  std::vector<std::string> trace;
  std::vector<sim::Event> events;
  std::vector<std::uint8_t> tocBefore;
};

// The RAM image is shared by the cases of a test: allocating 43 MB per case would only slow
// the tests down.
class WriteNKTest : public ::testing::Test {
 protected:
  void SetUp() override { ram_.assign(kRamImageSize, 0); }

  // Fills the start of the RAM image with length bytes of a pattern.
  void Image(std::uint32_t length, std::uint32_t seed = 21) {
    // Clearing the whole buffer removes the longer pattern of an earlier case. It also leaves
    // zeros after the image, so a writer that copied past length would put 0x00 where the tests
    // count 0xFF.
    std::fill(ram_.begin(), ram_.end(), 0);
    const std::vector<std::uint8_t> bytes = PatternBytes(length, seed);
    std::copy(bytes.begin(), bytes.end(), ram_.begin());
  }

  NkRun Run(DeviceFixture& dev, std::uint32_t length) {
    NkRun run;
    run.tocBefore = dev.ReadPage(nand::kTocPage);
    std::vector<nand::SectorInfo> records(64, kErasedRecord);
    Context& ctx = dev.Start();
    {
      File flash;
      nand::OpenFlash(ctx, flash);
      EXPECT_TRUE(flash.valid());
      if (toc::TOC_Read(ctx, flash) == 0) toc::TOC_Init(ctx);
      run.result = WriteNK(ctx, flash, ram_.data(), records.data(), kRamImageBase, length, kLaunch);
    }
    dev.Finish();
    EXPECT_TRUE(dev.Violations().empty());
    run.trace = dev.Trace();
    run.events = dev.Events();
    // The OS image region is locked again on every path.
    const auto flags = FlagWords(run.events, "IOCTL_FMD_SET_NK_FLAG");
    EXPECT_FALSE(flags.empty());
    if (!flags.empty()) {
      EXPECT_EQ(flags.back(), 0u);
    }
    EXPECT_EQ(run.trace.back(), "[QelmShell] WriteNK -- ");
    return run;
  }

  // The block's 64 pages of data.
  std::vector<std::uint8_t> Block(const DeviceFixture& dev, std::uint32_t block) const {
    std::vector<std::uint8_t> out;
    for (std::uint32_t p = 0; p < 64; ++p) {
      const auto page = PageData(dev, block * 64 + p);
      out.insert(out.end(), page.begin(), page.end());
    }
    return out;
  }

  std::vector<std::uint8_t> Ram(std::uint32_t from, std::uint32_t n) const {
    return {ram_.begin() + from, ram_.begin() + from + n};
  }

  std::vector<std::uint8_t> ram_;
};

// Follows 300,000 bytes through three blocks: 129,024 to block 6, 131,072 to block 7 and 39,904 to
// block 8. Two pages are programmed beforehand to show what a rewrite must carry over: page 0 of
// block 6 with data and record, and just the record of page 9 in block 7.
TEST_F(WriteNKTest, FlashLayoutAndTocSlot) {
  DeviceFixture dev;
  const std::uint32_t length = 300000;  // first block, one full block and 39,904 bytes
  Image(length);
  const std::vector<std::uint8_t> page0 = PatternBytes(2048, 99);
  const nand::SectorInfo page0Record = {0x01020304u, 0xFF, 0xFF, 0x0506};
  dev.WritePage(6 * 64, RawPage(page0, page0Record));
  const nand::SectorInfo kept = {0xAABBCCDDu, 0xFD, 0xFF, 0x1234};
  dev.WritePage(7 * 64 + 9, RawPage({}, kept));

  const NkRun run = Run(dev, length);
  ASSERT_TRUE(run.result);

  // Block 6: page 0 as it was, then the first 129,024 bytes.
  EXPECT_EQ(PageData(dev, 6 * 64), page0);
  EXPECT_TRUE(SameSpare(PageSpare(dev, 6 * 64), page0Record));
  const auto b6 = Block(dev, 6);
  EXPECT_TRUE(std::equal(b6.begin() + 2048, b6.end(), ram_.begin()));
  EXPECT_EQ(Block(dev, 7), Ram(kFirstBlockBytes, 131072));
  std::vector<std::uint8_t> last =
      Ram(kFirstBlockBytes + 131072, length - kFirstBlockBytes - 131072);
  // Appends the missing 131,072 - 39,904 = 91,168 bytes, so the expected tail is 0xFF and not the
  // zeros of the RAM image.
  last.resize(131072, 0xFF);
  EXPECT_EQ(Block(dev, 8), last);
  EXPECT_TRUE(AllErased(dev, 9 * 64));
  // Erasing block 7 wipes its spare bytes too, so this record survives only if it is read before
  // the erase and written back with the new data.
  EXPECT_TRUE(SameSpare(PageSpare(dev, 7 * 64 + 9), kept));
  EXPECT_TRUE(SameSpare(PageSpare(dev, 8 * 64 + 63), kErasedRecord));
  EXPECT_EQ(ErasedBlocks(run.events), (std::vector<std::uint32_t>{6, 7, 8, 5}));

  const toc::TocPage toc = TocInFlash(dev);
  const toc::ImageDescriptor& d = toc.id[3];
  EXPECT_EQ(toc.dwSignature, toc::kTocSignature);
  EXPECT_EQ(d.dwVersion, 1u);
  EXPECT_EQ(std::memcmp(&d.dwSignature, "CFSH", 4), 0);
  EXPECT_EQ(d.dwImageType, 8u);
  EXPECT_EQ(d.dwTtlSectors, 147u);  // 300,000 / 2048, rounded up
  EXPECT_EQ(d.dwLoadAddress, kRamImageBase);
  EXPECT_EQ(d.dwJumpAddress, kLaunch);
  EXPECT_EQ(d.dwStoreOffset, 0u);
  EXPECT_STREQ(d.String, "nk.bin");  // not the writer's to change
  // Everything but slot 3 is as it was.
  const std::vector<std::uint8_t> after = PageData(dev, nand::kTocPage);
  // The slots start at byte 244 and take 400 bytes each, so slot 3 covers bytes 1,444 to 1,843.
  const std::size_t slot3 = 244 + 3 * 400;
  EXPECT_TRUE(std::equal(after.begin(), after.begin() + slot3, run.tocBefore.begin()));
  EXPECT_TRUE(
      std::equal(after.begin() + slot3 + 400, after.end(), run.tocBefore.begin() + slot3 + 400));

  EXPECT_EQ(CountLines(run.trace, "[QelmShell] WriteNK ++ ImageStart:0x80020000 ImageLen:0x493E0 "),
            1);
  EXPECT_EQ(CountLines(run.trace, "[QelmShell] WriteNK NumBlocks 2 block from 7 block "), 1);
  EXPECT_EQ(CountLines(run.trace, "NandWriteBlock: "), 3);
}

// A block is passed over when it is in the bad list or when its first page has 0xFE in the second
// field of its record, as block 9 does; both give the same trace line. With block 6 bad, the first
// part of the image moves to block 7 and the other three land in 8, 10 and 11. NumBlocks is 3, the
// blocks to write, not the span of four from 8 to 11.
TEST_F(WriteNKTest, BadAndReservedBlocksAreSkipped) {
  DeviceFixture dev;
  dev.SetConfig("[nand]\nbad_blocks = [6]\n");
  const nand::SectorInfo reserved = {0xFFFFFFFFu, 0xFE, 0xFF, 0xFFFF};
  const std::vector<std::uint8_t> reservedData = PatternBytes(2048, 5);
  dev.WritePage(9 * 64, RawPage(reservedData, reserved));
  const std::uint32_t length = kFirstBlockBytes + 2 * 131072 + 10;  // 3 further blocks
  Image(length);
  const NkRun run = Run(dev, length);
  ASSERT_TRUE(run.result);
  EXPECT_EQ(ErasedBlocks(run.events), (std::vector<std::uint32_t>{7, 8, 10, 11, 5}));
  EXPECT_EQ(CountLines(run.trace, "[QelmShell] WriteNK: 6 block is bad block. So skip it "), 1);
  EXPECT_EQ(CountLines(run.trace, "[QelmShell] WriteNK: 9 block is bad block. So skip it "), 1);
  EXPECT_EQ(CountLines(run.trace, "[QelmShell] WriteNK NumBlocks 3 block from 8 block "), 1);
  EXPECT_EQ(Block(dev, 8), Ram(kFirstBlockBytes, 131072));
  EXPECT_EQ(PageData(dev, 9 * 64), reservedData);  // untouched
  EXPECT_EQ(Block(dev, 10), Ram(kFirstBlockBytes + 131072, 131072));
  const auto b11 = Block(dev, 11);
  EXPECT_TRUE(std::equal(b11.begin(), b11.begin() + 10, ram_.begin() + kFirstBlockBytes + 262144));
  EXPECT_EQ(std::count(b11.begin() + 10, b11.end(), 0xFF), 131072 - 10);
}

// Pins the rounding at the edges. Further blocks are the bytes beyond 129,024 divided by 131,072,
// rounded up, but at least one; sectors are the whole length divided by 2,048, rounded up. The
// last case, 260,097 bytes, needs 128 sectors because 127 hold just 260,096.
TEST_F(WriteNKTest, BlockCountAndSectorCount) {
  const struct {
    std::uint32_t length;
    std::uint32_t further;  // blocks after the first
    std::uint32_t sectors;
  } cases[] = {
      {1000, 1, 1},  // fits the first block: one further block, all 0xFF
      {kFirstBlockBytes, 1, 63},
      {kFirstBlockBytes + 1, 1, 64},
      {131072, 1, 64},
      {131073, 1, 65},
      {kFirstBlockBytes + 131072, 1, 127},
      {kFirstBlockBytes + 131073, 2, 128},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    DeviceFixture dev;
    Image(c.length);
    const NkRun run = Run(dev, c.length);
    ASSERT_TRUE(run.result);
    EXPECT_EQ(CountLines(run.trace, "[QelmShell] WriteNK NumBlocks " + std::to_string(c.further) +
                                        " block from 7 block "),
              1);
    EXPECT_EQ(TocInFlash(dev).id[3].dwTtlSectors, c.sectors);
    // The values are unsigned, so without the comparison a length below 129,024 would wrap.
    const std::uint32_t rest = c.length > kFirstBlockBytes ? c.length - kFirstBlockBytes : 0;
    const auto lastBlock = Block(dev, 6 + c.further);
    // In the last case rest is 131,073, so the final block holds 131,073 - 131,072 = 1 image byte
    // and 131,071 bytes of 0xFF.
    const std::uint32_t inLast = rest == 0 ? 0 : rest - (c.further - 1) * 131072;
    EXPECT_EQ(std::count(lastBlock.begin() + inLast, lastBlock.end(), 0xFF), 131072 - inLast);
    EXPECT_TRUE(AllErased(dev, (7 + c.further) * 64));
  }
}

TEST_F(WriteNKTest, TenMegabyteImage) {
  DeviceFixture dev;
  const std::uint32_t length = 10000000;
  Image(length);
  const std::vector<std::uint8_t> image(ram_.begin(), ram_.begin() + length);
  const NkRun run = Run(dev, length);
  ASSERT_TRUE(run.result);
  EXPECT_EQ(CountLines(run.trace, "[QelmShell] WriteNK NumBlocks 76 block from 7 block "), 1);
  EXPECT_EQ(TocInFlash(dev).id[3].dwTtlSectors, 4883u);
  // The full blocks go to the flash from the RAM image itself, which comes out as it went in.
  EXPECT_TRUE(std::equal(image.begin(), image.end(), ram_.begin()));
  for (std::uint32_t b = 7; b < 82; b += 25) {
    const auto block = Block(dev, b);
    const std::size_t at =
        nand::kBlockDataSize - nand::kPageDataSize + (b - 7) * nand::kBlockDataSize;
    EXPECT_TRUE(std::equal(block.begin(), block.end(), image.begin() + at)) << "block " << b;
  }
  const auto last = Block(dev, 82);
  EXPECT_TRUE(std::equal(last.begin(), last.begin() + 40576, ram_.begin() + (length - 40576)));
  EXPECT_EQ(std::count(last.begin() + 40576, last.end(), 0xFF), 131072 - 40576);
}

// The length must be refused before the flash is changed. 0xFFFFFFFF also covers arithmetic that
// wraps: adding 2,047 in 32 bits to round it up to sectors would give 2,046, which looks like a
// small image.
TEST_F(WriteNKTest, LengthsTheRamImageCannotHoldAreRefused) {
  for (const std::uint32_t length : {0u, kRamImageSize + 1, 0xFFFFFFFFu}) {
    SCOPED_TRACE(length);
    DeviceFixture dev;
    const NkRun run = Run(dev, length);
    EXPECT_FALSE(run.result);
    EXPECT_TRUE(ErasedBlocks(run.events).empty());
    EXPECT_EQ(PagesWritten(run.events), 0);
    EXPECT_EQ(CountLines(run.trace, "does not fit the RAM image 0x2AE0000 "), 1);
  }
}

// The image needs blocks 6, 7 and 8, and each fault stops the write at a different step. The
// erased list shows how far it got: a block is read before it is erased, so a refused read adds no
// erase, while a refused write comes after the erase of its block.
TEST_F(WriteNKTest, FailurePartWayLeavesTheOldToc) {
  const std::uint32_t length = kFirstBlockBytes + 2 * 131072;
  const struct {
    const char* name;
    std::string fault;
    const char* line;
    // Completed erases in order; a refused one is not listed.
    std::vector<std::uint32_t> erased;
  } cases[] = {
      {"erase of a further block",
       Fault("IOCTL_FMD_ERASE_BLOCK", 8),
       "[QelmShell] WriteNK: NandEraseBlock fail ",
       {6, 7}},
      {"erase of the first block",
       Fault("IOCTL_FMD_ERASE_BLOCK", 6),
       "[QelmShell] WriteNK: NandEraseBlock fail ",
       {}},
      {"read of the first block",
       Fault("IOCTL_FMD_READ_SECTOR", -1, 10),
       "[QelmShell] WriteNK: NandReadBlock fail ",
       {}},
      {"read of a further block's records",
       Fault("IOCTL_FMD_SET_SECTOR_ADDR", 7 * 64),
       "[QelmShell] WriteNK: NandReadBlock fail ",
       {6}},
      {"write",
       Fault("IOCTL_FMD_WRITE_SECTOR", -1, 64 + 3),
       "[QelmShell] WriteNK: NandWriteBlock fail ",
       {6, 7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceFixture dev;
    dev.SetConfig(c.fault);
    Image(length);
    const NkRun run = Run(dev, length);
    EXPECT_FALSE(run.result);
    EXPECT_EQ(CountLines(run.trace, c.line), 1);
    EXPECT_EQ(ErasedBlocks(run.events), c.erased);
    EXPECT_EQ(dev.ReadPage(nand::kTocPage), run.tocBefore);
    EXPECT_EQ(CountLines(run.trace, "+ TOC_Write"), 0);
  }
}

// A TOC that does not describe the new image must not let the update pass as done: a store that
// fails at every attempt fails the write.
TEST_F(WriteNKTest, FailedTocStoreFailsTheWrite) {
  DeviceFixture dev;
  std::string faults;
  // Each entry refuses a different occurrence of the erase of block 5, up to the last permitted
  // attempt. A single entry would be overcome by the next attempt.
  for (int n = 1; n <= toc::kTocStoreTries; ++n) faults += Fault("IOCTL_FMD_ERASE_BLOCK", 5, n);
  dev.SetConfig(faults);
  Image(200000);
  const NkRun run = Run(dev, 200000);
  EXPECT_FALSE(run.result);
  EXPECT_EQ(CountLines(run.trace, "TOC_Write ERROR: EraseBlock[5] "), toc::kTocStoreTries);
  EXPECT_EQ(CountLines(run.trace, "[QelmShell] WriteNK: TOC_Write fail "), 1);
  const auto tocFlags = FlagWords(run.events, "IOCTL_FMD_SET_TOC_FLAG");
  ASSERT_FALSE(tocFlags.empty());
  EXPECT_EQ(tocFlags.back(), 0u);
}

// One refused step while the TOC is stored (the erased block 5 would leave the device without a
// TOC) is followed by another attempt from the copy in memory, with the usual lines of each.
TEST_F(WriteNKTest, TransientTocFailureIsStoredAgain) {
  const struct {
    const char* name;
    std::string fault;
    const char* line;
  } cases[] = {
      {"page write", Fault("IOCTL_FMD_WRITE_SECTOR", nand::kTocPage),
       "TOC_Write ERROR: Unable to save TOC"},
      {"erase", Fault("IOCTL_FMD_ERASE_BLOCK", 5), "TOC_Write ERROR: EraseBlock[5] "},
      // The first read of page 320 is the one before the writer runs.
      {"read back", Fault("IOCTL_FMD_READ_SECTOR", nand::kTocPage, 2),
       "TOC_Write ERROR: Unable to read/verify TOC"},
  };
  const std::uint32_t length = 200000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceFixture dev;
    dev.SetConfig(c.fault);
    Image(length);
    const NkRun run = Run(dev, length);
    EXPECT_TRUE(run.result);
    EXPECT_EQ(CountLines(run.trace, c.line), 1);
    EXPECT_EQ(CountLines(run.trace, "TOC_Store: write the TOC again, attempt 2 of 3 "), 1);
    EXPECT_EQ(CountLines(run.trace, "+ TOC_Write"), 2);
    EXPECT_EQ(CountLines(run.trace, "- TOC_Write fail "), 1);
    const toc::TocPage toc = TocInFlash(dev);
    EXPECT_EQ(toc.dwSignature, toc::kTocSignature);
    EXPECT_EQ(toc.id[3].dwTtlSectors, (length + 2047) / 2048);
    EXPECT_EQ(toc.id[3].dwJumpAddress, kLaunch);
    // The attempt that succeeds must also write the mark in the TOC page's spare bytes, not just
    // its data.
    EXPECT_EQ(PageSpare(dev, nand::kTocPage).bOEMReserved, 0xFE);
  }
}

// The good blocks are counted before the first erase: an image the flash cannot hold leaves
// every OS block and the TOC as they were. Past the device's last block the driver refuses every
// request, the status query as well as the read of the block's first page.
TEST_F(WriteNKTest, ImageLargerThanTheGoodBlocksTouchesNothing) {
  // Both images need 1 + 4 = 5 blocks. A device of 8 blocks offers 6 and 7; one of 10 blocks with
  // 7, 8 and 9 bad offers just block 6. The single status failure expected below is the query for
  // the first block past the end, where the count stops.
  const struct {
    const char* name;
    std::uint32_t blocks;
    std::string config;
    const char* line;
  } cases[] = {
      {"image longer than the device", 8, "",
       "[QelmShell] WriteNK: the image needs 5 blocks, the flash has 2 good blocks from block 6 "},
      {"only bad blocks left", 10, "[nand]\nblocks = 10\nbad_blocks = [7, 8, 9]\n",
       "[QelmShell] WriteNK: the image needs 5 blocks, the flash has 1 good blocks from block 6 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim::InitOptions options;
    options.blocks = c.blocks;
    DeviceFixture dev(options);
    if (!c.config.empty()) dev.SetConfig(c.config);
    const std::vector<std::uint8_t> block6 = Block(dev, 6);
    const std::uint32_t length = kFirstBlockBytes + 4 * 131072;
    Image(length);
    const NkRun run = Run(dev, length);
    EXPECT_FALSE(run.result);
    EXPECT_EQ(
        CountLines(run.trace, "[QelmShell]FMD DeviceIoControl IOCTL_FMD_GET_BLOCK_STATUS fail "),
        1);
    EXPECT_EQ(CountLines(run.trace, c.line), 1);
    EXPECT_TRUE(ErasedBlocks(run.events).empty());
    EXPECT_EQ(PagesWritten(run.events), 0);
    EXPECT_EQ(Block(dev, 6), block6);
    EXPECT_EQ(dev.ReadPage(nand::kTocPage), run.tocBefore);
    EXPECT_EQ(CountLines(run.trace, "+ TOC_Write"), 0);
  }
}

// A status query refused once leaves the status 0: the block counts as good and is written, as
// before the count was made up front.
TEST_F(WriteNKTest, RefusedStatusQueryCountsTheBlockAsGood) {
  DeviceFixture dev;
  // Only the query is refused. The first page of block 7 can still be read, so the refusal is not
  // taken for the end of the device.
  dev.SetConfig(Fault("IOCTL_FMD_GET_BLOCK_STATUS", 7));
  const std::uint32_t length = kFirstBlockBytes + 131072;
  Image(length);
  const NkRun run = Run(dev, length);
  ASSERT_TRUE(run.result);
  EXPECT_EQ(ErasedBlocks(run.events), (std::vector<std::uint32_t>{6, 7, 5}));
  EXPECT_EQ(Block(dev, 7), Ram(kFirstBlockBytes, 131072));
}

}  // namespace
}  // namespace qelm::osupdate
