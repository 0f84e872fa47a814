// The CRC value of a file as the shell computes it, and the check against its sidecar.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "osupdate/crc32.h"
#include "osupdate/crc_check.h"
#include "support/device_fixture.h"
#include "support/event_query.h"
#include "support/package_builder.h"

namespace qelm::osupdate {
namespace {

using qelm::testing::CountLines;
using qelm::testing::DeviceFixture;

// Pins the CRC to exact numbers, then runs CheckCRCFile on simulated devices. Crc32Update and
// FileCrc are compared with a slow bit-by-bit register that applies no complement itself, so
// callers pass ~carried to match them. The file tests set up a fresh DeviceFixture, call Start for
// the Context, run the check and call Finish before they look at violations and trace. Values
// pinned in the first half, such as 0x340BC6D9, return as sidecar contents in the second.
std::vector<std::uint8_t> Bytes(const std::string& s) {
  return {s.begin(), s.end()};
}

// Plain bitwise CRC-32 register, the definition the table-driven form must agree with.
std::uint32_t BitwiseRegister(const std::vector<std::uint8_t>& data, std::uint32_t reg) {
  // Bits go in lowest first: the byte is XORed into the low eight bits and the register shifts
  // right, so a register of 1 becomes 0xEDB88320 after one step.
  for (std::uint8_t b : data) {
    reg ^= b;
    for (int i = 0; i < 8; ++i) reg = (reg & 1u) != 0 ? (reg >> 1) ^ 0xEDB88320u : reg >> 1;
  }
  return reg;
}

TEST(Crc32, PinnedValues) {
  const auto digits = Bytes("123456789");
  EXPECT_EQ(Crc32Update(digits.data(), 9, 0), 0x340BC6D9u);  // ~0xCBF43926
  EXPECT_EQ(FileCrc(digits.data(), digits.size()), 0x340BC6D9u);

  // The register is complemented again at every 32,768-byte boundary.
  const std::vector<std::uint8_t> zeros(32769, 0);
  // The register after 32,768 bytes is complemented before the last single byte goes in; one byte
  // past the boundary is the shortest input that shows this.
  EXPECT_EQ(FileCrc(zeros.data(), zeros.size()), 0x3FB41921u);
  EXPECT_NE(FileCrc(zeros.data(), zeros.size()), 0x12490953u);

  EXPECT_EQ(Crc32Update(nullptr, 0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(Crc32Update(nullptr, 0, 0x12345678u), ~0x12345678u);
  // No bytes means no chunk, so the starting 0 comes back unchanged, while Crc32Update turns the
  // same 0 into 0xFFFFFFFF. An empty file therefore matches a sidecar that reads as 0.
  EXPECT_EQ(FileCrc(nullptr, 0), 0u);
}

// Every length around the eight-byte steps and every start offset, against the bitwise form.
TEST(Crc32, SlicedFormAgreesWithTheBitwiseDefinition) {
  const std::vector<std::uint8_t> data = qelm::testing::PatternBytes(300, 7);
  for (std::size_t start = 0; start < 9; ++start) {
    // Lengths run from 0 to 40 one by one, then 77, 114 and on in steps of 37, up to 299 at the
    // first two offsets.
    for (std::size_t len = 0; len + start <= data.size(); len += (len < 40 ? 1 : 37)) {
      const std::vector<std::uint8_t> piece(data.begin() + start, data.begin() + start + len);
      // Gives each start offset its own carried value, cut to 32 bits. Offset 0 carries 0, so a
      // form that ignored the argument would be caught from offset 1 on.
      const std::uint32_t carried = static_cast<std::uint32_t>(start * 0x9E3779B9u);
      EXPECT_EQ(Crc32Update(data.data() + start, static_cast<std::uint32_t>(len), carried),
                BitwiseRegister(piece, ~carried))
          << "start " << start << " length " << len;
    }
  }
}

TEST(Crc32, FileValueIsChunkedAt32KiB) {
  // 98,309 bytes make three full chunks and a last one of 5, so the loop takes four passes.
  const std::vector<std::uint8_t> data = qelm::testing::PatternBytes(3 * kCrcChunkSize + 5, 3);
  std::uint32_t carried = 0;
  for (std::size_t at = 0; at < data.size(); at += kCrcChunkSize) {
    const std::size_t n = std::min<std::size_t>(kCrcChunkSize, data.size() - at);
    carried = BitwiseRegister({data.begin() + at, data.begin() + at + n}, ~carried);
  }
  EXPECT_EQ(FileCrc(data.data(), data.size()), carried);
  // Exactly one chunk: the complement of the common CRC-32.
  const std::vector<std::uint8_t> one(data.begin(), data.begin() + kCrcChunkSize);
  EXPECT_EQ(FileCrc(one.data(), one.size()), BitwiseRegister(one, 0xFFFFFFFFu));
}

// The narrow form places files through the fixture and the wide form goes to CheckCRCFile; change
// both together, along with the paths spelled out in the expected trace lines.
constexpr char kFile[] = "\\flashdisk\\TX90R-Update\\X7boot_a.nb0";
constexpr char16_t kFileW[] = u"\\flashdisk\\TX90R-Update\\X7boot_a.nb0";

// Low byte first, the order in which the check reads a sidecar: 0x340BC6D9 becomes D9 C6 0B 34.
std::vector<std::uint8_t> Le32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

struct CrcCase {
  const char* name;
  std::vector<std::uint8_t> file;
  std::optional<std::vector<std::uint8_t>> sidecar;  // none: no sidecar file
  bool result;
  const char* line;  // a trace line the check must write
};

TEST(CheckCRCFile, AgainstItsSidecar) {
  const auto digits = Bytes("123456789");
  const std::vector<std::uint8_t> zeros(32769, 0);
  std::vector<std::uint8_t> eight = Le32(0x340BC6D9u);
  eight.insert(eight.end(), {1, 2, 3, 4});
  const CrcCase cases[] = {
      {"good", digits, Le32(0x340BC6D9u), true,
       "CheckCRCFile: Check CRC of \\flashdisk\\TX90R-Update\\X7boot_a.nb0 success "},
      {"two chunks", zeros, Le32(0x3FB41921u), true, "success"},
      {"sidecar of 8 bytes: the first four count", digits, eight, true, "success"},
      {"wrong value", digits, Le32(0xCBF43926u), false,
       "CheckCRCFile: CRC is not match. CAL: 0x340BC6D9 READ: 0xCBF43926 "},
      {"sidecar of 0 bytes reads as 0", digits, std::vector<std::uint8_t>{}, false,
       "CAL: 0x340BC6D9 READ: 0x0 "},
      {"missing sidecar", digits, std::nullopt, false,
       "CheckCRCFile: CreateFile \\flashdisk\\TX90R-Update\\X7boot_a.nb0.crc fail "},
      // Short files are checked like any other: a truncated bootloader must not pass.
      {"empty file, no sidecar", {}, std::nullopt, false, ".nb0.crc fail "},
      {"four bytes, no sidecar", {1, 2, 3, 4}, std::nullopt, false, ".nb0.crc fail "},
      {"four bytes, wrong sidecar", {1, 2, 3, 4}, Le32(0), false, "CRC is not match"},
      {"three bytes, good sidecar",
       {9, 8, 7},
       qelm::testing::CrcSidecar({9, 8, 7}),
       true,
       "success"},
      {"empty file, empty sidecar", {}, std::vector<std::uint8_t>{}, true, "success"},
  };
  for (const CrcCase& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceFixture dev;
    dev.WriteFile(kFile, c.file);
    // An empty vector still creates a sidecar, of 0 bytes; only nullopt leaves the file out and
    // makes the check fail on opening it.
    if (c.sidecar) dev.WriteFile(std::string(kFile) + ".crc", *c.sidecar);
    Context& ctx = dev.Start();
    EXPECT_EQ(CheckCRCFile(ctx, kFileW), c.result);
    dev.Finish();
    EXPECT_TRUE(dev.Violations().empty());
    EXPECT_EQ(CountLines(dev.Trace(), c.line), 1);
  }
}

TEST(CheckCRCFile, MissingFile) {
  DeviceFixture dev;
  Context& ctx = dev.Start();
  EXPECT_FALSE(CheckCRCFile(ctx, kFileW));
  dev.Finish();
  EXPECT_TRUE(dev.Violations().empty());
  const auto trace = dev.Trace();
  // This one line ends in "r\n", as the shell has always written it.
  const std::vector<std::string> expected = {
      "CheckCRCFile: CreateFile \\flashdisk\\TX90R-Update\\X7boot_a.nb0 fail r\n"};
  // The whole trace is compared, so the check must stop at the missing image and write nothing
  // about the sidecar, which is absent as well.
  EXPECT_EQ(trace, expected);
}

TEST(CheckCRCFile, ReadFailuresCloseBothFiles) {
  const struct {
    const char* path;
    const char* line;
  } cases[] = {
      {kFile, "CheckCRCFile: ReadFile \\flashdisk\\TX90R-Update\\X7boot_a.nb0 fail "},
      {"\\flashdisk\\TX90R-Update\\X7boot_a.nb0.crc",
       "CheckCRCFile: ReadFile \\flashdisk\\TX90R-Update\\X7boot_a.nb0.crc fail "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    DeviceFixture dev;
    const std::vector<std::uint8_t> file(70000, 0x5A);
    // The sidecar must exist too, or the second case would stop at opening it and never reach the
    // read that is to fail.
    qelm::testing::AddBootloader(dev.dir(), "X7boot_a.nb0", file);
    dev.SetConfig(std::string("[[fault]]\ntarget = \"fs\"\nop = \"read\"\narg = '") + c.path +
                  "'\nnth = 1\naction = \"fail\"\n");
    Context& ctx = dev.Start();
    EXPECT_FALSE(CheckCRCFile(ctx, kFileW));
    dev.Finish();
    // The test does not look at file handles itself, so a file left open after the failed read
    // could show up only here.
    EXPECT_TRUE(dev.Violations().empty());
    EXPECT_EQ(CountLines(dev.Trace(), c.line), 1);
  }
}

}  // namespace
}  // namespace qelm::osupdate
