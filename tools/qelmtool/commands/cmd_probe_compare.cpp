// qelmtool probe-compare: holds the report qelmprobe.exe wrote on a device against the same probe
// run over the simulated device, and tells every fact where the two part.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/cli_parse.h"
#include "common/command_exit.h"
#include "common/device_folder.h"
#include "common/file_bytes.h"
#include "probe/platform_probe.h"
#include "qelmtool/commands/commands.h"
#include "qelmtool/compare/probe_compare.h"
#include "qelmtool/compare/probe_compare_report.h"
#include "qelmtool/compare/probe_file.h"
#include "qelmtool/inspect/scratch_device.h"
#include "sim/device_init.h"

namespace qelm::tool {

namespace fs = std::filesystem;

namespace {

// Parses the probe's report, builds a scratch device, runs the same probe over that device and
// compares the two sets of facts. The report is parsed first because the state read from it shapes
// the device that PrepareDevice makes when no folder is given. Both probes end up as a ProbeFile,
// so CompareProbes works on like with like. An unreadable report, a device that can't be prepared
// and a simulated probe that fails all leave through Fail with the usage code. Only a finished
// comparison gives 0 or 1.
constexpr char kCommand[] = "probe-compare";

struct ProbeCompareOptions {
  std::string file;
  std::string device;
  bool json = false;
};

// The simulated device to run the probe on: a copy of the given folder, or a device made to
// answer as the probed one where device.toml can say it.
bool PrepareDevice(const ProbeCompareOptions& o, const ProbedState& state, const fs::path& dir,
                   std::string* error) {
  if (!o.device.empty()) {
    if (std::optional<std::string> problem = DeviceFolderProblem(o.device)) {
      *error = *problem;
      return false;
    }
    // The probe runs on this copy, so what it does to the flash disk stays out of the user's own
    // folder.
    if (!CopyFolder(o.device, dir, error)) return false;
  } else {
    sim::InitOptions init;
    // The same block count goes to DeviceTomlFor below, so that the new device and its device.toml
    // agree on the size of the NAND.
    init.blocks = kProbeDeviceBlocks;
    if (!sim::InitDevice(dir, init, error)) return false;
    // This has to come after InitDevice: truncating replaces any device.toml already in the folder
    // with the one that carries the probed state.
    std::ofstream toml(dir / "device.toml", std::ios::trunc);
    toml << DeviceTomlFor(state, kProbeDeviceBlocks);
    // The text may still sit in the stream's buffer, so the flush brings out a full disk here. A
    // file that could not be opened fails the same test.
    if (!toml.flush()) {
      *error = "cannot write " + (dir / "device.toml").string();
      return false;
    }
  }
  // The probe works on the flash disk, which a device folder may lack.
  std::error_code ec;
  fs::create_directories(FlashDiskOf(dir), ec);
  return true;
}

int Run(const ProbeCompareOptions& o) {
  std::string text;
  std::string error;
  if (!ReadText(o.file, &text, &error)) return Fail(kCommand, error, kExitUsage);
  const ProbeFile file = ParseProbeFile(text);
  const std::string* format = file.Find(probe::kFormatKey);
  // The format line is what tells a report from any other text; without it the file is refused
  // before a scratch folder is made.
  if (format == nullptr) {
    return Fail(kCommand,
                o.file + " is no report of qelmprobe.exe (its first line is \"" +
                    probe::kFormatKey + ": " + probe::kFormatVersion + "\")",
                kExitUsage);
  }

  ProbeCompareReport r;
  r.file = o.file;
  r.device = o.device;
  r.format = *format;
  r.facts = file.facts.size();
  r.state = ReadProbedState(file);

  // Must stay in scope until the simulated probe is over, since the device folder lies inside it.
  std::unique_ptr<ScratchDir> scratch = ScratchDir::Make("qelmtool-probe-compare", &error);
  if (scratch == nullptr) return Fail(kCommand, error, kExitUsage);
  const fs::path dir = scratch->path() / "device";
  if (!PrepareDevice(o, r.state, dir, &error)) return Fail(kCommand, error, kExitUsage);
  ProbeFile simulation;
  if (!ProbeSimulatedDevice(dir, &simulation, &error)) return Fail(kCommand, error, kExitUsage);
  // The last argument is true only with --device. A device made from the report got its state from
  // that report, so comparing the state would tell nothing.
  r.comparison = CompareProbes(file, simulation, !o.device.empty());
  // Another format version is no reason to refuse: the comparison stands and gets a note.
  if (r.format != probe::kFormatVersion) {
    r.comparison.notes.push_back("the report is of format " + r.format +
                                 "; this qelmtool knows format " + probe::kFormatVersion +
                                 ", and facts whose meaning or name changed may differ for that "
                                 "reason alone");
  }

  if (o.json) {
    std::printf("%s\n", ProbeCompareJson(r).dump(2).c_str());
  } else {
    PrintProbeCompareText(r);
  }
  return r.matches() ? 0 : 1;
}

}  // namespace

CommandRun SetUpProbeCompare(CLI::App& app) {
  app.description(
      "Holds FILE, the report qelmprobe.exe wrote on a device (\\flashdisk\\qelmprobe.txt), "
      "against the same probe run over the simulated device, and lists every fact where the "
      "device answers otherwise, each with what the simulation does and what that changes for "
      "the shell. The simulated device is made from the report (its drivers, storage manager, "
      "partition, boot key and bootloader-update answer as the probe found them), or is a copy "
      "of DIR, whose state is then compared as well. Exit 0 when no fact differs, 1 when some "
      "do, 2 for usage errors and unreadable files.");
  // CLI11 fills these fields while it parses, after this function has returned. The pointer held
  // by the returned lambda keeps them alive until then and until Run reads them.
  auto o = std::make_shared<ProbeCompareOptions>();
  app.add_option("FILE", o->file, "the probe's report")->required();
  app.add_option("--device", o->device,
                 "the device folder that stands for the device (a copy is probed, and its state "
                 "is compared too)")
      ->type_name("DIR");
  app.add_flag("--json", o->json, "one JSON object on stdout");
  return [o] { return Run(*o); };
}

}  // namespace qelm::tool
