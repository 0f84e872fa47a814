// One worker process of the power-cut sweep: its trunk boot, the copy beside it and the recovery
// boots forked from it (see power_cut_sweep.h). It asks the sweeping process for runs of cuts
// and answers with one outcome per cut.
#pragma once

#include <sys/types.h>

#include <filesystem>

#include "qelmtool/inspect/device_snapshot.h"

namespace qelm::tool {

// The frames between the sweeping process and a worker.
inline constexpr char kFrameNeedCuts = 'N';  // worker: give me cuts
inline constexpr char kFrameCuts = 'C';      // sweeper: a run of cuts; an empty one means stop
inline constexpr char kFrameOutcome = 'R';   // worker: the outcome of one cut
inline constexpr char kFrameError = 'E';     // worker: the sweep cannot go on, and why

struct WorkerSetup {
  std::filesystem::path prepared;  // the device with the package placed; only read
  std::filesystem::path home;      // the worker's own folder, empty
  const DeviceSnapshot* oldState = nullptr;
  const DeviceSnapshot* newState = nullptr;
  int fromSweeper = -1;
  int toSweeper = -1;
  pid_t sweeper = 0;  // the sweeping process: the worker ends with it
};

// The whole life of a worker process; it ends the process.
[[noreturn]] void RunSweepWorker(const WorkerSetup& setup);

}  // namespace qelm::tool
