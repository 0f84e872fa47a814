// Loading an OS image file in the BIN format into the RAM image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "osupdate/bin_loader.h"
#include "support/device_fixture.h"
#include "support/event_query.h"
#include "support/package_builder.h"

namespace qelm::osupdate {
namespace {

using qelm::testing::BinImage;
using qelm::testing::BinRecord;
using qelm::testing::BuildBin;
using qelm::testing::CountLines;
using qelm::testing::DeviceFixture;
using qelm::testing::FlatImage;
using qelm::testing::PatternBytes;
using qelm::testing::PatternImage;

// Feeds built BIN files to LoadBinImage and checks the resulting RAM bytes, the image start,
// length and launch address, and the trace. Most tests describe a BinImage, turn it into file
// bytes with BuildBin and pass them to RunLoad, which places the file on a fresh device and
// collects the outcome in a Load. The large RAM buffer belongs to the fixture and is zeroed before
// each load, so leftovers of one case cannot satisfy the next. The last test leaves the format
// aside and exercises ReadChunked on an open file.
constexpr char kImage[] = "\\flashdisk\\TX90R-Update\\X7nk_r1.bin";
// The same path in UTF-16. The file is stored under the narrow form and opened through this one,
// so the two must stay equal.
constexpr char16_t kImageW[] = u"\\flashdisk\\TX90R-Update\\X7nk_r1.bin";

// One load of a file on a fresh device; the RAM image is shared between the cases of a test
// and zeroed before each.
struct Load {
  bool result = false;
  std::uint32_t start = 0;
  std::uint32_t length = 0;
  std::uint32_t launch = 0;
  std::vector<std::string> trace;
};

Load RunLoad(const std::vector<std::uint8_t>& file, std::vector<std::uint8_t>& ram) {
  std::fill(ram.begin(), ram.end(), 0);
  DeviceFixture dev;
  // The file has to be on the device before Start, because the load runs right after it.
  dev.WriteFile(kImage, file);
  Context& ctx = dev.Start();
  EXPECT_TRUE(ctx.st.g_szImagePath.Copy(kImageW));
  Load out;
  out.result = LoadBinImage(ctx, ram.data());
  // The results live in the context's state, so they are copied out before Finish; the trace is
  // fetched after it.
  out.start = ctx.st.g_dwImageStart;
  out.length = ctx.st.g_dwImageLen;
  out.launch = ctx.st.g_dwLaunchAddr;
  dev.Finish();
  EXPECT_TRUE(dev.Violations().empty());
  out.trace = dev.Trace();
  return out;
}

// The caller must keep offset + bytes.size() inside ram, as std::equal has no bound on the second
// range. Empty bytes always match.
bool RamHolds(const std::vector<std::uint8_t>& ram, std::uint32_t offset,
              const std::vector<std::uint8_t>& bytes) {
  return std::equal(bytes.begin(), bytes.end(), ram.begin() + offset);
}

// Checks the half-open range from `from` up to but not including `to`.
bool RamZero(const std::vector<std::uint8_t>& ram, std::size_t from, std::size_t to) {
  return std::all_of(ram.begin() + from, ram.begin() + to, [](std::uint8_t b) { return b == 0; });
}

BinRecord Record(std::uint32_t offset, std::vector<std::uint8_t> data) {
  BinRecord r;
  // offset is relative to the window: 0x10000 gives address 0x80030000. Tests that need an address
  // outside the window fill in a BinRecord themselves.
  r.address = kRamImageBase + offset;
  r.data = std::move(data);
  return r;
}

class BinLoader : public ::testing::Test {
 protected:
  // 0x2AE0000 bytes, nearly 45 million. GoogleTest builds a new fixture object for each test, so
  // the buffer is shared only among the loads within one test.
  std::vector<std::uint8_t> ram_ = std::vector<std::uint8_t>(kRamImageSize);
};

TEST_F(BinLoader, LoadsRecordsAndTakesTheHeaderAndLaunchAddress) {
  // 300,000 bytes cut into pieces of 65,536 make four full records and a fifth of 37,856.
  BinImage image = PatternImage(300000, 0x10000);
  image.launchAddress = 0x80031234u;
  const Load load = RunLoad(BuildBin(image), ram_);
  EXPECT_TRUE(load.result);
  EXPECT_EQ(load.start, kRamImageBase);
  EXPECT_EQ(load.length, 300000u);
  EXPECT_EQ(load.launch, 0x80031234u);
  EXPECT_TRUE(RamHolds(ram_, 0, FlatImage(image)));
  // The bytes just past the image must stay zero, so the load wrote no further than the declared
  // length.
  EXPECT_TRUE(RamZero(ram_, 300000, 400000));

  EXPECT_EQ(load.trace.front(), std::string("Open OS update image file... ") + kImage + " ");
  // 0x493E0 is 300,000.
  EXPECT_EQ(CountLines(load.trace, "ImageStart: 0x80020000 ImageLen: 0x493E0 "), 1);
  EXPECT_EQ(CountLines(load.trace, "RecNum:1 RecAddr:0x80020000 RecLen:0x10000 RecChk:0x"), 1);
  // Five data records and the terminating one, which gets its line too.
  EXPECT_EQ(CountLines(load.trace, "RecNum:"), 6);
  // The terminating record has address 0 and checksum 0, and its length field carries the launch
  // address instead of a size.
  EXPECT_EQ(CountLines(load.trace, "RecNum:6 RecAddr:0x0 RecLen:0x80031234 RecChk:0x0 "), 1);
  EXPECT_EQ(load.trace.back(), "\r\nOS Image End!");
}

TEST_F(BinLoader, RecordOrderAndOverlap) {
  const auto a = PatternBytes(5000, 1);
  const auto b = PatternBytes(5000, 2);
  BinImage ascending;
  ascending.records = {Record(0, a), Record(5000, b)};
  BinImage descending;
  // Records need not come in address order; both files must give the same RAM content.
  descending.records = {Record(5000, b), Record(0, a)};
  for (const BinImage* image : {&ascending, &descending}) {
    const Load load = RunLoad(BuildBin(*image), ram_);
    EXPECT_TRUE(load.result);
    EXPECT_TRUE(RamHolds(ram_, 0, a));
    EXPECT_TRUE(RamHolds(ram_, 5000, b));
  }

  // A later record overwrites what an earlier one placed.
  BinImage overlapping;
  overlapping.records = {Record(0, a), Record(100, b)};
  EXPECT_TRUE(RunLoad(BuildBin(overlapping), ram_).result);
  // The braces build a vector from the iterator pair, that is the first 100 bytes of a. Everything
  // of a beyond them is overwritten by b.
  EXPECT_TRUE(RamHolds(ram_, 0, {a.begin(), a.begin() + 100}));
  EXPECT_TRUE(RamHolds(ram_, 100, b));
}

TEST_F(BinLoader, EmptyRecordPlacesNothing) {
  BinImage image;
  // The declared length spans both record addresses, 0 and 0x10000.
  image.imageLength = 0x20000;
  // A length of 0 does not end the load: the address is not 0, so this is no terminating record,
  // and the three bytes that follow it must still arrive.
  image.records = {Record(0x10000, {}), Record(0, {1, 2, 3})};
  const Load load = RunLoad(BuildBin(image), ram_);
  EXPECT_TRUE(load.result);
  EXPECT_EQ(CountLines(load.trace, "RecNum:1 RecAddr:0x80030000 RecLen:0x0 RecChk:0x0 "), 1);
  EXPECT_TRUE(RamHolds(ram_, 0, {1, 2, 3}));
  EXPECT_TRUE(RamZero(ram_, 3, 0x20000));
}

TEST_F(BinLoader, ChecksumWrapsAt32Bits) {
  // 16,843,010 bytes of 0xFF add up to 0x1000000FE; the record carries the wrapped sum.
  BinImage image;
  // 16,843,009 bytes of 0xFF add up to exactly 0xFFFFFFFF, so this is the shortest such run that
  // overflows 32 bits.
  image.records = {Record(0, std::vector<std::uint8_t>(16843010, 0xFF))};
  image.records[0].checksum = 0xFEu;
  EXPECT_TRUE(RunLoad(BuildBin(image), ram_).result);
  // The last byte of the record and the first byte after it, showing that the full length was
  // placed and nothing more.
  EXPECT_EQ(ram_[16843009], 0xFF);
  EXPECT_EQ(ram_[16843010], 0x00);
}

struct FormatCase {
  const char* name;
  std::vector<std::uint8_t> file;
  std::vector<std::string> lines;  // trace lines the load must end with
};

// Off by one from the true sum, so it can never match, even if the addition wraps.
std::uint32_t ByteSumPlusOne(const std::vector<std::uint8_t>& data) {
  return qelm::testing::ByteSum(data) + 1;
}

std::string Hex(std::uint32_t v) {
  char text[16];
  // Uppercase without leading zeros, as the loader prints sums in its trace. Eight digits and the
  // terminator fit the buffer easily.
  std::snprintf(text, sizeof text, "%X", v);
  return text;
}

// Takes the vector by value, so the caller's file stays whole for the next case. An n beyond the
// size would append zeros instead of cutting.
std::vector<std::uint8_t> Cut(std::vector<std::uint8_t> v, std::size_t n) {
  v.resize(n);
  return v;
}

TEST_F(BinLoader, MalformedFilesFail) {
  BinImage image;
  image.records = {Record(0, PatternBytes(0x40, 5)), Record(0x40, PatternBytes(0x40, 6))};
  // 15 is the 7 sync bytes plus the 4-byte start and 4-byte length; 12 is a record's address,
  // length and checksum.
  const std::vector<std::uint8_t> good = BuildBin(image);  // records at 15 and 15 + 12 + 0x40
  BinImage badSum = image;
  // Only the second record is spoiled, so the failure line must name record 02 at 0x80020040.
  badSum.records[1].checksum = ByteSumPlusOne(image.records[1].data);
  BinImage noEnd = image;
  noEnd.terminator = false;
  std::vector<std::uint8_t> nb0 = PatternBytes(4096, 9);
  // These seven bytes replace the sync bytes and come back in the error line as unpadded hex, 0x0A
  // as "a" and 0x00 as "0".
  nb0[0] = 0xE9;
  nb0[1] = 0xFD;
  nb0[2] = 0xFF;
  nb0[3] = 0x0A;
  nb0[4] = 0x42;
  nb0[5] = 0x00;
  nb0[6] = 0x7F;
  // The text between this bracket and the closing one is not pinned, so such lines are matched by
  // their beginning and by the part from "- File Read Error" on.
  const std::string readError = "ERROR(";

  // Each cut falls inside a 4-byte field or the data. 13 bytes leave 7 + 4 + 2, so the length
  // field gets 2 of its 4 bytes; 15 + 10 leaves 2 bytes of the first record's checksum. Without a
  // terminating record, the next address read gets 0 bytes.
  const FormatCase cases[] = {
      {"raw image", nb0, {"ERROR - This is not a .BIN file e9 fd ff a 42 0 7f"}},
      {"shorter than the sync bytes",
       {'B', '0', '0'},
       {"- File Read Error cbData=0x7 dwReadByte=0x3!",
        "ERROR - This is not a .BIN file 42 30 30 0 0 0 0"}},
      {"header cut short",
       Cut(good, 13),
       {"- File Read Error cbData=0x4 dwReadByte=0x2!",
        "ERROR - Unable to read image start/length"}},
      {"record header cut short",
       Cut(good, 15 + 10),
       {"- File Read Error cbData=0x4 dwReadByte=0x2!", ""}},
      {"record data cut short",
       Cut(good, 15 + 12 + 0x20),
       {"- File Read Error cbData=0x40 dwReadByte=0x20!", "ReadAndVerify ReadData fail 3",
        "**** ReadAndVerify fail "}},
      {"wrong checksum",
       BuildBin(badSum),
       {"Checksum fail 02 Addr:0x80020040 Len:0x40 Chksum:0x" +
            Hex(ByteSumPlusOne(image.records[1].data)) + " real:0x" +
            Hex(qelm::testing::ByteSum(image.records[1].data)) + " ",
        "**** ReadAndVerify fail "}},
      {"no terminating record",
       BuildBin(noEnd),
       {"- File Read Error cbData=0x4 dwReadByte=0x0!", ""}},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Load load = RunLoad(c.file, ram_);
    EXPECT_FALSE(load.result);
    EXPECT_EQ(load.launch, 0x8022C490u);  // the initial value: no terminating record was reached
    // Guards the unsigned subtraction below, which would wrap if the trace were shorter than the
    // expected lines.
    ASSERT_GE(load.trace.size(), c.lines.size());
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      // Lines up the expected lines with the end of the trace: with 5 trace lines and 2 expected,
      // indexes 3 and 4 are compared.
      const std::string& got = load.trace[load.trace.size() - c.lines.size() + i];
      const std::string& want = c.lines[i];
      if (want.rfind("- File Read Error", 0) == 0) {
        EXPECT_EQ(got.rfind(readError, 0), 0u) << got;
        EXPECT_NE(got.find(want), std::string::npos) << got;
      } else {
        EXPECT_EQ(got, want);
      }
    }
  }
}

// Does not use RunLoad, which always puts the file on the device first.
TEST_F(BinLoader, MissingFile) {
  std::fill(ram_.begin(), ram_.end(), 0);
  DeviceFixture dev;
  Context& ctx = dev.Start();
  ASSERT_TRUE(ctx.st.g_szImagePath.Copy(kImageW));
  EXPECT_FALSE(LoadBinImage(ctx, ram_.data()));
  dev.Finish();
  EXPECT_TRUE(dev.Violations().empty());
  const auto trace = dev.Trace();
  // The line announcing the open comes first, then the error.
  ASSERT_EQ(trace.size(), 2u);
  EXPECT_EQ(trace[1].rfind("ERROR(", 0), 0u);
  EXPECT_NE(trace[1].find(")- Cannot open OS update image file"), std::string::npos);
}

// What the RAM image cannot hold, or what the writer would record at a place it does not write,
// is refused before any byte of the record is placed.
TEST_F(BinLoader, RefusesWhatTheRamImageCannotHold) {
  // Holds neither 0xAB nor 0xCD, so finding one of those in RAM can only mean that bytes of the
  // second record were placed.
  const std::vector<std::uint8_t> first = {7, 7, 7, 7};
  const std::vector<std::uint8_t> two = {0xAB, 0xCD};
  // Each row breaks one limit. The window ends at 0x82B00000, so two bytes at 0x82AFFFFF are half
  // inside. 0xFFFFFFFF + 2 wraps to 1, which a plain 32-bit end check would accept. Address 0 with
  // the sum 0xAB + 0xCD = 0x178 is not a terminating record, whose checksum is 0. Offset 0xFFF + 2
  // is 0x1001, one past the declared 0x1000.
  const struct {
    const char* name;
    std::uint32_t start;
    std::uint32_t length;
    std::uint32_t address;  // of the second record
    std::size_t size;
    const char* line;
  } cases[] = {
      {"below the window", kRamImageBase, 0x1000, kRamImageBase - 1, 2,
       "ERROR - Record Addr:0x8001FFFF Len:0x2 lies outside the RAM image"},
      {"across the window's end", kRamImageBase, kRamImageSize, kRamImageBase + kRamImageSize - 1,
       2, "ERROR - Record Addr:0x82AFFFFF Len:0x2 lies outside the RAM image"},
      {"address + length wraps", kRamImageBase, kRamImageSize, 0xFFFFFFFFu, 2,
       "ERROR - Record Addr:0xFFFFFFFF Len:0x2 lies outside the RAM image"},
      {"address 0 with a checksum", kRamImageBase, 0x1000, 0, 2,
       "ERROR - Record Addr:0x0 Len:0x2 lies outside the RAM image"},
      {"past the declared length", kRamImageBase, 0x1000, kRamImageBase + 0xFFF, 2,
       "ERROR - Record Addr:0x80020FFF Len:0x2 lies outside the image"},
      {"image longer than the RAM image", kRamImageBase, kRamImageSize + 1, kRamImageBase + 8, 2,
       "ERROR - ImageLen 0x2AE0001 exceeds the RAM image size 0x2AE0000"},
      {"image start elsewhere", 0x80000000u, 0x1000, kRamImageBase + 8, 2,
       "ERROR - ImageStart 0x80000000 is not the RAM image base 0x80020000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BinImage image;
    image.imageStart = c.start;
    image.imageLength = c.length;
    // Filled in directly because the addresses here are absolute, while Record() adds the window
    // base.
    BinRecord second;
    second.address = c.address;
    second.data = two;
    // The first record is valid in itself, so in the record cases the refusal comes from the
    // second one.
    image.records = {Record(0x100, first), second};
    const Load load = RunLoad(BuildBin(image), ram_);
    EXPECT_FALSE(load.result);
    EXPECT_EQ(load.trace.back(), c.line);
    // A refused load must not print the closing line of a complete one.
    EXPECT_EQ(CountLines(load.trace, "OS Image End!"), 0);
    // Nothing of the refused record reached the buffer (its in-window part included).
    EXPECT_EQ(std::memchr(ram_.data(), 0xAB, ram_.size()), nullptr);
    EXPECT_EQ(std::memchr(ram_.data(), 0xCD, ram_.size()), nullptr);
  }
}

TEST(ReadChunked, ReadsInPiecesOfAtMost128KiB) {
  DeviceFixture dev;
  const auto bytes = PatternBytes(3 * kReadPiece + 17, 4);
  dev.WriteFile(kImage, bytes);
  Context& ctx = dev.Start();
  std::vector<std::uint8_t> into(bytes.size() + 1, 0xEE);
  {
    File f(ctx.pf, ctx.pf.createFile(kImageW, kGenericRead, kShareNone, kOpenExisting, 0));
    ASSERT_TRUE(f.valid());
    EXPECT_TRUE(ReadChunked(ctx, f, static_cast<std::uint32_t>(bytes.size()), into.data()));
    EXPECT_TRUE(ReadChunked(ctx, f, 0, into.data()));  // at the end: a read of 0 asks nothing
    EXPECT_FALSE(ReadChunked(ctx, f, 1, into.data()));
  }
  dev.Finish();
  EXPECT_TRUE(dev.Violations().empty());
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), into.begin()));
  EXPECT_EQ(into.back(), 0xEE);
}

}  // namespace
}  // namespace qelm::osupdate
