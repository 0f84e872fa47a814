/*
 * Makes one cut by booting a copy of the prepared device with the cut planned in its settings,
 * then boots a copy of the result with the plan cleared. The snapshot between the two boots
 * decides bootChainBroken, the one after them the problems and the digest. Each step needs the
 * folder left by the one before, so the first failure ends the run.
 */
#include "qelmtool/sweep/single_cut.h"

#include "common/boot_outcome.h"
#include "common/text_format.h"
#include "qelmtool/inspect/scratch_device.h"
#include "qelmtool/sweep/power_cut_config.h"

namespace qelm::tool {

bool RunSingleCut(const std::filesystem::path& prepared, const std::filesystem::path& workDir,
                  std::uint64_t afterOps, const DeviceSnapshot& oldState,
                  const DeviceSnapshot& newState, SingleCut* cut, std::string* error) {
  cut->cutDir = workDir / "cut";
  cut->recoveredDir = workDir / "recovered";
  if (!CopyFolder(prepared, cut->cutDir, error) || !SetPowerCut(cut->cutDir, afterOps, error) ||
      !boot::RunBoot(cut->cutDir, {}, &cut->cutBoot, error)) {
    return false;
  }
  // A plan beyond the last operation lets the boot finish: with 500 operations and afterOps 600
  // there is no cut state to judge.
  if (!cut->cutBoot.powerCut) {
    *error = Format("the boot ended after %s mutating operations, before the cut after %s",
                    Grouped(cut->cutBoot.ops).c_str(), Grouped(afterOps).c_str());
    return false;
  }
  if (!TakeSnapshot(cut->cutDir, &cut->cutState, error)) return false;
  CutOutcome& out = cut->outcome;
  out.afterOps = afterOps;
  out.before = ReadBootOutcome({}, cut->cutBoot.events, 0, cut->cutBoot.ops).cutBefore;
  out.bootChainBroken = !BootChainIsOneOf(cut->cutState.flash, oldState.flash, newState.flash);

  // The recovery boots a copy, so that the state the cut left stays to be shown.
  if (!CopyFolder(cut->cutDir, cut->recoveredDir, error) ||
      !SetPowerCut(cut->recoveredDir, 0, error) ||
      !boot::RunBoot(cut->recoveredDir, {}, &cut->recoveryBoot, error) ||
      !TakeSnapshot(cut->recoveredDir, &cut->recovered, error)) {
    return false;
  }
  out.problems = JudgeRecovery(cut->recoveryBoot, oldState, newState, cut->recovered);
  out.recoveryDigest = RecoveryDigest(cut->recoveryBoot, cut->recovered);
  return true;
}

}  // namespace qelm::tool
