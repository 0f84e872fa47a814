// The facts of a device's probe report held against those of the same probe run over the
// simulated device: every fact the two answer differently, with what the simulation does and what
// that changes for the shell; the device's own state apart, unless a device folder was given to
// stand for the device.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "qelmtool/compare/probe_file.h"
#include "qelmtool/compare/probe_notes.h"

namespace qelm::tool {

// The simulated device's blocks when the comparison makes one: enough for every region of the
// flash, small enough to make in a moment.
inline constexpr std::uint32_t kProbeDeviceBlocks = 64;

struct FactDifference {
  std::string key;
  std::string device;
  std::string simulation;
  const FactNote* note = nullptr;
};

struct ProbeComparison {
  std::size_t compared = 0;
  std::vector<FactDifference> differences;  // in the order of the device's report
  std::vector<ProbeFact> state;             // the device's own state, when not compared
  std::vector<std::string> notes;
};

// Runs the probe over the simulated device in deviceDir (which it changes as the probe does) and
// reads its report; false with a message when the device cannot be opened or the probe could not
// write its report.
[[nodiscard]] bool ProbeSimulatedDevice(const std::filesystem::path& deviceDir, ProbeFile* out,
                                        std::string* error);

// compareState: a device folder stands for the device, so that its state is compared as well.
ProbeComparison CompareProbes(const ProbeFile& device, const ProbeFile& simulation,
                              bool compareState);

}  // namespace qelm::tool
