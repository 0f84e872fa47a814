// qelmtool sweep-merge: joins the --json results of the shards of one power-cut sweep (try
// --power-cut-sweep --shard K/N) into the result, report and exit code of the whole sweep.
#include <algorithm>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/cli_parse.h"
#include "common/command_exit.h"
#include "common/file_bytes.h"
#include "common/json_stream.h"
#include "qelmtool/commands/commands.h"
#include "qelmtool/report/try_html.h"
#include "qelmtool/report/try_report.h"

namespace qelm::tool {

namespace {

// Collects shard results from files and standard input, parses each into a TryReport and merges
// them into one report, which is then printed and, if asked for, written as HTML. ReadShards only
// gathers text and a name for messages; the parsing in Run finds malformed results, and
// MergeShards decides whether the shards fit together. Nothing is printed as a result until all
// shards are read and merged, so a refused set yields no partial report. The exit code comes from
// EmitTryReport, as it does for a sweep run in one piece.
constexpr char kCommand[] = "sweep-merge";

// One shard's result and what the messages call it.
struct Shard {
  std::string name;
  std::string text;
};

// The results in a file, or on stdin for "-": there as many as the pipe brings, one per line or
// one after the other.
bool ReadShards(const std::string& file, std::vector<Shard>* out, std::string* error) {
  // A file's text is passed on whole as one result; only standard input is split into several.
  if (file != "-") {
    Shard s{file, {}};
    if (!ReadText(file, &s.text, error)) return false;
    out->push_back(std::move(s));
    return true;
  }
  const std::string text{std::istreambuf_iterator<char>(std::cin),
                         std::istreambuf_iterator<char>()};
  // The pieces are views into text, so text has to outlive them; each is copied into its Shard
  // below.
  const std::vector<std::string_view> values = SplitJsonValues(text);
  if (values.empty()) {
    *error = "standard input holds no result of qelmtool try";
    return false;
  }
  for (std::size_t i = 0; i < values.size(); ++i) {
    // A single result is called "standard input". Of three, the last has i = 2 and is called
    // "standard input, result 3".
    out->push_back({values.size() == 1 ? std::string("standard input")
                                       : "standard input, result " + std::to_string(i + 1),
                    std::string(values[i])});
  }
  return true;
}

struct SweepMergeOptions {
  std::vector<std::string> files;
  bool json = false;
  std::string html;
};

int Run(const SweepMergeOptions& o) {
  // Standard input can be read to its end only once; a second "-" would find nothing there.
  if (std::count(o.files.begin(), o.files.end(), "-") > 1) {
    return Fail(kCommand, "- (standard input) is given more than once", kExitUsage);
  }

  std::vector<TryReport> shards;
  for (const std::string& file : o.files) {
    // Fresh for each argument because ReadShards appends: a shared vector would bring earlier
    // shards in again, and they would count as given twice.
    std::vector<Shard> read;
    std::string error;
    if (!ReadShards(file, &read, &error)) return Fail(kCommand, error, kExitUsage);
    for (const Shard& s : read) {
      TryReport r;
      if (!ReadTryJson(s.text, &r, &error))
        return Fail(kCommand, s.name + ": " + error, kExitUsage);
      shards.push_back(std::move(r));
    }
  }
  TryReport whole;
  std::string error;
  if (!MergeShards(std::move(shards), &whole, &error)) return Fail(kCommand, error, kExitUsage);
  const int code = EmitTryReport(whole, o.json);
  // The report is already on stdout by now. If the page can't be written, the usage code replaces
  // the sweep's own.
  if (!o.html.empty() && !WriteHtmlReport(whole, o.html, &error)) {
    return Fail(kCommand, error, kExitUsage);
  }
  return code;
}

}  // namespace

CommandRun SetUpSweepMerge(CLI::App& app) {
  app.description(
      "Joins the results of the shards of one power-cut sweep, each made with qelmtool try "
      "FOLDER --device DIR --power-cut-sweep --shard K/N --json, into the one result a whole "
      "sweep gives: the same report (or with --json the same JSON object) and the same exit "
      "code, 1 when a cut leaves neither the old nor the new content or the package was not "
      "applied as intended. Shards of different packages, devices or sweeps, a shard given "
      "twice and a missing shard are refused (exit 2).");
  auto o = std::make_shared<SweepMergeOptions>();
  // A vector takes as many FILE arguments as are given, and required asks for at least one.
  app.add_option("FILE", o->files,
                 "the shards' JSON results, in any order; - reads results from standard input, "
                 "one JSON object per line or one after the other")
      ->required();
  app.add_flag("--json", o->json,
               "print the whole result as one JSON object instead of the report");
  app.add_option("--html", o->html,
                 "also write the report of the whole sweep as one self-contained HTML page to "
                 "FILE")
      ->type_name("FILE");
  return [o] { return Run(*o); };
}

}  // namespace qelm::tool
