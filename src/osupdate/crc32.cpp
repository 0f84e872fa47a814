#include <array>
#include <cstdint>

#include "osupdate/image_verify.h"

namespace qelm::osupdate {
namespace {

constexpr std::uint32_t kPolynomial = 0xEDB88320u;  // reflected CRC-32 of IEEE 802.3

// Eight tables for slicing-by-8: table 0 is the classic byte table; table k advances a byte
// that stands k positions further back in the input. Built at compile time, so nothing mutable
// lives at namespace scope.
using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr CrcTables MakeTables() {
  CrcTables t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1u) != 0 ? (c >> 1) ^ kPolynomial : c >> 1;
    t[0][i] = c;
  }
  for (std::size_t k = 1; k < t.size(); ++k) {
    for (std::uint32_t i = 0; i < 256; ++i) {
      const std::uint32_t prev = t[k - 1][i];
      t[k][i] = t[0][prev & 0xFFu] ^ (prev >> 8);
    }
  }
  return t;
}

constexpr CrcTables kTables = MakeTables();
static_assert(kTables[0][1] == 0x77073096u && kTables[0][255] == 0x2D02EF8Du);

std::uint32_t LoadLe32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

std::uint32_t Crc32Update(const std::uint8_t* data, std::uint32_t length, std::uint32_t carried) {
  std::uint32_t reg = ~carried;
  while (length >= 8) {
    const std::uint32_t lo = LoadLe32(data) ^ reg;
    const std::uint32_t hi = LoadLe32(data + 4);
    reg = kTables[7][lo & 0xFFu] ^ kTables[6][(lo >> 8) & 0xFFu] ^ kTables[5][(lo >> 16) & 0xFFu] ^
          kTables[4][lo >> 24] ^ kTables[3][hi & 0xFFu] ^ kTables[2][(hi >> 8) & 0xFFu] ^
          kTables[1][(hi >> 16) & 0xFFu] ^ kTables[0][hi >> 24];
    data += 8;
    length -= 8;
  }
  while (length-- > 0) reg = kTables[0][(reg ^ *data++) & 0xFFu] ^ (reg >> 8);
  return reg;
}

std::uint32_t FileCrc(const std::uint8_t* data, std::uint64_t length) {
  std::uint32_t carried = 0;
  while (length > 0) {
    const std::uint32_t n =
        length < kCrcChunkSize ? static_cast<std::uint32_t>(length) : kCrcChunkSize;
    carried = Crc32Update(data, n, carried);
    data += n;
    length -= n;
  }
  return carried;
}

}  // namespace qelm::osupdate
