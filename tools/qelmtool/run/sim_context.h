// One boot's worth of the simulated device for the package commands: a session on a device
// folder and a ShellState as fresh as at power-on, so that the shell's routines run exactly as
// they would in a boot.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/shell_state.h"
#include "sim/sim_device.h"

namespace qelm::tool {

class SimContext {
 public:
  static std::unique_ptr<SimContext> Open(const std::filesystem::path& deviceDir,
                                          std::string* error, const sim::RunOptions& options = {});
  ~SimContext();
  SimContext(const SimContext&) = delete;
  SimContext& operator=(const SimContext&) = delete;

  Context& ctx() { return ctx_; }
  ShellState& state() { return *state_; }
  sim::Session& session() { return *session_; }

  // Where the trace stands now; TraceSince gives the lines written after it, without "\r\n".
  [[nodiscard]] std::size_t Mark() const { return session_->traceLineCount(); }
  [[nodiscard]] std::vector<std::string> TraceSince(std::size_t mark) const;

  // Ends the boot (the session writes the device's log and checks its rules).
  void Finish() { session_->Finish(); }

 private:
  SimContext(std::unique_ptr<sim::Session> session, std::unique_ptr<ShellState> state)
      : session_(std::move(session)),
        state_(std::move(state)),
        ctx_{session_->platform(), *state_} {}
  std::unique_ptr<sim::Session> session_;
  std::unique_ptr<ShellState> state_;
  Context ctx_;
};

// The line without its trailing "\r\n" (or "\n").
std::string WithoutLineEnd(const std::string& line);

}  // namespace qelm::tool
