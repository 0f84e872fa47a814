// Whole-block reads and writes on the simulated device, the step loader included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "nand/flash_driver.h"
#include "nand/nand_block.h"
#include "nand/nand_geometry.h"
#include "support/device_fixture.h"
#include "support/event_query.h"
#include "support/fault_plan.h"

namespace qelm::nand {
namespace {

using qelm::testing::CountLines;
using qelm::testing::DeviceFixture;
using qelm::testing::Fault;
using qelm::testing::OfKind;

// Runs whole-block erases, writes and reads against a simulated NAND device and compares pages,
// spare records, trace lines and page counts with what was sent. Each test builds its own
// DeviceFixture, sets any fault or page content before Start, and works through the returned
// Context and an opened flash file. Finish comes next, and only then are violations, events, trace
// and raw pages examined. Block 0 is the special case: its write puts a checksum into the caller's
// buffer and stops after eight pages, while the other blocks tested take all 64.
constexpr char kAddrFail[] = "[QelmShell]FMD DeviceIoControl IOCTL_FMD_SET_SECTOR_ADDR fail ";
constexpr char kWriteFail[] = "[QelmShell]FMD DeviceIoControl IOCTL_FMD_WRITE_SECTOR fail ";
constexpr char kReadFail[] = "[QelmShell]FMD DeviceIoControl IOCTL_FMD_READ_SECTOR fail ";
// Compared for equality with a whole trace line, so the trailing space counts.
constexpr char kBreak[] = "OSUPDATE NandWriteBlock StepLoader break ";

std::vector<std::uint8_t> Pattern(std::size_t size, std::uint8_t seed) {
  std::vector<std::uint8_t> v(size);
  // 2048 * 13 is a multiple of 256, so without the i / 2048 term every page would hold the same
  // bytes. With it, page p starts at seed + p, and a page stored in the wrong place shows up.
  for (std::size_t i = 0; i < size; ++i) v[i] = static_cast<std::uint8_t>(seed + i * 13 + i / 2048);
  return v;
}

std::vector<SectorInfo> Records(std::size_t n) {
  std::vector<SectorInfo> r(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Each record carries its own index, so swapped or repeated records are caught. Record 9
    // becomes 0xA0000009, 0xFF, 0xF1, 9.
    r[i] = SectorInfo{0xA0000000u + static_cast<std::uint32_t>(i), 0xFF,
                      static_cast<std::uint8_t>(0xF0 + (i & 7)), static_cast<std::uint16_t>(i)};
  }
  return r;
}

// Looks at the spare bytes as well as the data, since ReadPage returns the whole transfer. An
// empty vector also counts as erased.
bool IsErased(const std::vector<std::uint8_t>& page) {
  return std::all_of(page.begin(), page.end(), [](std::uint8_t b) { return b == 0xFF; });
}

// The image's page holds data page i of buf followed by record i.
void ExpectPage(const DeviceFixture& dev, std::uint32_t page, const std::uint8_t* data,
                const SectorInfo& record) {
  const auto raw = dev.ReadPage(page);
  // The size has to hold before the two memcmp calls below, which read up to the end of the spare
  // area.
  ASSERT_EQ(raw.size(), kPageTransferSize);
  EXPECT_EQ(std::memcmp(raw.data(), data, kPageDataSize), 0) << "page " << page;
  EXPECT_EQ(std::memcmp(raw.data() + kPageDataSize, &record, kSpareSize), 0) << "page " << page;
}

// Gives -1 unless there is exactly one "nand" event with this count, so a test expecting 0 pages
// also fails when the event is missing.
int PagesWritten(const DeviceFixture& dev) {
  const auto nand = OfKind(dev.Events(), "nand");
  return nand.size() == 1 ? nand[0].value("pages_written", -1) : -1;
}

int PagesRead(const DeviceFixture& dev) {
  const auto nand = OfKind(dev.Events(), "nand");
  return nand.size() == 1 ? nand[0].value("pages_read", -1) : -1;
}

// Erases block and writes it from data and records within the region's flag.
int EraseAndWrite(Context& ctx, const File& flash, std::uint32_t block, std::uint8_t* data,
                  const SectorInfo* records) {
  int (*flag)(Context&, const File&, int) = block < kTocBlock ? NandSetEbootFlag : NandSetNkFlag;
  flag(ctx, flash, 1);
  int ok = NandEraseBlock(ctx, flash, block);
  if (ok) ok = NandWriteBlock(ctx, flash, block, data, records);
  flag(ctx, flash, 0);
  return ok;
}

TEST(NandBlock, StepLoaderGetsItsChecksumAndEightPagesOnly) {
  const struct {
    std::uint8_t fill;
    std::uint32_t sum;
  } cases[] = {{0xFF, 0x3FB010u}, {0x00, 0u}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int{c.fill});
    DeviceFixture dev;
    // Exactly what a step loader is: 16 KB and eight records, nothing beyond.
    std::vector<std::uint8_t> data(kStepLoaderSize, c.fill);
    const std::uint32_t header[4] = {0x11223344u, 0x55667788u, 0xDEADBEEFu, 0x99AABBCCu};
    std::memcpy(data.data(), header, sizeof(header));
    const auto records = Records(kStepLoaderPages);
    Context& ctx = dev.Start();
    {
      File flash;
      nand::OpenFlash(ctx, flash);
      EXPECT_EQ(EraseAndWrite(ctx, flash, 0, data.data(), records.data()), 1);
    }
    dev.Finish();
    EXPECT_TRUE(dev.Violations().empty());

    std::uint32_t stored = 0;
    std::memcpy(&stored, data.data() + 8, 4);
    EXPECT_EQ(stored, c.sum);
    std::uint32_t w[4];
    std::memcpy(w, data.data(), sizeof(w));
    EXPECT_EQ(w[0], header[0]);
    EXPECT_EQ(w[1], header[1]);
    EXPECT_EQ(w[3], header[3]);

    char line[96];
    std::snprintf(line, sizeof(line), "Checksum = %x,  header = %x %x %x %x", c.sum, header[0],
                  header[1], c.sum, header[3]);
    const auto trace = dev.Trace();
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(trace[0], line);
    EXPECT_EQ(trace[1], kBreak);

    EXPECT_EQ(PagesWritten(dev), 8);
    for (std::uint32_t p = 0; p < kStepLoaderPages; ++p) {
      ExpectPage(dev, p, data.data() + p * kPageDataSize, records[p]);
    }
    for (std::uint32_t p = kStepLoaderPages; p < kPagesPerBlock; ++p) {
      EXPECT_TRUE(IsErased(dev.ReadPage(p))) << p;
    }
  }
}

TEST(NandBlock, OtherBlocksGetAllSixtyFourPagesUntouched) {
  for (std::uint32_t block : {1u, 3u, 6u, 300u}) {
    SCOPED_TRACE(block);
    DeviceFixture dev;
    auto data = Pattern(kBlockDataSize, static_cast<std::uint8_t>(block));
    const auto original = data;
    const auto records = Records(kPagesPerBlock);
    Context& ctx = dev.Start();
    {
      File flash;
      nand::OpenFlash(ctx, flash);
      EXPECT_EQ(EraseAndWrite(ctx, flash, block, data.data(), records.data()), 1);
    }
    dev.Finish();
    EXPECT_TRUE(dev.Violations().empty());
    EXPECT_EQ(data, original);  // no checksum outside block 0
    EXPECT_TRUE(dev.Trace().empty());
    EXPECT_EQ(PagesWritten(dev), 64);
    for (std::uint32_t p = 0; p < kPagesPerBlock; ++p) {
      ExpectPage(dev, block * kPagesPerBlock + p, data.data() + p * kPageDataSize, records[p]);
    }
    EXPECT_TRUE(IsErased(dev.ReadPage((block + 1) * kPagesPerBlock)));
  }
}

TEST(NandBlock, ReadGivesBackWhatWasWritten) {
  DeviceFixture dev;
  auto data = Pattern(kBlockDataSize, 0x5C);
  const auto records = Records(kPagesPerBlock);
  std::vector<std::uint8_t> back(kBlockDataSize, 0);
  std::vector<SectorInfo> backRecords(kPagesPerBlock);
  Context& ctx = dev.Start();
  {
    File flash;
    nand::OpenFlash(ctx, flash);
    ASSERT_EQ(EraseAndWrite(ctx, flash, 12, data.data(), records.data()), 1);
    EXPECT_EQ(NandReadBlock(ctx, flash, 12, back.data(), backRecords.data()), 1);
  }
  dev.Finish();
  EXPECT_TRUE(dev.Violations().empty());
  EXPECT_EQ(back, data);
  EXPECT_EQ(std::memcmp(backRecords.data(), records.data(), kPagesPerBlock * kSpareSize), 0);
}

TEST(NandBlock, ReadWithoutBuffersStillReadsEveryPage) {
  DeviceFixture dev;
  std::vector<SectorInfo> onlyRecords(kPagesPerBlock);
  Context& ctx = dev.Start();
  {
    File flash;
    nand::OpenFlash(ctx, flash);
    EXPECT_EQ(NandReadBlock(ctx, flash, 20, nullptr, nullptr), 1);
    EXPECT_EQ(NandReadBlock(ctx, flash, 21, nullptr, onlyRecords.data()), 1);
  }
  dev.Finish();
  EXPECT_TRUE(dev.Violations().empty());
  EXPECT_EQ(PagesRead(dev), 128);
  for (const SectorInfo& r : onlyRecords) EXPECT_EQ(r.dwReserved1, 0xFFFFFFFFu);
}

// A block number whose first page does not fit in 32 bits must not wrap round to block 0.
TEST(NandBlock, UnaddressableBlockIsRefusedNotWrapped) {
  DeviceFixture dev;
  std::vector<std::uint8_t> data(kBlockDataSize, 0);
  const auto records = Records(kPagesPerBlock);
  Context& ctx = dev.Start();
  {
    File flash;
    nand::OpenFlash(ctx, flash);
    EXPECT_EQ(NandReadBlock(ctx, flash, 0x04000000u, data.data(), nullptr), 0);
    NandSetNkFlag(ctx, flash, 1);
    EXPECT_EQ(NandWriteBlock(ctx, flash, 0x04000005u, data.data(), records.data()), 0);
    NandSetNkFlag(ctx, flash, 0);
  }
  dev.Finish();
  EXPECT_TRUE(dev.Violations().empty());
  EXPECT_EQ(PagesRead(dev), 0);
  EXPECT_EQ(PagesWritten(dev), 0);
  EXPECT_EQ(CountLines(dev.Trace(), kAddrFail), 2);
}

// Without data or records there is nothing sound to program: no request is made.
TEST(NandBlock, WriteNeedsDataAndRecords) {
  DeviceFixture dev;
  std::vector<std::uint8_t> data(kBlockDataSize, 0);
  const auto records = Records(kPagesPerBlock);
  Context& ctx = dev.Start();
  {
    File flash;
    nand::OpenFlash(ctx, flash);
    NandSetEbootFlag(ctx, flash, 1);
    EXPECT_EQ(NandWriteBlock(ctx, flash, 0, nullptr, records.data()), 0);
    EXPECT_EQ(NandWriteBlock(ctx, flash, 1, data.data(), nullptr), 0);
    NandSetEbootFlag(ctx, flash, 0);
  }
  dev.Finish();
  EXPECT_TRUE(dev.Violations().empty());
  EXPECT_EQ(PagesWritten(dev), 0);
  EXPECT_TRUE(dev.Trace().empty());
}

TEST(NandBlock, ChecksumLandsInTheBufferEvenWhenTheAddressIsRefused) {
  DeviceFixture dev;
  dev.SetConfig(Fault("IOCTL_FMD_SET_SECTOR_ADDR"));
  std::vector<std::uint8_t> data(kStepLoaderSize, 0xFF);
  const auto records = Records(kStepLoaderPages);
  Context& ctx = dev.Start();
  {
    File flash;
    nand::OpenFlash(ctx, flash);
    EXPECT_EQ(EraseAndWrite(ctx, flash, 0, data.data(), records.data()), 0);
  }
  dev.Finish();
  EXPECT_TRUE(dev.Violations().empty());
  std::uint32_t stored = 0;
  std::memcpy(&stored, data.data() + 8, 4);
  EXPECT_EQ(stored, 0x3FB010u);
  const auto trace = dev.Trace();
  ASSERT_EQ(trace.size(), 2u);
  EXPECT_EQ(trace[0].rfind("Checksum = 3fb010,", 0), 0u);
  EXPECT_EQ(trace[1], kAddrFail);
  EXPECT_EQ(PagesWritten(dev), 0);
}

// The n-th write is refused: the pages before it stay written, nothing after it is tried.
TEST(NandBlock, WriteFailureAtPageLeavesEarlierPagesWritten) {
  const struct {
    std::uint32_t block;
    std::uint32_t failingPage;
  } cases[] = {{1, 0}, {1, 5}, {7, 63}, {0, 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "block " << c.block << " page " << c.failingPage);
    DeviceFixture dev;
    dev.SetConfig(Fault("IOCTL_FMD_WRITE_SECTOR", -1, c.failingPage + 1));
    auto data = Pattern(kBlockDataSize, 0x21);
    const auto records = Records(kPagesPerBlock);
    Context& ctx = dev.Start();
    {
      File flash;
      nand::OpenFlash(ctx, flash);
      EXPECT_EQ(EraseAndWrite(ctx, flash, c.block, data.data(), records.data()), 0);
    }
    dev.Finish();
    EXPECT_TRUE(dev.Violations().empty());
    EXPECT_EQ(CountLines(dev.Trace(), kWriteFail), 1);
    EXPECT_EQ(CountLines(dev.Trace(), kBreak), 0);
    EXPECT_EQ(PagesWritten(dev), static_cast<int>(c.failingPage));
    for (std::uint32_t p = 0; p < c.failingPage; ++p) {
      ExpectPage(dev, c.block * kPagesPerBlock + p, data.data() + p * kPageDataSize, records[p]);
    }
    for (std::uint32_t p = c.failingPage; p < kPagesPerBlock; ++p) {
      EXPECT_TRUE(IsErased(dev.ReadPage(c.block * kPagesPerBlock + p))) << p;
    }
  }
}

TEST(NandBlock, ReadFailureAtPageHasCopiedTheEarlierPages) {
  for (std::uint32_t failingPage : {0u, 1u, 30u, 63u}) {
    SCOPED_TRACE(failingPage);
    DeviceFixture dev;
    const std::uint32_t block = 40;
    const auto content = Pattern(kBlockDataSize, 0x77);
    const auto records = Records(kPagesPerBlock);
    for (std::uint32_t p = 0; p < kPagesPerBlock; ++p) {
      std::vector<std::uint8_t> raw(content.begin() + p * kPageDataSize,
                                    content.begin() + (p + 1) * kPageDataSize);
      raw.resize(kPageTransferSize);
      std::memcpy(raw.data() + kPageDataSize, &records[p], kSpareSize);
      dev.WritePage(block * kPagesPerBlock + p, raw);
    }
    dev.SetConfig(Fault("IOCTL_FMD_READ_SECTOR", -1, failingPage + 1));
    std::vector<std::uint8_t> data(kBlockDataSize, 0xAA);
    std::vector<SectorInfo> back(kPagesPerBlock, SectorInfo{0, 0, 0, 0});
    Context& ctx = dev.Start();
    {
      File flash;
      nand::OpenFlash(ctx, flash);
      EXPECT_EQ(NandReadBlock(ctx, flash, block, data.data(), back.data()), 0);
    }
    dev.Finish();
    EXPECT_TRUE(dev.Violations().empty());
    EXPECT_EQ(CountLines(dev.Trace(), kReadFail), 1);
    const std::size_t copied = failingPage * kPageDataSize;
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + copied, content.begin()));
    EXPECT_TRUE(
        std::all_of(data.begin() + copied, data.end(), [](std::uint8_t b) { return b == 0xAA; }));
    EXPECT_EQ(std::memcmp(back.data(), records.data(), failingPage * kSpareSize), 0);
    EXPECT_EQ(back[failingPage].dwReserved1, 0u);
  }
}

}  // namespace
}  // namespace qelm::nand
