#include "qelmtool/sweep/sweep_worker.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/text_format.h"
#include "qelmtool/inspect/content_hash.h"
#include "qelmtool/inspect/scratch_device.h"
#include "qelmtool/sweep/device_mirror.h"
#include "qelmtool/sweep/device_watch.h"
#include "qelmtool/sweep/power_cut_sweep.h"
#include "qelmtool/sweep/sweep_wire.h"
#include "sim/boot/boot_run.h"
#include "sim/boot/device_stack.h"
#include "sim/nand_image.h"

namespace qelm::tool {

namespace fs = std::filesystem;

namespace {

constexpr char kFrameRecovery = 'V';  // recovery child: outcome and the changes it made

// Gives the pages of the blocks back to the system in this process only: the copy of a trunk's
// RAM image that a recovery child inherits is never used there, and would otherwise count twice.
void DropBlocks(const std::map<void*, std::size_t>& blocks) {
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  for (const auto& [address, size] : blocks) {
    const auto begin = (reinterpret_cast<std::uintptr_t>(address) + page - 1) / page * page;
    const auto end = (reinterpret_cast<std::uintptr_t>(address) + size) / page * page;
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
  }
}

class Worker {
 public:
  explicit Worker(const WorkerSetup& s)
      : s_(s), trunk_(s.home / "trunk"), copy_(s.home / "copy"), state_(s.oldState->flash) {}

  [[noreturn]] void Run() {
    std::string error;
    if (!ShareDeviceFolder(s_.prepared, trunk_, &error) ||
        !ShareDeviceFolder(s_.prepared, copy_, &error)) {
      Fail(error);
    }
    waiting_ = NextCut();
    if (!waiting_.has_value()) ::_exit(0);
    std::unique_ptr<boot::BootRun> run = boot::BootRun::Open(trunk_, {}, &error);
    if (run == nullptr) Fail(error);
    DeviceWatch watch(run->device(), run->session());
    watch_ = &watch;
    trunkFlash_ = &run->session().nand();
    run->UsePlatform(watch);
    watch.StopAt(*waiting_, [this](std::uint64_t ops, bool missed) { return OnStop(ops, missed); });
    run->RunShell();
    // The trunk ended before the cuts still to do: its boot was shorter than the reference boot.
    const std::uint64_t done = run->session().mutatingOps();
    while (waiting_.has_value()) {
      Report(Unrepeated(*waiting_, done));
      waiting_ = NextCut();
    }
    ::_exit(0);
  }

 private:
  // The next cut of the current run, or of a new run from the sweeper; nothing when all are done.
  std::optional<std::uint64_t> NextCut() {
    if (next_ == cuts_.size()) {
      if (!wire::Send(s_.toSweeper, kFrameNeedCuts, {})) ::_exit(1);
      char type = 0;
      std::string payload;
      if (!wire::Receive(s_.fromSweeper, &type, &payload) || type != kFrameCuts) ::_exit(1);
      wire::In in(std::move(payload));
      std::uint64_t n = 0;
      if (!in.U64(&n)) ::_exit(1);
      cuts_.assign(static_cast<std::size_t>(n), 0);
      for (std::uint64_t& k : cuts_) {
        if (!in.U64(&k)) ::_exit(1);
      }
      next_ = 0;
    }
    if (cuts_.empty()) return std::nullopt;
    return cuts_[next_++];
  }

  std::optional<std::uint64_t> OnStop(std::uint64_t ops, bool missed) {
    // The trunk's boot calls this on the device's stack; the cut's own work (the mirror, the fork
    // and, in the child, the whole recovery boot and its judgement) is the host's and gets a stack
    // of the host's size, whatever the device's stack leaves.
    CutOutcome outcome;
    boot::RunOnHostStack([&] { outcome = missed ? Missed(ops) : Cut(ops); });
    Report(outcome);
    waiting_ = NextCut();
    // Nothing more to cut: the rest of the trunk's boot would be of no use.
    if (!waiting_.has_value()) ::_exit(0);
    return waiting_;
  }

  void Report(const CutOutcome& outcome) {
    wire::Out out;
    out.Outcome(outcome);
    if (!wire::Send(s_.toSweeper, kFrameOutcome, out.bytes())) ::_exit(1);
  }

  [[noreturn]] void Fail(const std::string& message) {
    wire::Out out;
    out.Text(message);
    (void)wire::Send(s_.toSweeper, kFrameError, out.bytes());
    ::_exit(1);
  }

  static CutOutcome Unrepeated(std::uint64_t k, std::uint64_t done) {
    CutOutcome c;
    c.afterOps = k;
    c.problems.push_back(
        {"boot-not-repeatable", kPartDevice, "",
         Format("the power was to go after %s operations, but the boot ended after "
                "%s: the boot does not repeat itself",
                Grouped(k).c_str(), Grouped(done).c_str())});
    return c;
  }

  static CutOutcome Missed(std::uint64_t k) {
    CutOutcome c;
    c.afterOps = k;
    c.problems.push_back({"cut-not-tried", kPartDevice, "",
                          Format("the sweep could not stop the boot right before operation %s (two "
                                 "operations in one call of the platform): this cut was not tried",
                                 Grouped(k + 1).c_str())});
    return c;
  }

  // The trunk stands right before operation k + 1: the copy's file system is brought to the same
  // state, and a child runs the recovery boot on it, starting from the trunk's flash itself.
  CutOutcome Cut(std::uint64_t k) {
    std::string error;
    DeviceChanges changes = watch_->TakeChanges();
    const std::vector<std::uint32_t> trunkBlocks(changes.blocks.begin(), changes.blocks.end());
    changes.Merge(undo_);
    // The recovery reads the trunk's flash from the trunk's image in its memory and keeps what it
    // writes apart, so no block is copied, neither of the trunk's nor back over what the last
    // recovery wrote.
    if (!MirrorFiles(trunk_, copy_, changes, &error) ||
        !RehashBlocks(*trunkFlash_, trunkBlocks, &state_, &error)) {
      Fail(error);
    }
    CutOutcome outcome;
    outcome.afterOps = k;
    outcome.bootChainBroken = !BootChainIsOneOf(state_, s_.oldState->flash, s_.newState->flash);

    int pipeFds[2];
    if (::pipe(pipeFds) != 0) Fail("cannot make a pipe for a recovery boot");
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) Fail("cannot start a process for a recovery boot");
    if (pid == 0) {
      ::close(pipeFds[0]);
      Recover(pipeFds[1]);
    }
    ::close(pipeFds[1]);
    char type = 0;
    std::string payload;
    const bool answered = wire::Receive(pipeFds[0], &type, &payload);
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    CutOutcome recovered;
    DeviceChanges changed;
    wire::In in(std::move(payload));
    if (answered && type == kFrameRecovery && in.Outcome(&recovered) && in.Changes(&changed) &&
        WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      outcome.problems = std::move(recovered.problems);
      outcome.recoveryDigest = recovered.recoveryDigest;
      // Only the files need taking back: the blocks the recovery wrote went to the copy's
      // nand.img, which the next recovery does not read.
      undo_ = DeviceChanges{};
      undo_.paths = std::move(changed.paths);
    } else if (answered && type == kFrameError && in.Text(&error)) {
      Fail(error);
    } else {
      const std::string how = WIFSIGNALED(status)
                                  ? Format("it was ended by signal %d", WTERMSIG(status))
                                  : Format("it ended with exit code %d", WEXITSTATUS(status));
      outcome.problems.push_back({"recovery-crashed", kPartDevice, "",
                                  "the recovery boot after this cut did not run to its end (" +
                                      how + "): the shell crashed on the device this cut leaves"});
      undo_ = DeviceChanges{};
      undo_.everything = true;
    }
    return outcome;
  }

  // The child: the recovery boot on the copy, judged; the answer goes through fd.
  [[noreturn]] void Recover(int fd) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    DropBlocks(watch_->largeBlocks());
    std::string error;
    auto fail = [&](const std::string& message) {
      wire::Out out;
      out.Text(message);
      (void)wire::Send(fd, kFrameError, out.bytes());
      ::_exit(1);
    };
    sim::RunOptions options;
    options.flashBase = trunkFlash_;
    options.flashHash = [](const std::uint8_t* bytes, std::size_t size) {
      return HashBytes(bytes, size);
    };
    std::unique_ptr<boot::BootRun> run = boot::BootRun::Open(copy_, options, &error);
    if (run == nullptr) fail(error);
    DeviceWatch watch(run->device(), run->session());
    run->UsePlatform(watch);
    run->RunShell();
    const boot::BootRecord& record = run->Finish();
    const DeviceChanges changed = watch.TakeChanges();
    const sim::NandImage& nand = run->session().nand();

    CutOutcome outcome;
    // Blocks the recovery wrote with what the trunk's flash holds keep the trunk's hashes, and
    // the others were hashed as they were written: only what neither covers is read back.
    FlashDigest flash = state_;
    std::vector<std::uint32_t> blocks;
    for (const std::uint32_t b : changed.blocks) {
      if (nand.SameAsBase(b) || b >= flash.blocks.size()) continue;
      if (!nand.ChangedHash(b, &flash.blocks[b])) blocks.push_back(b);
    }
    DeviceSnapshot recovered;
    if (!RehashBlocks(nand, blocks, &flash, &error) ||
        !TakeSnapshot(copy_, flash, nand, &recovered, &error)) {
      fail(error);
    }
    outcome.problems = JudgeRecovery(record, *s_.oldState, *s_.newState, recovered);
    outcome.recoveryDigest = RecoveryDigest(record, recovered);
    wire::Out out;
    out.Outcome(outcome);
    out.Changes(changed);
    ::_exit(wire::Send(fd, kFrameRecovery, out.bytes()) ? 0 : 1);
  }

  const WorkerSetup& s_;
  const fs::path trunk_;
  const fs::path copy_;
  FlashDigest state_;   // the digest of the trunk's flash as it stands
  DeviceChanges undo_;  // what the last recovery changed in the copy
  DeviceWatch* watch_ = nullptr;
  const sim::NandImage* trunkFlash_ = nullptr;  // the trunk's flash, changed by nothing else
  std::vector<std::uint64_t> cuts_;
  std::size_t next_ = 0;
  std::optional<std::uint64_t> waiting_;  // the cut the trunk is heading for
};

}  // namespace

void RunSweepWorker(const WorkerSetup& setup) {
  // A worker must not outlive the sweep, however the sweep ends.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != setup.sweeper) ::_exit(1);
  ::signal(SIGPIPE, SIG_IGN);
  Worker(setup).Run();
}

}  // namespace qelm::tool
