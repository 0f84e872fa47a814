// The default TOC page spelled out byte by byte from its flash offsets, independent of the
// structures the shell lays over it, so that a shifted field shows up as a difference.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

namespace qelm::testing {

using PageBytes = std::array<std::uint8_t, 2048>;

inline void Put32(PageBytes& p, std::size_t offset, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline std::uint32_t Get32(const std::uint8_t* p, std::size_t offset) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | p[offset + i];
  return v;
}

inline constexpr std::size_t kBootCfgAt = 4;
inline constexpr std::size_t SlotAt(std::size_t n) {
  return 244 + 400 * n;
}

inline PageBytes DefaultTocBytes() {
  PageBytes p{};
  p[0] = 'N';
  p[1] = 'T';
  p[2] = 'O';
  p[3] = 'C';
  Put32(p, kBootCfgAt + 0, 0x07020317);
  Put32(p, kBootCfgAt + 4, 0x2020);
  Put32(p, kBootCfgAt + 24, 5);
  Put32(p, kBootCfgAt + 76, 1);
  Put32(p, kBootCfgAt + 84, 1);
  Put32(p, kBootCfgAt + 88, 1);

  const std::size_t s0 = SlotAt(0);
  Put32(p, s0 + 0, 0x00020005);
  std::memcpy(&p[s0 + 4], "EBOT", 4);
  std::memcpy(&p[s0 + 8], "eboot.bin", 9);
  Put32(p, s0 + 268, 1);
  Put32(p, s0 + 272, 0x100);
  Put32(p, s0 + 276, 0x87700000);
  Put32(p, s0 + 280, 0x87700000);
  Put32(p, s0 + 396, 1);

  const std::size_t s3 = SlotAt(3);
  Put32(p, s3 + 0, 1);
  std::memcpy(&p[s3 + 4], "CFSH", 4);
  std::memcpy(&p[s3 + 8], "nk.bin", 6);
  Put32(p, s3 + 268, 8);
  Put32(p, s3 + 272, 0x6000);
  Put32(p, s3 + 276, 0x80020000);
  Put32(p, s3 + 280, 0x80020000);
  Put32(p, s3 + 396, 0);
  return p;
}

}  // namespace qelm::testing
