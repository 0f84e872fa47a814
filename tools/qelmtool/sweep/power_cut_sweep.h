// The power-cut sweep: the same boot with the power cut before each mutating operation in turn and
// a normal boot after it, each time asking whether the device holds either its old or its new
// content.
//
// The boot before a cut after k operations is the reference boot up to that point, so it is not
// repeated for every cut. Each worker process runs the reference boot once on its own copy of the
// prepared device (its trunk) and stops it just before operation k + 1, which is where the cut
// leaves the device; a second copy beside it is brought to that state by copying only what the
// trunk and the last recovery changed; a child process forked at that moment runs the recovery
// boot on the second copy and judges it. The trunk then goes on to the next cut. Cuts are handed
// to the workers in rising order, in small runs, so that every trunk only ever moves forward.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "qelmtool/inspect/device_snapshot.h"
#include "qelmtool/package/package_fault.h"
#include "sim/boot/boot_run.h"

namespace qelm::tool {

struct CutOutcome {
  std::uint64_t afterOps = 0;
  // The operation the power went before (number afterOps + 1), as the device describes it in its
  // power_cut event: "IOCTL_FMD_WRITE_SECTOR page 153". Named from the reference boot's
  // operations, since the boot before a cut is that boot up to there.
  std::string before;
  // What the device holds after the recovery boot that is neither old nor new; empty when sound.
  std::vector<PackageFault> problems;
  // Right after the cut, before any recovery: the flash holds neither the old nor the new boot
  // chain (bootloader, TOC and OS image consistent with each other).
  bool bootChainBroken = false;
  // A hash of the recovery boot's trace, events and violations and of the state it left: two ways
  // of sweeping that agree on it have run the very same recovery on the very same device.
  std::uint64_t recoveryDigest = 0;
};

struct SweepOptions {
  unsigned jobs = 1;  // worker processes
  // Called in the sweeping process after each cut with the number done and the number to do.
  std::function<void(std::size_t, std::size_t)> progress;
};

struct SweepReport {
  std::uint64_t referenceOps = 0;
  std::vector<CutOutcome> cuts;  // in the order of afterOps
};

// The cuts of a whole sweep: after_ops 1, 1 + step, ... below referenceOps (k = 0 means no cut,
// and a cut after the last operation is the reference boot itself). A step of 0 is taken as 1.
std::vector<std::uint64_t> SweepCuts(std::uint64_t referenceOps, std::uint64_t step);
// How many cuts SweepCuts gives, without making them: cut i (from 0) is after_ops 1 + i * step.
std::uint64_t SweepCutCount(std::uint64_t referenceOps, std::uint64_t step);
// The index-th (from 1) of count disjoint runs of cuts that together are all of them.
std::vector<std::uint64_t> ShardOf(const std::vector<std::uint64_t>& cuts, std::uint32_t index,
                                   std::uint32_t count);
// Where that run begins and ends among total cuts (indices from 0, the end not included); an
// empty run at 0 for an index that is no shard of count.
std::pair<std::uint64_t, std::uint64_t> ShardBounds(std::uint64_t total, std::uint32_t index,
                                                    std::uint32_t count);

// prepared: the device with the package placed, before any boot; it is not changed. oldState is
// its snapshot, newState the snapshot after the reference boot, which did referenceOps mutating
// operations. workDir holds the workers' copies. False with a message when the sweep itself could
// not be carried out.
[[nodiscard]] bool RunPowerCutSweep(const std::filesystem::path& prepared,
                                    const std::filesystem::path& workDir,
                                    const DeviceSnapshot& oldState, const DeviceSnapshot& newState,
                                    std::uint64_t referenceOps,
                                    const std::vector<std::uint64_t>& cuts,
                                    const SweepOptions& options, SweepReport* report,
                                    std::string* error);

// What a device holds after a cut and its recovery that is neither the old nor the new content.
std::vector<PackageFault> JudgeRecovered(const DeviceSnapshot& oldState,
                                         const DeviceSnapshot& newState,
                                         const DeviceSnapshot& recovered);

// The problems of one cut: the rules of the device the recovery boot broke, then what it left
// that is neither old nor new (JudgeRecovered).
std::vector<PackageFault> JudgeRecovery(const boot::BootRecord& recovery,
                                        const DeviceSnapshot& oldState,
                                        const DeviceSnapshot& newState,
                                        const DeviceSnapshot& recovered);

// Everything a recovery boot did and left that decides its verdict: its trace, events and
// violations and the recovered snapshot (CutOutcome::recoveryDigest).
std::uint64_t RecoveryDigest(const boot::BootRecord& recovery, const DeviceSnapshot& recovered);

// Right after a cut: the flash holds one of the two consistent boot chains.
bool BootChainIsOneOf(const FlashDigest& state, const FlashDigest& oldState,
                      const FlashDigest& newState);

// The number of processors this process may run on.
unsigned AvailableProcessors();

}  // namespace qelm::tool
