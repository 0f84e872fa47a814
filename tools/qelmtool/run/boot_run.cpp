/*
 * Opens the device folder, lets the shell's entry routine run until it returns, and copies what
 * the session recorded into plain fields that outlive the simulation.
 */
#include "qelmtool/run/boot_run.h"

#include "qelmtool/run/sim_context.h"
#include "shell/boot_sequence.h"

namespace qelm::tool {

bool BootOnce(const std::filesystem::path& deviceDir, BootResult* result, std::string* error) {
  std::unique_ptr<SimContext> sim = SimContext::Open(deviceDir, error);
  // *result is untouched on this path; the message is the one Open was given room for.
  if (sim == nullptr) return false;
  shell::QelmShellMain(sim->ctx());
  sim->Finish();
  sim::Session& s = sim->session();
  result->powerCut = s.powerCut();
  result->ops = s.mutatingOps();
  result->trace = sim->TraceSince(0);
  result->events = s.events();
  result->violations = s.violations();
  return true;
}

}  // namespace qelm::tool
