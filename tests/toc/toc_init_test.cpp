// The defaults of a freshly built TOC, the image-kind test and the dump.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/device_fixture.h"
#include "toc/toc_dump.h"
#include "toc/toc_init.h"
#include "toc_page_bytes.h"

namespace qelm::toc {
namespace {

using qelm::testing::DefaultTocBytes;
using qelm::testing::DeviceFixture;
using qelm::testing::kBootCfgAt;
using qelm::testing::PageBytes;
using qelm::testing::SlotAt;

sim::InitOptions SmallDevice() {
  sim::InitOptions o;
  o.blocks = 16;
  return o;
}

std::uint8_t* Bytes(TocPage& t) {
  return reinterpret_cast<std::uint8_t*>(&t);
}

// The lines a page dumps, with the slot groups filled in from the page's bytes.
std::vector<std::string> DumpOfDefaultToc() {
  std::vector<std::string> lines = {
      "TOC {",
      "dwSignature: 0x434f544e",
      "BootCfg",
      "{",
      "  ConfigFlags: 0x2020",
      "  dwBootDelay: 0x5",
      "  MAC Address: 00:00:00:00:00:00",
      "}",
  };
  const struct {
    const char* version;
    const char* signature;
    const char* name;
    const char* type;
    const char* sectors;
    const char* load;
    const char* store;
  } slots[] = {
      {"0x20005", "0x544F4245", "eboot.bin", "0x1", "0x100", "0x87700000", "0x1"},
      {"0x0", "0x0", "", "0x0", "0x0", "0x0", "0x0"},
      {"0x0", "0x0", "", "0x0", "0x0", "0x0", "0x0"},
      {"0x1", "0x48534643", "nk.bin", "0x8", "0x6000", "0x80020000", "0x0"},
  };
  for (int n = 0; n < 4; ++n) {
    const auto& s = slots[n];
    lines.push_back("ID[" + std::to_string(n) + "]");
    lines.push_back("{");
    lines.push_back(std::string("  dwVersion: ") + s.version);
    lines.push_back(std::string("  dwSignature: ") + s.signature);
    lines.push_back(std::string("  String: ") + s.name);
    lines.push_back(std::string("  dwImageType: ") + s.type);
    lines.push_back(std::string("  dwTtlSectors: ") + s.sectors);
    lines.push_back(std::string("  dwLoadAddress: ") + s.load);
    lines.push_back(std::string("  dwJumpAddress: ") + s.load);
    lines.push_back(std::string("  dwStoreOffset: ") + s.store);
    lines.push_back("}");
  }
  return lines;
}

TEST(TocInit, KnownImageSignatures) {
  const struct {
    std::uint32_t signature;
    int known;
  } cases[] = {
      {kSigEboot, 1},  {kSigCfsh, 1},
      {kSigMxip, 1},  // MXIP is accepted though no slot uses it
      {0, 0},          {kTocSignature, 0},
      {0x45424F54, 0},  // "EBOT" with its bytes the wrong way round
  };
  for (const auto& c : cases) {
    ImageDescriptor d{};
    d.dwSignature = c.signature;
    EXPECT_EQ(IsKnownImageSignature(&d), c.known) << std::hex << c.signature;
  }
  EXPECT_EQ(IsKnownImageSignature(nullptr), 0);
}

TEST(TocInit, BootConfigInitResetsEveryByteOfBootCfgAndNothingElse) {
  DeviceFixture dev(SmallDevice());
  Context& ctx = dev.Start();
  std::memset(Bytes(ctx.st.g_TOC), 0xA5, kTocPageSize);
  BootConfigInit(ctx);
  EXPECT_EQ(ctx.st.g_pBootCfg, &ctx.st.g_TOC.bootCfg);

  const PageBytes want = DefaultTocBytes();
  const auto* got = reinterpret_cast<const std::uint8_t*>(&dev.state().g_TOC);
  for (std::size_t i = 0; i < kTocPageSize; ++i) {
    const bool inCfg = i >= kBootCfgAt && i < kBootCfgAt + sizeof(BootCfg);
    EXPECT_EQ(got[i], inCfg ? want[i] : 0xA5) << "byte " << i;
  }
  dev.Finish();
  EXPECT_EQ(dev.Trace(), (std::vector<std::string>{"+BootConfigInit", "-BootConfigInit"}));
  EXPECT_TRUE(dev.Violations().empty());
}

TEST(TocInit, BuildsTheDefaultPageAndDiscardsEverythingHeldBefore) {
  DeviceFixture dev(SmallDevice());
  Context& ctx = dev.Start();
  // A page read earlier, with a MAC address and a serial number.
  std::memset(Bytes(ctx.st.g_TOC), 0x5A, kTocPageSize);
  ctx.st.g_TOC.bootCfg.MacAddress[0] = 0x1A00;
  ctx.st.g_TOC.bootCfg.DeviceSerial[15] = 9;
  EXPECT_EQ(TOC_Init(ctx), 1);
  EXPECT_EQ(ctx.st.g_pBootCfg, &ctx.st.g_TOC.bootCfg);
  const PageBytes want = DefaultTocBytes();
  EXPECT_EQ(std::memcmp(&dev.state().g_TOC, want.data(), kTocPageSize), 0);
  dev.Finish();
  EXPECT_TRUE(dev.Violations().empty());

  std::vector<std::string> expected = {"+BootConfigInit", "-BootConfigInit"};
  for (const auto& l : DumpOfDefaultToc()) expected.push_back(l);
  EXPECT_EQ(dev.Trace(), expected);
}

// Line of a slot group: the group opens with "ID[n]" after the eight BootCfg lines.
constexpr std::size_t GroupLine(std::size_t slot, std::size_t line) {
  return 8 + 11 * slot + line;
}

TEST(TocDump, MacOctetsInPageOrderAndANameWithoutNulStopsAtItsField) {
  PageBytes page = DefaultTocBytes();
  const std::uint8_t mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0xFE};
  std::memcpy(&page[kBootCfgAt + 32], mac, sizeof(mac));
  // Slot 1's name fills all 260 bytes and the field after it holds printable bytes too.
  std::memset(&page[SlotAt(1) + 8], 'A', 260);
  std::memcpy(&page[SlotAt(1) + 268], "BBBB", 4);

  DeviceFixture dev(SmallDevice());
  Context& ctx = dev.Start();
  std::memcpy(Bytes(ctx.st.g_TOC), page.data(), kTocPageSize);
  ctx.st.g_pBootCfg = &ctx.st.g_TOC.bootCfg;
  TOC_Dump(ctx);
  dev.Finish();
  EXPECT_TRUE(dev.Violations().empty());

  auto expected = DumpOfDefaultToc();
  expected[6] = "  MAC Address: 00:1A:2B:3C:4D:FE";
  expected[GroupLine(1, 4)] = "  String: " + std::string(260, 'A');
  expected[GroupLine(1, 5)] = "  dwImageType: 0x42424242";
  EXPECT_EQ(dev.Trace(), expected);
}

// Nothing has put a TOC in memory yet, so g_pBootCfg is still null: the dump shows the empty
// page instead of following the null pointer.
TEST(TocDump, BeforeAnyTocIsInMemory) {
  DeviceFixture dev(SmallDevice());
  Context& ctx = dev.Start();
  ASSERT_EQ(ctx.st.g_pBootCfg, nullptr);
  TOC_Dump(ctx);
  dev.Finish();
  const auto trace = dev.Trace();
  ASSERT_EQ(trace.size(), 8u + 4 * 11);
  EXPECT_EQ(trace[1], "dwSignature: 0x0");
  EXPECT_EQ(trace[4], "  ConfigFlags: 0x0");
  EXPECT_EQ(trace[6], "  MAC Address: 00:00:00:00:00:00");
  EXPECT_EQ(trace[GroupLine(3, 0)], "ID[3]");
}

}  // namespace
}  // namespace qelm::toc
