// Fixed geometry of the raw NAND and the use of its first blocks. Nothing here is asked of the
// driver: the device's flash is built this way.
#pragma once

#include <cstdint>

namespace qelm::nand {

inline constexpr std::uint32_t kPageDataSize = 2048;
inline constexpr std::uint32_t kSpareSize = 8;
inline constexpr std::uint32_t kPageTransferSize = kPageDataSize + kSpareSize;  // 2056
inline constexpr std::uint32_t kPagesPerBlock = 64;
inline constexpr std::uint32_t kBlockDataSize = kPageDataSize * kPagesPerBlock;  // 131072

inline constexpr std::uint32_t kStepLoaderBlock = 0;
inline constexpr std::uint32_t kStepLoaderPages = 8;
inline constexpr std::uint32_t kStepLoaderSize = kStepLoaderPages * kPageDataSize;  // 16384
inline constexpr std::uint32_t kFirstEbootBlock = 1;
inline constexpr std::uint32_t kEbootBlocks = 4;    // blocks 1 to 4 at the most
inline constexpr std::uint32_t kTocBlock = 5;
inline constexpr std::uint32_t kTocPage = kTocBlock * kPagesPerBlock;  // 320
inline constexpr std::uint32_t kFirstOsBlock = 6;

}  // namespace qelm::nand
