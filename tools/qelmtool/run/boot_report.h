// One boot told in a few lines: cues, reboot request, braille progress, programs started, flash
// traffic, and what the update procedures reported.
#pragma once

#include <string>
#include <vector>

#include "qelmtool/run/device_snapshot.h"
#include "sim/boot/boot_run.h"

namespace qelm::tool {

struct BootSummary {
  std::vector<std::string> lines;
  std::vector<std::string> faults;  // what went wrong for the package on this device
};

// packageHasBootloader: the package carried an X7boot_*.nb0, so a boot that did not write one
// has not applied the whole package.
BootSummary SummarizeBoot(const boot::BootRecord& boot, bool packageHasBootloader);

// The TOC of a snapshot in a few lines, for comparing before and after.
std::vector<std::string> TocSummary(const DeviceSnapshot& s);

}  // namespace qelm::tool
