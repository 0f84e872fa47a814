// qelmtool try: boots a copy of a device with an update package on its flash disk, with the
// shell's real entry routine, and tells what the boot did; optionally cuts the power before each
// mutating operation in turn.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include "common/cli_parse.h"
#include "qelmtool/check/image_choice.h"
#include "qelmtool/check/update_check.h"
#include "qelmtool/commands/commands.h"
#include "qelmtool/commands/tool_io.h"
#include "qelmtool/package/package_layout.h"
#include "qelmtool/run/boot_report.h"
#include "qelmtool/run/device_snapshot.h"
#include "qelmtool/run/power_cut_config.h"
#include "qelmtool/run/power_cut_sweep.h"
#include "qelmtool/run/scratch_device.h"
#include "sim/boot/boot_run.h"
#include "sim/device_config.h"
#include "sim/text_convert.h"

namespace qelm::tool {

namespace fs = std::filesystem;

namespace {

constexpr char kCommand[] = "try";
constexpr std::size_t kChangesShown = 40;

struct TryOptions {
  std::string folder;
  std::string device;
  bool sweep = false;
  std::uint64_t step = 1;
  bool keep = false;
  bool noMap = false;
};

bool HasBootloader(const fs::path& folder) {
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
    const std::string name = host::AsciiLower(e.path().filename().string());
    const std::string prefix = host::AsciiLower(kBootPrefix);
    if (name.rfind(prefix, 0) == 0 && name.size() >= prefix.size() + 4 &&
        name.compare(name.size() - 4, 4, kBootSuffix) == 0)
      return true;
  }
  return false;
}

void PrintMap(const fs::path& device) {
  std::string dir = device.string();
  std::string name = "map";
  std::vector<char*> argv = {name.data(), dir.data(), nullptr};
  std::fflush(stdout);
  CmdMap(2, argv.data());
  std::fflush(stdout);
}

void PrintToc(const DeviceSnapshot& before, const DeviceSnapshot& after) {
  const std::vector<std::string> b = TocSummary(before);
  const std::vector<std::string> a = TocSummary(after);
  std::printf("\nTOC before:\n");
  for (const std::string& l : b) std::printf("  %s\n", l.c_str());
  if (a == b) {
    std::printf("TOC after: unchanged\n");
    return;
  }
  std::printf("TOC after:\n");
  for (const std::string& l : a) std::printf("  %s\n", l.c_str());
}

void PrintChanges(const DeviceSnapshot& before, const DeviceSnapshot& after) {
  const std::vector<std::string> changes = NandChanges(before, after);
  if (changes.empty()) {
    std::printf("\n\\NAND: unchanged\n");
  } else {
    std::printf("\n\\NAND: %zu changes (+ added, - removed, ~ changed)\n", changes.size());
    for (std::size_t i = 0; i < changes.size() && i < kChangesShown; ++i)
      std::printf("  %s\n", changes[i].c_str());
    if (changes.size() > kChangesShown)
      std::printf("  ... %zu more\n", changes.size() - kChangesShown);
  }
  std::printf("update folder: %s\n", after.updatePending ? "still on the flash disk" : "removed");
}

// Consecutive cuts with the same findings, told once.
void PrintSweep(const SweepReport& r, std::vector<std::string>& faults) {
  std::printf(
      "\npower-cut sweep: the reference boot did %s mutating operations; %zu cuts tried, "
      "each followed by a recovery boot\n",
      Grouped(r.referenceOps).c_str(), r.cuts.size());
  std::size_t bad = 0;
  for (std::size_t i = 0; i < r.cuts.size();) {
    std::size_t j = i;
    while (j + 1 < r.cuts.size() && r.cuts[j + 1].problems == r.cuts[i].problems) ++j;
    if (!r.cuts[i].problems.empty()) {
      const std::string which =
          i == j ? Format("after_ops %llu", static_cast<unsigned long long>(r.cuts[i].afterOps))
                 : Format("after_ops %llu to %llu (%zu cuts)",
                          static_cast<unsigned long long>(r.cuts[i].afterOps),
                          static_cast<unsigned long long>(r.cuts[j].afterOps), j - i + 1);
      std::printf("  %s:\n", which.c_str());
      for (const std::string& p : r.cuts[i].problems) std::printf("    %s\n", p.c_str());
      bad += j - i + 1;
      faults.push_back(which + ": " + r.cuts[i].problems.front());
    }
    i = j + 1;
  }
  std::size_t broken = 0;
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  for (const CutOutcome& c : r.cuts) {
    if (!c.bootChainBroken) continue;
    if (broken++ == 0) first = c.afterOps;
    last = c.afterOps;
  }
  if (broken != 0) {
    std::printf(
        "  exposure: after %zu of the cuts (between after_ops %llu and %llu) the flash "
        "holds neither the old nor the new bootloader, TOC and OS image until the "
        "recovery boot rewrites them; a device whose OS cannot start from it there "
        "would not get to that boot\n",
        broken, static_cast<unsigned long long>(first), static_cast<unsigned long long>(last));
  }
  if (bad == 0) {
    std::printf("  every cut leaves the old or the new content after the recovery boot\n");
  }
}

int Run(const TryOptions& o) {
  std::error_code ec;
  if (!fs::is_directory(o.folder, ec)) return Fail(kCommand, o.folder + " is not a folder", 2);
  if (!fs::is_directory(o.device, ec) || !fs::exists(fs::path(o.device) / "nand.img", ec)) {
    return Fail(kCommand, o.device + " is no device folder (make one with: qelmtool init DIR)", 2);
  }
  std::string note;
  const fs::path folder = ResolveUpdateFolder(o.folder, &note);

  std::string error;
  std::unique_ptr<ScratchDir> scratch = ScratchDir::Make("qelmtool-try", &error);
  if (scratch == nullptr) return Fail(kCommand, error, 2);
  if (o.keep) scratch->Keep();
  const fs::path before = scratch->path() / "before";
  const fs::path after = scratch->path() / "after";
  bool replaced = false;
  if (!CopyFolder(o.device, before, &error) || !PlacePackage(before, folder, &replaced, &error) ||
      !CopyFolder(before, after, &error)) {
    return Fail(kCommand, error, 2);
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
  if (!boot::RunBoot(after, {}, &boot, &error)) return Fail(kCommand, error, 2);
  DeviceSnapshot now;
  if (!TakeSnapshot(after, &now, &error)) return Fail(kCommand, error, 2);

  std::printf("try of %s on a copy of %s (the device folder itself is left as it is)\n",
              folder.string().c_str(), o.device.c_str());
  if (!note.empty()) std::printf("note: %s\n", note.c_str());
  if (replaced)
    std::printf("note: the copy already held an update folder; the package replaced it\n");
  std::printf("\n");
  const BootSummary summary = SummarizeBoot(boot, HasBootloader(folder));
  for (const std::string& l : summary.lines) std::printf("%s\n", l.c_str());
  PrintToc(old, now);
  PrintChanges(old, now);
  if (!o.noMap) {
    std::printf("\nNAND before the boot:\n");
    PrintMap(before);
    std::printf("\nNAND after the boot:\n");
    PrintMap(after);
  }

  std::vector<std::string> faults = summary.faults;
  if (o.sweep) {
    if (boot.powerCut) return Fail(kCommand, "the reference boot was cut short; no sweep", 2);
    SweepOptions options;
    options.step = o.step;
    if (::isatty(STDERR_FILENO) != 0) {
      options.progress = [](std::uint64_t k, std::uint64_t lastK) {
        std::fprintf(stderr, "\rpower-cut sweep: %llu of %llu", static_cast<unsigned long long>(k),
                     static_cast<unsigned long long>(lastK));
        if (k + 1 > lastK) std::fprintf(stderr, "\n");
      };
    }
    SweepReport report;
    if (!RunPowerCutSweep(before, scratch->path(), old, now, boot.ops, options, &report, &error)) {
      return Fail(kCommand, error, 2);
    }
    PrintSweep(report, faults);
  }
  if (o.keep) {
    std::printf("\nkept: %s (before) and %s (after the boot)\n", before.string().c_str(),
                after.string().c_str());
  }
  if (!faults.empty()) {
    std::printf("\nfaults:\n");
    for (const std::string& f : faults) std::printf("  - %s\n", f.c_str());
    return 1;
  }
  std::printf("\nverdict: the device took the package as intended\n");
  return 0;
}

}  // namespace

int CmdTry(int argc, char** argv) {
  CLI::App app{
      "Copies a device folder to a scratch place, puts the update folder onto its flash disk "
      "(\\flashdisk\\TX90R-Update), boots it once with the shell's real entry routine and reports "
      "what happened: cues, reboot request, braille progress, the TOC and the NAND map before and "
      "after, and what changed on \\NAND. The device folder itself is never changed. Exit 1 when "
      "the package was not applied as intended.",
      "qelmtool try"};
  TryOptions o;
  app.add_option("FOLDER", o.folder, "the update folder")->required();
  app.add_option("--device", o.device, "the device folder to try it on")->required();
  app.add_flag("--power-cut-sweep", o.sweep,
               "boot again with the power cut before each mutating operation in turn, then a "
               "recovery boot, and report every cut that leaves neither the old nor the new "
               "content");
  app.add_option("--sweep-step", o.step, "try only every N-th cut")->check(CLI::PositiveNumber);
  app.add_flag("--keep", o.keep, "keep the scratch copies and print where they are");
  app.add_flag("--no-map", o.noMap, "leave out the NAND maps");
  if (std::optional<int> code = ParseCommandLine(app, kCommand, argc, argv)) return *code;
  return Run(o);
}

}  // namespace qelm::tool
