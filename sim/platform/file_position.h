// setFilePointer's arithmetic, shared by every platform of ours that keeps files: the distance
// given as two 32-bit words, the move from the start, the position or the end, and the result
// split into words again.
#pragma once

#include <cstdint>

namespace qelm::host {

struct FilePosition {
  bool ok = false;
  std::uint32_t error = 0;   // when !ok: 87 for an unknown move method, 131 before the start
  std::uint64_t offset = 0;  // when ok: the new position
};

// Where a move lands in a file whose position is current and whose size is size. With
// distanceHigh the distance is the signed 64-bit number of both words; without it, distance
// alone, sign-extended.
FilePosition SeekTarget(std::int32_t distance, const std::int32_t* distanceHigh,
                        std::uint32_t moveMethod, std::uint64_t current, std::uint64_t size);
// What setFilePointer returns for the new position: its low word, and its high word in
// *distanceHigh when given.
std::uint32_t SeekResult(std::uint64_t offset, std::int32_t* distanceHigh);

}  // namespace qelm::host
