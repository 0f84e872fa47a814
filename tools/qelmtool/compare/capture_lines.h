// A capture's lines sorted into the shell's and the others'. Each line loses its prefix; a line
// that is not the shell's may be the first part of one the capture split in two (or more): it is
// joined with the lines that follow (skipping up to 16 lines of others in between) when the
// join is a shell line and no part is one by itself; the nearest joins are tried first, up to a
// fixed number of tries for each line. A line, or a join, longer than any shell line
// (ShellLineCatalogue::kLongestLine) is none and is not searched, so that the work follows the
// capture's size whatever its lines hold.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "qelmtool/compare/capture_prefix.h"
#include "qelmtool/compare/capture_text.h"
#include "qelmtool/compare/shell_lines.h"

namespace qelm::tool {

struct CaptureLine {
  std::size_t number = 0;  // of its (first) line in the file
  std::size_t parts = 1;   // lines of the file it was joined from
  std::u16string text;     // without the capture's prefix
  std::u16string raw;      // as captured: kept for the lines set aside, which are shown so
  ShellLineParse parse;    // of the shell's lines; format -1 for a line no format writes

  // What the comparison holds it by: the text, with the fields taken from the clock marked.
  [[nodiscard]] const std::u16string& key() const { return parse.key.empty() ? text : parse.key; }
};

struct CaptureLines {
  std::string encoding;
  std::size_t lines = 0;  // in the file
  std::size_t blank = 0;  // empty once the prefix is gone; never compared
  std::vector<CaptureLine> shell;
  std::vector<CaptureLine> other;
};

// A capture of a real device. The text is used up line by line, so that a large capture is not
// held twice.
CaptureLines SortCapture(CaptureText text, const PrefixRule& prefix,
                         const ShellLineCatalogue& catalogue);

// The simulated boot's own output: every line is the shell's, as written, without prefix.
CaptureLines SimulatedLines(const CaptureText& text, const ShellLineCatalogue& catalogue);

}  // namespace qelm::tool
