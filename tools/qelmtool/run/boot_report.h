// One boot told in a few lines: cues, reboot request, braille progress, programs started, flash
// traffic, and what the update procedures reported.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/boot_outcome.h"
#include "qelmtool/package/package_fault.h"
#include "qelmtool/run/device_snapshot.h"
#include "sim/boot/boot_run.h"

namespace qelm::tool {

struct BootSummary {
  std::vector<std::string> lines;
  std::vector<PackageFault> faults;  // what went wrong for the package on this device
  // The same boot in facts, for --json.
  std::uint64_t ops = 0;
  bool powerCut = false;
  std::vector<std::string> cues;
  bool rebootRequested = false;
  std::vector<BrailleLine> braille;
  std::vector<std::string> started;
  std::vector<std::string> violations;
  bool operator==(const BootSummary&) const = default;
};

// packageHasBootloader: the package carried an X7boot_*.nb0, so a boot that did not write one
// has not applied the whole package.
BootSummary SummarizeBoot(const boot::BootRecord& boot, bool packageHasBootloader);

// The TOC of a snapshot in a few lines, for comparing before and after.
std::vector<std::string> TocSummary(const DeviceSnapshot& s);

}  // namespace qelm::tool
