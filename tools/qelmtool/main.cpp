// qelmtool: makes, inspects and tries simulated devices and update packages.
#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "common/cli_parse.h"
#include "common/command_exit.h"
#include "common/version.h"
#include "qelmtool/commands/commands.h"

namespace {

using qelm::tool::CommandRun;

struct Command {
  const char* name;
  CommandRun (*setUp)(CLI::App&);
  const char* summary;
};

constexpr Command kCommands[] = {
    {"init", qelm::tool::SetUpInit, "create a new simulated device"},
    {"toc", qelm::tool::SetUpToc, "print the TOC page of a device's NAND"},
    {"map", qelm::tool::SetUpMap, "print a device's NAND as a block map (or draw it as SVG)"},
    {"bin", qelm::tool::SetUpBin, "make or inspect a BIN image (bin make, bin info)"},
    {"sign", qelm::tool::SetUpSign, "append the signature trailer to an OS image"},
    {"crc", qelm::tool::SetUpCrc, "write the CRC sidecar of a file"},
    {"package", qelm::tool::SetUpPackage, "lay out an update folder"},
    {"keygen", qelm::tool::SetUpKeygen, "make a key pair for signing update packages"},
    {"sign-package", qelm::tool::SetUpSignPackage, "sign an update folder (its SHA256.sig)"},
    {"check", qelm::tool::SetUpCheck, "judge an update folder as the shell would"},
    {"try", qelm::tool::SetUpTry, "apply an update folder to a copy of a device"},
    {"sweep-merge", qelm::tool::SetUpSweepMerge, "join the shards of a power-cut sweep"},
    {"compare", qelm::tool::SetUpCompare, "hold a real device's boot log against the simulation"},
    {"probe-compare", qelm::tool::SetUpProbeCompare,
     "hold a device's platform probe report against the simulation"},
};

// An input too large for the memory ends the command with one line, as any input it cannot take,
// instead of aborting it.
int Run(const std::string& name, const CommandRun& run) {
  try {
    return run();
  } catch (const std::bad_alloc&) {
    std::cerr << "qelmtool " << name << ": not enough memory for this input\n";
    return qelm::tool::kExitUsage;
  }
}

// "qelmtool help COMMAND..." is "qelmtool COMMAND... --help", told by the same command line.
int Help(CLI::App& app, const std::vector<std::string>& topic) {
  if (!topic.empty() && qelm::tool::FindSubcommand(app, topic.front()) == nullptr) {
    std::cerr << "qelmtool help: no command '" << topic.front() << "' (see 'qelmtool --help')\n";
    return qelm::tool::kExitUsage;
  }
  std::vector<std::string> words{"qelmtool"};
  words.insert(words.end(), topic.begin(), topic.end());
  words.emplace_back("--help");
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const std::optional<int> code =
      qelm::tool::ParseArguments(app, "qelmtool", static_cast<int>(words.size()), argv.data());
  return code.value_or(qelm::tool::kExitOk);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Makes, inspects and tries simulated devices and update packages: 'init' makes a device, "
      "'toc' and 'map' show its flash, 'bin', 'sign', 'crc' and 'package' make an update "
      "package, 'check' judges it and 'try' boots a copy of a device with it; 'compare' holds a "
      "real device's boot log against the simulation and 'probe-compare' its platform probe "
      "report.",
      "qelmtool"};
  app.set_version_flag("--version", qelm::tool::VersionLine("qelmtool"),
                       "print the version and exit");
  app.footer("'qelmtool help COMMAND' (or 'qelmtool COMMAND --help') describes one command.");
  app.require_subcommand(1);
  // One command line for all: each command is a subcommand that holds its own arguments.
  std::vector<std::pair<const CLI::App*, CommandRun>> runs;
  for (const Command& c : kCommands) {
    CLI::App* sub = app.add_subcommand(std::make_shared<qelm::tool::CommandApp>(c.name, c.summary));
    runs.emplace_back(sub, c.setUp(*sub));
    // Set after the command's own subcommands (bin make), which would take it on.
    sub->group("Commands");
  }
  CLI::App* help = app.add_subcommand("help", "describe one command, or list them all");
  help->group("Commands");
  // The list of commands shows the description; what help does in full goes below its help.
  help->footer(
      "Describes one command as its --help does ('qelmtool help try' is 'qelmtool try --help', "
      "'qelmtool help bin make' is 'qelmtool bin make --help'), or without a command lists them "
      "all. Every command also has a manual page, qelmtool-COMMAND(1) (man qelmtool-try).");
  std::vector<std::string> topic;
  help->add_option("COMMAND", topic, "the command to describe, with a subcommand of it if any");

  if (argc < 2) {
    qelm::tool::UseHelpLayout(app);
    std::cerr << app.help();
    return qelm::tool::kExitUsage;
  }
  if (std::optional<int> code = qelm::tool::ParseArguments(app, "qelmtool", argc, argv)) {
    return *code;
  }
  if (help->parsed()) return Help(app, std::vector<std::string>(topic));
  for (const auto& [sub, run] : runs) {
    if (sub->parsed()) return Run(sub->get_name(), run);
  }
  return qelm::tool::kExitUsage;  // not reached: the command line requires a command
}
