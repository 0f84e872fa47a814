// The copy percentage as one 32-cell line on the braille display "BRL1:".
#pragma once

#include <cstdint>

#include "core/shell_state.h"
#include "platform/platform.h"

namespace qelm::appupdate {

inline constexpr char16_t kBrailleDevice[] = u"BRL1:";
inline constexpr std::uint32_t IOCTL_BRAILLE_WRITE_LINE = 4;
inline constexpr std::uint32_t kBrailleCells = 32;

// The line for a percentage 0..100 (values above 100 show as 100, below 0 as 0).
void BuildBrailleLine(std::int32_t percent, std::uint8_t (&cells)[kBrailleCells]);
// Single-precision quotient, double-precision product, truncation.
std::int32_t ComputePercent(std::uint64_t copied, std::uint64_t total);

// The progress routine of every file copy; context is the run's Context.
std::uint32_t CopyProgressRoutine(std::int64_t totalFileSize, std::int64_t totalBytesTransferred,
                                  std::int64_t streamSize, std::int64_t streamBytesTransferred,
                                  std::uint32_t streamNumber, std::uint32_t callbackReason,
                                  pf::RawHandle sourceFile, pf::RawHandle destinationFile,
                                  void* context);
void ShowBrailleProgress(Context& ctx, std::int32_t percent);

}  // namespace qelm::appupdate
