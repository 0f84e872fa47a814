// The shell's trace formats, one entry per trace call in the device sources, made at build time by
// qelm_trace_scan (tools/qelmtool/compare/scan) so that it always matches the code.
#pragma once

#include <cstddef>

namespace qelm::tool {

struct TraceFormatEntry {
  const char* file;  // relative to the source tree
  int line;
  bool narrow;         // written by the 8-bit trace routine
  const char* format;  // the format string in UTF-8, as the call passes it
  const char* args;    // the further arguments as written, one per line
};

extern const TraceFormatEntry kShellTraceFormats[];
extern const std::size_t kShellTraceFormatCount;

}  // namespace qelm::tool
