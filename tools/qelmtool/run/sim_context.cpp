/*
 * Opens a session on a device folder, pairs it with a new ShellState and ends the session when the
 * object goes; trace lines are read back from a mark.
 */
#include "qelmtool/run/sim_context.h"

namespace qelm::tool {

std::unique_ptr<SimContext> SimContext::Open(const std::filesystem::path& deviceDir,
                                             std::string* error, const sim::RunOptions& options) {
  std::unique_ptr<sim::Session> session = sim::Session::Open(deviceDir, options, error);
  if (session == nullptr) return nullptr;
  return std::unique_ptr<SimContext>(
      new SimContext(std::move(session), std::make_unique<ShellState>()));
}

SimContext::~SimContext() {
  session_->Finish();
}

std::vector<std::string> SimContext::TraceSince(std::size_t mark) const {
  const std::vector<std::string> lines = session_->traceLines();
  std::vector<std::string> out;
  // A mark of 3 with five lines gives the lines at 3 and 4; a mark at or past the end gives none.
  for (std::size_t i = mark; i < lines.size(); ++i) out.push_back(WithoutLineEnd(lines[i]));
  return out;
}

std::string WithoutLineEnd(const std::string& line) {
  std::string s = line;
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

}  // namespace qelm::tool
