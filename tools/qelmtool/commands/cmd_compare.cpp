// qelmtool compare: holds the debug output captured from a real device against the trace of a
// simulated boot of a device folder in the same state (or against another capture), line by line
// over the shell's own lines.
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/cli_parse.h"
#include "common/command_exit.h"
#include "common/device_folder.h"
#include "common/file_bytes.h"
#include "qelmtool/check/update_check.h"
#include "qelmtool/commands/commands.h"
#include "qelmtool/compare/capture_lines.h"
#include "qelmtool/compare/capture_prefix.h"
#include "qelmtool/compare/capture_text.h"
#include "qelmtool/compare/compare_report.h"
#include "qelmtool/compare/line_diff.h"
#include "qelmtool/compare/shell_lines.h"
#include "qelmtool/inspect/scratch_device.h"
#include "sim/boot/boot_run.h"

namespace qelm::tool {

namespace fs = std::filesystem;

namespace {

// Compares two lists of shell lines, one expected and one seen in a capture, and exits with 0 when
// they match, 1 when they differ and 2 when no comparison could be made. Run gets the expected
// side from SimulatedBoot or from the first of two captures, and the seen side from the last
// capture. Both sides pass through DecodeCapture and are turned into lines, and KeepBoot cuts a
// capture down to one boot. The expected side must be ready first, because its first shell line is
// what marks the start of a boot in the seen side.
constexpr char kCommand[] = "compare";

// logs holds one or two captures, the one to judge last. boot counts from 1. prefixGiven is kept
// apart from prefix so that an empty --prefix still counts as given.
struct CompareOptions {
  std::vector<std::string> logs;
  std::string device;
  std::string package;
  std::string prefix;
  bool prefixGiven = false;
  std::size_t boot = 1;
  bool json = false;
  bool verbose = false;
};

bool ReadCapture(const std::string& file, CaptureText* out, std::string* error) {
  std::vector<std::uint8_t> bytes;
  if (!ReadBytes(file, &bytes, error)) return false;
  *out = DecodeCapture(bytes);
  return true;
}

// The trace of one boot of a scratch copy of the device, with the package on its flash disk.
bool SimulatedBoot(const CompareOptions& o, CaptureText* trace, std::vector<std::string>* notes,
                   std::string* error) {
  // Both folders are checked before the scratch directory is made, so a wrong path costs no copy
  // of the device.
  if (std::optional<std::string> problem = DeviceFolderProblem(o.device)) {
    *error = *problem;
    return false;
  }
  fs::path folder;
  if (!o.package.empty()) {
    std::string note;
    folder = ResolveUpdateFolder(o.package, &note);
    if (std::optional<std::string> problem = FolderProblem(folder)) {
      *error = *problem;
      return false;
    }
    if (!note.empty()) notes->push_back(note);
  }
  // scratch must stay in scope until the boot is over, since the copy lies inside its path. Only
  // the copy is given the package and booted; o.device serves just as the source.
  std::unique_ptr<ScratchDir> scratch = ScratchDir::Make("qelmtool-compare", error);
  if (scratch == nullptr) return false;
  const fs::path copy = scratch->path() / "device";
  bool replaced = false;
  if (!CopyFolder(o.device, copy, error)) return false;
  if (!folder.empty() && !PlacePackage(copy, folder, &replaced, error)) return false;
  if (replaced)
    notes->push_back("the device already held an update folder; the package replaced it");
  boot::BootRecord boot;
  if (!boot::RunBoot(copy, {}, &boot, error)) return false;
  if (boot.powerCut)
    notes->push_back(
        "the simulated boot was cut short by the device's own fault plan "
        "(device.toml); the comparison stops where it stopped");
  if (!boot.violations.empty())
    notes->push_back("the simulated boot broke " + std::to_string(boot.violations.size()) +
                     " rule(s) of the device (qelmtool try names them)");
  std::vector<std::uint8_t> bytes;
  for (const std::string& line : boot.trace) bytes.insert(bytes.end(), line.begin(), line.end());
  *trace = DecodeCapture(bytes);
  return true;
}

// Keeps the shell lines of one boot (and the other lines in its stretch of the file); false when
// the side holds fewer boots.
bool KeepBoot(CompareSide* side, const CaptureLine& first, std::size_t boot, std::string* error) {
  // starts holds indexes into shell where the line first recurs. With starts 0, 40 and 90 in 120
  // shell lines, boot 2 keeps indexes 40 to 89 and boot 3 keeps 90 to 119.
  const std::vector<std::size_t> starts = BootStarts(side->lines.shell, first);
  side->boots = starts.size();
  side->boot = boot;
  // boot must be at least 1, which Run checks, because starts[boot - 1] below would wrap round for
  // 0. A side with no start at all fails here for every boot number.
  if (boot > starts.size()) {
    *error = side->name + " holds " + std::to_string(starts.size()) +
             " boot(s) of the shell, so "
             "--boot " +
             std::to_string(boot) + " is not there";
    return false;
  }
  // With a single boot nothing is cut, so lines ahead of its start stay too.
  if (starts.size() == 1) return true;
  const std::vector<CaptureLine>& shell = side->lines.shell;
  const std::size_t begin = starts[boot - 1];
  const std::size_t end = boot < starts.size() ? starts[boot] : shell.size();
  // The other lines are cut by their line numbers, since they have no place in shell. Boot 1 also
  // takes those ahead of its first shell line, and the last boot takes those up to the end of the
  // capture.
  const std::size_t fromLine = boot == 1 ? 0 : shell[begin].number;
  const std::size_t toLine = end < shell.size() ? shell[end].number : static_cast<std::size_t>(-1);
  // shell refers to side->lines.shell, so both limits and the copy must be taken before that
  // vector is replaced below.
  std::vector<CaptureLine> kept(shell.begin() + static_cast<std::ptrdiff_t>(begin),
                                shell.begin() + static_cast<std::ptrdiff_t>(end));
  std::vector<CaptureLine> others;
  for (const CaptureLine& o : side->lines.other)
    if (o.number >= fromLine && o.number < toLine) others.push_back(o);
  side->lines.shell = std::move(kept);
  side->lines.other = std::move(others);
  return true;
}

int Run(const CompareOptions& o) {
  const bool twoLogs = o.logs.size() == 2;
  if (twoLogs && !o.device.empty())
    return Fail(kCommand, "give one capture with --device, or two captures without it", kExitUsage);
  if (!twoLogs && o.device.empty())
    return Fail(kCommand,
                "a capture is compared with a simulated boot (--device DIR) or with a "
                "second capture",
                kExitUsage);
  if (twoLogs && !o.package.empty())
    return Fail(kCommand, "--package puts a package on the simulated device; it needs --device",
                kExitUsage);

  std::string error;
  PrefixRule prefix;
  if (o.prefixGiven) {
    std::optional<PrefixRule> custom = PrefixRule::FromRegex(o.prefix, &error);
    if (!custom) return Fail(kCommand, error, kExitUsage);
    prefix = *custom;
  }
  const ShellLineCatalogue& catalogue = ShellLineCatalogue::Shell();

  CompareReport r;
  r.verbose = o.verbose;
  r.log = o.logs.back();
  CaptureText seenText;
  if (!ReadCapture(r.log, &seenText, &error)) return Fail(kCommand, error, kExitUsage);
  if (twoLogs) {
    r.reference = o.logs.front();
    CaptureText referenceText;
    if (!ReadCapture(r.reference, &referenceText, &error)) return Fail(kCommand, error, kExitUsage);
    r.expected.name = r.reference;
    r.expected.lines = SortCapture(std::move(referenceText), prefix, catalogue);
    if (r.expected.lines.shell.empty())
      return Fail(kCommand, r.reference + " holds no line of the shell's", kExitUsage);
    const CaptureLine first = r.expected.lines.shell.front();
    if (!KeepBoot(&r.expected, first, o.boot, &error)) return Fail(kCommand, error, kExitUsage);
  } else {
    r.device = o.device;
    r.package = o.package;
    CaptureText trace;
    if (!SimulatedBoot(o, &trace, &r.notes, &error)) return Fail(kCommand, error, kExitUsage);
    r.expected.name = "the simulated boot";
    r.expected.simulated = true;
    r.expected.lines = SimulatedLines(trace, catalogue);
    if (r.expected.lines.shell.empty())
      return Fail(kCommand, "the simulated boot wrote no trace", kExitUsage);
  }
  r.seen.name = r.log;
  r.seen.lines = SortCapture(std::move(seenText), prefix, catalogue);
  if (!KeepBoot(&r.seen, r.expected.lines.shell.front(), o.boot, &error))
    return Fail(kCommand, error, kExitUsage);
  if (r.seen.lines.shell.empty()) {
    r.notes.push_back(r.log +
                      " holds no line of the shell's: is it the capture of a boot, and "
                      "is its line prefix one the command knows? (--prefix REGEX sets another; "
                      "--verbose lists the lines set aside)");
  }
  r.comparison = CompareLines(r.expected.lines.shell, r.seen.lines.shell);
  if (TakeLookalikes(r.expected.lines.shell, r.comparison, &r.seen.lines))
    r.comparison = CompareLines(r.expected.lines.shell, r.seen.lines.shell);

  if (o.json) {
    std::printf("%s\n", CompareJson(r).dump(2).c_str());
  } else {
    PrintCompareText(r);
  }
  return r.matches() ? 0 : 1;
}

}  // namespace

CommandRun SetUpCompare(CLI::App& app) {
  app.description(
      "Holds the debug output captured from a real device (LOG) against the trace of a simulated "
      "boot of a scratch copy of the device folder DIR in the same state, with FOLDER put on its "
      "flash disk as \\flashdisk\\TX90R-Update; or, given two captures, the second against the "
      "first (LOG LOG2). A capture may be UTF-8 or UTF-16, with any line ends, every line with a "
      "prefix of the "
      "capture (time stamp, tick count, process and thread ids); lines the shell does not write "
      "are set aside, lines the capture split are joined, fields taken from the clock are not "
      "compared. Exit 0 when the shell's lines match, 1 when they differ, 2 for usage errors "
      "and unreadable files.");
  auto o = std::make_shared<CompareOptions>();
  auto logs = std::make_shared<std::pair<std::string, std::string>>();
  app.add_option("LOG", logs->first, "the capture")->required();
  app.add_option("LOG2", logs->second,
                 "a second capture, held against the first (which then takes the place of the "
                 "simulated boot)");
  app.add_option("--device", o->device, "the device folder to boot a scratch copy of")
      ->type_name("DIR");
  app.add_option("--package", o->package, "the update folder to put on the copy's flash disk")
      ->type_name("FOLDER");
  app.add_option("--prefix", o->prefix,
                 "a regular expression (RE2 syntax) matching the capture's prefix at the start of "
                 "every line, instead of the common forms")
      ->type_name("REGEX");
  app.add_option("--boot", o->boot,
                 "which boot of the shell in the capture to compare, when it holds several (from "
                 "1; a boot starts where the expected boot's first line recurs)")
      ->check(WholeNumber(1, std::numeric_limits<std::size_t>::max()))
      ->type_name("N");
  app.add_flag("--json", o->json, "one JSON object on stdout");
  app.add_flag("--verbose", o->verbose, "also list the lines set aside and the lines joined");
  const CLI::App* given = &app;
  return [o, logs, given] {
    CompareOptions options = *o;
    options.prefixGiven = given->count("--prefix") != 0;
    options.logs.push_back(logs->first);
    if (given->count("LOG2") != 0) options.logs.push_back(logs->second);
    return Run(options);
  };
}

}  // namespace qelm::tool
