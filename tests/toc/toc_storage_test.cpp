// The TOC between page 320 of the simulated NAND and g_TOC.
#include <gtest/gtest.h>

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
#include "tampering_platform.h"
#include "toc/toc_init.h"
#include "toc/toc_storage.h"
#include "toc_page_bytes.h"

namespace qelm::toc {
namespace {

using qelm::testing::CountLines;
using qelm::testing::DefaultTocBytes;
using qelm::testing::DeviceFixture;
using qelm::testing::Fault;
using qelm::testing::Ioctls;
using qelm::testing::OfKind;
using qelm::testing::PageBytes;
using qelm::testing::Put32;
using qelm::testing::SlotAt;
using qelm::testing::TamperingPlatform;

// The 8-byte record that follows the page data: a 32-bit word, two single bytes and a 16-bit word,
// low byte first. Bit 0 of byte 4 is the one that matters to TOC_Read: clear, as in 0xFE, means
// reserved; an erased record has 0xFF there and is refused.
constexpr std::uint8_t kTocRecord[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF};

// Pass false when a test writes page 320 itself or wants it erased.
sim::InitOptions SmallDevice(bool withToc = true) {
  sim::InitOptions o;
  o.blocks = 16;
  o.toc = withToc;
  return o;
}

// A device.toml for the small device with one refused request.
std::string FailPlan(const std::string& op, int nth = 1) {
  // nth counts matching requests from 1, so a test can let the first pass and have the second
  // refused. The block count repeats SmallDevice's 16.
  return "[nand]\nblocks = 16\n\n" + Fault(op, -1, static_cast<std::uint64_t>(nth));
}

// Joins 2048 data bytes and 8 record bytes into the 2056 bytes of a raw page. The record is taken
// as a reference to an array of 8, so a pointer or an array of another size does not compile.
std::vector<std::uint8_t> RawPage(const PageBytes& data, const std::uint8_t (&record)[8]) {
  std::vector<std::uint8_t> raw(data.begin(), data.end());
  raw.insert(raw.end(), record, record + 8);
  return raw;
}

const std::uint8_t* Bytes(const TocPage& t) {
  return reinterpret_cast<const std::uint8_t*>(&t);
}

// Needs at least first lines in the list: erasing past the end is undefined. Callers pass a count
// taken earlier from the same trace, or check first that it is not empty.
std::vector<std::string> Without(std::vector<std::string> lines, std::size_t first) {
  lines.erase(lines.begin(), lines.begin() + static_cast<long>(first));
  return lines;
}

// The flag request's four input bytes as the event log shows them: the low 16 bits of
// UNLOCK_MARKER, low byte first, then two zero bytes. Low bits of 0x1234 would give "34120000".
// Eight digits and the terminator fill the buffer exactly.
std::string TocFlagMarker() {
  char hex[9];
  std::snprintf(hex, sizeof(hex), "%02x%02x0000", UNLOCK_MARKER & 0xFF,
                (UNLOCK_MARKER >> 8) & 0xFF);
  return hex;
}

// A page that uses every byte: the default TOC with a provisioned identity, names, and the
// unnamed areas (BootCfg's, each slot's, the tail) filled with a pattern.
PageBytes BusyPage() {
  // Starting from the default page keeps the page signature, the version in slot 0 and the image
  // signature in slot 3, without which TOC_Read or TOC_Write would refuse the page.
  PageBytes p = DefaultTocBytes();
  for (std::size_t i = 0; i < 16; ++i) p[4 + 8 + i] = static_cast<std::uint8_t>(0x30 + i);
  for (std::size_t i = 0; i < 6; ++i) p[4 + 32 + i] = static_cast<std::uint8_t>(0xA0 + i);
  for (std::size_t i = 0; i < 10; ++i) p[4 + 50 + i] = static_cast<std::uint8_t>(i);
  // These 140 bytes end at BootCfg offset 232, just where the marker written next begins. The
  // values wrap at 256.
  for (std::size_t i = 0; i < 140; ++i) p[4 + 92 + i] = static_cast<std::uint8_t>(i * 3);
  Put32(p, 4 + 232, UNLOCK_MARKER);
  for (std::size_t n = 0; n < 4; ++n) {
    // Offsets 284 to 395 of a slot: the pattern stops right before the field at 396, which keeps
    // its default. Adding n makes the slots differ, so swapped slots would show in a compare.
    for (std::size_t i = 0; i < 112; ++i) p[SlotAt(n) + 284 + i] = static_cast<std::uint8_t>(n + i);
  }
  // The four slots end at 244 + 4 * 400 = 1844, so this fills the last 204 bytes of the page.
  for (std::size_t i = 1844; i < 2048; ++i) p[i] = static_cast<std::uint8_t>(i);
  return p;
}

TEST(TocRead, AcceptsTheDefaultPage) {
  DeviceFixture dev(SmallDevice(false));
  dev.WritePage(nand::kTocPage, RawPage(BusyPage(), kTocRecord));
  Context& ctx = dev.Start();
  {
    File flash;
    nand::OpenFlash(ctx, flash);
    EXPECT_EQ(TOC_Read(ctx, flash), 1);
  }
  EXPECT_EQ(ctx.st.g_pBootCfg, &ctx.st.g_TOC.bootCfg);
  EXPECT_EQ(ctx.st.g_ImageType, 8u);
  const PageBytes want = BusyPage();
  EXPECT_EQ(std::memcmp(Bytes(ctx.st.g_TOC), want.data(), want.size()), 0);
  dev.Finish();
  EXPECT_TRUE(dev.Violations().empty());
  EXPECT_EQ(dev.Trace(), (std::vector<std::string>{"TOC_Read: 5 ", " [QelmShell] g_ImageType: 0x8 ",
                                                   " - TOC_Read "}));
}

// The checks run in a fixed order and the first that fails is the only one reported.
TEST(TocRead, RefusesABadPageWithTheFirstFailingCheck) {
  const std::uint8_t erasedRecord[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const std::uint8_t oddRecord[8] = {0x78, 0x56, 0x34, 0x12, 0xFD, 0x00, 0x34, 0x12};
  const std::uint8_t badButReserved[8] = {0, 0, 0, 0, 0xFE, 0x00, 0, 0};
  const std::uint8_t otherReserved[8] = {0x01, 0, 0, 0, 0xFC, 0x11, 0x22, 0x33};
  auto wrongSig = [](PageBytes& p) { Put32(p, 0, 0x12345678); };
  auto wrongVersion = [](PageBytes& p) { Put32(p, SlotAt(0), 0x00020004); };
  auto none = [](PageBytes&) {};
  const std::string sigLine = "TOC_Read ERROR: INVALID_TOC Signature: 0x12345678";
  const std::vector<std::string> versionLines = {
      "TOC_Read WARN: Eboot version mismatch: TOC->dwVersion: 0x20004 , Expected: 0x20005",
      "Invalidating TOC for re-initializing."};
  const struct {
    const char* what;
    std::function<void(PageBytes&)> change;
    const std::uint8_t* record;
    int result;
    std::vector<std::string> lines;  // after "TOC_Read: 5 "
  } cases[] = {
      {"wrong signature", wrongSig, kTocRecord, 0, {sigLine}},
      {"record not reserved",
       none,
       erasedRecord,
       0,
       {"TOC_Read ERROR: SectorInfo verify failed: ffffffff ff ff ffff"}},
      {"record fields traced as read",
       none,
       oddRecord,
       0,
       {"TOC_Read ERROR: SectorInfo verify failed: 12345678 fd 0 1234"}},
      {"signature before record", wrongSig, erasedRecord, 0, {sigLine}},
      {"wrong version", wrongVersion, kTocRecord, 0, versionLines},
      {"signature before version",
       [&](PageBytes& p) {
         wrongSig(p);
         wrongVersion(p);
       },
       kTocRecord,
       0,
       {sigLine}},
      {"record before version",
       wrongVersion,
       erasedRecord,
       0,
       {"TOC_Read ERROR: SectorInfo verify failed: ffffffff ff ff ffff"}},
      // Only the reserved bit of the record counts: bBadBlock and the rest play no part.
      {"bad mark ignored",
       none,
       badButReserved,
       1,
       {" [QelmShell] g_ImageType: 0x8 ", " - TOC_Read "}},
      {"other record fields ignored",
       none,
       otherReserved,
       1,
       {" [QelmShell] g_ImageType: 0x8 ", " - TOC_Read "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PageBytes page = DefaultTocBytes();
    c.change(page);
    std::uint8_t record[8];
    std::memcpy(record, c.record, 8);
    DeviceFixture dev(SmallDevice(false));
    dev.WritePage(nand::kTocPage, RawPage(page, record));
    Context& ctx = dev.Start();
    ctx.st.g_ImageType = 0x77;
    {
      File flash;
      nand::OpenFlash(ctx, flash);
      EXPECT_EQ(TOC_Read(ctx, flash), c.result);
    }
    // Whatever the verdict, g_TOC holds the page as read.
    EXPECT_EQ(std::memcmp(Bytes(ctx.st.g_TOC), page.data(), page.size()), 0);
    if (c.result == 0) {
      EXPECT_EQ(ctx.st.g_pBootCfg, nullptr);
      EXPECT_EQ(ctx.st.g_ImageType, 0x77u);
    }
    dev.Finish();
    EXPECT_TRUE(dev.Violations().empty());
    const auto trace = dev.Trace();
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace[0], "TOC_Read: 5 ");
    EXPECT_EQ(Without(trace, 1), c.lines);
  }
}

TEST(TocRead, ErasedBlockFailsOnTheSignature) {
  DeviceFixture dev(SmallDevice(false));
  Context& ctx = dev.Start();
  {
    File flash;
    nand::OpenFlash(ctx, flash);
    EXPECT_EQ(TOC_Read(ctx, flash), 0);
  }
  dev.Finish();
  EXPECT_TRUE(dev.Violations().empty());
  EXPECT_EQ(CountLines(dev.Trace(), "TOC_Read ERROR: INVALID_TOC Signature: 0xffffffff"), 1);
}

TEST(TocRead, UnreadablePageLeavesTheStateAlone) {
  for (const char* op : {"IOCTL_FMD_SET_SECTOR_ADDR", "IOCTL_FMD_READ_SECTOR"}) {
    SCOPED_TRACE(op);
    DeviceFixture dev(SmallDevice());
    // The read is tried twice before the page counts as unreadable.
    dev.SetConfig(FailPlan(op) + "\n" + Fault(op, -1, 2));
    Context& ctx = dev.Start();
    std::memset(&ctx.st.g_TOC, 0x3C, sizeof(ctx.st.g_TOC));
    {
      File flash;
      nand::OpenFlash(ctx, flash);
      EXPECT_EQ(TOC_Read(ctx, flash), 0);
    }
    EXPECT_EQ(ctx.st.g_pBootCfg, nullptr);
    EXPECT_EQ(ctx.st.g_TOC.dwSignature, 0x3C3C3C3Cu);
    dev.Finish();
    EXPECT_TRUE(dev.Violations().empty());
    EXPECT_EQ(dev.Trace(),
              (std::vector<std::string>{
                  "TOC_Read: 5 ", std::string("[QelmShell]FMD DeviceIoControl ") + op + " fail ",
                  std::string("[QelmShell]FMD DeviceIoControl ") + op + " fail ",
                  "TOC_Read ERROR: Unable to read TOC"}));
  }
}

TEST(TocWrite, WritesThePageByteForByteAndReadsBackTheSame) {
  DeviceFixture dev(SmallDevice());
  // Leftovers in the rest of block 5: every write erases the whole block.
  const PageBytes junk = BusyPage();
  dev.WritePage(nand::kTocPage + 1, RawPage(junk, kTocRecord));
  dev.WritePage(nand::kTocPage + 63, RawPage(junk, kTocRecord));
  const PageBytes page = BusyPage();

  Context& ctx = dev.Start();
  std::memcpy(&ctx.st.g_TOC, page.data(), page.size());
  ctx.st.g_pBootCfg = nullptr;
  ctx.st.g_ImageType = 0x55;
  {
    File flash;
    nand::OpenFlash(ctx, flash);
    EXPECT_EQ(TOC_Write(ctx, flash), 1);
  }
  // The write leaves the in-memory state as it was.
  EXPECT_EQ(std::memcmp(Bytes(ctx.st.g_TOC), page.data(), page.size()), 0);
  EXPECT_EQ(ctx.st.g_pBootCfg, nullptr);
  EXPECT_EQ(ctx.st.g_ImageType, 0x55u);
  dev.Finish();
  EXPECT_TRUE(dev.Violations().empty());
  EXPECT_EQ(dev.Trace(), (std::vector<std::string>{"+ TOC_Write", "- TOC_Write"}));

  const auto events = dev.Events();
  const auto flags = Ioctls(events, "IOCTL_FMD_SET_TOC_FLAG");
  ASSERT_EQ(flags.size(), 2u);
  EXPECT_EQ(flags[0].value("in", ""), TocFlagMarker());
  EXPECT_EQ(flags[1].value("in", ""), "00000000");
  const auto erases = Ioctls(events, "IOCTL_FMD_ERASE_BLOCK");
  ASSERT_EQ(erases.size(), 1u);
  EXPECT_EQ(erases[0].value("in", ""), "05000000");
  const auto nand = OfKind(events, "nand");
  ASSERT_EQ(nand.size(), 1u);
  EXPECT_EQ(nand[0].value("pages_written", -1), 1);

  EXPECT_EQ(dev.ReadPage(nand::kTocPage), RawPage(page, kTocRecord));
  for (std::uint32_t p = nand::kTocPage + 1; p < nand::kTocPage + 64; ++p) {
    const auto raw = dev.ReadPage(p);
    EXPECT_EQ(std::count(raw.begin(), raw.end(), 0xFF), 2056) << p;
  }

  // The next boot reads back exactly what was written.
  Context& next = dev.Start();
  {
    File flash;
    nand::OpenFlash(next, flash);
    EXPECT_EQ(TOC_Read(next, flash), 1);
  }
  EXPECT_EQ(std::memcmp(Bytes(next.st.g_TOC), page.data(), page.size()), 0);
  dev.Finish();
  EXPECT_TRUE(dev.Violations().empty());
}

// What TOC_Write refuses before it touches the flash.
TEST(TocWrite, RefusesAPageItMustNotStoreWithoutTouchingTheFlash) {
  const struct {
    const char* what;
    std::function<void(PageBytes&)> change;
    const char* line;
  } cases[] = {
      {"no page signature", [](PageBytes& p) { Put32(p, 0, 0); },
       "TOC_Write ERROR: INVALID_TOC Signature: 0x0"},
      {"OS slot empty", [](PageBytes& p) { Put32(p, SlotAt(3) + 4, 0); },
       "TOC_Write ERROR: INVALID_IMAGE[3] Signature: 0x0"},
      {"OS slot with the page signature", [](PageBytes& p) { Put32(p, SlotAt(3) + 4, 0x434F544E); },
       "TOC_Write ERROR: INVALID_IMAGE[3] Signature: 0x434f544e"},
      {"both",
       [](PageBytes& p) {
         Put32(p, 0, 0x1);
         Put32(p, SlotAt(3) + 4, 0);
       },
       "TOC_Write ERROR: INVALID_TOC Signature: 0x1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DeviceFixture dev(SmallDevice());
    const auto before = dev.ReadPage(nand::kTocPage);
    PageBytes page = DefaultTocBytes();
    c.change(page);
    Context& ctx = dev.Start();
    std::memcpy(&ctx.st.g_TOC, page.data(), page.size());
    {
      File flash;
      nand::OpenFlash(ctx, flash);
      EXPECT_EQ(TOC_Write(ctx, flash), 0);
    }
    dev.Finish();
    EXPECT_TRUE(dev.Violations().empty());
    EXPECT_EQ(dev.Trace(), (std::vector<std::string>{"+ TOC_Write", c.line}));
    EXPECT_TRUE(OfKind(dev.Events(), "ioctl").empty());
    EXPECT_EQ(dev.ReadPage(nand::kTocPage), before);
  }
}

TEST(TocWrite, AcceptsAnyKnownImageKindInTheOsSlot) {
  DeviceFixture dev(SmallDevice());
  PageBytes page = DefaultTocBytes();
  Put32(page, SlotAt(3) + 4, kSigMxip);
  Context& ctx = dev.Start();
  std::memcpy(&ctx.st.g_TOC, page.data(), page.size());
  {
    File flash;
    nand::OpenFlash(ctx, flash);
    EXPECT_EQ(TOC_Write(ctx, flash), 1);
  }
  dev.Finish();
  EXPECT_TRUE(dev.Violations().empty());
}

// Each failing step: its driver line, its own line, the failure exit, the flag cleared.
TEST(TocWrite, EveryFailingStepEndsThroughTheFailureExit) {
  const struct {
    const char* op;
    int nth;
    const char* line;
  } cases[] = {
      {"IOCTL_FMD_ERASE_BLOCK", 1, "TOC_Write ERROR: EraseBlock[5] "},
      {"IOCTL_FMD_SET_SECTOR_ADDR", 1, "TOC_Write ERROR: Unable to save TOC"},
      {"IOCTL_FMD_WRITE_SECTOR", 1, "TOC_Write ERROR: Unable to save TOC"},
      {"IOCTL_FMD_SET_SECTOR_ADDR", 2, "TOC_Write ERROR: Unable to read/verify TOC"},
      {"IOCTL_FMD_READ_SECTOR", 1, "TOC_Write ERROR: Unable to read/verify TOC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " #" + std::to_string(c.nth));
    DeviceFixture dev(SmallDevice());
    dev.SetConfig(FailPlan(c.op, c.nth));
    Context& boot = dev.Start();
    TOC_Init(boot);
    const std::size_t initLines = dev.session().traceLineCount();
    {
      File flash;
      nand::OpenFlash(boot, flash);
      EXPECT_EQ(TOC_Write(boot, flash), 0);
    }
    dev.Finish();
    EXPECT_TRUE(dev.Violations().empty());
    EXPECT_EQ(Without(dev.Trace(), initLines),
              (std::vector<std::string>{
                  "+ TOC_Write", std::string("[QelmShell]FMD DeviceIoControl ") + c.op + " fail ",
                  c.line, "- TOC_Write fail "}));
    const auto flags = Ioctls(dev.Events(), "IOCTL_FMD_SET_TOC_FLAG");
    ASSERT_EQ(flags.size(), 2u);
    EXPECT_EQ(flags[1].value("in", ""), "00000000");
  }
}

// The driver hands back something other than what was written: the compare catches it.
TEST(TocWrite, ReadBackThatDiffersFailsTheVerify) {
  const struct {
    const char* what;
    std::size_t byte;
    const char* line;
  } cases[] = {
      {"data", 1000, "TOC_Write ERROR: TOC verify failed"},
      {"unnamed tail", 2047, "TOC_Write ERROR: TOC verify failed"},
      // The values traced are those written, not those read back.
      {"record", 2048 + 4, "TOC_Write ERROR: SectorInfo verify failed: ffffffff fe ff ffff"},
      {"record padding", 2048 + 7,
       "TOC_Write ERROR: SectorInfo verify failed: ffffffff fe ff ffff"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DeviceFixture dev(SmallDevice());
    Context& simCtx = dev.Start();
    TamperingPlatform tamper(simCtx.pf);
    tamper.onRead = [&](std::uint8_t* transfer) { transfer[c.byte] ^= 0x01; };
    Context ctx{tamper, simCtx.st};
    TOC_Init(ctx);
    const std::size_t initLines = dev.session().traceLineCount();
    {
      File flash;
      nand::OpenFlash(ctx, flash);
      EXPECT_EQ(TOC_Write(ctx, flash), 0);
    }
    dev.Finish();
    EXPECT_TRUE(dev.Violations().empty());
    EXPECT_EQ(Without(dev.Trace(), initLines),
              (std::vector<std::string>{"+ TOC_Write", c.line, "- TOC_Write fail "}));
    const auto flags = Ioctls(dev.Events(), "IOCTL_FMD_SET_TOC_FLAG");
    ASSERT_EQ(flags.size(), 2u);
    EXPECT_EQ(flags[1].value("in", ""), "00000000");
  }
}

}  // namespace
}  // namespace qelm::toc
