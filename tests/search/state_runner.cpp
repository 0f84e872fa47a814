/*
 * Takes a generated state through an undisturbed and a disturbed run, and cuts a failing state
 * down to fewer features. The undisturbed run has to come first, since the record of its first
 * boot gives the call and operation counts from which the disturbance is placed. Each run has its
 * own clone of the start folder and its own RunHistory, while both add to one StateOutcome through
 * Runner. Shrink sends each reduced candidate through RunState again and compares the invariants
 * broken.
 */
#include "search/state_runner.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "reliability/reliability_support.h"
#include "search/search_boot.h"

namespace qelm::search {

namespace {

constexpr int kBootsPerRun = 3;

// Turns a fraction into an index from 0 to n - 1, so n must be at least 1. With n = 5, 0.5 gives
// 2, and 1.0 would give 5 but is held to 4.
std::uint64_t Scaled(double fraction, std::uint64_t n) {
  return std::min<std::uint64_t>(
      n - 1, static_cast<std::uint64_t>(std::floor(fraction * static_cast<double>(n))));
}

// The fault or power-cut lines of the disturbed run's first boot, from the undisturbed first
// boot's calls and operations; empty when it has nothing to disturb.
std::string Disturbance(const Perturbation& p, const reliability::BootRecord& reference,
                        std::string* said) {
  if (p.kind == Perturbation::Kind::kFault && !reference.counts.empty()) {
    auto it = reference.counts.begin();
    // The pick is among the kinds of call, so how often a kind was called has no bearing on it.
    std::advance(it, static_cast<std::ptrdiff_t>(Scaled(p.kindPick, reference.counts.size())));
    // Calls count from 1: of 8 calls, a pick of 0.5 fails the fifth.
    const std::uint64_t nth = 1 + Scaled(p.nthPick, it->second);
    *said = "call " + std::to_string(nth) + " of " + std::to_string(it->second) + " of " +
            reliability::Name(it->first) + " fails";
    return reliability::FaultToml(it->first, nth);
  }
  // With 10 operations k runs from 1 to 9, so the first operation is always done; a pick of 0.5
  // gives k = 5, a cut before the sixth.
  if (p.kind == Perturbation::Kind::kPowerCut && reference.ops >= 2) {
    // after_ops = k cuts before operation k + 1; k = ops would cut nothing.
    const std::uint64_t k = 1 + Scaled(p.nthPick, reference.ops - 1);
    *said = "the power goes before operation " + std::to_string(k + 1) + " of " +
            std::to_string(reference.ops);
    return reliability::PowerCutToml(k);
  }
  return std::string();
}

struct Runner {
  const StartState& state;
  const Expectations& exp;
  StateOutcome& out;

  // Boots dir once with the given lines; false when the boot broke an invariant (or could not
  // be made).
  bool BootAndCheck(const std::filesystem::path& dir, const std::string& toml, int boot, bool last,
                    bool undisturbed, RunHistory& history, const std::string& run,
                    const std::string& where, reliability::BootRecord* kept = nullptr) {
    WriteDeviceConfig(dir, state.heldOpen, toml);
    std::string why;
    reliability::BootRecord b = reliability::BootOnce(dir, &why);
    // A boot that could not be made is an error, not a finding, and is not counted.
    if (!b.opened) {
      out.error = "cannot boot " + dir.string() + ": " + why;
      return false;
    }
    ++out.boots;
    std::vector<Finding> f =
        CheckBoot(exp, history, dir, b, BootContext{boot, last, undisturbed}, &out.checks);
    // Moved out only after CheckBoot has read the record.
    if (kept != nullptr) *kept = std::move(b);
    if (f.empty()) return true;
    // Set for a breaking boot alone: runDir stays empty otherwise, by which the search's Keep
    // tells a state that broke nothing.
    out.findings = std::move(f);
    out.run = run;
    out.where = where;
    out.runDir = dir;
    return false;
  }
};

}  // namespace

StateOutcome RunState(const StartState& state, const Template& base,
                      const std::filesystem::path& dir) {
  StateOutcome out;
  out.seed = state.seed;
  out.without = state.without;
  out.startDir = dir / "start";
  if (!BuildState(state, base, out.startDir, &out.error)) return out;
  // The start folder itself is never booted, so it still shows the device before its first boot
  // and both clones begin alike.
  const Expectations exp = MakeExpectations(state, out.startDir);
  Runner r{state, exp, out};

  // Undisturbed: the state's own boot and two more, as the device would boot on.
  const std::filesystem::path calm = dir / "undisturbed";
  if (!reliability::CloneDevice(out.startDir, calm, &out.error)) return out;
  RunHistory calmHistory;
  reliability::BootRecord reference;
  for (int boot = 1; boot <= kBootsPerRun; ++boot) {
    const std::string where =
        "boot " + std::to_string(boot) + " of " + std::to_string(kBootsPerRun) + ", none disturbed";
    // Only boot 1 is kept as the reference, because the disturbance falls in boot 1 of the other
    // run.
    if (!r.BootAndCheck(calm, "", boot, boot == kBootsPerRun, true, calmHistory, "undisturbed",
                        where, boot == 1 ? &reference : nullptr)) {
      return out;
    }
  }

  // Disturbed: the same start, one failed call or one power cut in the first boot, then two
  // recovery boots (the first of them now and then cut as well).
  std::string said;
  const std::string toml = Disturbance(state.perturbation, reference, &said);
  if (toml.empty()) return out;
  const std::filesystem::path rough = dir / "disturbed";
  if (!reliability::CloneDevice(out.startDir, rough, &out.error)) return out;
  RunHistory roughHistory;
  if (!r.BootAndCheck(rough, toml, 1, false, false, roughHistory, "disturbed",
                      "boot 1 of 3, in which " + said)) {
    return out;
  }
  const std::uint32_t again = state.perturbation.recoveryCut;
  // 0 means no second cut; 4 cuts the recovery before operation 5.
  const std::string second = again != 0 ? reliability::PowerCutToml(again) : std::string();
  const std::string secondSaid =
      again != 0 ? ", itself cut before operation " + std::to_string(again + 1) : std::string();
  if (!r.BootAndCheck(rough, second, 2, false, false, roughHistory, "disturbed",
                      "boot 2 of 3, the recovery after boot 1 in which " + said + secondSaid)) {
    return out;
  }
  // The result needs no test, as out is returned either way.
  r.BootAndCheck(rough, "", 3, true, false, roughHistory, "disturbed",
                 "boot 3 of 3, after boot 1 in which " + said);
  return out;
}

// Needs a failing outcome with at least one finding. Each feature is tried once, on top of those
// already knocked out.
StateOutcome Shrink(const StartState& state, const StateOutcome& failing, const Template& base,
                    const std::filesystem::path& dir) {
  const std::string invariant = failing.findings.front().invariant;
  std::vector<std::string> without = state.without;
  StartState current = state;
  StateOutcome best;
  bool shrunk = false;
  int attempt = 0;
  for (const std::string& name : KnockoutNames()) {
    if (std::find(without.begin(), without.end(), name) != without.end()) continue;
    std::vector<std::string> w = without;
    w.push_back(name);
    const StartState candidate = Generate(state.seed, w);
    // A knockout that leaves the state as it was costs no run and is not recorded.
    if (Serialize(candidate) == Serialize(current)) continue;
    const std::filesystem::path tryDir = dir / ("try-" + std::to_string(++attempt));
    StateOutcome o = RunState(candidate, base, tryDir);
    const bool same =
        o.error.empty() && std::any_of(o.findings.begin(), o.findings.end(),
                                       [&](const Finding& f) { return f.invariant == invariant; });
    std::error_code ec;
    if (!same) {
      std::filesystem::remove_all(tryDir, ec);
      continue;
    }
    // Only the latest successful try keeps its folder; before the first success best has no folder
    // to remove.
    if (shrunk) std::filesystem::remove_all(best.startDir.parent_path(), ec);
    without = w;
    current = candidate;
    best = std::move(o);
    shrunk = true;
  }
  return shrunk ? best : failing;
}

}  // namespace qelm::search
