// The one-call wrappers over "DSK1:" on the simulated device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/markers.h"
#include "nand/flash_driver.h"
#include "nand/nand_geometry.h"
#include "support/device_fixture.h"
#include "support/event_query.h"
#include "support/fault_plan.h"

namespace qelm::nand {
namespace {

using qelm::testing::CountLines;
using qelm::testing::DeviceFixture;
using qelm::testing::Fault;
using qelm::testing::Ioctls;
using qelm::testing::OfKind;

// Each byte is the seed plus seven times its index, modulo 256: seed 0x11 gives 0x11, 0x18, 0x1F.
// Neighbouring bytes differ, so shifted data is noticed; the pattern repeats after 256 bytes.
std::vector<std::uint8_t> Pattern(std::size_t size, std::uint8_t seed) {
  std::vector<std::uint8_t> v(size);
  for (std::size_t i = 0; i < size; ++i) v[i] = static_cast<std::uint8_t>(seed + i * 7);
  return v;
}

TEST(FlashDriver, OpenFlashFailsWhenTheDriverIsMissing) {
  DeviceFixture dev;
  dev.SetConfig("[nand]\npresent = false\n");
  Context& ctx = dev.Start();
  File flash;
  OpenFlash(ctx, flash);
  EXPECT_FALSE(flash.valid());
  dev.Finish();
  EXPECT_TRUE(dev.Violations().empty());
}

TEST(FlashDriver, PageWrittenReadsBackWithItsSpareRecordAtItsPlaceInTheImage) {
  DeviceFixture dev;
  const std::uint32_t page = 7 * kPagesPerBlock + 3;
  const auto data = Pattern(kPageDataSize, 0x11);
  const SectorInfo si{0x01020304u, 0xFE, 0xFF, 0xA55A};
  std::vector<std::uint8_t> back(kPageDataSize, 0);
  SectorInfo siBack{};
  Context& ctx = dev.Start();
  {
    File flash;
    nand::OpenFlash(ctx, flash);
    ASSERT_TRUE(flash.valid());
    NandSetNkFlag(ctx, flash, 1);
    ASSERT_EQ(NandEraseBlock(ctx, flash, 7), 1);
    ASSERT_EQ(NandWritePage(ctx, flash, page, data.data(), &si), 1);
    NandSetNkFlag(ctx, flash, 0);
    ASSERT_EQ(NandReadPage(ctx, flash, page, back.data(), &siBack), 1);
  }
  dev.Finish();
  EXPECT_TRUE(dev.Violations().empty());
  EXPECT_EQ(back, data);
  EXPECT_EQ(std::memcmp(&siBack, &si, sizeof(si)), 0);

  auto raw = dev.ReadPage(page);
  ASSERT_EQ(raw.size(), kPageTransferSize);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), raw.begin()));
  EXPECT_EQ(std::memcmp(raw.data() + kPageDataSize, &si, sizeof(si)), 0);
  // The neighbours stay as the erase left them.
  for (std::uint32_t p : {page - 1, page + 1}) {
    const auto n = dev.ReadPage(p);
    EXPECT_EQ(std::count(n.begin(), n.end(), 0xFF), static_cast<long>(kPageTransferSize)) << p;
  }
}

TEST(FlashDriver, ReadPageFillsOnlyWhatIsAskedFor) {
  DeviceFixture dev;
  const auto data = Pattern(kPageDataSize, 0x40);
  std::vector<std::uint8_t> raw(data);
  const SectorInfo si{0xCAFEF00Du, 0x7E, 0x00, 0x1234};
  raw.resize(kPageTransferSize);
  std::memcpy(raw.data() + kPageDataSize, &si, sizeof(si));
  dev.WritePage(200, raw);

  Context& ctx = dev.Start();
  {
    File flash;
    nand::OpenFlash(ctx, flash);
    SectorInfo onlyInfo{};
    ASSERT_EQ(NandReadPage(ctx, flash, 200, nullptr, &onlyInfo), 1);
    EXPECT_EQ(std::memcmp(&onlyInfo, &si, sizeof(si)), 0);
    std::vector<std::uint8_t> onlyData(kPageDataSize, 0);
    ASSERT_EQ(NandReadPage(ctx, flash, 200, onlyData.data(), nullptr), 1);
    EXPECT_EQ(onlyData, data);
    EXPECT_EQ(NandReadPage(ctx, flash, 200, nullptr, nullptr), 1);
  }
  dev.Finish();
  EXPECT_TRUE(dev.Violations().empty());
}

// A refused request copies nothing out, whichever of the two requests was refused.
TEST(FlashDriver, ReadPageCopiesNothingWhenARequestFails) {
  for (const char* op : {"IOCTL_FMD_SET_SECTOR_ADDR", "IOCTL_FMD_READ_SECTOR"}) {
    SCOPED_TRACE(op);
    DeviceFixture dev;
    dev.SetConfig(Fault(op));
    Context& ctx = dev.Start();
    std::vector<std::uint8_t> data(kPageDataSize, 0xAA);
    SectorInfo si{1, 2, 3, 4};
    {
      File flash;
      nand::OpenFlash(ctx, flash);
      EXPECT_EQ(NandReadPage(ctx, flash, 320, data.data(), &si), 0);
    }
    dev.Finish();
    EXPECT_TRUE(dev.Violations().empty());
    EXPECT_EQ(std::count(data.begin(), data.end(), 0xAA), static_cast<long>(kPageDataSize));
    EXPECT_EQ(si.dwReserved1, 1u);
    EXPECT_EQ(si.wReserved2, 4u);
    EXPECT_EQ(
        CountLines(dev.Trace(), std::string("[QelmShell]FMD DeviceIoControl ") + op + " fail "), 1);
  }
}

TEST(FlashDriver, WritePageNeedsDataAndRecord) {
  DeviceFixture dev;
  Context& ctx = dev.Start();
  const auto data = Pattern(kPageDataSize, 1);
  const SectorInfo si{0, 0xFF, 0xFF, 0};
  {
    File flash;
    nand::OpenFlash(ctx, flash);
    NandSetNkFlag(ctx, flash, 1);
    EXPECT_EQ(NandWritePage(ctx, flash, 640, data.data(), nullptr), 0);
    EXPECT_EQ(NandWritePage(ctx, flash, 640, nullptr, &si), 0);
    NandSetNkFlag(ctx, flash, 0);
  }
  dev.Finish();
  EXPECT_TRUE(dev.Violations().empty());
  const auto nand = OfKind(dev.Events(), "nand");
  ASSERT_EQ(nand.size(), 1u);
  EXPECT_EQ(nand[0].value("pages_written", -1), 0);
}

TEST(FlashDriver, RegionFlagsSendTheUnlockMarkerOrZero) {
  const struct {
    const char* code;
    int (*set)(Context&, const File&, int);
  } flags[] = {
      {"IOCTL_FMD_SET_EBOOT_FLAG", NandSetEbootFlag},
      {"IOCTL_FMD_SET_NK_FLAG", NandSetNkFlag},
      {"IOCTL_FMD_SET_TOC_FLAG", NandSetTocFlag},
  };
  char marker[9];
  std::snprintf(marker, sizeof(marker), "%02x%02x0000", UNLOCK_MARKER & 0xFF,
                (UNLOCK_MARKER >> 8) & 0xFF);
  for (const auto& f : flags) {
    SCOPED_TRACE(f.code);
    DeviceFixture dev;
    Context& ctx = dev.Start();
    {
      File flash;
      nand::OpenFlash(ctx, flash);
      EXPECT_EQ(f.set(ctx, flash, 1), 1);
      EXPECT_EQ(f.set(ctx, flash, 0), 1);
      EXPECT_EQ(f.set(ctx, flash, 7), 1);  // any non-zero enable unlocks
      EXPECT_EQ(f.set(ctx, flash, 0), 1);
    }
    dev.Finish();
    EXPECT_TRUE(dev.Violations().empty());
    const auto sent = Ioctls(dev.Events(), f.code);
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].value("in", ""), marker);
    EXPECT_EQ(sent[1].value("in", ""), "00000000");
    EXPECT_EQ(sent[2].value("in", ""), marker);
    EXPECT_EQ(sent[3].value("in", ""), "00000000");
  }
}

TEST(FlashDriver, BlockStatusAsTheDriverReportsIt) {
  DeviceFixture dev;
  dev.SetConfig("[nand]\nbad_blocks = [9]\n");
  std::vector<std::uint8_t> reserved(kPageTransferSize, 0xFF);
  reserved[kPageDataSize + 4] = 0xFE;  // bOEMReserved with the reserved bit clear
  dev.WritePage(10 * kPagesPerBlock, reserved);

  Context& ctx = dev.Start();
  {
    File flash;
    nand::OpenFlash(ctx, flash);
    std::uint32_t status = 0xFFFFFFFFu;
    EXPECT_EQ(NandGetBlockStatus(ctx, flash, 8, &status), 1);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(NandGetBlockStatus(ctx, flash, 9, &status), 1);
    EXPECT_EQ(status & kBlockStatusBad, kBlockStatusBad);
    EXPECT_EQ(NandGetBlockStatus(ctx, flash, 10, &status), 1);
    EXPECT_EQ(status & kBlockStatusReserved, kBlockStatusReserved);
  }
  dev.Finish();
  EXPECT_TRUE(dev.Violations().empty());
}

TEST(FlashDriver, BlockStatusWithoutAWordAsksNothing) {
  DeviceFixture dev;
  Context& ctx = dev.Start();
  {
    File flash;
    nand::OpenFlash(ctx, flash);
    EXPECT_EQ(NandGetBlockStatus(ctx, flash, 8, nullptr), 0);
  }
  dev.Finish();
  EXPECT_TRUE(dev.Violations().empty());
  EXPECT_TRUE(Ioctls(dev.Events(), "IOCTL_FMD_GET_BLOCK_STATUS").empty());
  EXPECT_TRUE(dev.Trace().empty());
}

// Every wrapper leaves the one failure line that names its refused code, and nothing else.
TEST(FlashDriver, RefusedRequestsLeaveTheirFailureLine) {
  using Call = std::function<int(Context&, const File&)>;
  static std::vector<std::uint8_t> data(kPageDataSize, 0);
  static const SectorInfo si{0xFFFFFFFFu, 0xFF, 0xFF, 0xFFFF};
  const struct {
    const char* op;
    bool unlock;  // the call writes into the OS image region
    Call call;
  } cases[] = {
      {"IOCTL_FMD_ERASE_BLOCK", true,
       [](Context& c, const File& f) { return NandEraseBlock(c, f, 8); }},
      {"IOCTL_FMD_GET_BLOCK_STATUS", false,
       [](Context& c, const File& f) {
         std::uint32_t s = 0;
         const int ok = NandGetBlockStatus(c, f, 8, &s);
         // A refused query leaves the word as the caller set it: the block counts as good.
         EXPECT_EQ(s, 0u);
         return ok;
       }},
      {"IOCTL_FMD_SET_EBOOT_FLAG", false,
       [](Context& c, const File& f) { return NandSetEbootFlag(c, f, 0); }},
      {"IOCTL_FMD_SET_NK_FLAG", false,
       [](Context& c, const File& f) { return NandSetNkFlag(c, f, 0); }},
      {"IOCTL_FMD_SET_TOC_FLAG", false,
       [](Context& c, const File& f) { return NandSetTocFlag(c, f, 0); }},
      {"IOCTL_FMD_SET_SECTOR_ADDR", true,
       [](Context& c, const File& f) {
         return NandWritePage(c, f, 8 * kPagesPerBlock, data.data(), &si);
       }},
      {"IOCTL_FMD_WRITE_SECTOR", true,
       [](Context& c, const File& f) {
         return NandWritePage(c, f, 8 * kPagesPerBlock, data.data(), &si);
       }},
      {"IOCTL_FMD_READ_SECTOR", false,
       [](Context& c, const File& f) {
         return NandReadPage(c, f, 8 * kPagesPerBlock, data.data(), nullptr);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op);
    DeviceFixture dev;
    dev.SetConfig(Fault(c.op));
    Context& ctx = dev.Start();
    {
      File flash;
      nand::OpenFlash(ctx, flash);
      if (c.unlock) NandSetNkFlag(ctx, flash, 1);
      EXPECT_EQ(c.call(ctx, flash), 0);
      if (c.unlock) NandSetNkFlag(ctx, flash, 0);
    }
    dev.Finish();
    EXPECT_TRUE(dev.Violations().empty());
    const auto trace = dev.Trace();
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_EQ(trace[0], std::string("[QelmShell]FMD DeviceIoControl ") + c.op + " fail ");
  }
}

}  // namespace
}  // namespace qelm::nand
