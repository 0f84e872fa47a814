// One boot told in a few lines: cues, reboot request, braille progress, programs started, flash
// traffic, and what the update procedures reported.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/boot_outcome.h"
#include "qelmtool/package/package_fault.h"
#include "sim/boot/boot_run.h"

namespace qelm::tool {

struct BootSummary {
  std::vector<std::string> lines;
  std::vector<PackageFault> faults;  // what went wrong for the package on this device
  // The same boot in facts, for --json.
  std::uint64_t ops = 0;
  bool powerCut = false;
  std::string cutBefore;  // the operation the power went before; empty without a cut
  std::vector<std::string> cues;
  bool rebootRequested = false;
  std::vector<BrailleLine> braille;
  std::vector<std::string> started;
  std::vector<std::string> violations;
  bool operator==(const BootSummary&) const = default;
};

// What the boot was meant to do, which decides what counts as a fault of it.
struct SummaryOptions {
  // The package carried an X7boot_*.nb0, so a boot that did not write one has not applied the
  // whole package.
  bool packageHasBootloader = false;
  // The power was cut on purpose (try --cut): the cut itself is no fault.
  bool cutAsked = false;
  // A recovery boot after a cut: the package may be applied already, so finding nothing to apply
  // is no fault.
  bool recovery = false;
};

// What a boot did, from the outcome read from its trace (ReadBootOutcome) and its violations.
BootSummary SummarizeBoot(const BootOutcome& outcome, const std::vector<std::string>& violations,
                          const SummaryOptions& options);

}  // namespace qelm::tool
