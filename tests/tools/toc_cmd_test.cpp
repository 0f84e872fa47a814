// `qelmtool toc` over simulated devices: the page decoded, the verdict the shell would give.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <nlohmann/json.hpp>
#include "support/tool_run.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/device_fixture.h"

namespace qelm::testing {
namespace {

namespace fs = std::filesystem;

using ToolRun = ToolResult;

// Runs the built qelmtool with these arguments; stderr joins stdout when asked.
ToolRun Tool(const std::string& args, bool withStderr = false) {
  // Without withStderr, r.out holds stdout alone, which the JSON tests rely on when they parse the
  // whole of it as one document.
  return RunTool(args, {}, withStderr);
}

std::string Quote(const std::filesystem::path& p) {
  return Quoted(p);
}

// A plain substring search: indentation in the expected text counts, but whatever surrounds it on
// the line does not.
bool Has(const std::string& out, const std::string& text) {
  return out.find(text) != std::string::npos;
}

// Every entry below dir with its size and modification time, to show nothing was changed.
std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> Snapshot(const fs::path& dir) {
  // Keyed by full path, so a file added or removed makes two snapshots differ just as a changed
  // one does.
  std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> s;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    // Directories get size 0, because file_size is meant for regular files; their modification
    // time still counts.
    s[e.path().string()] = {e.is_regular_file() ? e.file_size() : 0, e.last_write_time()};
  }
  return s;
}

// Puts 32 bits little-endian into a raw 2056-byte page.
void Put32(std::vector<std::uint8_t>& raw, std::size_t offset, std::uint32_t v) {
  // The lowest byte goes first: 0x00020006 is stored as 06 00 02 00. Nothing checks the range, so
  // offset + 3 must lie inside raw.
  for (int i = 0; i < 4; ++i) raw[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A device whose serial and MAC address the tests can recognise in the output. The serial is one
// digit per byte, so 0 to 9 reads back as "0123456789". Tests that rewrite the config must keep
// blocks at 64 unless they want a size mismatch.
sim::InitOptions Identity() {
  sim::InitOptions o;
  o.blocks = 64;
  o.serial = std::array<std::uint8_t, 10>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  o.mac = std::array<std::uint8_t, 6>{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
  return o;
}

// The expected values can be worked out by hand. Slot n starts at byte 244 + 400 * n, so slot 3
// covers 1444 to 1843. 0x6000 is 24576 pages of 2 KiB, or 49152 KiB. The signature 0x434F544E is
// stored low byte first as 4E 54 4F 43, the letters "NTOC".
TEST(QelmtoolToc, FreshDeviceIsDecodedAndAccepted) {
  DeviceFixture dev(Identity());
  // Taken once the fixture has built the device, so that a later difference can come from the tool
  // run alone.
  const auto before = Snapshot(dev.dir());
  const ToolRun r = Tool("toc " + Quote(dev.dir()));
  EXPECT_EQ(r.exit, 0) << r.out;
  for (const char* line : {
           "dwSignature      0x434F544E \"NTOC\"",
           "  ConfigFlags      0x2020",
           "  dwBootDelay      5",
           "  MacAddress       00:1A:2B:3C:4D:5E",
           "  DeviceSerial     0123456789",
           "Slot 0 (bootloader, bytes 244..643)",
           "  dwVersion        0x20005",
           "  dwSignature      0x544F4245 \"EBOT\" bootloader",
           "  String           \"eboot.bin\"",
           "Slot 3 (OS image, bytes 1444..1843)",
           "  String           \"nk.bin\"",
           "  dwTtlSectors     0x6000 (24576 pages, 49152 KiB)",
           "  dwLoadAddress    0x80020000",
           "  bOEMReserved     0xFE (reserved bit clear: reserved mark)",
           "  bBadBlock        0xFF",
           "valid: the shell accepts this TOC",
       }) {
    EXPECT_TRUE(Has(r.out, line)) << line << "\n" << r.out;
  }
  // Looking changes nothing in the folder: no log, no byte of the image.
  EXPECT_EQ(Snapshot(dev.dir()), before);
}

TEST(QelmtoolToc, JsonCarriesTheSameFields) {
  DeviceFixture dev(Identity());
  const ToolRun r = Tool("toc --json " + Quote(dev.dir()));
  // A fatal check, because the parse below throws on output that is not JSON.
  ASSERT_EQ(r.exit, 0) << r.out;
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_TRUE(j["valid"].get<bool>());
  // A valid TOC has null here; a refused one has the name of the failed check.
  EXPECT_TRUE(j["check"].is_null());
  EXPECT_EQ(j["page"], 320);
  // Numbers are compared as JSON numbers, whereas the text form prints them in hexadecimal.
  EXPECT_EQ(j["signature"], 0x434F544E);
  EXPECT_EQ(j["boot_cfg"]["mac_address"], "00:1A:2B:3C:4D:5E");
  EXPECT_EQ(j["boot_cfg"]["serial_digits"], "0123456789");
  EXPECT_EQ(j["boot_cfg"]["config_flags"], 0x2020);
  ASSERT_EQ(j["slots"].size(), 4u);
  EXPECT_EQ(j["slots"][0]["version"], 0x20005);
  EXPECT_EQ(j["slots"][3]["name"], "nk.bin");
  EXPECT_EQ(j["slots"][3]["ttl_sectors"], 0x6000);
  // A slot with signature 0 is still listed, so the index into slots is the slot number.
  EXPECT_EQ(j["slots"][1]["signature"], 0);
  EXPECT_EQ(j["spare"]["oem_reserved"], 0xFE);
  EXPECT_EQ(j["spare"]["reserved1"], 0xFFFFFFFFu);
  EXPECT_EQ(j["trace"].back(), " - TOC_Read ");
}

// A broken page: exit 1 and the reason of the first of the shell's checks that fails.
TEST(QelmtoolToc, BrokenTocIsRefusedWithTheShellsReason) {
  // Each case damages one field of an otherwise good page, so the checks on the other fields still
  // pass and the reason names the damaged one.
  const struct {
    const char* what;
    std::size_t offset;  // in the raw page; 2048 + n is byte n of the spare record
    std::uint32_t value;
    const char* check;
    const char* reason;
  } cases[] = {
      {"signature", 0, 0x434F5458, "signature",
       "the page signature is 0x434F5458, not \"NTOC\" (0x434F544E)"},
      {"spare record", 2048 + 4, 0xFFFFFFFF, "spare record", "bOEMReserved 0xFF: bit 0 is set"},
      {"version", 244, 0x00020006, "version",
       "slot 0 (bootloader) has dwVersion 0x20006; the shell needs 0x20005"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new device for each case keeps the damage of one from reaching the next.
    DeviceFixture dev(Identity());
    auto raw = dev.ReadPage(320);
    // bOEMReserved is a single byte at 2052. Put32 would also overwrite bytes 5 to 7 of the spare
    // record, so this case sets one byte and uses no more of its value than that.
    if (c.offset == 2048 + 4) {
      raw[c.offset] = 0xFF;
    } else {
      Put32(raw, c.offset, c.value);
    }
    dev.WritePage(320, raw);

    const ToolRun text = Tool("toc " + Quote(dev.dir()));
    EXPECT_EQ(text.exit, 1);
    EXPECT_TRUE(Has(text.out, std::string("not valid (") + c.check + " check): ")) << text.out;
    EXPECT_TRUE(Has(text.out, c.reason)) << text.out;

    // The same damaged page goes through the JSON form too, which must still print a whole
    // document although the exit code is 1.
    const ToolRun js = Tool("toc --json " + Quote(dev.dir()));
    EXPECT_EQ(js.exit, 1);
    const auto j = nlohmann::json::parse(js.out);
    EXPECT_FALSE(j["valid"].get<bool>());
    EXPECT_EQ(j["check"], c.check);
  }
}

// Erased flash reads as 0xFF bytes, so the signature comes out as 0xffffffff and the first check
// fails. The report has to say that the page is erased and also show the shell's own trace line.
TEST(QelmtoolToc, DeviceWithoutTocSaysBlockFiveIsErased) {
  sim::InitOptions o;
  o.blocks = 64;
  o.toc = false;
  DeviceFixture dev(o);
  const ToolRun r = Tool("toc " + Quote(dev.dir()));
  EXPECT_EQ(r.exit, 1);
  EXPECT_TRUE(Has(r.out, "not valid (signature check): page 320 is erased")) << r.out;
  EXPECT_TRUE(Has(r.out, "TOC_Read ERROR: INVALID_TOC Signature: 0xffffffff")) << r.out;
}

// A factory-bad block 5 still reads back its TOC, and the shell does not look at the bad mark.
TEST(QelmtoolToc, BadTocBlockIsShownButTheVerdictIsTheShells) {
  DeviceFixture dev(Identity());
  // Page 320 is 5 * 64, the first page of block 5, so listing 5 as bad marks the block that holds
  // the TOC. The block count repeats the one in Identity() to match the existing image.
  dev.SetConfig("[nand]\nblocks = 64\nbad_blocks = [5, 9]\n");
  const ToolRun r = Tool("toc --json " + Quote(dev.dir()));
  EXPECT_EQ(r.exit, 0) << r.out;
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_TRUE(j["valid"].get<bool>());
  // The mask looks at one bit, so other status bits may be set without failing the test.
  EXPECT_EQ(j["block_status"].get<std::uint32_t>() & 0x02u, 0x02u);
  // On a good block this byte is 0xFF, as the fresh device shows; here the bad mark appears
  // although the verdict stays valid.
  EXPECT_EQ(j["spare"]["bad_block"], 0);
}

// Exit code 2 stands for wrong usage or a folder that cannot be used, which keeps it apart from 1,
// a TOC that was read and refused. A script can tell the two by the code.
TEST(QelmtoolToc, UsageAndUnusableFolders) {
  DeviceFixture dev(Identity());
  EXPECT_EQ(Tool("toc --help").exit, 0);
  EXPECT_TRUE(Has(Tool("toc --help").out, "--json"));
  EXPECT_EQ(Tool("toc").exit, 2);
  EXPECT_EQ(Tool("toc --frobnicate " + Quote(dev.dir())).exit, 2);
  EXPECT_EQ(Tool("toc " + Quote(dev.dir() / "missing")).exit, 2);

  dev.SetConfig("[nand]\nblocks = 128\n");  // nand.img no longer has the configured size
  // stderr is joined here so that the error message can be searched for in r.out.
  const ToolRun r = Tool("toc " + Quote(dev.dir()), true);
  EXPECT_EQ(r.exit, 2);
  EXPECT_TRUE(Has(r.out, "qelmtool toc: ")) << r.out;
}

}  // namespace
}  // namespace qelm::testing
