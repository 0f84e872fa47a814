// qelmtool compare over captures no boot writes and over large ordinary ones: reading a capture
// into the shell's lines and the others takes time in proportion to its size. Each benchmark runs
// over growing captures and fits the times to a straight line (Google Benchmark's BigO and RMS
// rows: an RMS of a few per cent says the time grows linearly with the bytes).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "qelmtool/compare/capture_lines.h"
#include "qelmtool/compare/capture_prefix.h"
#include "qelmtool/compare/capture_text.h"
#include "qelmtool/compare/shell_lines.h"

namespace {

using qelm::tool::CaptureLines;
using qelm::tool::DecodeCapture;
using qelm::tool::PrefixRule;
using qelm::tool::ShellLineCatalogue;
using qelm::tool::SortCapture;

// Lines of an application update's boot as the shell writes them.
const char* const kBootLines[] = {
    "QelmShell Start 00:00:00 ",
    "[QelmShell]IsExistImageFile ++ ",
    "Find flashdisk success ",
    "DirPath== \\flashdisk\\TX90R-Update ",
    "QelmShell: +IsExistAPPS ",
    "QelmShell: apps folder is exist ",
    "QelmShell: CopyAPPFiles ++ ",
    "CopyAPPFiles: MoveFile \\NAND\\apps -> \\NAND\\apps_bk ",
    "OSUPDATE: +CopyExeFile \\flashdisk\\TX90R-Update\\APP_DATA\\apps\\ \\NAND\\apps\\ ",
    "Copy: \\flashdisk\\TX90R-Update\\APP_DATA\\apps\\ZunTask.exe ",
    "OSUPDATE: -CopyExeFile ",
    "CheckExeFile: size 2 - 2 ",
    "TOC_Read: 5 ",
    " - TOC_Read ",
    "MAC address: 0:0:0:0:0:0",
    "[QelmShell] BootKeyStat 0 ",
    "Run Application 00:00:00 ",
    "QelmShell End ",
};

std::vector<std::uint8_t> Bytes(const std::string& text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// What the command does with a capture before it compares: its lines, sorted.
void Sort(benchmark::State& state, const std::vector<std::uint8_t>& capture) {
  const ShellLineCatalogue& catalogue = ShellLineCatalogue::Shell();
  const PrefixRule prefix;
  for (auto _ : state) {
    CaptureLines lines = SortCapture(DecodeCapture(capture), prefix, catalogue);
    benchmark::DoNotOptimize(lines.shell.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * capture.size()));
  state.SetComplexityN(static_cast<std::int64_t>(capture.size()));
}

// One line of hex digits, which the serial number's format ("%x" written again and again) could
// make up in ever more ways.
void BM_CompareHexLine(benchmark::State& state) {
  std::string text(static_cast<std::size_t>(state.range(0)), '0');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = "0123456789abcdef"[i * 7 % 16];
  Sort(state, Bytes(text + "\n"));
}

// Lines that begin as a shell line does and go on for 64 KiB, each of which could be the first
// part of a line the capture split.
void BM_CompareLookalikeLines(benchmark::State& state) {
  std::string text;
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    text += "[12:00:01.250] CopyAPPFiles: MoveFile " + std::string(64 << 10, 'x') + "\n";
  }
  Sort(state, Bytes(text));
}

// An ordinary capture: boot after boot with time stamps, and another driver's line now and then.
void BM_CompareOrdinaryCapture(benchmark::State& state) {
  std::string text;
  for (std::int64_t boot = 0; boot < state.range(0); ++boot) {
    for (const char* line : kBootLines) {
      text += "[12:00:01.250] ";
      text += line;
      text += "\r\n";
    }
    text += "[12:00:01.251] USBFN: cable attached\r\n";
  }
  Sort(state, Bytes(text));
}

BENCHMARK(BM_CompareHexLine)
    ->RangeMultiplier(4)
    ->Range(8 << 10, 512 << 10)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_CompareLookalikeLines)->RangeMultiplier(2)->Range(4, 64)->Complexity(benchmark::oN);
BENCHMARK(BM_CompareOrdinaryCapture)
    ->RangeMultiplier(4)
    ->Range(256, 16 << 10)
    ->Complexity(benchmark::oN);

}  // namespace
