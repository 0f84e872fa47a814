// The shell's lines of two boots held against each other: the longest run of lines both have in
// the same order stays, and what is left is told line by line as missing (expected, not seen),
// extra (seen, not expected), changed (the same place, other text) or moved (the same text, at
// another place).
#pragma once

#include <cstddef>
#include <vector>

#include "qelmtool/compare/capture_lines.h"

namespace qelm::tool {

enum class DivergenceKind { kMissing, kExtra, kChanged, kMoved };

struct Divergence {
  DivergenceKind kind = DivergenceKind::kMissing;
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t expected = kNone;  // index into the expected lines
  std::size_t seen = kNone;      // index into the seen lines
  // Where in the seen lines it is: the index of the seen line, or for a missing line the index
  // of the seen line it should have come before.
  std::size_t at = 0;
};

struct Hunk {
  std::size_t expectedBegin = 0, expectedEnd = 0;  // lines of the expected side in it
  std::size_t seenBegin = 0, seenEnd = 0;
};

struct LineComparison {
  std::size_t same = 0;                 // lines that match
  std::vector<Divergence> divergences;  // in the order of the seen lines
  std::vector<Hunk> hunks;              // the places where the two part, in order
};

LineComparison CompareLines(const std::vector<CaptureLine>& expected,
                            const std::vector<CaptureLine>& seen);

// A shell line whose text the shell's formats cannot write (a message changed in the device's
// build, a line the capture garbled) is set aside with the others and would be told only as
// missing. Each set-aside line that stands where a missing line should be and looks like it (most
// of the text the same at both ends) becomes a shell line of its own, so that comparing again
// tells it as changed. True when any did.
bool TakeLookalikes(const std::vector<CaptureLine>& expected, const LineComparison& comparison,
                    CaptureLines* seen);

// Where each boot of the shell begins in lines, the first at 0: at every line the same as first
// (by key) but its first occurrence, whose boot takes in the lines before it.
std::vector<std::size_t> BootStarts(const std::vector<CaptureLine>& lines,
                                    const CaptureLine& first);

}  // namespace qelm::tool
