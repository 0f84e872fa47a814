#include "appupdate/braille_progress.h"

#include <stddef.h>

namespace qelm {
namespace appupdate {

// The bits 0x01 and 0x10 of a cell belong to no dot and stay clear.
const uint8_t kDigitCells[10] = {0xC4, 0x08, 0x0C, 0x88, 0xC8, 0x48, 0x8C, 0xCC, 0x4C, 0x84};
const uint8_t kPrefixCells[10] = {0x8E, 0x4E, 0x4A, 0xCC, 0x4E, 0x48, 0x86, 0x86, 0x00, 0xE2};
const uint8_t kPercentCells[5] = {0x80, 0x44, 0x8E, 0x00, 0x00};

namespace {

void SendLine(Context& ctx, int32_t percent) {
  uint8_t cells[kBrailleCells];
  BuildBrailleLine(percent, cells);
  // A display that refuses a line changes nothing for the update.
  ctx.pf.deviceIoControl(ctx.st.g_hBraille.get(), IOCTL_BRAILLE_WRITE_LINE, cells, kBrailleCells,
                         NULL, 0, NULL);
}

}  // namespace

void BuildBrailleLine(int32_t percent, uint8_t (&cells)[kBrailleCells]) {
  // Re-copies count their bytes again, so the computed share can pass 100; the display has no
  // layout beyond 100 and shows a full copy.
  if (percent > 100) percent = 100;
  if (percent < 0) percent = 0;

  for (size_t i = 0; i < kBrailleCells; ++i) cells[i] = 0x00;
  for (size_t i = 0; i < sizeof kPrefixCells; ++i) cells[i] = kPrefixCells[i];

  size_t next = sizeof kPrefixCells;
  if (percent == 100) {
    cells[next++] = kDigitCells[1];
    cells[next++] = kDigitCells[0];
    cells[next++] = kDigitCells[0];
  } else {
    const int32_t tens = percent / 10;
    const int32_t units = percent % 10;
    if (tens != 0) cells[next++] = kDigitCells[tens];
    cells[next++] = kDigitCells[units];
  }
  for (size_t i = 0; i < sizeof kPercentCells; ++i) cells[next + i] = kPercentCells[i];
}

int32_t ComputePercent(uint64_t copied, uint64_t total) {
  if (copied == 0 || total == 0) return 0;
  // The share is taken in single precision and scaled in double, as the device always has: an
  // exact fraction often shows one less (29 of 100 bytes show 28).
  const float quotient = static_cast<float>(copied) / static_cast<float>(total);
  const double product = static_cast<double>(quotient) * 100.0;
  // Copied can only pass the total by re-copies, far from this bound; it keeps the conversion
  // defined whatever the counts are.
  if (product >= 2147483647.0) return 2147483647;
  return static_cast<int32_t>(product);
}

uint32_t CopyProgressRoutine(int64_t /*totalFileSize*/, int64_t totalBytesTransferred,
                             int64_t /*streamSize*/, int64_t /*streamBytesTransferred*/,
                             uint32_t /*streamNumber*/, uint32_t /*callbackReason*/,
                             RawHandle /*sourceFile*/, RawHandle /*destinationFile*/,
                             void* context) {
  if (context == NULL) return kProgressContinue;
  Context& ctx = *static_cast<Context*>(context);
  ShellState& st = ctx.st;

  // A report not above the last one starts a new file (or a new try of one): it replaces the
  // per-file count without adding to the total.
  const uint64_t transferred = static_cast<uint64_t>(totalBytesTransferred);
  if (transferred > st.g_qwLastTransferred) {
    st.g_qwCopiedBytes += transferred - st.g_qwLastTransferred;
  }
  st.g_qwLastTransferred = transferred;

  const int32_t percent = ComputePercent(st.g_qwCopiedBytes, st.g_qwTotalBytes);
  if (percent == st.g_nLastPercent) return kProgressContinue;
  st.g_nLastPercent = percent;
  if (!st.g_hBraille.valid()) return kProgressContinue;

  SendLine(ctx, percent);
  return kProgressContinue;
}

void ShowBrailleProgress(Context& ctx, int32_t percent) {
  if (!ctx.st.g_hBraille.valid()) return;
  SendLine(ctx, percent);
}

}  // namespace appupdate
}  // namespace qelm
