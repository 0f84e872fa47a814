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

// The register is linear in its start value, so a run can be split into lanes that are worked
// on side by side: lane 0 starts from the real register, the others from 0, and each result is
// then moved past the bytes of the lanes after it and XOR-ed in. Independent lanes keep the
// processor busy where one lane would wait for each lookup in turn. 256-byte lanes came out
// fastest; longer ones start to collide in the first-level cache.
constexpr std::uint32_t kLanes = 4;
constexpr std::uint32_t kLaneBytes = 256;
constexpr std::uint32_t kStripeBytes = kLanes * kLaneBytes;

// The register after n zero bytes: multiplication by x^(8n) modulo the polynomial.
constexpr std::uint32_t AfterZeros(std::uint32_t reg, std::uint32_t n) {
  for (std::uint32_t i = 0; i < n; ++i) reg = kTables[0][reg & 0xFFu] ^ (reg >> 8);
  return reg;
}

// AfterZeros(reg, kLaneBytes) one byte of reg at a time: table k holds the results for byte k.
using ShiftTables = std::array<std::array<std::uint32_t, 256>, 4>;

constexpr ShiftTables MakeShiftTables() {
  std::array<std::uint32_t, 32> ofBit{};
  for (std::uint32_t b = 0; b < 32; ++b) ofBit[b] = AfterZeros(1u << b, kLaneBytes);
  ShiftTables t{};
  for (std::uint32_t k = 0; k < 4; ++k) {
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t v = 0;
      for (std::uint32_t b = 0; b < 8; ++b) {
        if (((i >> b) & 1u) != 0) v ^= ofBit[8 * k + b];
      }
      t[k][i] = v;
    }
  }
  return t;
}

constexpr ShiftTables kShift = MakeShiftTables();
static_assert(kShift[0][0x80] == AfterZeros(0x80u, kLaneBytes) &&
              kShift[3][0x01] == AfterZeros(0x01000000u, kLaneBytes));

inline std::uint32_t PastOneLane(std::uint32_t reg) {
  return kShift[0][reg & 0xFFu] ^ kShift[1][(reg >> 8) & 0xFFu] ^ kShift[2][(reg >> 16) & 0xFFu] ^
         kShift[3][reg >> 24];
}

inline std::uint32_t LoadLe32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Eight bytes at once. Only the first four meet the register; the other four index their
// tables straight from memory, which spares the shifts that would cut them out of a word.
// Made inline because as a call it costs the lane loop a fifth of its speed.
inline std::uint32_t Slice8(std::uint32_t reg, const std::uint8_t* p) {
  const std::uint32_t lo = LoadLe32(p) ^ reg;
  return kTables[7][lo & 0xFFu] ^ kTables[6][(lo >> 8) & 0xFFu] ^ kTables[5][(lo >> 16) & 0xFFu] ^
         kTables[4][lo >> 24] ^ kTables[3][p[4]] ^ kTables[2][p[5]] ^ kTables[1][p[6]] ^
         kTables[0][p[7]];
}

}  // namespace

std::uint32_t Crc32Update(const std::uint8_t* data, std::uint32_t length, std::uint32_t carried) {
  std::uint32_t reg = ~carried;
  for (; length >= kStripeBytes; length -= kStripeBytes, data += kStripeBytes) {
    std::uint32_t r0 = reg;
    std::uint32_t r1 = 0;
    std::uint32_t r2 = 0;
    std::uint32_t r3 = 0;
    for (std::uint32_t at = 0; at < kLaneBytes; at += 8) {
      const std::uint8_t* p = data + at;
      r0 = Slice8(r0, p);
      r1 = Slice8(r1, p + kLaneBytes);
      r2 = Slice8(r2, p + 2 * kLaneBytes);
      r3 = Slice8(r3, p + 3 * kLaneBytes);
    }
    reg = PastOneLane(PastOneLane(PastOneLane(r0) ^ r1) ^ r2) ^ r3;
  }
  for (; length >= 8; length -= 8, data += 8) reg = Slice8(reg, data);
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
