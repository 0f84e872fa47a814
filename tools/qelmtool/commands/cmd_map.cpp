// qelmtool map: a device's NAND as one character per block, with what each block is used for; as
// JSON, or drawn as an SVG picture.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "common/cli_parse.h"
#include "common/command_exit.h"
#include "common/device_folder.h"
#include "common/text_format.h"
#include "qelmtool/commands/commands.h"
#include "qelmtool/inspect/nand_map.h"
#include "qelmtool/inspect/nand_map_json.h"
#include "qelmtool/inspect/nand_map_svg.h"
#include "qelmtool/package/json_document.h"

namespace qelm::tool {

namespace {

// Shows what each NAND block is used for, as text or JSON and on request as a picture too. CmdMap
// checks the folder, lets ReadNandMap fill a NandMap once, and feeds that map to the SVG writer
// when a file is named and then to either MapJson or PrintNandMap, so both outputs come from the
// same reading of the device. Exit 0 means the map was read and shown; a "fault" verdict in the
// JSON does not change it.
constexpr char kCommand[] = "map";

struct MapOptions {
  std::string dir;
  std::string svg;
  bool asJson = false;
};

int Run(const MapOptions& o) {
  if (std::optional<std::string> problem = DeviceFolderProblem(o.dir)) {
    return Fail(kCommand, *problem, kExitUsage);
  }
  NandMap map;
  std::string error;
  if (!ReadNandMap(o.dir, &map, &error)) return Fail(kCommand, error, kExitUsage);
  if (!o.svg.empty()) {
    const std::string title = Format("NAND of %s: %u blocks", o.dir.c_str(), map.blocks);
    // The caption gives the toc command in its general form, with DIR for the folder.
    if (!WriteNandMapSvg(map, o.svg, title, "DIR", &error))
      return Fail(kCommand, error, kExitUsage);
    std::fprintf(stderr, "qelmtool map: wrote %s\n", o.svg.c_str());
  }
  if (o.asJson) {
    std::cout << JsonDocument(kCommand, NandMapJson(map, o.dir, o.dir)).dump(2) << "\n";
  } else {
    PrintNandMap(map, o.dir);
  }
  return 0;
}

}  // namespace

CommandRun SetUpMap(CLI::App& app) {
  app.description(
      "Prints a simulated device's NAND as a block map: one character per block, 64 blocks per "
      "line, each line starting with the number of its first block, then the legend and the "
      "count of each kind. --svg draws the same map as a picture; --json prints it as one JSON "
      "object.");
  auto o = std::make_shared<MapOptions>();
  app.add_option("DIR", o->dir, "device folder")->required();
  app.add_option("--svg", o->svg,
                 "also write the map as an SVG picture to FILE (one square per block, coloured as "
                 "the legend, bad blocks crossed out, the TOC and the OS image named)")
      ->type_name("FILE");
  app.add_flag("--json", o->asJson, "print one JSON object instead of text");
  return [o] { return Run(*o); };
}

}  // namespace qelm::tool
