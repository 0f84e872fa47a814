/*
 * Works out where a seek lands, without touching a file. setFilePointer passes position and size
 * to SeekTarget, seeks, and has SeekResult split the new offset.
 */
#include "sim/platform/file_position.h"

#include "platform/platform.h"

namespace qelm::host {

namespace {

constexpr std::uint32_t kErrorNegativeSeek = 131;

}  // namespace

FilePosition SeekTarget(std::int32_t distance, const std::int32_t* distanceHigh,
                        std::uint32_t moveMethod, std::uint64_t current, std::uint64_t size) {
  std::int64_t move = distance;
  if (distanceHigh != nullptr) {
    // The low word goes through uint32 so that its sign does not spread over the high word: words
    // -1 and -16 give -16, words 0 and -1 give 4294967295.
    move = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(static_cast<std::uint32_t>(*distanceHigh)) << 32) |
        static_cast<std::uint32_t>(distance));
  }
  std::int64_t base = 0;
  if (moveMethod == kFileCurrent) {
    base = static_cast<std::int64_t>(current);
  } else if (moveMethod == kFileEnd) {
    base = static_cast<std::int64_t>(size);
  } else if (moveMethod != kFileBegin) {
    return FilePosition{false, kErrorInvalidParameter, 0};
  }
  const std::int64_t target = base + move;
  if (target < 0) return FilePosition{false, kErrorNegativeSeek, 0};
  // A target past the end is accepted.
  return FilePosition{true, 0, static_cast<std::uint64_t>(target)};
}

std::uint32_t SeekResult(std::uint64_t offset, std::int32_t* distanceHigh) {
  if (distanceHigh != nullptr) *distanceHigh = static_cast<std::int32_t>(offset >> 32);
  return static_cast<std::uint32_t>(offset);
}

}  // namespace qelm::host
