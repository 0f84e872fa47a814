// qelmshell: one boot of the shell against a simulated device folder.
//
// Exit codes: 0 after a boot that ran to its end (whatever the shell's own steps made of it),
// 2 when the device folder or its configuration is unusable or the command line is wrong,
// 3 when the fault plan cut the power; with --strict, 1 when an update was found and did not
// succeed.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/boot_outcome.h"
#include "common/cli_parse.h"
#include "common/command_exit.h"
#include "common/device_folder.h"
#include "common/version.h"
#include "sim/boot/boot_run.h"

namespace {

struct ShellOptions {
  std::string device;
  bool realtime = false;
  bool quiet = false;
  bool strict = false;
};

// Nothing when the boot is to run; otherwise the exit code.
std::optional<int> ParseShellArguments(int argc, char** argv, ShellOptions* o) {
  CLI::App app{
      "One boot of the shell against the simulated device in DIR. The trace is printed as it is "
      "written, with each braille line and the text it stands for; a short summary of the boot "
      "ends the output. Exit 0 after a boot that ran to its end, 2 when DIR or its configuration "
      "is unusable, 3 when the device's fault plan cut the power.",
      "qelmshell"};
  app.set_version_flag("--version", qelm::tool::VersionLine("qelmshell"),
                       "print the version and exit");
  app.add_option("--device", o->device, "the device folder (make one with: qelmtool init DIR)")
      ->required()
      ->type_name("DIR");
  app.add_flag("--realtime", o->realtime, "pauses really take their time");
  app.add_flag("--quiet", o->quiet, "print only the summary instead of the trace");
  app.add_flag("--strict", o->strict,
               "exit 1 when an update was found and did not succeed (the OS update, or the "
               "application update)");
  return qelm::tool::ParseArguments(app, "qelmshell", argc, argv);
}

// The boot's outcome in a few plain lines, after the trace or (with --quiet) alone.
qelm::tool::BootOutcome PrintSummary(const qelm::boot::BootRecord& boot, bool quiet) {
  const qelm::tool::BootOutcome outcome =
      qelm::tool::ReadBootOutcome(boot.trace, boot.events, boot.violations.size(), boot.ops);
  if (!quiet) std::printf("\nsummary of the boot:\n");
  for (const std::string& line : qelm::tool::SummaryLines(outcome)) {
    std::printf("%s%s\n", quiet ? "" : "  ", line.c_str());
  }
  std::fflush(stdout);
  return outcome;
}

bool UpdateFailed(const qelm::tool::BootOutcome& o) {
  return o.os == qelm::tool::UpdateResult::kFailed || o.app == qelm::tool::UpdateResult::kFailed;
}

}  // namespace

int main(int argc, char** argv) {
  ShellOptions o;
  if (std::optional<int> code = ParseShellArguments(argc, argv, &o)) return *code;
  if (std::optional<std::string> problem = qelm::tool::DeviceFolderProblem(o.device)) {
    std::cerr << "qelmshell: " << *problem << "\n";
    return qelm::tool::kExitUsage;
  }

  qelm::sim::RunOptions options;
  options.realtime = o.realtime;
  options.echoTrace = !o.quiet;
  options.showBraille = !o.quiet;
  std::string error;
  std::unique_ptr<qelm::boot::BootRun> run = qelm::boot::BootRun::Open(o.device, options, &error);
  if (!run) {
    std::cerr << "qelmshell: " << error << "\n";
    return qelm::tool::kExitUsage;
  }
  try {
    run->RunShell();
  } catch (const std::runtime_error& e) {
    // The host could not give the boot its thread (a stack_kib beyond what the host allows).
    std::cerr << "qelmshell: " << e.what() << "\n";
    return qelm::tool::kExitUsage;
  }
  // The summary reads a few lines of the trace, which a large package makes millions long.
  run->KeepTraceLines(qelm::tool::MattersToOutcome);
  const qelm::boot::BootRecord& boot = run->Finish();
  const qelm::tool::BootOutcome outcome = PrintSummary(boot, o.quiet);
  for (const std::string& v : boot.violations) {
    std::cerr << "violation: " << v << "\n";
  }
  if (boot.powerCut) return qelm::tool::kExitPowerCut;
  return o.strict && UpdateFailed(outcome) ? qelm::tool::kExitFault : qelm::tool::kExitOk;
}
