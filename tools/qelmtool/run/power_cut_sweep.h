// The power-cut sweep: the same boot again and again, the power cut before each mutating
// operation in turn and a normal boot after it, each time asking whether the device holds either
// its old or its new content.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "qelmtool/run/device_snapshot.h"

namespace qelm::tool {

struct SweepOptions {
  std::uint64_t step = 1;  // try every step-th cut
  // Called after each cut with the cut's after_ops and the last one to try.
  std::function<void(std::uint64_t, std::uint64_t)> progress;
};

struct CutOutcome {
  std::uint64_t afterOps = 0;
  // What the device holds after the recovery boot that is neither old nor new; empty when sound.
  std::vector<std::string> problems;
  // Right after the cut, before any recovery: the flash holds neither the old nor the new boot
  // chain (bootloader, TOC and OS image consistent with each other).
  bool bootChainBroken = false;
};

struct SweepReport {
  std::uint64_t referenceOps = 0;
  std::vector<CutOutcome> cuts;
};

// prepared: the device with the package placed, before any boot. oldState is its snapshot,
// newState the snapshot after the reference boot, which did referenceOps mutating operations.
[[nodiscard]] bool RunPowerCutSweep(const std::filesystem::path& prepared,
                                    const std::filesystem::path& workDir,
                                    const DeviceSnapshot& oldState, const DeviceSnapshot& newState,
                                    std::uint64_t referenceOps, const SweepOptions& options,
                                    SweepReport* report, std::string* error);

// What a device holds after a cut and its recovery that is neither the old nor the new content.
std::vector<std::string> JudgeRecovered(const DeviceSnapshot& oldState,
                                        const DeviceSnapshot& newState,
                                        const DeviceSnapshot& recovered);

}  // namespace qelm::tool
