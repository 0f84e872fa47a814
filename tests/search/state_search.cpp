// The state search: starting states of a simulated device and a package, each drawn from a seed,
// booted undisturbed and with one failed call or one power cut and recovery boots, every boot
// held to the invariants of search/invariants.h. A violation is printed with its seed, the
// invariant, the command that replays it and the device folders to look at, which are kept.
//
//   qelm_state_search [--seed S] [--states N] [--seconds T] [--jobs J] [--keep DIR]
//                     [--without FEATURE,...] [--no-shrink] [--describe] [--verbose]
#include <signal.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "common/cli_parse.h"
#include "search/invariants.h"
#include "search/start_state.h"
#include "search/state_builder.h"
#include "search/state_runner.h"
#include "support/scratch_folder.h"

namespace qelm::search {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Options {
  std::uint64_t seed = 1;
  std::uint64_t states = 0;  // 0: as many as the time allows
  double seconds = 0;        // 0: no bound
  unsigned jobs = 1;
  std::string keep;
  std::vector<std::string> without;
  bool shrink = true;
  bool keepAll = false;
  bool describe = false;
  bool verbose = false;
};

// The seeds each worker is running, for the note a crash leaves: a crash inside a boot ends the
// whole program, and without the note the seed that caused it would be lost. A signal handler can
// reach nothing but a fixed table, hence this one table of the program.
constexpr std::size_t kMaxJobs = 64;
std::array<std::atomic<std::uint64_t>, kMaxJobs> g_running{};

// The states of each invariant told in full, with their devices kept.
constexpr int kToldInFull = 4;

void WriteNumber(std::uint64_t n) {
  char buf[24];
  int at = sizeof buf;
  do {
    buf[--at] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0 && at > 0);
  [[maybe_unused]] const ssize_t w =
      ::write(2, buf + at, sizeof buf - static_cast<std::size_t>(at));
}

void WriteRunningSeeds() {
  static const char kNote[] = "\n[ search ] crashed while running seed(s):";
  [[maybe_unused]] ssize_t w = ::write(2, kNote, sizeof kNote - 1);
  for (const std::atomic<std::uint64_t>& s : g_running) {
    const std::uint64_t v = s.load();
    if (v == 0) continue;
    w = ::write(2, " ", 1);
    WriteNumber(v - 1);
  }
  static const char kHow[] = " (replay one with --seed S --states 1)\n";
  w = ::write(2, kHow, sizeof kHow - 1);
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitizers report a crash themselves, with more than a signal handler could tell; the note
// follows their report.
void InstallCrashNote() {
  __sanitizer_set_death_callback(WriteRunningSeeds);
}
#else
void OnCrash(int sig) {
  WriteRunningSeeds();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void InstallCrashNote() {
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::signal(sig, OnCrash);
}
#endif

std::string Join(const std::vector<std::string>& v, const char* sep) {
  std::string out;
  for (const std::string& s : v) out += (out.empty() ? "" : sep) + s;
  return out;
}

std::string SelfPath(const char* argv0) {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(argv0) : self.string();
}

// What all workers share: the next seed, the counts, the output and the folder of kept devices.
class Search {
 public:
  Search(const Options& o, const Template& base, const fs::path& work, std::string self)
      : o_(o), base_(base), work_(work), self_(std::move(self)), start_(Clock::now()) {}

  void Worker(unsigned job) {
    for (;;) {
      // The time is asked before a seed is taken: a seed taken is a seed run, so the seeds run
      // stay one unbroken range that the report can name.
      if (OutOfTime()) return;
      const std::uint64_t index = next_.fetch_add(1);
      if (o_.states != 0 && index >= o_.states) return;
      const std::uint64_t seed = o_.seed + index;
      g_running[job % kMaxJobs].store(seed + 1);
      RunOne(seed, work_ / ("job-" + std::to_string(job)) / ("seed-" + std::to_string(seed)));
      g_running[job % kMaxJobs].store(0);
    }
  }

  int Report(unsigned jobs) {
    const double secs = std::chrono::duration<double>(Clock::now() - start_).count();
    // Seeds are handed out in order and every state begun is finished, so they are one run.
    const std::string seeds = states_ == 0 ? std::string("none")
                                           : "seeds " + std::to_string(o_.seed) + " to " +
                                                 std::to_string(o_.seed + states_ - 1);
    std::printf(
        "[ search ] %llu states (%s), %llu boots, %llu invariant checks in %.0f s with %u "
        "jobs%s\n",
        static_cast<unsigned long long>(states_), seeds.c_str(),
        static_cast<unsigned long long>(boots_), static_cast<unsigned long long>(checks_), secs,
        jobs, timedOut_ ? " (the time bound ended the search)" : "");
    if (!errors_.empty()) {
      std::printf("[ search ] %zu states could not be run:\n", errors_.size());
      for (const std::string& e : errors_) std::printf("[ search ]   %s\n", e.c_str());
    }
    if (byInvariant_.empty()) {
      std::printf("[ search ] no invariant broken\n");
    } else {
      std::string counts;
      for (const std::string& name : InvariantNames()) {
        const auto it = byInvariant_.find(name);
        if (it == byInvariant_.end()) continue;
        counts += (counts.empty() ? "" : ", ") + name + " " + std::to_string(it->second.size()) +
                  " (seeds " + SeedList(it->second) + ")";
      }
      std::printf("[ search ] %zu states broke an invariant: %s\n", broken_, counts.c_str());
      if (!keepDir_.empty()) {
        std::printf("[ search ] their devices are kept in %s\n", keepDir_.c_str());
      } else {
        std::printf("[ search ] their devices are not kept (%s)\n", keepError_.c_str());
      }
    }
    std::fflush(stdout);
    if (!errors_.empty()) return 2;
    return byInvariant_.empty() ? 0 : 1;
  }

 private:
  bool OutOfTime() {
    if (o_.seconds <= 0) return false;
    const bool out = std::chrono::duration<double>(Clock::now() - start_).count() >= o_.seconds;
    if (out) timedOut_ = true;
    return out;
  }

  static std::string SeedList(const std::vector<std::uint64_t>& seeds) {
    std::vector<std::string> s;
    for (std::size_t i = 0; i < seeds.size() && i < 8; ++i) s.push_back(std::to_string(seeds[i]));
    if (seeds.size() > 8) s.push_back("...");
    return Join(s, " ");
  }

  void RunOne(std::uint64_t seed, const fs::path& dir) {
    const StartState state = Generate(seed, o_.without);
    if (o_.verbose) {
      std::lock_guard<std::mutex> lock(mu_);
      std::printf("[ search ] seed %llu: %s\n", static_cast<unsigned long long>(seed),
                  Describe(state).c_str());
      std::fflush(stdout);
    }
    StateOutcome out = RunState(state, base_, dir);
    Count(out);
    std::error_code ec;
    if (!out.error.empty()) {
      std::lock_guard<std::mutex> lock(mu_);
      errors_.push_back("seed " + std::to_string(seed) + ": " + out.error);
      fs::remove_all(dir, ec);
      return;
    }
    if (out.findings.empty()) {
      if (o_.keepAll) {
        if (const auto kept = Keep(out, seed)) {
          std::lock_guard<std::mutex> lock(mu_);
          std::printf("[ search ] seed %llu kept: %s\n", static_cast<unsigned long long>(seed),
                      kept->first.parent_path().c_str());
        }
      }
      fs::remove_all(dir, ec);
      return;
    }
    StartState shown = state;
    StateOutcome found = out;
    const int ordinal = Ordinal(out.findings.front().invariant);
    const bool full = ordinal <= kToldInFull || o_.keepAll;
    if (o_.shrink && ordinal == 1) {
      found = Shrink(state, out, base_, dir / "shrink");
      shown = Generate(seed, found.without);
    }
    Print(shown, found, dir, full);
  }

  void Count(const StateOutcome& o) {
    std::lock_guard<std::mutex> lock(mu_);
    ++states_;
    boots_ += o.boots;
    checks_ += o.checks;
  }

  // How many states have broken this invariant first, this one included. Only the first is
  // shrunk and only the first few are told in full with their devices kept, so that a run that
  // breaks one invariant many times spends neither its time nor the disk on repeating it; the
  // others are told in a line with the command that makes their devices again.
  int Ordinal(const std::string& invariant) {
    std::lock_guard<std::mutex> lock(mu_);
    return ++told_[invariant];
  }

  // Moves the state's folders to the folder of kept devices; returns the new paths, or nothing
  // when no such folder can be made. The state's own folder is in the scratch folder that goes
  // at exit, so a device left there would be told as kept and then be gone: the error is told
  // once instead and nothing is kept.
  std::optional<std::pair<fs::path, fs::path>> Keep(const StateOutcome& o, std::uint64_t seed) {
    std::lock_guard<std::mutex> lock(mu_);
    std::error_code ec;
    if (keepDir_.empty() && keepError_.empty()) {
      if (!o_.keep.empty()) {
        fs::create_directories(o_.keep, ec);
        if (ec) {
          keepError_ = o_.keep + ": " + ec.message();
        } else {
          keepDir_ = o_.keep;
        }
      } else {
        std::string tmpl = (fs::temp_directory_path() / "qelm-search-found-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) != nullptr) {
          keepDir_ = tmpl;
        } else {
          keepError_ = tmpl + ": " + std::strerror(errno);
        }
      }
      if (!keepError_.empty()) {
        std::printf("[ search ] no folder for the kept devices can be made (%s): none is kept\n",
                    keepError_.c_str());
        std::fflush(stdout);
      }
    }
    if (keepDir_.empty()) return std::nullopt;
    const fs::path to = keepDir_ / ("seed-" + std::to_string(seed));
    fs::remove_all(to, ec);
    fs::create_directories(to, ec);
    const auto move = [&](const fs::path& from) {
      std::error_code e;
      if (from.empty() || !fs::exists(from, e)) return fs::path();
      const fs::path target = to / from.filename();
      fs::rename(from, target, e);
      if (e) {
        fs::copy(from, target, fs::copy_options::recursive | fs::copy_options::copy_symlinks, e);
      }
      return target;
    };
    const fs::path start = move(o.startDir);
    const fs::path run = move(o.runDir);
    // A state kept whole has both of its runs.
    if (o.runDir.empty()) {
      for (const char* r : {"undisturbed", "disturbed"}) move(o.startDir.parent_path() / r);
    }
    return std::make_pair(start, run);
  }

  std::string Replay(const StartState& state) const {
    std::string r = self_ + " --seed " + std::to_string(state.seed) + " --states 1";
    if (!state.without.empty()) r += " --without " + Join(state.without, ",");
    return r;
  }

  void Print(const StartState& state, const StateOutcome& o, const fs::path& dir, bool full) {
    std::ostringstream s;
    s << "[ search ] VIOLATION " << o.findings.front().invariant << ": seed " << state.seed << ", "
      << o.run << " run, " << o.where;
    std::error_code ec;
    if (!full) {
      fs::remove_all(dir, ec);
      s << ": " << o.findings.front().detail << " (replay: " << Replay(state) << ")\n";
      Tell(s.str(), o, state.seed);
      return;
    }
    const auto kept = Keep(o, state.seed);
    fs::remove_all(dir, ec);
    s << "\n";
    for (const Finding& f : o.findings)
      s << "[ search ]   " << f.invariant << ": " << f.detail << "\n";
    s << "[ search ]   state: " << Describe(state) << "\n";
    s << "[ search ]   replay: " << Replay(state) << "\n";
    if (state.without != o_.without) {
      s << "[ search ]   (shrunk: the same invariant still breaks with "
        << Join(state.without, ", ") << " knocked out)\n";
    }
    if (kept) {
      s << "[ search ]   devices: " << kept->first.string() << " (before the first boot), "
        << kept->second.string() << " (as the boot left it; log/ holds its trace and events)\n";
    } else {
      s << "[ search ]   devices: not kept (" << keepError_ << ")\n";
    }
    Tell(s.str(), o, state.seed);
  }

  void Tell(const std::string& text, const StateOutcome& o, std::uint64_t seed) {
    std::lock_guard<std::mutex> lock(mu_);
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
    ++broken_;
    for (const std::string& inv : [&] {
           std::set<std::string> names;
           for (const Finding& f : o.findings) names.insert(f.invariant);
           return names;
         }()) {
      byInvariant_[inv].push_back(seed);
    }
  }

  const Options& o_;
  const Template& base_;
  fs::path work_;
  std::string self_;
  Clock::time_point start_;
  std::atomic<std::uint64_t> next_{0};
  std::atomic<bool> timedOut_{false};

  std::mutex mu_;
  std::uint64_t states_ = 0;
  std::uint64_t boots_ = 0;
  std::uint64_t checks_ = 0;
  std::size_t broken_ = 0;
  std::map<std::string, std::vector<std::uint64_t>> byInvariant_;
  std::map<std::string, int> told_;
  std::vector<std::string> errors_;
  fs::path keepDir_;
  std::string keepError_;
};

std::optional<int> Parse(int argc, char** argv, Options& o) {
  CLI::App app{
      "Searches starting states of a simulated device and an update package: each state, drawn "
      "from a seed, is booted undisturbed and with one failed call or one power cut followed by "
      "recovery boots, and every boot is held to the invariants (the application is never lost, "
      "no older image is written after a newer one, no image is written again once applied, the "
      "success cues only with the new content in place, nothing outside the shell's own names "
      "changes, no violation of the device, and a package the device can take is applied). A "
      "violation prints its seed, the invariant, the command that replays it and the device "
      "folders to look at; the exit code is then 1.",
      "qelm_state_search"};
  app.add_option("--seed", o.seed, "the first seed (then seed + 1, ...)")->capture_default_str();
  app.add_option(
         "--states", o.states,
         "the number of states to run (0: until the time is up; one when there is no time bound "
         "either)")
      ->capture_default_str();
  app.add_option("--seconds", o.seconds, "start no state after this many seconds (0: no bound)")
      ->capture_default_str();
  app.add_option("--jobs", o.jobs, "states run side by side")
      ->check(CLI::Range(1u, 64u))
      ->capture_default_str();
  app.add_option("--keep", o.keep,
                 "the folder the devices of broken states go to (default: a new folder in the "
                 "system's temporary folder)");
  std::string without;
  app.add_option(
      "--without", without,
      "features knocked out of every state, separated by commas: " + Join(KnockoutNames(), ", "));
  bool noShrink = false;
  app.add_flag("--no-shrink", noShrink, "do not look for a smaller state that still breaks");
  app.add_flag("--keep-all", o.keepAll, "keep the devices of every state, broken or not");
  app.add_flag("--describe", o.describe, "print each state instead of running it");
  app.add_flag("--verbose", o.verbose, "print each state before it runs");
  tool::UseHelpLayout(app);
  if (const std::optional<int> done = tool::ParseArguments(app, "qelm_state_search", argc, argv)) {
    return done;
  }
  o.shrink = !noShrink;
  std::string part;
  std::istringstream in(without);
  while (std::getline(in, part, ',')) {
    if (part.empty()) continue;
    if (!IsKnockoutName(part)) {
      std::fprintf(stderr,
                   "qelm_state_search: %s is no feature a state can go without (see "
                   "'qelm_state_search --help')\n",
                   part.c_str());
      return 2;
    }
    o.without.push_back(part);
  }
  if (o.states == 0 && o.seconds <= 0) o.states = 1;
  return std::nullopt;
}

int Main(int argc, char** argv) {
  Options o;
  if (const std::optional<int> done = Parse(argc, argv, o)) return *done;
  if (o.describe) {
    for (std::uint64_t i = 0; i < (o.states == 0 ? 1 : o.states); ++i) {
      const StartState s = Generate(o.seed + i, o.without);
      std::printf("seed %llu: %s\n", static_cast<unsigned long long>(s.seed), Describe(s).c_str());
    }
    return 0;
  }
  InstallCrashNote();
  testing::ScratchFolder work("qelm-search");
  Template base;
  std::string error;
  if (!MakeTemplate(work / "template", &base, &error)) {
    std::fprintf(stderr, "qelm_state_search: the template device: %s\n", error.c_str());
    return 2;
  }
  Search search(o, base, work.path(), SelfPath(argv[0]));
  const unsigned jobs =
      o.states != 0 ? static_cast<unsigned>(std::min<std::uint64_t>(o.jobs, o.states)) : o.jobs;
  std::vector<std::thread> workers;
  for (unsigned j = 0; j < jobs; ++j) workers.emplace_back([&search, j] { search.Worker(j); });
  for (std::thread& t : workers) t.join();
  return search.Report(jobs);
}

}  // namespace
}  // namespace qelm::search

int main(int argc, char** argv) {
  return qelm::search::Main(argc, argv);
}
