// One state of the search, run: the state is built, booted three times without disturbance, and
// booted again from the same start with one failed call or one power cut in its first boot and
// two recovery boots after it; every boot is held to the invariants (search/invariants.h). A run
// stops at the first boot that breaks one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "search/invariants.h"
#include "search/start_state.h"
#include "search/state_builder.h"

namespace qelm::search {

struct StateOutcome {
  std::uint64_t seed = 0;
  std::vector<std::string> without;
  std::uint64_t boots = 0;
  std::uint64_t checks = 0;
  // Of the first boot that broke an invariant.
  std::vector<Finding> findings;
  std::string run;    // "undisturbed" or "disturbed"
  std::string where;  // which boot, and how it was disturbed
  // The search itself could not run the state (not a finding about the shell).
  std::string error;
  // The folders below the state's folder to look at: the device before its first boot, and the
  // device as the breaking boot left it (its log/ holds that boot's trace and events).
  std::filesystem::path startDir;
  std::filesystem::path runDir;
};

// Runs the state in dir, a folder of its own that the caller removes or keeps.
StateOutcome RunState(const StartState& state, const Template& base,
                      const std::filesystem::path& dir);

// Knocks out one feature after another while the state still breaks the same invariant, and
// returns the smallest state found that way, run in dir (the outcome of the state as given when
// no feature could go).
StateOutcome Shrink(const StartState& state, const StateOutcome& failing, const Template& base,
                    const std::filesystem::path& dir);

}  // namespace qelm::search
