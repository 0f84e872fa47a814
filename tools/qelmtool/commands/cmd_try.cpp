// qelmtool try: boots a copy of a device with an update package on its flash disk, with the
// shell's real entry routine, and tells what the boot did; optionally cuts the power before each
// mutating operation in turn.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "common/boot_outcome.h"
#include "common/cli_parse.h"
#include "common/command_exit.h"
#include "common/device_folder.h"
#include "common/text_format.h"
#include "qelmtool/check/update_check.h"
#include "qelmtool/commands/commands.h"
#include "qelmtool/package/package_layout.h"
#include "qelmtool/run/boot_report.h"
#include "qelmtool/run/device_snapshot.h"
#include "qelmtool/run/fingerprint.h"
#include "qelmtool/run/map_text.h"
#include "qelmtool/run/power_cut_sweep.h"
#include "qelmtool/run/scratch_device.h"
#include "qelmtool/run/sweep_progress.h"
#include "qelmtool/run/try_report.h"
#include "sim/boot/boot_run.h"
#include "sim/device_config.h"
#include "sim/text_convert.h"

namespace qelm::tool {

namespace fs = std::filesystem;

namespace {

constexpr char kCommand[] = "try";

struct TryOptions {
  std::string folder;
  std::string device;
  bool sweep = false;
  std::uint64_t step = 1;
  unsigned jobs = 0;  // 0: one per processor
  std::string shard;  // "K/N"
  bool json = false;
  bool quiet = false;
  bool keep = false;
  bool noMap = false;
  std::string svg;  // prefix of the pictures of the NAND before and after the boot
};

// The image files of one kind in the package, by their names as the device matches them
// (without regard to letter case), in name order.
std::vector<std::string> ImageFiles(const fs::path& folder, const char* prefix,
                                    const char* suffix) {
  std::vector<std::string> names;
  const std::string p = sim::AsciiLower(prefix);
  const std::string x = sim::AsciiLower(suffix);
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
    const std::string name = e.path().filename().string();
    const std::string lower = sim::AsciiLower(name);
    if (lower.rfind(p, 0) == 0 && lower.size() >= p.size() + x.size() &&
        lower.compare(lower.size() - x.size(), x.size(), x) == 0)
      names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool HasBootloader(const fs::path& folder) {
  return !ImageFiles(folder, kBootPrefix, kBootSuffix).empty();
}

// What the package left undone or in doubt after the boot, beside the boot's own faults: more
// than one image of a kind (the device writes one and deletes the others unwritten), and an update
// folder that stays on the flash disk, which the next boot applies again.
void AddPackageFaults(const fs::path& folder, TryReport& report) {
  const struct {
    const char* prefix;
    const char* suffix;
    const char* kind;
    const char* part;
  } kinds[] = {{kOsPrefix, kOsSuffix, "OS images", kPartOsImage},
               {kBootPrefix, kBootSuffix, "bootloaders", kPartBootloader}};
  for (const auto& k : kinds) {
    const std::vector<std::string> names = ImageFiles(folder, k.prefix, k.suffix);
    if (names.size() < 2) continue;
    std::string list;
    for (const std::string& n : names) list += (list.empty() ? "" : ", ") + n;
    report.boot.faults.push_back(
        {k.part, "",
         Format("the package holds %zu %s (%s): the device writes one of them and deletes the "
                "others unwritten; leave one of each kind in the package",
                names.size(), k.kind, list.c_str())});
  }
  if (!report.updateFolderRemoved) {
    report.boot.faults.push_back(
        {kPartPackage, "",
         "the update folder is still on the flash disk after the boot: the next boot applies it "
         "again"});
  }
}

// "K/N" with 1 <= K <= N.
bool ParseShard(const std::string& text, std::uint32_t* index, std::uint32_t* count) {
  const std::size_t slash = text.find('/');
  if (slash == std::string::npos) return false;
  // ParseU32 takes digits only: no sign, no blanks, nothing after them.
  const std::optional<std::uint32_t> k = ParseU32(std::string_view(text).substr(0, slash));
  const std::optional<std::uint32_t> n = ParseU32(std::string_view(text).substr(slash + 1));
  if (!k || !n || *k < 1 || *n < 1 || *k > *n) return false;
  *index = *k;
  *count = *n;
  return true;
}

std::uintmax_t SizeOf(const fs::path& p) {
  std::uintmax_t total = 0;
  std::error_code ec;
  if (fs::is_regular_file(p, ec)) return fs::file_size(p, ec);
  for (fs::recursive_directory_iterator it(p, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec)) total += it->file_size(ec);
  }
  return total;
}

// What the scratch folder of a sweep is going to hold: two copies of the device with the package
// for the reference boot, and two flash images per worker (their files are shared). Nothing is
// asked for a single boot, which stays in the usual temporary directory.
std::uintmax_t RoomFor(const TryOptions& o, unsigned jobs, const fs::path& folder) {
  if (!o.sweep) return 0;
  const std::uintmax_t device = SizeOf(o.device);
  const std::uintmax_t nand = SizeOf(fs::path(o.device) / "nand.img");
  return 2 * (device + SizeOf(folder)) + std::uintmax_t{2} * jobs * nand;
}

int Run(const TryOptions& o) {
  if (std::optional<std::string> problem = FolderProblem(o.folder)) {
    return Fail(kCommand, *problem, 2);
  }
  if (std::optional<std::string> problem = DeviceFolderProblem(o.device)) {
    return Fail(kCommand, *problem, 2);
  }
  std::uint32_t shardIndex = 1;
  std::uint32_t shardCount = 1;
  if (!o.shard.empty() && !ParseShard(o.shard, &shardIndex, &shardCount)) {
    return Fail(kCommand,
                "--shard takes K/N, the K-th of N slices of the cuts, with 1 <= K <= N (as in "
                "--shard 2/8)",
                2);
  }
  const unsigned jobs = o.jobs == 0 ? AvailableProcessors() : o.jobs;
  TryReport report;
  report.folder = o.folder;
  report.device = o.device;
  std::string note;
  const fs::path folder = ResolveUpdateFolder(o.folder, &note);
  if (!note.empty()) report.notes.push_back(note);

  std::string error;
  std::unique_ptr<ScratchDir> scratch =
      ScratchDir::Make("qelmtool-try", &error, RoomFor(o, jobs, folder));
  if (scratch == nullptr) return Fail(kCommand, error, 2);
  if (o.keep) scratch->Keep();
  const fs::path before = scratch->path() / "before";
  const fs::path after = scratch->path() / "after";
  bool replaced = false;
  if (!CopyFolder(o.device, before, &error) || !PlacePackage(before, folder, &replaced, &error) ||
      !CopyFolder(before, after, &error)) {
    return Fail(kCommand, error, 2);
  }
  if (replaced) {
    report.notes.emplace_back("the copy already held an update folder; the package replaced it");
  }
  sim::DeviceConfig config;
  if (!sim::LoadDeviceConfig(before, &config, &error)) return Fail(kCommand, error, 2);
  if (o.sweep && (config.powerCut.afterOps != 0 || !config.faults.empty())) {
    return Fail(kCommand,
                "the device's own fault plan ([power_cut] or [[fault]] in device.toml) would "
                "disturb the reference boot of the sweep; remove it first",
                2);
  }

  DeviceSnapshot old;
  if (!TakeSnapshot(before, &old, &error)) return Fail(kCommand, error, 2);
  boot::BootRecord boot;
  // The report reads a few lines of the trace, which a large package makes millions long.
  if (!boot::RunBoot(after, {}, &boot, &error, MattersToOutcome)) return Fail(kCommand, error, 2);
  DeviceSnapshot now;
  if (!TakeSnapshot(after, &now, &error)) return Fail(kCommand, error, 2);

  report.boot = SummarizeBoot(boot, HasBootloader(folder));
  report.tocBefore = TocSummary(old);
  report.tocAfter = TocSummary(now);
  report.nandChanges = NandChanges(old, now);
  report.updateFolderRemoved = !now.updatePending;
  AddPackageFaults(folder, report);
  // The maps name the device as the user knows it, not the scratch copies.
  const std::string shownBefore = o.device + " (before the boot)";
  const std::string shownAfter = o.device + " (after the boot)";
  const std::string beforeSvg = o.svg.empty() ? "" : o.svg + "-before.svg";
  const std::string afterSvg = o.svg.empty() ? "" : o.svg + "-after.svg";
  if (!MapOfCopy(before, shownBefore, o.noMap ? nullptr : &report.mapBefore, beforeSvg, &error) ||
      !MapOfCopy(after, shownAfter, o.noMap ? nullptr : &report.mapAfter, afterSvg, &error)) {
    return Fail(kCommand, error, 2);
  }
  if (!o.svg.empty()) {
    report.notes.push_back("the NAND maps as pictures: " + beforeSvg + " and " + afterSvg);
  }

  if (o.sweep) {
    if (boot.powerCut) return Fail(kCommand, "the reference boot was cut short; no sweep", 2);
    SweepResult sweep;
    sweep.referenceOps = boot.ops;
    sweep.step = o.step;
    sweep.shardIndex = shardIndex;
    sweep.shardCount = shardCount;
    sweep.packageFingerprint = FolderFingerprint(folder);
    sweep.deviceFingerprint = DeviceFingerprint(o.device);
    const std::vector<std::uint64_t> all = SweepCuts(boot.ops, o.step);
    sweep.cutsTotal = all.size();
    const std::vector<std::uint64_t> cuts = ShardOf(all, shardIndex, shardCount);

    SweepProgress progress(stderr, ::isatty(STDERR_FILENO) != 0);
    SweepOptions options;
    options.jobs = jobs;
    if (!o.quiet) {
      options.progress = [&progress](std::size_t done, std::size_t total) {
        progress.Update(done, total);
      };
    }
    SweepReport swept;
    if (!RunPowerCutSweep(before, scratch->path() / "sweep", old, now, boot.ops, cuts, options,
                          &swept, &error)) {
      return Fail(kCommand, error, 2);
    }
    if (!o.quiet) progress.Done();
    sweep.cuts = std::move(swept.cuts);
    report.sweep = std::move(sweep);
  }

  const int code = EmitTryReport(report, o.json);
  if (o.keep) {
    std::fprintf(o.json ? stderr : stdout, "%skept: %s (before) and %s (after the boot)\n",
                 o.json ? "" : "\n", before.string().c_str(), after.string().c_str());
  }
  return code;
}

}  // namespace

int CmdTry(int argc, char** argv) {
  CLI::App app{
      "Copies a device folder to a scratch place, puts the update folder onto its flash disk "
      "(\\flashdisk\\TX90R-Update), boots it once with the shell's real entry routine and reports "
      "what happened: cues, reboot request, braille progress, the TOC and the NAND map before and "
      "after, and what changed on \\NAND. The device folder itself is never changed. Exit 1 when "
      "the package was not applied as intended.\n\n"
      "With --power-cut-sweep it then cuts the power before each mutating operation of that boot "
      "in turn, boots again after each cut, and reports every cut after which the device holds "
      "neither the old nor the new content. The cuts run side by side (--jobs) and can be split "
      "among machines (--shard, then qelmtool sweep-merge).",
      "qelmtool try"};
  TryOptions o;
  app.add_option("FOLDER", o.folder, "the update folder")->required();
  app.add_option("--device", o.device, "the device folder to try it on")->required();
  CLI::Option* sweep = app.add_flag(
      "--power-cut-sweep", o.sweep,
      "boot again with the power cut before each mutating operation in turn, then a recovery "
      "boot, and report every cut that leaves neither the old nor the new content");
  app.add_option("--sweep-step", o.step, "try only every N-th cut")
      ->check(CLI::PositiveNumber)
      ->type_name("N")
      ->needs(sweep);
  app.add_option("--jobs", o.jobs, "cuts tried side by side (default: the processors available)")
      ->check(CLI::PositiveNumber)
      ->type_name("N")
      ->needs(sweep);
  app.add_option("--shard", o.shard,
                 "try only the K-th of N disjoint slices of the cuts (K/N, K from 1); join the "
                 "slices' --json results with qelmtool sweep-merge")
      ->type_name("K/N")
      ->needs(sweep);
  app.add_flag("--json", o.json,
               "print the whole result as one JSON object on stdout instead of the report");
  app.add_flag("--quiet", o.quiet, "no progress of the sweep on stderr");
  app.add_flag("--keep", o.keep, "keep the scratch copies and print where they are");
  app.add_flag("--no-map", o.noMap, "leave out the NAND maps");
  app.add_option("--svg", o.svg,
                 "also draw the NAND before and after the boot as pictures, PREFIX-before.svg "
                 "and PREFIX-after.svg")
      ->type_name("PREFIX");
  if (std::optional<int> code = ParseCommandLine(app, kCommand, argc, argv)) return *code;
  return Run(o);
}

}  // namespace qelm::tool
