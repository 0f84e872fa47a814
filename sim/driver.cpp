/*
 * Reads the first four input bytes as a number, least significant first, which the default
 * FaultArg widens for the fault plan; null or shorter input gives no number.
 */
#include "sim/driver.h"

#include <cstring>

namespace qelm::sim {

std::optional<std::uint32_t> InputWord(const ControlCall& call) {
  if (call.in == nullptr || call.inSize < 4) return std::nullopt;
  std::uint8_t b[4];
  std::memcpy(b, call.in, 4);
  // The top byte is widened before its shift, since 0x80 << 24 does not fit a signed int.
  return static_cast<std::uint32_t>(b[0] | (b[1] << 8) | (b[2] << 16) |
                                    (static_cast<std::uint32_t>(b[3]) << 24));
}

std::optional<std::int64_t> Driver::FaultArg(const ControlCall& call) const {
  const auto w = InputWord(call);
  if (!w.has_value()) return std::nullopt;
  return static_cast<std::int64_t>(*w);
}

}  // namespace qelm::sim
