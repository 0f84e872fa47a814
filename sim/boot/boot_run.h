// One boot of the shell on a simulated device folder, in the one order every host program and
// test uses: open a session on the folder, give the shell a ShellState as fresh as at power-on,
// run the entry routine (or single routines), then end the boot. Ending runs the device's
// end-of-boot checks while the run's state still lives, so that a handle the state still holds
// is seen as left open, and releases the state after them. The record of the boot is kept; its
// trace and events, which a large package makes millions of lines long, are read back only for a
// caller that asks for the record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/shell_state.h"
#include "sim/session.h"

namespace qelm::boot {

// What one boot did, kept after its session has ended.
struct BootRecord {
  bool powerCut = false;
  std::uint64_t ops = 0;           // mutating operations done
  std::vector<std::string> trace;  // debug lines as written (UTF-8, with their "\r\n")
  std::vector<sim::Event> events;
  std::vector<std::string> violations;
};

class BootRun {
 public:
  // Null with a message when the device folder or its configuration is unusable; nothing in the
  // folder is changed then.
  static std::unique_ptr<BootRun> Open(const std::filesystem::path& deviceDir,
                                       const sim::RunOptions& options, std::string* error);
  // Ends the boot if that has not been done; reads nothing back.
  ~BootRun();
  BootRun(const BootRun&) = delete;
  BootRun& operator=(const BootRun&) = delete;

  // The simulated device's own platform.
  Platform& device() { return session_->platform(); }
  // The platform the shell's routines see from now on, for a decorator that passes the calls on
  // to device(). It must outlive End, which releases the handles the state holds through it.
  void UsePlatform(Platform& platform);

  // The context of the run; only until the boot ends.
  Context& ctx();
  ShellState& state();
  sim::Session& session() { return *session_; }

  // The shell's entry routine, one whole boot, on ctx(); returns what it returns. It runs on a
  // thread with the device's stack, as OnDeviceStack.
  int RunShell();
  // Runs work (single routines of the shell, say) on a thread with the device's stack
  // ([device] stack_kib): a routine that would overflow the device's stack crashes.
  void OnDeviceStack(const std::function<void()>& work);

  // From now on the record keeps only the trace lines the filter keep accepts: for a program
  // that reads a few lines of a boot that may write millions.
  void KeepTraceLines(sim::TraceFilter keep) { keep_ = std::move(keep); }

  // Ends the boot (idempotent): the session's end-of-boot checks and logs, then the record's
  // power cut, operation count and violations, then the state is released. The session stays
  // open for questions. Nothing of the trace or the events is read: for a caller that only
  // wants the boot ended, or reads the trace through TraceSince.
  void End();
  // Ends the boot and gives its whole record.
  const BootRecord& Finish();
  // Ends the boot and moves its whole record out; record() is empty afterwards.
  BootRecord TakeRecord();
  [[nodiscard]] bool finished() const { return finished_; }
  // The record; complete once the boot has ended: its trace and events are read back the first
  // time it is asked for after that.
  [[nodiscard]] const BootRecord& record() const;

  // Where the trace stands now; TraceSince gives the lines written after it (those the filter
  // keep accepts, when given), without line ends. The lines before the mark are never held in
  // memory.
  [[nodiscard]] std::size_t Mark() const { return session_->traceLineCount(); }
  [[nodiscard]] std::vector<std::string> TraceSince(
      std::size_t mark, const sim::TraceFilter& keep = sim::TraceFilter()) const;

 private:
  explicit BootRun(std::unique_ptr<sim::Session> session);

  std::unique_ptr<sim::Session> session_;
  std::unique_ptr<ShellState> state_;
  std::optional<Context> ctx_;
  sim::TraceFilter keep_;
  // record() fills in the trace and events on a const run: they are a copy of the session's logs.
  mutable BootRecord record_;
  mutable bool logsRead_ = false;
  bool finished_ = false;
};

// One whole boot of the device in deviceDir. False with a message when the folder is unusable;
// the boot itself may go any way and is still a record, whose trace holds the lines the filter
// keep accepts (all lines without a filter).
[[nodiscard]] bool RunBoot(const std::filesystem::path& deviceDir, const sim::RunOptions& options,
                           BootRecord* record, std::string* error,
                           const sim::TraceFilter& keep = sim::TraceFilter());

}  // namespace qelm::boot
