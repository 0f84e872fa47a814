// The parts of trace lines the host programs read a boot by are the shell's own text: every one
// is found in a format of the shell's trace catalogue (made from the device sources at build
// time), as literal text of that format, so that rewording a trace line breaks this test rather
// than the programs' reports.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/trace_fragments.h"
#include "qelmtool/compare/trace_catalogue.h"

namespace qelm::tool {
namespace {

// A format cut at its conversions: the literal runs between them ("%%" is a literal "%"), and
// the conversion letter after each run but the last.
struct FormatParts {
  std::vector<std::string> runs{1};
  std::string conversions;
};

FormatParts Parts(std::string_view format) {
  FormatParts out;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      out.runs.back().push_back(format[i]);
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '%') {
      out.runs.back().push_back('%');
      ++i;
      continue;
    }
    ++i;
    while (i < format.size() &&
           std::string_view("-+ #0123456789.hlL").find(format[i]) != std::string_view::npos) {
      ++i;
    }
    out.conversions.push_back(i < format.size() ? format[i] : '?');
    out.runs.emplace_back();
  }
  return out;
}

bool IsInteger(char conversion) {
  return conversion == 'd' || conversion == 'i' || conversion == 'u';
}

// Whether the fragment is text the format itself writes, in the way its kind says.
bool Produces(std::string_view format, const TraceFragment& f) {
  const FormatParts parts = Parts(format);
  const std::string_view text = f.text;
  switch (f.kind) {
    case FragmentKind::kPart:
      for (const std::string& run : parts.runs) {
        if (run.find(text) != std::string::npos) return true;
      }
      return false;
    case FragmentKind::kLineStart:
      return parts.runs[0].compare(0, text.size(), text) == 0;
    case FragmentKind::kScan: {
      const FormatParts pattern = Parts(text);
      if (pattern.conversions.empty() || pattern.conversions.size() > parts.conversions.size())
        return false;
      for (std::size_t i = 0; i < pattern.conversions.size(); ++i) {
        if (pattern.runs[i] != parts.runs[i] || pattern.conversions[i] != 'u' ||
            !IsInteger(parts.conversions[i]))
          return false;
      }
      return parts.runs[pattern.conversions.size()].compare(0, pattern.runs.back().size(),
                                                            pattern.runs.back()) == 0;
    }
  }
  return false;
}

TEST(TraceFragments, AFragmentMatchesOnlyTheLiteralTextOfAFormat) {
  const struct {
    const char* format;
    TraceFragment fragment;
    bool produces;
  } cases[] = {
      {"Write NK Image fail !!!! \r\n", {{}, FragmentKind::kPart, "Write NK Image fail"}, true},
      {"Write NK Image failed\r\n", {{}, FragmentKind::kPart, "Write NK Image fail !"}, false},
      // A path is an argument: the text around it is two runs, and a fragment across it is none.
      {"CopyAPPFiles: MoveFile %s -> %s \r\n",
       {{}, FragmentKind::kPart, "CopyAPPFiles: MoveFile \\NAND\\apps_bk -> "},
       false},
      {"CopyAPPFiles: MoveFile %s -> %s \r\n",
       {{}, FragmentKind::kPart, "CopyAPPFiles: MoveFile "},
       true},
      {"Is eboot update enabled? %d \r\n",
       {{}, FragmentKind::kPart, "Is eboot update enabled? 0"},
       false},
      {"100%% written\r\n", {{}, FragmentKind::kPart, "100% written"}, true},
      {"RecNum:%d RecAddr:0x%X \r\n", {{}, FragmentKind::kLineStart, "RecNum:"}, true},
      {"[x] RecNum:%d \r\n", {{}, FragmentKind::kLineStart, "RecNum:"}, false},
      {"NandWriteBlock: %d block \r\n",
       {{}, FragmentKind::kScan, "NandWriteBlock: %u block"},
       true},
      {"NandWriteBlock: %x block \r\n",
       {{}, FragmentKind::kScan, "NandWriteBlock: %u block"},
       false},
      {"NandWriteBlock: %d blocks \r\n",
       {{}, FragmentKind::kScan, "NandWriteBlock: %u block"},
       true},
      {"NandWriteBlock %d block \r\n",
       {{}, FragmentKind::kScan, "NandWriteBlock: %u block"},
       false},
      {"WriteNK NumBlocks %d block from %d block \r\n",
       {{}, FragmentKind::kScan, "WriteNK NumBlocks %u block from %u block"},
       true},
      {"WriteNK NumBlocks %d block from block %d \r\n",
       {{}, FragmentKind::kScan, "WriteNK NumBlocks %u block from %u block"},
       false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Produces(c.format, c.fragment), c.produces) << c.format << " / " << c.fragment.text;
  }
}

TEST(TraceFragments, EveryFragmentIsTheShellsOwnText) {
  ASSERT_GT(kShellTraceFormatCount, 0u);
  for (const TraceFragment& f : kTraceFragments) {
    bool found = false;
    for (std::size_t i = 0; i < kShellTraceFormatCount && !found; ++i) {
      found = Produces(kShellTraceFormats[i].format, f);
    }
    EXPECT_TRUE(found) << "no trace format of the shell writes \"" << f.text
                       << "\": a trace line was reworded, or the fragment spans an argument";
  }
}

}  // namespace
}  // namespace qelm::tool
