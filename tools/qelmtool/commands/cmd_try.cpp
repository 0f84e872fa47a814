// qelmtool try: boots a copy of a device with an update package on its flash disk, with the
// shell's real entry routine, and tells what the boot did; optionally cuts the power before each
// mutating operation in turn.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <limits>
#include <memory>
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
#include "qelmtool/inspect/device_snapshot.h"
#include "qelmtool/inspect/nand_map_svg.h"
#include "qelmtool/inspect/scratch_device.h"
#include "qelmtool/package/package_layout.h"
#include "qelmtool/report/boot_report.h"
#include "qelmtool/report/try_html.h"
#include "qelmtool/report/try_report.h"
#include "qelmtool/sweep/fingerprint.h"
#include "qelmtool/sweep/power_cut_sweep.h"
#include "qelmtool/sweep/single_cut.h"
#include "qelmtool/sweep/sweep_progress.h"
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
  std::string svg;        // prefix of the pictures of the NAND before and after the boot
  std::uint64_t cut = 0;  // with a cut: the operation the power goes before (from 2)
  std::string html;       // the report as an HTML page
};

// The image files of one kind in the package, by their names as the device matches them
// (without regard to letter case), in name order.
std::vector<std::string> ImageFiles(const fs::path& folder, const char* prefix,
                                    const char* suffix) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
    std::string name = e.path().filename().string();
    if (IsImageName(name, prefix, suffix)) names.push_back(std::move(name));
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
void AddPackageFaults(const fs::path& folder, BootView& view) {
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
    view.summary.faults.push_back(
        {"second-image", k.part, "",
         Format("the package holds %zu %s (%s): the device writes one of them and deletes the "
                "others unwritten; leave one of each kind in the package",
                names.size(), k.kind, Joined(names).c_str())});
  }
  if (!view.updateFolderRemoved) {
    view.summary.faults.push_back(
        {"update-folder-stays", kPartPackage, "",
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
  // "2/8" gives 2 and 8, while "3/2" and "0/4" are refused. The outputs are written only after
  // this test, so a refused text leaves the caller's values alone.
  if (!k || !n || *k < 1 || *n < 1 || *k > *n) return false;
  *index = *k;
  *count = *n;
  return true;
}

// Gives the length of a plain file or the sum of the plain files below a folder. A missing path
// counts as 0, and an error while walking ends the walk with the sum so far, since the result is
// only used as an estimate of room.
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
  // With a device of 200 MB, a package of 20 MB, a nand.img of 128 MB and 8 jobs this is 2 * 220 +
  // 2 * 8 * 128 = 2488 MB. The typed 2 widens the product before jobs is multiplied in.
  return 2 * (device + SizeOf(folder)) + std::uintmax_t{2} * jobs * nand;
}

// A fault plan that cuts the power would cut the reference boot of a sweep or a cut; failing
// calls belong to the device and act alike in every boot of it.
bool CutsThePower(const sim::DeviceConfig& config) {
  if (config.powerCut.afterOps != 0) return true;
  for (const sim::FaultConfig& f : config.faults) {
    if (f.action != sim::FaultAction::kFail) return true;
  }
  return false;
}

// The NAND before and after a boot as PREFIX-<name>.svg, the blocks the boot changed marked.
bool DrawMaps(const TryOptions& o, const BootView& view, const char* beforeName,
              const char* afterName, TryReport* report, std::string* error) {
  if (o.svg.empty() || !view.mapBefore.has_value() || !view.mapAfter.has_value()) return true;
  const std::string before = o.svg + "-" + beforeName + ".svg";
  const std::string after = o.svg + "-" + afterName + ".svg";
  if (!WriteNandMapSvg(view.mapBefore->map, before, "NAND of " + view.mapBefore->shown, "", error,
                       view.changedBlocks) ||
      !WriteNandMapSvg(view.mapAfter->map, after, "NAND of " + view.mapAfter->shown, "", error,
                       view.changedBlocks)) {
    return false;
  }
  report->notes.push_back("the NAND maps as pictures: " + before + " and " + after);
  return true;
}

int Run(const TryOptions& o) {
  if (std::optional<std::string> problem = FolderProblem(o.folder)) {
    return Fail(kCommand, *problem, kExitUsage);
  }
  if (std::optional<std::string> problem = DeviceFolderProblem(o.device)) {
    return Fail(kCommand, *problem, kExitUsage);
  }
  std::uint32_t shardIndex = 1;
  std::uint32_t shardCount = 1;
  if (!o.shard.empty() && !ParseShard(o.shard, &shardIndex, &shardCount)) {
    return Fail(kCommand,
                "--shard takes K/N, the K-th of N slices of the cuts, with 1 <= K <= N (as in "
                "--shard 2/8)",
                kExitUsage);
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
  if (scratch == nullptr) return Fail(kCommand, error, kExitUsage);
  if (o.keep) scratch->Keep();
  const fs::path before = scratch->path() / "before";
  const fs::path after = scratch->path() / "after";
  bool replaced = false;
  if (!CopyFolder(o.device, before, &error) || !PlacePackage(before, folder, &replaced, &error) ||
      !CopyFolder(before, after, &error)) {
    return Fail(kCommand, error, kExitUsage);
  }
  if (replaced) {
    report.notes.emplace_back("the copy already held an update folder; the package replaced it");
  }
  sim::DeviceConfig config;
  if (!sim::LoadDeviceConfig(before, &config, &error)) return Fail(kCommand, error, kExitUsage);
  if ((o.sweep || o.cut != 0) && CutsThePower(config)) {
    return Fail(kCommand,
                "the device's own fault plan cuts the power ([power_cut] after_ops, or a [[fault]] "
                "with action \"power-cut\" in device.toml), which would cut the reference boot "
                "the cuts are made of; remove it first",
                kExitUsage);
  }

  DeviceSnapshot old;
  if (!TakeSnapshot(before, &old, &error)) return Fail(kCommand, error, kExitUsage);
  // A sweep names each cut by the operation it comes before: the reference boot's, since the boot
  // before a cut is that boot up to there.
  std::vector<std::string> operations;
  sim::RunOptions run;
  if (o.sweep) {
    run.onOperation = [&operations](std::uint64_t, const std::string& what) {
      operations.push_back(what);
    };
  }
  boot::BootRecord boot;
  // The report reads a few lines of the trace, which a large package makes millions long; the
  // stages keep the first and last lines of each.
  StageRecorder stages;
  const auto keep = [&stages](std::string_view line) {
    stages.Add(line);
    return MattersToOutcome(line);
  };
  if (!boot::RunBoot(after, run, &boot, &error, keep)) return Fail(kCommand, error, kExitUsage);
  DeviceSnapshot now;
  if (!TakeSnapshot(after, &now, &error)) return Fail(kCommand, error, kExitUsage);
  if ((o.sweep || o.cut != 0) && boot.powerCut) {
    return Fail(kCommand, "the reference boot was cut short; no cut can be made of it", kExitUsage);
  }

  SummaryOptions summary;
  summary.packageHasBootloader = HasBootloader(folder);
  // The maps name the device as the user knows it, not the scratch copies.
  const DeviceState wasBefore{before, &old, o.device + " (before the boot)"};
  if (o.cut == 0) {
    if (!ViewBoot(boot, stages.Take(), summary, wasBefore,
                  {after, &now, o.device + " (after the boot)"}, !o.noMap || !o.svg.empty(),
                  &report.boot, &error) ||
        !DrawMaps(o, report.boot, "before", "after", &report, &error)) {
      return Fail(kCommand, error, kExitUsage);
    }
    AddPackageFaults(folder, report.boot);
  } else {
    if (o.cut > boot.ops) {
      return Fail(kCommand,
                  Format("--cut takes an operation from 2 to %s, the reference boot's count of "
                         "mutating operations (a cut before operation 1 leaves the device as it "
                         "was)",
                         Grouped(boot.ops).c_str()),
                  kExitUsage);
    }
    SingleCut cut;
    if (!RunSingleCut(before, scratch->path() / "single-cut", o.cut - 1, old, now, &cut, &error)) {
      return Fail(kCommand, error, kExitUsage);
    }
    SummaryOptions cutSummary = summary;
    cutSummary.cutAsked = true;
    SummaryOptions recoverySummary = summary;
    recoverySummary.recovery = true;
    const DeviceState afterCut{cut.cutDir, &cut.cutState, o.device + " (after the cut)"};
    const DeviceState recovered{cut.recoveredDir, &cut.recovered,
                                o.device + " (after the recovery boot)"};
    const bool maps = !o.noMap || !o.svg.empty();
    report.recovery.emplace();
    if (!ViewBoot(cut.cutBoot, StagesOf(cut.cutBoot.trace), cutSummary, wasBefore, afterCut, maps,
                  &report.boot, &error) ||
        !ViewBoot(cut.recoveryBoot, StagesOf(cut.recoveryBoot.trace), recoverySummary, afterCut,
                  recovered, maps, &*report.recovery, &error) ||
        !DrawMaps(o, report.boot, "before", "cut", &report, &error) ||
        !DrawMaps(o, *report.recovery, "cut", "after", &report, &error)) {
      return Fail(kCommand, error, kExitUsage);
    }
    // The cut boot is meant to end early; what the package leaves is told after the recovery.
    AddPackageFaults(folder, *report.recovery);
    report.cut = std::move(cut.outcome);
  }
  if (o.noMap) {
    for (BootView* v : {&report.boot, report.recovery ? &*report.recovery : nullptr}) {
      if (v == nullptr) continue;
      v->mapBefore.reset();
      v->mapAfter.reset();
    }
  }

  if (o.sweep) {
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
      return Fail(kCommand, error, kExitUsage);
    }
    if (!o.quiet) progress.Done();
    sweep.cuts = std::move(swept.cuts);
    // Operation k + 1 is the one a cut after k operations came before.
    for (CutOutcome& c : sweep.cuts) {
      if (c.afterOps < operations.size()) c.before = operations[c.afterOps];
    }
    report.sweep = std::move(sweep);
  }

  const int code = EmitTryReport(report, o.json);
  if (!o.html.empty() && !WriteHtmlReport(report, o.html, &error))
    return Fail(kCommand, error, kExitUsage);
  if (o.keep) {
    std::fprintf(o.json ? stderr : stdout, "%skept: %s (before) and %s (after the boot)\n",
                 o.json ? "" : "\n", before.string().c_str(), after.string().c_str());
  }
  return code;
}

}  // namespace

CommandRun SetUpTry(CLI::App& app) {
  app.description(
      "Copies a device folder to a scratch place, puts the update folder onto its flash disk "
      "(\\flashdisk\\TX90R-Update), boots it once with the shell's real entry routine and reports "
      "what happened: cues, reboot request, braille progress, the TOC and the NAND map before and "
      "after, and what changed on \\NAND. The device folder itself is never changed. Exit 1 when "
      "the package was not applied as intended.\n\n"
      "With --power-cut-sweep it then cuts the power before each mutating operation of that boot "
      "in turn, boots again after each cut, and reports every cut after which the device holds "
      "neither the old nor the new content. The cuts run side by side (--jobs) and can be split "
      "among machines (--shard, then qelmtool sweep-merge).");
  auto o = std::make_shared<TryOptions>();
  app.add_option("FOLDER", o->folder, "the update folder")->required();
  app.add_option("--device", o->device, "the device folder to try it on")
      ->required()
      ->type_name("DIR");
  CLI::Option* sweep = app.add_flag(
      "--power-cut-sweep", o->sweep,
      "boot again with the power cut before each mutating operation in turn, then a recovery "
      "boot, and report every cut that leaves neither the old nor the new content");
  app.add_option("--sweep-step", o->step, "try only every N-th cut")
      ->check(WholeNumber(1, std::numeric_limits<std::uint64_t>::max()))
      ->type_name("N")
      ->needs(sweep);
  app.add_option("--jobs", o->jobs, "cuts tried side by side (default: the processors available)")
      ->check(WholeNumber(1, std::numeric_limits<unsigned>::max()))
      ->type_name("N")
      ->needs(sweep);
  app.add_option("--shard", o->shard,
                 "try only the K-th of N disjoint slices of the cuts (K/N, K from 1); join the "
                 "slices' --json results with qelmtool sweep-merge")
      ->type_name("K/N")
      ->needs(sweep);
  app.add_flag("--json", o->json,
               "print the whole result as one JSON object on stdout instead of the report");
  app.add_flag("--quiet", o->quiet, "no progress of the sweep on stderr");
  app.add_flag("--keep", o->keep, "keep the scratch copies and print where they are");
  app.add_flag("--no-map", o->noMap, "leave out the NAND maps");
  app.add_option("--svg", o->svg,
                 "also draw the NAND before and after the boot as pictures, PREFIX-before.svg "
                 "and PREFIX-after.svg (with --cut also PREFIX-cut.svg, the NAND the cut left), "
                 "the blocks the boot changed marked")
      ->type_name("PREFIX");
  app.add_option("--cut", o->cut,
                 "cut the power before mutating operation N of the boot, as one cut of the sweep "
                 "does (its 'cut N'), then boot again, and report both boots and the cut's "
                 "verdict")
      ->type_name("N")
      ->check(WholeNumber(2, std::numeric_limits<std::uint64_t>::max()))
      ->excludes(sweep);
  app.add_option("--html", o->html,
                 "also write the report as one self-contained HTML page to FILE (the verdict, "
                 "the boot's stages, the braille lines, the TOC and the NAND before and after, "
                 "and the cuts of a sweep)")
      ->type_name("FILE");
  return [o] { return Run(*o); };
}

}  // namespace qelm::tool
