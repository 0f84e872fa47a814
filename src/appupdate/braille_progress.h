// The copy percentage as one 32-cell line on the braille display "BRL1:".
#pragma once

#include "core/driver_codes.h"
#include "core/shell_state.h"
#include "platform/platform.h"

namespace qelm {
namespace appupdate {

// The cells the line is made of, one byte per cell and one bit per dot: dot 1 = 0x08, 2 = 0x04,
// 3 = 0x02, 4 = 0x80, 5 = 0x40, 6 = 0x20. A reader of the display's lines reads them here, so
// that it cannot drift from what the shell shows.
extern const uint8_t kDigitCells[10];   // the digits 0 to 9
extern const uint8_t kPrefixCells[10];  // "progress", a blank and the number sign
extern const uint8_t kPercentCells[5];  // the percent sign, then blank cells

// The line for a percentage 0..100 (values above 100 show as 100, below 0 as 0).
void BuildBrailleLine(int32_t percent, uint8_t (&cells)[kBrailleCells]);
// Single-precision quotient, double-precision product, truncation.
int32_t ComputePercent(uint64_t copied, uint64_t total);

// The progress routine of every file copy; context is the run's Context.
uint32_t CopyProgressRoutine(int64_t totalFileSize, int64_t totalBytesTransferred,
                             int64_t streamSize, int64_t streamBytesTransferred,
                             uint32_t streamNumber, uint32_t callbackReason, RawHandle sourceFile,
                             RawHandle destinationFile, void* context);
void ShowBrailleProgress(Context& ctx, int32_t percent);

}  // namespace appupdate
}  // namespace qelm
