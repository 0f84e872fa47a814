// qelmtool check: judges an update folder exactly as the shell would, with the shell's routines.
#include <cstdio>
#include <string>

#include "common/cli_parse.h"
#include "qelmtool/check/update_check.h"
#include "qelmtool/commands/commands.h"
#include "qelmtool/commands/tool_io.h"

namespace qelm::tool {

int CmdCheck(int argc, char** argv) {
  CLI::App app{
      "Judges an update folder as the shell would: the shell's own routines run over a throwaway "
      "simulated device that holds the package, and the command tells which files a device would "
      "choose and why, what it would check, write and replace. Exit 1 when it finds a fault.",
      "qelmtool check"};
  std::string folder;
  app.add_option("FOLDER", folder, "the update folder (what goes into \\flashdisk\\TX90R-Update)")
      ->required();
  if (std::optional<int> code = ParseCommandLine(app, "check", argc, argv)) return *code;

  CheckReport report;
  std::string error;
  if (!CheckUpdateFolder(folder, &report, &error)) return Fail("check", error, 2);

  std::printf("check of %s\n\n", folder.c_str());
  for (const std::string& line : report.lines) std::printf("%s\n", line.c_str());
  if (!report.notes.empty()) {
    std::printf("\nnotes:\n");
    for (const std::string& n : report.notes) std::printf("  - %s\n", n.c_str());
  }
  if (!report.faults.empty()) {
    std::printf("\nfaults:\n");
    for (const std::string& f : report.faults) std::printf("  - %s\n", f.c_str());
    std::printf("\nverdict: %zu fault%s; do not put this package on a device\n",
                report.faults.size(), report.faults.size() == 1 ? "" : "s");
    return 1;
  }
  std::printf("\nverdict: no fault; a device would apply this package as described\n");
  return 0;
}

}  // namespace qelm::tool
