/*
 * Tries one power cut after another on fresh copies of a prepared device and judges what is left
 * once a normal boot has followed. For each cut RunPowerCutSweep copies the device, boots it with
 * the cut set, takes a snapshot, boots it again without the cut and takes a second snapshot, which
 * JudgeRecovered compares with the old and new states. What is wrong with the device goes into the
 * report and the sweep goes on; a step that cannot be carried out ends the sweep with false.
 */
#include "qelmtool/run/power_cut_sweep.h"

#include <set>
#include <system_error>

#include "qelmtool/commands/tool_io.h"
#include "qelmtool/run/power_cut_config.h"
#include "qelmtool/run/scratch_device.h"
#include "sim/boot/boot_run.h"

namespace qelm::tool {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kChangesShown = 3;

// Both parts must match: the new TOC block over the old OS area counts as neither image.
bool SameOsImage(const DeviceSnapshot& a, const DeviceSnapshot& b) {
  return a.tocBlock == b.tocBlock && a.osArea == b.osArea;
}

// The boot area and the OS image are matched separately, so a new bootloader with the old OS image
// passes, while a TOC and an OS area from different states do not.
bool BootChainIsOneOf(const DeviceSnapshot& s, const DeviceSnapshot& o, const DeviceSnapshot& n) {
  const bool bootOk = s.bootArea == o.bootArea || s.bootArea == n.bootArea;
  return bootOk && (SameOsImage(s, o) || SameOsImage(s, n));
}

// The key serves twice, for the tree and for the tree's own top entry, which holds the spelling to
// show. When either is absent the key itself comes back.
std::string Shown(const std::map<std::string, TreeDigest>& nand, const std::string& key) {
  const auto it = nand.find(key);
  if (it == nand.end()) return key;
  const auto top = it->second.find(key);
  return top == it->second.end() ? key : top->second.shown;
}

}  // namespace

std::vector<std::string> JudgeRecovered(const DeviceSnapshot& o, const DeviceSnapshot& n,
                                        const DeviceSnapshot& r) {
  std::vector<std::string> problems;
  // Names come from all three snapshots, so a tree that vanished and one that appears after
  // recovery alone are both judged.
  std::set<std::string> names;
  for (const auto* s : {&o, &n, &r}) {
    for (const auto& [k, v] : s->nand) names.insert(k);
  }
  // Stands for a missing tree. get returns a reference to it, so it has to outlive the calls.
  const TreeDigest none;
  for (const std::string& name : names) {
    auto get = [&](const DeviceSnapshot& s) -> const TreeDigest& {
      const auto it = s.nand.find(name);
      return it == s.nand.end() ? none : it->second;
    };
    const TreeDigest& rt = get(r);
    // Each tree is judged by itself: one old tree beside another new one is accepted.
    if (SameTree(rt, get(o)) || SameTree(rt, get(n))) continue;
    const std::vector<std::string> changes = TreeChanges(get(n), rt);
    std::string detail;
    for (std::size_t i = 0; i < changes.size() && i < kChangesShown; ++i)
      detail += (i == 0 ? "" : ", ") + changes[i];
    // With five changes the text names three and ends in ", 2 more".
    if (changes.size() > kChangesShown)
      detail += Format(", %zu more", changes.size() - kChangesShown);
    // Shown gives back the bare key when the recovered device lacks the tree; the new state's
    // spelling is then tried.
    const std::string shown =
        Shown(r.nand, name) == name ? Shown(n.nand, name) : Shown(r.nand, name);
    problems.push_back("\\NAND\\" + shown +
                       " is neither the old nor the new tree (against the new: " + detail + ")");
  }
  if (r.bootArea != o.bootArea && r.bootArea != n.bootArea) {
    problems.push_back("blocks 0 to 4 hold neither the old nor the new bootloader");
  }
  // The old OS image is acceptable only while the package's image is still waiting to be applied.
  const bool oldPending = SameOsImage(r, o) && r.osImagePending;
  if (!oldPending && !SameOsImage(r, n)) {
    if (SameOsImage(r, o)) {
      problems.push_back(
          "the old OS image is in place, but the package's OS image is gone: the "
          "update will not be applied again");
    } else if (r.tocBlock == n.tocBlock) {
      problems.push_back("the TOC records the new OS image, but blocks 6 and up differ from it");
    } else if (!r.tocValid) {
      problems.push_back("block 5 holds no valid TOC");
    } else {
      problems.push_back(
          "the TOC and the OS image blocks are neither the old image (with the "
          "package still pending) nor the new one fully recorded");
    }
  }
  // A leftover update folder is tolerated in one case: the old image is still pending and nothing
  // above was found wrong. This test must therefore come after the others.
  if (r.updatePending && !(oldPending && problems.empty())) {
    problems.push_back(
        "the update folder is still on the flash disk: the next boot applies it "
        "again");
  }
  return problems;
}

bool RunPowerCutSweep(const fs::path& prepared, const fs::path& workDir,
                      const DeviceSnapshot& oldState, const DeviceSnapshot& newState,
                      std::uint64_t referenceOps, const SweepOptions& options, SweepReport* report,
                      std::string* error) {
  report->referenceOps = referenceOps;
  // A step of 0 would keep k at 1 for ever. With 10 operations and a step of 4 the cuts are 1, 5
  // and 9.
  const std::uint64_t step = options.step == 0 ? 1 : options.step;
  const fs::path dir = workDir / "cut";
  // after_ops = k lets k operations happen and cuts the power before the next one; k = 0 means
  // no cut, and k = referenceOps would cut after the last operation, which is the reference boot.
  for (std::uint64_t k = 1; k < referenceOps; k += step) {
    std::error_code ec;
    // Each cut has to start from the prepared state. CopyFolder sets no overwrite option, so files
    // left over here would make it fail.
    fs::remove_all(dir, ec);
    if (!CopyFolder(prepared, dir, error) || !SetPowerCut(dir, k, error)) return false;
    boot::BootRecord cut;
    if (!boot::RunBoot(dir, {}, &cut, error)) return false;
    CutOutcome outcome;
    outcome.afterOps = k;
    if (!cut.powerCut) {
      outcome.problems.push_back(
          Format("the power was to go after %llu operations, but the boot ended after %llu: the "
                 "boot does not repeat itself",
                 static_cast<unsigned long long>(k), static_cast<unsigned long long>(cut.ops)));
    }
    // This snapshot must precede the recovery boot, which may rewrite the flash and hide a broken
    // boot chain.
    DeviceSnapshot afterCut;
    if (!TakeSnapshot(dir, &afterCut, error)) return false;
    outcome.bootChainBroken = !BootChainIsOneOf(afterCut, oldState, newState);

    // Without this reset the recovery boot would run with the same cut still set.
    if (!SetPowerCut(dir, 0, error)) return false;
    boot::BootRecord recovery;
    if (!boot::RunBoot(dir, {}, &recovery, error)) return false;
    for (const std::string& v : recovery.violations)
      outcome.problems.push_back("the recovery boot breaks a rule of the device: " + v);
    DeviceSnapshot recovered;
    if (!TakeSnapshot(dir, &recovered, error)) return false;
    for (const std::string& p : JudgeRecovered(oldState, newState, recovered))
      outcome.problems.push_back(p);
    report->cuts.push_back(std::move(outcome));
    if (options.progress) options.progress(k, referenceOps - 1);
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return true;
}

}  // namespace qelm::tool
