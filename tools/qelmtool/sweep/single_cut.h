// One cut of the power-cut sweep made on its own, the plain way: a copy of the prepared device
// booted with [power_cut] after_ops = k, so that the simulated device itself cuts the power before
// operation k + 1, then a copy of what that left booted again normally, and judged as the sweep
// judges each cut. `try --cut N` shows it; the sweep's engine is held against it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "qelmtool/inspect/device_snapshot.h"
#include "qelmtool/sweep/power_cut_sweep.h"
#include "sim/boot/boot_run.h"

namespace qelm::tool {

struct SingleCut {
  std::filesystem::path cutDir;        // the device as the cut left it, kept so
  std::filesystem::path recoveredDir;  // the device after the recovery boot
  boot::BootRecord cutBoot;
  DeviceSnapshot cutState;
  boot::BootRecord recoveryBoot;
  DeviceSnapshot recovered;
  CutOutcome outcome;  // its before is the cut boot's own power_cut event
};

// prepared: the device with the package placed, before any boot (not changed); oldState its
// snapshot, newState the snapshot after the reference boot. The two boots go into workDir/cut and
// workDir/recovered. False with a message when a copy cannot be made or the boot is not cut where
// planned (it ended before that operation).
[[nodiscard]] bool RunSingleCut(const std::filesystem::path& prepared,
                                const std::filesystem::path& workDir, std::uint64_t afterOps,
                                const DeviceSnapshot& oldState, const DeviceSnapshot& newState,
                                SingleCut* cut, std::string* error);

}  // namespace qelm::tool
