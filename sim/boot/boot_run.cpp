/*
 * Carries one boot from an opened session to a finished record. The session, the shell state and
 * the context built on both are made together; shell routines then work through that context until
 * End tears it down. End copies the cheap results at once, while record() fetches the logs later
 * from the session, which therefore stays alive. After End, asking for the context or state
 * throws.
 */
#include "sim/boot/boot_run.h"

#include <stdexcept>

#include "shell/boot_sequence.h"
#include "sim/boot/device_stack.h"

namespace qelm::boot {

std::unique_ptr<BootRun> BootRun::Open(const std::filesystem::path& deviceDir,
                                       const sim::RunOptions& options, std::string* error) {
  std::unique_ptr<sim::Session> session = sim::Session::Open(deviceDir, options, error);
  if (session == nullptr) return nullptr;
  return std::unique_ptr<BootRun>(new BootRun(std::move(session)));
}

BootRun::BootRun(std::unique_ptr<sim::Session> session)
    : session_(std::move(session)), state_(std::make_unique<ShellState>()) {
  ctx_.emplace(Context{session_->platform(), *state_});
}

BootRun::~BootRun() {
  End();
}

void BootRun::UsePlatform(Platform& platform) {
  if (finished_) throw std::logic_error("the boot has finished");
  ctx_.emplace(Context{platform, *state_});
}

Context& BootRun::ctx() {
  if (finished_) throw std::logic_error("the boot has finished: its context is gone");
  return *ctx_;
}

ShellState& BootRun::state() {
  if (finished_) throw std::logic_error("the boot has finished: its state is gone");
  return *state_;
}

int BootRun::RunShell() {
  Context& context = ctx();
  int result = 0;
  // The context was fetched above, so a boot already finished throws before any work is handed to
  // the device stack.
  OnDeviceStack([&] { result = shell::QelmShellMain(context); });
  return result;
}

void BootRun::OnDeviceStack(const std::function<void()>& work) {
  RunOnDeviceStack(session_->stackBytes(), work);
}

void BootRun::End() {
  if (finished_) return;
  // Set before the session's checks, so that if those throw, the destructor's End returns at once
  // instead of running them again.
  finished_ = true;
  // The checks look at the device exactly as the boot left it: whatever the state still holds
  // counts as left open. Only then does the state go, as a program's globals outlive its entry
  // routine; its handles are closed on a device that has already ended.
  session_->Finish();
  record_.powerCut = session_->powerCut();
  record_.ops = session_->mutatingOps();
  record_.violations = session_->violations();
  ctx_.reset();
  state_.reset();
}

const BootRecord& BootRun::Finish() {
  End();
  return record();
}

BootRecord BootRun::TakeRecord() {
  Finish();
  BootRecord taken = std::move(record_);
  // logsRead_ stays true, so a later record() returns this empty record rather than reading the
  // logs again.
  record_ = BootRecord();
  return taken;
}

const BootRecord& BootRun::record() const {
  // The filter is applied on this single read; changing it afterwards has no effect on the record.
  if (finished_ && !logsRead_) {
    logsRead_ = true;
    record_.trace = session_->traceLinesWhere(keep_);
    record_.events = session_->events();
  }
  return record_;
}

std::vector<std::string> BootRun::TraceSince(std::size_t mark, const sim::TraceFilter& keep) const {
  std::size_t index = 0;
  std::vector<std::string> lines = session_->traceLinesWhere(
      [&](std::string_view line) { return index++ >= mark && (!keep || keep(line)); });
  for (std::string& line : lines) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  }
  return lines;
}

bool RunBoot(const std::filesystem::path& deviceDir, const sim::RunOptions& options,
             BootRecord* record, std::string* error, const sim::TraceFilter& keep) {
  std::unique_ptr<BootRun> run = BootRun::Open(deviceDir, options, error);
  if (run == nullptr) return false;
  run->RunShell();
  // Setting the filter after the run is early enough, because the trace is first read in
  // TakeRecord.
  run->KeepTraceLines(keep);
  *record = run->TakeRecord();
  return true;
}

}  // namespace qelm::boot
