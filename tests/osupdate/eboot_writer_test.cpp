// Writing the bootloader into block 0 and blocks 1 to 4.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/markers.h"
#include "nand/flash_driver.h"
#include "nand/nand_block.h"
#include "osupdate/eboot_writer.h"
#include "osupdate/flash_checks.h"
#include "sim/boot/forwarding_platform.h"
#include "support/package_builder.h"

namespace qelm::osupdate {
namespace {

using namespace qelm::osupdate::checks;
using qelm::testing::CountLines;
using qelm::testing::PatternBytes;

constexpr char16_t kBootW[] = u"\\flashdisk\\TX90R-Update\\X7boot_a.nb0";
constexpr std::uint32_t kSpan = 16384 + 4 * 131072;  // what the writer takes from the buffer
constexpr nand::SectorInfo kErasedRecord = {0xFFFFFFFFu, 0xFF, 0xFF, 0xFFFF};

// One call of the writer on a fresh boot of dev, with a buffer and records as the procedure
// hands them over: a zeroed buffer and records of 0xFF.
struct EbootRun {
  bool result = false;
  std::vector<std::uint8_t> buffer;
  std::vector<std::string> trace;
  std::vector<sim::Event> events;
};

// A flash that takes a page write as if it worked but programs it wrong: the first `times`
// writes of one page get one bit of their data (or of their spare record) flipped, as a worn
// page or a program failure the driver does not report would leave it.
class MisprogrammingFlash : public boot::ForwardingPlatform {
 public:
  MisprogrammingFlash(Platform& inner, std::uint32_t page, int times, bool inSpare)
      : ForwardingPlatform(inner), page_(page), times_(times), inSpare_(inSpare) {}

  int deviceIoControl(RawHandle device, std::uint32_t code, const void* in, std::uint32_t inSize,
                      void* out, std::uint32_t outSize, std::uint32_t* returned) override {
    if (code == nand::IOCTL_FMD_SET_SECTOR_ADDR && inSize >= 4) {
      std::memcpy(&current_, in, 4);
    } else if (code == nand::IOCTL_FMD_READ_SECTOR) {
      ++current_;
    } else if (code == nand::IOCTL_FMD_WRITE_SECTOR && current_++ == page_ && times_ > 0 &&
               inSize == nand::kPageTransferSize) {
      --times_;
      std::vector<std::uint8_t> wrong(static_cast<const std::uint8_t*>(in),
                                      static_cast<const std::uint8_t*>(in) + inSize);
      wrong[inSpare_ ? nand::kPageDataSize + 6 : 100] ^= 0x04;
      return inner().deviceIoControl(device, code, wrong.data(), inSize, out, outSize, returned);
    }
    return inner().deviceIoControl(device, code, in, inSize, out, outSize, returned);
  }

 private:
  std::uint32_t page_;
  int times_;
  bool inSpare_;
  std::uint32_t current_ = 0;
};

struct Misprogramming {
  std::uint32_t page = 0;
  int times = 0;
  bool inSpare = false;
};

EbootRun RunWriter(DeviceFixture& dev, std::uint32_t bufferSize = 1u << 20,
                   const Misprogramming& wrong = {}) {
  EbootRun run;
  run.buffer.assign(bufferSize, 0);
  std::vector<nand::SectorInfo> records(64, kErasedRecord);
  Context& devCtx = dev.Start();
  MisprogrammingFlash flashSide(devCtx.pf, wrong.page, wrong.times, wrong.inSpare);
  Context ctx{flashSide, devCtx.st};
  EXPECT_TRUE(ctx.st.g_szImagePath.Copy(kBootW));
  {
    File flash;
    nand::OpenFlash(ctx, flash);
    EXPECT_TRUE(flash.valid());
    run.result = WriteEBootImage(ctx, flash, run.buffer.data(), bufferSize, records.data());
  }
  dev.Finish();
  EXPECT_TRUE(dev.Violations().empty());
  run.trace = dev.Trace();
  run.events = dev.Events();
  // Whatever happened, the region is locked again and nothing at or past the TOC was touched.
  const auto flags = FlagWords(run.events, "IOCTL_FMD_SET_EBOOT_FLAG");
  EXPECT_FALSE(flags.empty());
  if (!flags.empty()) {
    EXPECT_EQ(flags.back(), 0u);
  }
  for (std::uint32_t b : ErasedBlocks(run.events)) EXPECT_LT(b, nand::kTocBlock);
  return run;
}

void AddBoot(DeviceFixture& dev, const std::vector<std::uint8_t>& bytes) {
  dev.WriteFile("\\flashdisk\\TX90R-Update\\X7boot_a.nb0", bytes);
}

TEST(WriteEBootImage, FlashLayout) {
  DeviceFixture dev;
  const std::vector<std::uint8_t> file = PatternBytes(kSpan + 5000, 11);
  AddBoot(dev, file);
  // A record in block 2 that the writer must carry over, and block 3 with the one bad-mark
  // combination that still counts as good.
  const nand::SectorInfo kept = {0x11223344u, 0xF7, 0x5A, 0xBEEF};
  dev.WritePage(2 * 64 + 5, RawPage({}, kept));
  const nand::SectorInfo goodDespiteMark = {0xFFFFFFFFu, 0xFC, 0x00, 0xFFFF};
  dev.WritePage(3 * 64, RawPage({}, goodDespiteMark));
  const std::vector<std::uint8_t> tocBefore = dev.ReadPage(nand::kTocPage);

  const EbootRun run = RunWriter(dev);
  ASSERT_TRUE(run.result);

  // Block 0: the step loader only, with its checksum in bytes 8 to 11, records as supplied.
  std::vector<std::uint8_t> stepLoader(file.begin(), file.begin() + 16384);
  const std::uint32_t sum = nand::StepLoaderChecksum(stepLoader.data());
  std::memcpy(stepLoader.data() + 8, &sum, 4);
  for (std::uint32_t p = 0; p < 8; ++p) {
    EXPECT_EQ(PageData(dev, p), std::vector<std::uint8_t>(stepLoader.begin() + p * 2048,
                                                          stepLoader.begin() + (p + 1) * 2048))
        << p;
    EXPECT_TRUE(SameSpare(PageSpare(dev, p), kErasedRecord)) << p;
  }
  for (std::uint32_t p = 8; p < 64; ++p) EXPECT_TRUE(AllErased(dev, p)) << p;
  EXPECT_EQ(std::memcmp(run.buffer.data() + 8, &sum, 4), 0);  // changed in the caller's buffer

  // Blocks 1 to 4: 128 KiB each from file offset 16384, the reserved mark in record 0 only.
  for (std::uint32_t b = 1; b <= 4; ++b) {
    for (std::uint32_t p = 0; p < 64; ++p) {
      const std::size_t at = 16384 + (b - 1) * 131072 + p * 2048;
      ASSERT_EQ(PageData(dev, b * 64 + p),
                std::vector<std::uint8_t>(file.begin() + at, file.begin() + at + 2048))
          << b << "/" << p;
    }
    const nand::SectorInfo r0 = PageSpare(dev, b * 64);
    EXPECT_EQ(r0.bOEMReserved, b == 3 ? 0xFC : 0xFE) << b;
    EXPECT_EQ(r0.bBadBlock, b == 3 ? 0x00 : 0xFF) << b;
    EXPECT_TRUE(SameSpare(PageSpare(dev, b * 64 + 1), kErasedRecord)) << b;
  }
  EXPECT_TRUE(SameSpare(PageSpare(dev, 2 * 64 + 5), kept));
  EXPECT_EQ(dev.ReadPage(nand::kTocPage), tocBefore);

  const std::vector<std::uint32_t> erased = {0, 1, 2, 3, 4};
  EXPECT_EQ(ErasedBlocks(run.events), erased);
  EXPECT_EQ(PagesWritten(run.events), 8 + 4 * 64);
  const auto flags = FlagWords(run.events, "IOCTL_FMD_SET_EBOOT_FLAG");
  EXPECT_EQ(flags, (std::vector<std::uint32_t>{UNLOCK_MARKER, 0}));

  std::vector<std::string> writes;
  for (const std::string& line : run.trace)
    if (line.find("WriteEBootImage: Erase") != std::string::npos ||
        line.find("WriteEBootImage: Write") != std::string::npos)
      writes.push_back(line);
  const std::vector<std::string> expected = {
      "[QelmShell] WriteEBootImage: Erase 0 block ", "[QelmShell] WriteEBootImage: Write 0 block ",
      "[QelmShell] WriteEBootImage: Erase 1 block ", "[QelmShell] WriteEBootImage: Write 1 block ",
      "[QelmShell] WriteEBootImage: Erase 2 block ", "[QelmShell] WriteEBootImage: Write 2 block ",
      "[QelmShell] WriteEBootImage: Erase 3 block ", "[QelmShell] WriteEBootImage: Write 3 block ",
      "[QelmShell] WriteEBootImage: Erase 4 block ", "[QelmShell] WriteEBootImage: Write 4 block ",
  };
  EXPECT_EQ(writes, expected);
  EXPECT_EQ(run.trace.front(), "WriteEBootImage ++ ");
  EXPECT_EQ(CountLines(run.trace, "[QelmShell] dwBlock 0 NumBlocks 5 "), 1);
  EXPECT_EQ(run.trace.back(), "WriteEBootImage -- return 1 ");
}

TEST(WriteEBootImage, ShortFileIsFollowedByTheBuffer) {
  DeviceFixture dev;
  const std::vector<std::uint8_t> file = PatternBytes(20000, 12);
  AddBoot(dev, file);
  const EbootRun run = RunWriter(dev);
  ASSERT_TRUE(run.result);
  EXPECT_EQ(PageData(dev, 64),
            std::vector<std::uint8_t>(file.begin() + 16384, file.begin() + 16384 + 2048));
  std::vector<std::uint8_t> page65(file.begin() + 16384 + 2048, file.end());
  page65.resize(2048, 0);  // the rest of the freshly zeroed buffer
  EXPECT_EQ(PageData(dev, 65), page65);
  EXPECT_EQ(PageData(dev, 4 * 64 + 63), std::vector<std::uint8_t>(2048, 0));
}

// Blocks 1 to 4 are judged first: with one of them unusable the bootloader cannot fit before
// the TOC block, and nothing is erased or written.
TEST(WriteEBootImage, UnusableBootloaderBlockTouchesNothing) {
  const struct {
    const char* name;
    std::string config;
    std::uint32_t block;  // block whose page 0 record is prepared (0: none)
    nand::SectorInfo record;
    const char* line;
  } cases[] = {
      {"bad mark",
       "",
       2,
       {0xFFFFFFFFu, 0xFF, 0x00, 0xFFFF},
       "[QelmShell] WriteEBootImage: 2 block is bad block "},
      {"bad mark with a reserved bit",
       "",
       4,
       {0xFFFFFFFFu, 0xFE, 0x00, 0xFFFF},
       "[QelmShell] WriteEBootImage: 4 block is bad block "},
      {"factory bad",
       "[nand]\nbad_blocks = [1]\n",
       0,
       {},
       "[QelmShell] WriteEBootImage: 1 block is bad block "},
      {"record unreadable",
       Fault("IOCTL_FMD_SET_SECTOR_ADDR", 3 * 64),
       0,
       {},
       "[QelmShell] WriteEBootImage: NandReadPage fail "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceFixture dev;
    AddBoot(dev, PatternBytes(kSpan, 13));
    if (!c.config.empty()) dev.SetConfig(c.config);
    if (c.block != 0) dev.WritePage(c.block * 64, RawPage({}, c.record));
    const std::vector<std::uint8_t> block0 = dev.ReadPage(0);
    const EbootRun run = RunWriter(dev);
    EXPECT_FALSE(run.result);
    EXPECT_EQ(CountLines(run.trace, c.line), 1);
    EXPECT_EQ(
        CountLines(run.trace,
                   "[QelmShell] WriteEBootImage: 3 good blocks before the TOC block, 4 needed "),
        1);
    EXPECT_TRUE(ErasedBlocks(run.events).empty());
    EXPECT_EQ(PagesWritten(run.events), 0);
    EXPECT_EQ(dev.ReadPage(0), block0);
    EXPECT_EQ(run.trace.back(), "WriteEBootImage -- return 0 ");
  }
}

TEST(WriteEBootImage, FailuresPartWayStopAtOnce) {
  const struct {
    const char* name;
    std::string fault;
    const char* line;
    std::vector<std::uint32_t> erased;
  } cases[] = {
      {"erase",
       Fault("IOCTL_FMD_ERASE_BLOCK", 2),
       "[QelmShell] WriteEBootImage: failed to erase block (0x2).",
       {0, 1}},
      // Block 0 takes 8 page writes and block 1 64: the 73rd is block 2's first page.
      {"write",
       Fault("IOCTL_FMD_WRITE_SECTOR", -1, 73),
       "[QelmShell] WriteEBootImage: failed to write block (0x2).",
       {0, 1, 2}},
      // Page 192 is addressed first by the check of block 3, then by the read of its records.
      {"record read",
       Fault("IOCTL_FMD_SET_SECTOR_ADDR", 3 * 64, 2),
       "[QelmShell] WriteEBootImage: failed to read block (0x3).",
       {0, 1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceFixture dev;
    AddBoot(dev, PatternBytes(kSpan, 14));
    dev.SetConfig(c.fault);
    const EbootRun run = RunWriter(dev);
    EXPECT_FALSE(run.result);
    EXPECT_EQ(CountLines(run.trace, c.line), 1);
    EXPECT_EQ(ErasedBlocks(run.events), c.erased);
    EXPECT_EQ(run.trace.back(), "WriteEBootImage -- return 0 ");
  }
}

TEST(WriteEBootImage, FileProblems) {
  const struct {
    const char* name;
    bool present;
    std::size_t size;
    std::uint32_t bufferSize;
    const char* line;
  } cases[] = {
      {"missing", false, 0, 1u << 20, ")- Cannot open bootimage file"},
      {"empty", true, 0, 1u << 20, "WriteEBootImage: ReadFile fail Error("},
      {"larger than the buffer", true, 600001, 600000,
       "WriteEBootImage: file of 0x927C1 bytes does not fit the buffer of 0x927C0 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceFixture dev;
    if (c.present) AddBoot(dev, PatternBytes(c.size, 15));
    const EbootRun run = RunWriter(dev, c.bufferSize);
    EXPECT_FALSE(run.result);
    EXPECT_EQ(CountLines(run.trace, c.line), 1);
    EXPECT_TRUE(ErasedBlocks(run.events).empty());
    EXPECT_EQ(PagesWritten(run.events), 0);
    if (c.size > c.bufferSize) {  // refused before a byte was read
      EXPECT_EQ(std::count(run.buffer.begin(), run.buffer.end(), 0),
                static_cast<long>(run.buffer.size()));
    }
    EXPECT_EQ(run.trace.back(), "WriteEBootImage -- return 0 ");
  }
}

TEST(WriteEBootImage, MissingBufferOrRecords) {
  DeviceFixture dev;
  AddBoot(dev, PatternBytes(kSpan, 16));
  Context& ctx = dev.Start();
  ASSERT_TRUE(ctx.st.g_szImagePath.Copy(kBootW));
  std::vector<std::uint8_t> buffer(kSpan);
  std::vector<nand::SectorInfo> records(64, kErasedRecord);
  {
    File flash;
    nand::OpenFlash(ctx, flash);
    EXPECT_FALSE(WriteEBootImage(ctx, flash, nullptr, kSpan, records.data()));
    EXPECT_FALSE(WriteEBootImage(ctx, flash, buffer.data(), kSpan, nullptr));
    EXPECT_FALSE(WriteEBootImage(ctx, flash, buffer.data(), kSpan - 1, records.data()));
  }
  dev.Finish();
  EXPECT_TRUE(dev.Violations().empty());
  EXPECT_EQ(CountLines(dev.Trace(), "[QelmShell] WriteEBootImage Invalid Parameter "), 3);
  EXPECT_EQ(CountLines(dev.Trace(), "WriteEBootImage -- "), 0);
  EXPECT_TRUE(FlagWords(dev.Events(), "IOCTL_FMD_SET_EBOOT_FLAG").empty());
}

// Every block is read back after its write. A block that does not hold what was meant is erased
// and written once more; when it is still wrong, the write fails with a line of its own, after the
// blocks behind it got their part of the new bootloader all the same. The step loader's records
// are not compared: nobody reads them, and a driver may keep its own there.
TEST(WriteEBootImage, BlocksThatDoNotReadBackAreWrittenAgainOnce) {
  const struct {
    const char* name;
    Misprogramming wrong;
    bool result;
    std::vector<std::uint32_t> erased;
    const char* line;  // null: no block reads back wrong
  } cases[] = {
      {"one page of block 2, once",
       {2 * 64 + 5, 1, false},
       true,
       {0, 1, 2, 2, 3, 4},
       "[QelmShell] WriteEBootImage: 2 block does not read back as written, write it again "},
      {"the step loader, once",
       {3, 1, false},
       true,
       {0, 0, 1, 2, 3, 4},
       "[QelmShell] WriteEBootImage: 0 block does not read back as written, write it again "},
      {"a spare record of block 4, once",
       {4 * 64, 1, true},
       true,
       {0, 1, 2, 3, 4, 4},
       "[QelmShell] WriteEBootImage: 4 block does not read back as written, write it again "},
      {"a spare record of the step loader, every time",
       {3, 2, true},
       true,
       {0, 1, 2, 3, 4},
       nullptr},
      {"one page of block 1, twice",
       {64 + 63, 2, false},
       false,
       {0, 1, 1, 2, 3, 4},
       "[QelmShell] WriteEBootImage: 1 block does not read back as written "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceFixture dev;
    const std::vector<std::uint8_t> file = PatternBytes(kSpan, 17);
    AddBoot(dev, file);
    const EbootRun run = RunWriter(dev, 1u << 20, c.wrong);
    EXPECT_EQ(run.result, c.result);
    EXPECT_EQ(ErasedBlocks(run.events), c.erased);
    if (c.line != nullptr) {
      EXPECT_EQ(CountLines(run.trace, c.line), 1);
    } else {
      EXPECT_EQ(CountLines(run.trace, "does not read back as written"), 0);
    }
    EXPECT_EQ(run.trace.back(),
              c.result ? "WriteEBootImage -- return 1 " : "WriteEBootImage -- return 0 ");
    // What the flash holds in the end is what was meant, the one block that would not take it
    // aside: the file from block 1 on, with the reserved mark.
    for (std::uint32_t b = 1; b <= 4; ++b) {
      if (!c.result && c.wrong.page / 64 == b) continue;
      const std::size_t at = 16384 + (b - 1) * 131072;
      EXPECT_EQ(PageData(dev, b * 64 + 5), std::vector<std::uint8_t>(file.begin() + at + 5 * 2048,
                                                                     file.begin() + at + 6 * 2048))
          << b;
      EXPECT_EQ(PageSpare(dev, b * 64).bOEMReserved, 0xFE) << b;
    }
    EXPECT_EQ(PageData(dev, 3),
              std::vector<std::uint8_t>(file.begin() + 3 * 2048, file.begin() + 4 * 2048));
  }
}

}  // namespace
}  // namespace qelm::osupdate
