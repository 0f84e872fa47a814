// qelmtool toc: the TOC page of a device's NAND, field by field, and the shell's verdict on it.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <iostream>
#include <string>

#include "common/cli_parse.h"
#include "common/command_exit.h"
#include "common/device_folder.h"
#include "qelmtool/commands/commands.h"
#include "qelmtool/package/json_document.h"
#include "qelmtool/run/toc_view.h"

namespace qelm::tool {

int CmdToc(int argc, char** argv) {
  CLI::App app{
      "Prints the TOC page (block 5, page 320) of a simulated device's NAND field by field and "
      "tells whether the shell would accept it. Exit 0 when it would, 1 when it would not.",
      "qelmtool toc"};
  std::string dir;
  bool asJson = false;
  app.add_option("DIR", dir, "device folder")->required();
  app.add_flag("--json", asJson, "print one JSON object instead of text");
  if (std::optional<int> code = ParseCommandLine(app, "toc", argc, argv)) return *code;

  if (std::optional<std::string> problem = DeviceFolderProblem(dir)) {
    return Fail("toc", *problem, 2);
  }
  TocInspection in;
  std::string error;
  if (!InspectToc(dir, &in, &error)) return Fail("toc", error, 2);
  if (asJson) {
    std::cout << JsonDocument("toc", TocJson(in, dir)).dump(2) << "\n";
  } else {
    PrintToc(dir, in);
  }
  return in.verdict.valid ? 0 : 1;
}

}  // namespace qelm::tool
