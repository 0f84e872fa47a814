// qelmtool toc: the TOC page of a device's NAND, field by field, and the shell's verdict on it.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <iostream>
#include <memory>
#include <string>

#include "common/cli_parse.h"
#include "common/command_exit.h"
#include "common/device_folder.h"
#include "qelmtool/commands/commands.h"
#include "qelmtool/inspect/toc_view.h"
#include "qelmtool/package/json_document.h"

namespace qelm::tool {

namespace {

// Inspects the TOC of a device folder and prints the result as text or as JSON. InspectToc fills
// one TocInspection, from which both forms and the exit code are taken, so they can't disagree
// about the verdict.
struct TocOptions {
  std::string dir;
  bool asJson = false;
};

int Run(const TocOptions& o) {
  if (std::optional<std::string> problem = DeviceFolderProblem(o.dir)) {
    return Fail("toc", *problem, kExitUsage);
  }
  TocInspection in;
  std::string error;
  // Failure here means that the inspection could not be made. A TOC that was read but is not valid
  // passes on, so that its fields are still printed.
  if (!InspectToc(o.dir, &in, &error)) return Fail("toc", error, kExitUsage);
  if (o.asJson) {
    std::cout << JsonDocument("toc", TocJson(in, o.dir)).dump(2) << "\n";
  } else {
    PrintToc(o.dir, in);
  }
  // The verdict sets the code in the same way for both forms of output.
  return in.verdict.valid ? 0 : 1;
}

}  // namespace

CommandRun SetUpToc(CLI::App& app) {
  app.description(
      "Prints the TOC page (block 5, page 320) of a simulated device's NAND field by field and "
      "tells whether the shell would accept it. Exit 0 when it would, 1 when it would not.");
  // The returned lambda shares ownership, so the parsed values are still there when the command
  // runs.
  auto o = std::make_shared<TocOptions>();
  app.add_option("DIR", o->dir, "device folder")->required();
  app.add_flag("--json", o->asJson, "print one JSON object instead of text");
  return [o] { return Run(*o); };
}

}  // namespace qelm::tool
