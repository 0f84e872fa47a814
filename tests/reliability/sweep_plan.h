// Which call numbers a sweep tries: all of them in the full sweep (QELM_FULL_SWEEP=1, the "long"
// tests), otherwise all of the short kinds and, of the long ones, both ends and a stride through
// the middle, so that a run stays within seconds.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace qelm::reliability {

inline bool FullSweep() {
  const char* v = std::getenv("QELM_FULL_SWEEP");
  return v != nullptr && std::string(v) == "1";
}

// Numbers 1..count to try. head and tail are taken whole; stride thins the middle.
inline std::vector<std::uint64_t> Sample(std::uint64_t count, std::uint64_t head = 12,
                                         std::uint64_t tail = 12, std::uint64_t middle = 24) {
  std::vector<std::uint64_t> out;
  if (FullSweep() || count <= head + tail + middle) {
    for (std::uint64_t k = 1; k <= count; ++k) out.push_back(k);
    return out;
  }
  std::set<std::uint64_t> picks;
  for (std::uint64_t k = 1; k <= head; ++k) picks.insert(k);
  for (std::uint64_t k = count - tail + 1; k <= count; ++k) picks.insert(k);
  const std::uint64_t stride = (count - head - tail) / middle + 1;
  for (std::uint64_t k = head + stride; k <= count - tail; k += stride) picks.insert(k);
  out.assign(picks.begin(), picks.end());
  return out;
}

}  // namespace qelm::reliability
