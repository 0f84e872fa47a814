// qelmtool sweep-merge: joins the --json results of the shards of one power-cut sweep (try
// --power-cut-sweep --shard K/N) into the result, report and exit code of the whole sweep.
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "common/cli_parse.h"
#include "common/command_exit.h"
#include "common/file_bytes.h"
#include "qelmtool/commands/commands.h"
#include "qelmtool/run/try_html.h"
#include "qelmtool/run/try_report.h"

namespace qelm::tool {

namespace {

constexpr char kCommand[] = "sweep-merge";

// The file, or stdin for "-".
bool ReadInput(const std::string& file, std::string* text, std::string* error) {
  if (file == "-") {
    text->assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    return true;
  }
  return ReadText(file, text, error);
}

}  // namespace

int CmdSweepMerge(int argc, char** argv) {
  CLI::App app{
      "Joins the results of the shards of one power-cut sweep, each made with qelmtool try "
      "FOLDER --device DIR --power-cut-sweep --shard K/N --json, into the one result a whole "
      "sweep gives: the same report (or with --json the same JSON object) and the same exit "
      "code, 1 when a cut leaves neither the old nor the new content or the package was not "
      "applied as intended. Shards of different packages, devices or sweeps, a shard given "
      "twice and a missing shard are refused (exit 2).",
      "qelmtool sweep-merge"};
  std::vector<std::string> files;
  bool json = false;
  std::string html;
  app.add_option("FILE", files, "the shards' JSON results, in any order (- for stdin)")->required();
  app.add_flag("--json", json, "print the whole result as one JSON object instead of the report");
  app.add_option("--html", html,
                 "also write the report of the whole sweep as one self-contained HTML page to "
                 "FILE")
      ->type_name("FILE");
  if (std::optional<int> code = ParseCommandLine(app, kCommand, argc, argv)) return *code;

  std::vector<TryReport> shards;
  for (const std::string& file : files) {
    std::string text;
    std::string error;
    TryReport r;
    if (!ReadInput(file, &text, &error)) return Fail(kCommand, error, kExitUsage);
    if (!ReadTryJson(text, &r, &error)) return Fail(kCommand, file + ": " + error, kExitUsage);
    shards.push_back(std::move(r));
  }
  TryReport whole;
  std::string error;
  if (!MergeShards(std::move(shards), &whole, &error)) return Fail(kCommand, error, kExitUsage);
  const int code = EmitTryReport(whole, json);
  if (!html.empty() && !WriteHtmlReport(whole, html, &error)) {
    return Fail(kCommand, error, kExitUsage);
  }
  return code;
}

}  // namespace qelm::tool
