/*
 * Runs a power-cut sweep over forked worker processes and holds the rules by which a recovered
 * device is judged. RunPowerCutSweep gives each worker a pair of pipes; Sweeper then answers every
 * request with the next run of cuts and files each outcome under its afterOps, until an empty run
 * tells the worker that nothing is left. The judging functions compare three snapshots: old state,
 * new state and recovered state. RunSingleCut judges with the same functions, so a change to them
 * affects both.
 */
#include "qelmtool/sweep/power_cut_sweep.h"

#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <system_error>

#include "common/text_format.h"
#include "qelmtool/inspect/content_hash.h"
#include "qelmtool/sweep/sweep_wire.h"
#include "qelmtool/sweep/sweep_worker.h"

namespace qelm::tool {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kChangesShown = 3;
// Cuts per run handed to a worker: small runs keep the workers busy to the end, and a run costs
// the sweeper no more than a message.
constexpr std::size_t kMaxRun = 64;
constexpr std::size_t kRunsPerWorker = 8;

// Both digests have to match: the TOC alone tells what is recorded, the OS area alone what is in
// the blocks.
bool SameOsImage(const FlashDigest& a, const FlashDigest& b) {
  return a.tocBlock == b.tocBlock && a.osArea == b.osArea;
}
bool SameOsImage(const DeviceSnapshot& a, const DeviceSnapshot& b) {
  return SameOsImage(a.flash, b.flash);
}

// The same OS image in the blocks and in the TOC's record of it, whatever else of the TOC differs.
bool SameImageRecorded(const DeviceSnapshot& a, const DeviceSnapshot& b) {
  return a.tocValid && b.tocValid && a.flash.osArea == b.flash.osArea &&
         std::memcmp(&a.toc.id[toc::kNkSlot], &b.toc.id[toc::kNkSlot],
                     sizeof(toc::ImageDescriptor)) == 0;
}

bool SameIdentity(const toc::BootCfg& a, const toc::BootCfg& b) {
  return std::memcmp(a.DeviceSerial, b.DeviceSerial, sizeof a.DeviceSerial) == 0 &&
         std::memcmp(a.MacAddress, b.MacAddress, sizeof a.MacAddress) == 0;
}

// A tree can hold an entry for its own top under its own key, with the spelling for messages.
// Getting the bare key back is JudgeRecovered's sign to try the new snapshot.
std::string Shown(const std::map<std::string, TreeDigest>& nand, const std::string& key) {
  const auto it = nand.find(key);
  if (it == nand.end()) return key;
  const auto top = it->second.find(key);
  return top == it->second.end() ? key : top->second.shown;
}

// The sweeper's ends of one worker's pipes and its process id. A value of -1 means closed, reaped
// or never started, and the cleanup relies on it.
struct WorkerProcess {
  pid_t pid = -1;
  int toWorker = -1;
  int fromWorker = -1;
  bool told = false;  // it was told that no cuts are left
};

// The reset to -1 makes a second call harmless; the old number may by then belong to another open
// file.
void Close(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Kills all workers before waiting for the first. The test pid > 0 matters: kill with -1 would
// signal every process the user may signal, and the id of a reaped worker may have been given to a
// new process.
void EndAll(std::vector<WorkerProcess>& workers) {
  for (WorkerProcess& w : workers) {
    if (w.pid > 0) ::kill(w.pid, SIGKILL);
  }
  for (WorkerProcess& w : workers) {
    Close(w.toWorker);
    Close(w.fromWorker);
    if (w.pid > 0) {
      int status = 0;
      while (::waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
      }
      w.pid = -1;
    }
  }
}

// The sweeper's side of a running sweep.
class Sweeper {
 public:
  Sweeper(const std::vector<std::uint64_t>& cuts, std::size_t runLength,
          const SweepOptions& options)
      : cuts_(cuts), runLength_(runLength), options_(options) {}

  // Serves the workers until all have ended; false with a message when one failed.
  bool Serve(std::vector<WorkerProcess>& workers, std::string* error) {
    std::size_t open = workers.size();
    while (open > 0) {
      std::vector<pollfd> fds;
      std::vector<std::size_t> who;
      for (std::size_t i = 0; i < workers.size(); ++i) {
        if (workers[i].fromWorker < 0) continue;
        fds.push_back({workers[i].fromWorker, POLLIN, 0});
        who.push_back(i);
      }
      if (::poll(fds.data(), fds.size(), -1) < 0) {
        if (errno == EINTR) continue;
        *error = "the sweep cannot wait for its workers";
        return false;
      }
      for (std::size_t j = 0; j < fds.size(); ++j) {
        // Any event counts, not only POLLIN: a hang-up alone must also lead to Receive, whose
        // failure is how a worker's end is noticed.
        if (fds[j].revents == 0) continue;
        WorkerProcess& w = workers[who[j]];
        char type = 0;
        std::string payload;
        if (!wire::Receive(w.fromWorker, &type, &payload)) {
          if (!Ended(w, error)) return false;
          --open;
          continue;
        }
        if (!Handle(w, type, std::move(payload), error)) return false;
      }
    }
    return true;
  }

  std::map<std::uint64_t, CutOutcome>& outcomes() { return outcomes_; }

 private:
  bool Handle(WorkerProcess& w, char type, std::string payload, std::string* error) {
    wire::In in(std::move(payload));
    if (type == kFrameNeedCuts) {
      wire::Out out;
      // next_ never passes cuts_.size(), so the subtraction cannot wrap. Ten cuts in runs of four
      // go out as 4, 4 and 2, and each later request gets an empty run.
      const std::size_t n = std::min(runLength_, cuts_.size() - next_);
      out.U64(n);
      for (std::size_t i = 0; i < n; ++i) out.U64(cuts_[next_++]);
      w.told = n == 0;
      if (wire::Send(w.toWorker, kFrameCuts, out.bytes())) return true;
      *error = "a worker of the sweep stopped listening";
      return false;
    }
    if (type == kFrameOutcome) {
      CutOutcome c;
      if (!in.Outcome(&c)) {
        *error = "a worker of the sweep sent a broken outcome";
        return false;
      }
      // A cut reported twice still counts once, so it cannot hide a missing one from the size
      // check after Serve.
      const std::uint64_t k = c.afterOps;
      outcomes_[k] = std::move(c);
      if (options_.progress) options_.progress(outcomes_.size(), cuts_.size());
      return true;
    }
    std::string message = "a worker of the sweep failed";
    if (type == kFrameError && !in.Text(&message)) message = "a worker of the sweep failed";
    *error = message;
    return false;
  }

  // Called once Receive fails. Both ends are closed before the wait, so that a worker still
  // reading sees the end of its pipe instead of each side waiting for the other.
  bool Ended(WorkerProcess& w, std::string* error) {
    Close(w.fromWorker);
    Close(w.toWorker);
    int status = 0;
    while (::waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
    }
    w.pid = -1;
    // A clean exit is good only after the empty run was sent; a worker that leaves earlier may
    // still owe outcomes.
    if (w.told && WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    *error = WIFSIGNALED(status)
                 ? Format("a worker of the sweep was ended by signal %d", WTERMSIG(status))
                 : "a worker of the sweep ended before its work was done";
    return false;
  }

  const std::vector<std::uint64_t>& cuts_;
  const std::size_t runLength_;
  const SweepOptions& options_;
  std::size_t next_ = 0;
  std::map<std::uint64_t, CutOutcome> outcomes_;
};

}  // namespace

std::vector<PackageFault> JudgeRecovered(const DeviceSnapshot& o, const DeviceSnapshot& n,
                                         const DeviceSnapshot& r) {
  std::vector<PackageFault> problems;
  // Names come from all three snapshots, so a tree that vanished and one that appeared are both
  // judged. Each tree is judged by itself: one may be old while another is new.
  std::set<std::string> names;
  for (const auto* s : {&o, &n, &r}) {
    for (const auto& [k, v] : s->nand) names.insert(k);
  }
  const TreeDigest none;
  for (const std::string& name : names) {
    auto get = [&](const DeviceSnapshot& s) -> const TreeDigest& {
      const auto it = s.nand.find(name);
      return it == s.nand.end() ? none : it->second;
    };
    const TreeDigest& rt = get(r);
    if (SameTree(rt, get(o)) || SameTree(rt, get(n))) continue;
    const std::vector<std::string> changes = TreeChanges(get(n), rt);
    std::string detail;
    for (std::size_t i = 0; i < changes.size() && i < kChangesShown; ++i)
      detail += (i == 0 ? "" : ", ") + changes[i];
    if (changes.size() > kChangesShown)
      detail += Format(", %zu more", changes.size() - kChangesShown);
    const std::string shown =
        Shown(r.nand, name) == name ? Shown(n.nand, name) : Shown(r.nand, name);
    problems.push_back({"nand-tree-mixed", kPartAppData, "",
                        "\\NAND\\" + shown +
                            " is neither the old nor the new tree (against "
                            "the new: " +
                            detail + ")"});
  }
  if (r.flash.bootArea != o.flash.bootArea && r.flash.bootArea != n.flash.bootArea) {
    problems.push_back({"bootloader-mixed", kPartBootloader, "",
                        "blocks 0 to 4 hold neither the old nor the new bootloader"});
  }
  // The old OS image is an acceptable result only while the new one is still pending.
  const bool oldPending = SameOsImage(r, o) && r.osImagePending;
  // The image may stand as it should with only the rest of the TOC changed: that is no problem of
  // the image, and a lost identity is told as what it is.
  const DeviceSnapshot* imageAsIn = SameImageRecorded(r, n)                       ? &n
                                    : SameImageRecorded(r, o) && r.osImagePending ? &o
                                                                                  : nullptr;
  // Taken when the image and its descriptor fit but the TOC block as a whole does not. With the
  // blocks and descriptor of n and another tocBlock, imageAsIn is &n, and the serial number and
  // MAC address then choose the code.
  if (!oldPending && !SameOsImage(r, n) && imageAsIn != nullptr) {
    if (!SameIdentity(r.toc.bootCfg, imageAsIn->toc.bootCfg)) {
      problems.push_back({"identity-lost", kPartDevice, "",
                          "the TOC records the OS image, but the serial number and MAC address it "
                          "held are gone: the device's identity is lost"});
    } else {
      problems.push_back({"toc-mixed", kPartDevice, "",
                          "the TOC records the OS image, but the rest of it is neither the old "
                          "TOC nor the new one"});
    }
  } else if (!oldPending && !SameOsImage(r, n)) {
    if (SameOsImage(r, o)) {
      // oldPending was false, so a match with o here means that the OS image is no longer pending.
      problems.push_back({"os-update-lost", kPartOsImage, "",
                          "the old OS image is in place, but the package's OS image is gone: "
                          "the update will not be applied again"});
    } else if (r.flash.tocBlock == n.flash.tocBlock) {
      problems.push_back({"os-image-blocks-differ", kPartOsImage, "",
                          "the TOC records the new OS image, but blocks 6 and up differ from it"});
    } else if (!r.tocValid) {
      problems.push_back({"toc-lost", kPartOsImage, "", "block 5 holds no valid TOC"});
    } else {
      problems.push_back({"os-image-mixed", kPartOsImage, "",
                          "the TOC and the OS image blocks are neither the old image (with the "
                          "package still pending) nor the new one fully recorded"});
    }
  }
  // Stays last because it reads problems: a remaining update folder is accepted only with the old
  // image pending and nothing else wrong. With a mixed NAND tree as well, both faults are
  // reported.
  if (r.updatePending && !(oldPending && problems.empty())) {
    problems.push_back({"update-folder-stays", kPartPackage, "",
                        "the update folder is still on the flash disk: the next boot applies it "
                        "again"});
  }
  return problems;
}

std::vector<PackageFault> JudgeRecovery(const boot::BootRecord& recovery, const DeviceSnapshot& o,
                                        const DeviceSnapshot& n, const DeviceSnapshot& r) {
  std::vector<PackageFault> problems;
  for (const std::string& v : recovery.violations) {
    problems.push_back({"device-rule-broken", kPartDevice, "",
                        "the recovery boot breaks a rule of the device: " + v});
  }
  for (PackageFault& p : JudgeRecovered(o, n, r)) problems.push_back(std::move(p));
  return problems;
}

std::uint64_t RecoveryDigest(const boot::BootRecord& r, const DeviceSnapshot& s) {
  ContentHash h;
  for (const std::string& line : r.trace) h.AddText(line);
  for (const sim::Event& e : r.events) h.AddText(e.json);
  for (const std::string& v : r.violations) h.AddText(v);
  h.AddWord(s.flash.bootArea);
  h.AddWord(s.flash.tocBlock);
  h.AddWord(s.flash.osArea);
  for (const auto& [top, tree] : s.nand) {
    h.AddText(top);
    for (const auto& [key, entry] : tree) {
      h.AddText(key);
      h.AddWord(entry.folder ? 1 : 0);
      h.AddWord(entry.size);
      h.AddWord(entry.hash);
    }
  }
  // One bit for each flag keeps the combinations apart: a valid TOC with only an OS image pending
  // gives 5.
  h.AddWord((s.tocValid ? 1 : 0) | (s.updatePending ? 2 : 0) | (s.osImagePending ? 4 : 0));
  return h.Value();
}

// The bootloader is matched apart from the OS image, so a new bootloader with the old TOC and OS
// area passes. Where the states differ in both TOC and OS area, one state's TOC with the other's
// OS area does not.
bool BootChainIsOneOf(const FlashDigest& s, const FlashDigest& o, const FlashDigest& n) {
  const bool bootOk = s.bootArea == o.bootArea || s.bootArea == n.bootArea;
  return bootOk && (SameOsImage(s, o) || SameOsImage(s, n));
}

// Cuts run from 1 to at most referenceOps - 1, and the test for less than 2 keeps the subtraction
// from wrapping. With 10 operations and a step of 3, (10 - 2) / 3 + 1 gives 3 cuts: 1, 4 and 7.
std::uint64_t SweepCutCount(std::uint64_t referenceOps, std::uint64_t step) {
  if (step == 0) step = 1;
  return referenceOps < 2 ? 0 : (referenceOps - 2) / step + 1;
}

std::vector<std::uint64_t> SweepCuts(std::uint64_t referenceOps, std::uint64_t step) {
  if (step == 0) step = 1;
  const std::uint64_t n = SweepCutCount(referenceOps, step);
  std::vector<std::uint64_t> cuts;
  cuts.reserve(n);
  // Counted by index, so that a step near the top of the range cannot wrap around.
  for (std::uint64_t i = 0; i < n; ++i) cuts.push_back(1 + i * step);
  return cuts;
}

namespace {

// a * b / c rounded down, for b <= c: exact where a * b itself would not fit in 64 bits.
std::uint64_t ScaledDown(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
  // Splits a into whole multiples of c and a remainder: for a = 10, b = 2, c = 3 that is 3 * 2 + 1
  // * 2 / 3 = 6. The remainder is below c, and ShardBounds passes a 32-bit c, so the second
  // product fits.
  return a / c * b + a % c * b / c;
}

}  // namespace

std::pair<std::uint64_t, std::uint64_t> ShardBounds(std::uint64_t total, std::uint32_t index,
                                                    std::uint32_t count) {
  if (count == 0 || index == 0 || index > count) return {0, 0};
  // One shard's end is computed just as the next one's beginning, so no cut is lost or doubled.
  // Ten cuts in three shards give 0 to 3, 3 to 6 and 6 to 10.
  return {ScaledDown(total, index - 1, count), ScaledDown(total, index, count)};
}

std::vector<std::uint64_t> ShardOf(const std::vector<std::uint64_t>& cuts, std::uint32_t index,
                                   std::uint32_t count) {
  const auto [begin, end] = ShardBounds(cuts.size(), index, count);
  return {cuts.begin() + static_cast<std::ptrdiff_t>(begin),
          cuts.begin() + static_cast<std::ptrdiff_t>(end)};
}

unsigned AvailableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The affinity mask goes first, since it can be narrower than the machine. If the call fails, as
  // it does when the kernel's mask is larger than cpu_set_t, the count of online processors
  // serves, or else 1.
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<unsigned>(n) : 1u;
}

bool RunPowerCutSweep(const fs::path& prepared, const fs::path& workDir,
                      const DeviceSnapshot& oldState, const DeviceSnapshot& newState,
                      std::uint64_t referenceOps, const std::vector<std::uint64_t>& cuts,
                      const SweepOptions& options, SweepReport* report, std::string* error) {
  report->referenceOps = referenceOps;
  report->cuts.clear();
  if (cuts.empty()) return true;
  // No more workers than cuts. The return above for empty cuts has to come first, since std::clamp
  // needs an upper bound not below the lower one.
  const std::size_t jobs =
      std::clamp<std::size_t>(options.jobs == 0 ? 1 : options.jobs, 1, cuts.size());
  // 1000 cuts for 4 jobs give 1000 / 32 = 31 a run; 10 cuts give 0, raised to 1; 100000 give 3125,
  // lowered to kMaxRun.
  const std::size_t runLength =
      std::clamp<std::size_t>(cuts.size() / (jobs * kRunsPerWorker), 1, kMaxRun);

  // A worker that went away must show as a closed pipe, not end the sweeper.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction before {};
  ::sigaction(SIGPIPE, &ignore, &before);

  std::vector<WorkerProcess> workers(jobs);
  // Output still buffered at the fork would be copied into each worker and could be written more
  // than once.
  std::fflush(nullptr);
  // Read before the fork, since in a worker getpid gives the worker's own id.
  const pid_t sweeper = ::getpid();
  for (std::size_t i = 0; i < jobs; ++i) {
    // A failed pipe() leaves its pair as it was, so the ends that were made are the ones not -1.
    int down[2] = {-1, -1};
    int up[2] = {-1, -1};
    if (::pipe(down) != 0 || ::pipe(up) != 0) {
      for (int& fd : down) Close(fd);
      EndAll(workers);
      ::sigaction(SIGPIPE, &before, nullptr);
      *error = "cannot make the pipes of the sweep's workers";
      return false;
    }
    const fs::path home = workDir / ("worker-" + std::to_string(i + 1));
    std::error_code ec;
    fs::create_directories(home, ec);
    const pid_t pid = ::fork();
    if (pid == 0) {
      // The worker keeps its own two ends and nothing of the other workers'.
      for (WorkerProcess& w : workers) {
        // A copy held here would keep an earlier worker's pipe open after the sweeper closed its
        // own end.
        Close(w.toWorker);
        Close(w.fromWorker);
      }
      ::close(down[1]);
      ::close(up[0]);
      WorkerSetup setup{prepared, home, &oldState, &newState, down[0], up[1], sweeper};
      RunSweepWorker(setup);
    }
    ::close(down[0]);
    ::close(up[1]);
    // With the worker's ends closed here, its exit shows as end of file on up[0]. The kept ends
    // are stored before pid is checked, so that EndAll closes them even when the fork failed.
    workers[i].toWorker = down[1];
    workers[i].fromWorker = up[0];
    workers[i].pid = pid;
    if (pid < 0) {
      EndAll(workers);
      ::sigaction(SIGPIPE, &before, nullptr);
      *error = "cannot start the sweep's workers";
      return false;
    }
  }

  Sweeper sweep(cuts, runLength, options);
  const bool served = sweep.Serve(workers, error);
  // After a good run every worker is already reaped and this does nothing; after a failure it ends
  // those still running.
  EndAll(workers);
  ::sigaction(SIGPIPE, &before, nullptr);
  if (!served) return false;
  if (sweep.outcomes().size() != cuts.size()) {
    *error = Format("the sweep's workers reported %zu of %zu cuts", sweep.outcomes().size(),
                    cuts.size());
    return false;
  }
  // The map yields rising afterOps, the order SweepReport promises, whichever worker reported
  // first.
  for (auto& [k, outcome] : sweep.outcomes()) report->cuts.push_back(std::move(outcome));
  return true;
}

}  // namespace qelm::tool
