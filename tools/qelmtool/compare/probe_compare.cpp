/*
 * Obtains probe facts from a simulated device and holds a device's report against them.
 * ProbeSimulatedDevice opens a run on the folder, lets the probe write its report to the flash
 * disk and parses that file; CompareProbes then works on two parsed reports alone. The note
 * NoteFor gives for a fact decides whether it is compared, listed as state or passed over.
 */
#include "qelmtool/compare/probe_compare.h"

#include <fstream>
#include <sstream>

#include "probe/platform_probe.h"
#include "qelmtool/inspect/scratch_device.h"
#include "sim/boot/boot_run.h"

namespace qelm::tool {

namespace fs = std::filesystem;

bool ProbeSimulatedDevice(const fs::path& deviceDir, ProbeFile* out, std::string* error) {
  std::unique_ptr<boot::BootRun> run = boot::BootRun::Open(deviceDir, {}, error);
  if (run == nullptr) return false;
  int written = 0;
  {
    // The inner scope ends the report's life before run->End().
    probe::Report report(run->ctx().pf);
    // On the device's stack, as the probe runs there.
    run->OnDeviceStack([&] { probe::Observe(run->ctx(), report); });
    written = probe::WriteReport(run->ctx().pf, report);
  }
  run->End();
  std::ifstream in(FlashDiskOf(deviceDir) / "qelmprobe.txt", std::ios::binary);
  // Opening the file is not proof enough: one left by an earlier run would open too, so the count
  // from WriteReport is checked as well.
  if (written == 0 || !in) {
    *error = "the probe could not write its report on the simulated device's flash disk";
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  *out = ParseProbeFile(text.str());
  return true;
}

ProbeComparison CompareProbes(const ProbeFile& device, const ProbeFile& simulation,
                              bool compareState) {
  ProbeComparison c;
  std::string onlyDevice;
  for (const ProbeFact& f : device.facts) {
    // The note's address is kept in the differences, and the text report groups by it, so notes
    // must outlive the comparison.
    const FactNote& note = NoteFor(f.key);
    if (f.key == "copy progress relay") {
      // Recorded only when the backend's bridge is broken: no simulation has one to compare.
      c.differences.push_back({f.key, f.value, "(passes every argument on)", &note});
      continue;
    }
    if (note.kind == FactKind::kNotCompared) continue;
    if (note.kind == FactKind::kDeviceState && !compareState) {
      c.state.push_back(f);
      continue;
    }
    const std::string* sim = simulation.Find(f.key);
    if (sim == nullptr) {
      onlyDevice += (onlyDevice.empty() ? "" : ", ") + f.key;
      continue;
    }
    ++c.compared;
    if (*sim != f.value) c.differences.push_back({f.key, f.value, *sim, &note});
  }
  std::string onlySimulation;
  // The second pass looks only for keys the device lacks; shared ones were handled above.
  for (const ProbeFact& f : simulation.facts) {
    const FactNote& note = NoteFor(f.key);
    if (note.kind == FactKind::kNotCompared || device.Find(f.key) != nullptr) continue;
    if (note.kind == FactKind::kDeviceState && !compareState) continue;
    onlySimulation += (onlySimulation.empty() ? "" : ", ") + f.key;
  }
  if (!onlyDevice.empty())
    c.notes.push_back("recorded on the device only, so not compared: " + onlyDevice);
  if (!onlySimulation.empty()) {
    c.notes.push_back(
        "not in the device's report (a driver that did not open there, or a report "
        "of another qelmprobe), so not compared: " +
        onlySimulation);
  }
  return c;
}

}  // namespace qelm::tool
