// 64-bit FNV-1a, the tests' one hash of bytes: simple enough that values pinned with it hold for
// good, and quick enough to hash every file and block a test looks at.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qelm::testing {

inline std::uint64_t Fnv1a(const void* bytes, std::size_t size) {
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  std::uint64_t h = 0xCBF29CE484222325ull;
  for (std::size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
  return h;
}

}  // namespace qelm::testing
