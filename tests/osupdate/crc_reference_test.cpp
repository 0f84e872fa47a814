// The shell's CRC against zlib's crc32, the common CRC-32 that people compute sidecars with.
// Within one run of the register the two relate exactly: the shell starts from the complement of
// its carried value and does not complement the result, zlib complements on the way in and out.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "osupdate/crc32.h"
#include "osupdate/crc_check.h"
#include "support/package_builder.h"

namespace qelm::osupdate {
namespace {

std::uint32_t Zlib(std::uint32_t crc, const std::uint8_t* data, std::size_t length) {
  return static_cast<std::uint32_t>(
      crc32(static_cast<uLong>(crc), data, static_cast<uInt>(length)));
}

// zlib run chunk by chunk as CheckCRCFile reads a file, with the complement the shell's
// definition puts at every chunk boundary.
std::uint32_t ZlibChunked(const std::vector<std::uint8_t>& data) {
  std::uint32_t carried = 0;
  for (std::size_t at = 0; at < data.size(); at += kCrcChunkSize) {
    const std::size_t n = std::min<std::size_t>(kCrcChunkSize, data.size() - at);
    carried = ~Zlib(carried, data.data() + at, n);
  }
  return carried;
}

TEST(CrcReference, PinnedValuesAreComplementsOfZlibWithinOneChunk) {
  const std::string digits = "123456789";
  const auto* d = reinterpret_cast<const std::uint8_t*>(digits.data());
  EXPECT_EQ(Zlib(0, d, digits.size()), 0xCBF43926u);
  EXPECT_EQ(FileCrc(d, digits.size()), ~Zlib(0, d, digits.size()));
  EXPECT_EQ(FileCrc(d, digits.size()), 0x340BC6D9u);

  // One byte past the first chunk: the boundary's complement makes the two part ways.
  const std::vector<std::uint8_t> zeros(kCrcChunkSize + 1, 0);
  EXPECT_EQ(~Zlib(0, zeros.data(), zeros.size()), 0x12490953u);
  EXPECT_EQ(FileCrc(zeros.data(), zeros.size()), 0x3FB41921u);
  EXPECT_EQ(FileCrc(zeros.data(), zeros.size()), ZlibChunked(zeros));
}

// Lengths on both sides of every step of the computation: single bytes, eight-byte slices, the
// 256-byte lanes worked side by side in 1,024-byte stripes, and the 32 KiB chunk; at start
// offsets that misalign the slices, from carried values with every byte different.
TEST(CrcReference, RegisterRunMatchesZlibAcrossEveryStepBoundary) {
  const std::vector<std::uint8_t> data = qelm::testing::PatternBytes(2 * kCrcChunkSize + 64, 11);
  const std::uint32_t lengths[] = {0,
                                   1,
                                   7,
                                   8,
                                   9,
                                   255,
                                   256,
                                   257,
                                   1023,
                                   1024,
                                   1025,
                                   1031,
                                   2047,
                                   2048,
                                   2049,
                                   3072,
                                   3079,
                                   32767,
                                   kCrcChunkSize,
                                   kCrcChunkSize + 1,
                                   2 * kCrcChunkSize};
  const std::size_t offsets[] = {0, 1, 3, 5};
  const std::uint32_t carriedValues[] = {0u, 0xFFFFFFFFu, 0x12345678u, 0xA5C3E1F0u};
  for (const std::uint32_t length : lengths) {
    for (const std::size_t offset : offsets) {
      for (const std::uint32_t carried : carriedValues) {
        const std::uint8_t* p = data.data() + offset;
        EXPECT_EQ(Crc32Update(p, length, carried), ~Zlib(carried, p, length))
            << "length " << length << " offset " << offset << " carried 0x" << std::hex << carried;
      }
    }
  }
}

// Whole files of the sizes a package holds: the value is zlib's chain over 32 KiB chunks, and
// the plain complement of zlib's only for a file that fits in one chunk.
TEST(CrcReference, FileValueIsZlibChainedOverChunks) {
  struct Case {
    std::size_t size;
    bool oneChunk;
  };
  const Case cases[] = {
      {0, false},  // no chunk at all: the carried 0 is the value
      {4, true},
      {kCrcChunkSize, true},
      {kCrcChunkSize + 1, false},
      {3 * kCrcChunkSize, false},
      {540672, false},  // the largest bootloader the writer takes
      {1000003, false},
  };
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> data = qelm::testing::PatternBytes(c.size, 5);
    const std::uint32_t value = FileCrc(data.data(), data.size());
    EXPECT_EQ(value, ZlibChunked(data)) << "size " << c.size;
    EXPECT_EQ(value == ~Zlib(0, data.data(), data.size()), c.oneChunk) << "size " << c.size;
  }
}

}  // namespace
}  // namespace qelm::osupdate
