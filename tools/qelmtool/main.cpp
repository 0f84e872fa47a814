// qelmtool: makes, inspects and tries simulated devices and update packages.
#include <CLI/CLI.hpp>

#include <cstring>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "common/cli_definition.h"
#include "common/cli_parse.h"
#include "common/version.h"
#include "qelmtool/commands/commands.h"

namespace {

struct Command {
  const char* name;
  int (*run)(int, char**);
  const char* summary;
};

constexpr Command kCommands[] = {
    {"init", qelm::tool::CmdInit, "create a new simulated device"},
    {"toc", qelm::tool::CmdToc, "print the TOC page of a device's NAND"},
    {"map", qelm::tool::CmdMap, "print a device's NAND as a block map (or draw it as SVG)"},
    {"bin", qelm::tool::CmdBin, "make or inspect a BIN image (bin make, bin info)"},
    {"sign", qelm::tool::CmdSign, "append the signature trailer to an OS image"},
    {"crc", qelm::tool::CmdCrc, "write the CRC sidecar of a file"},
    {"package", qelm::tool::CmdPackage, "lay out an update folder"},
    {"keygen", qelm::tool::CmdKeygen, "make a key pair for signing update packages"},
    {"sign-package", qelm::tool::CmdSignPackage, "sign an update folder (its SHA256.sig)"},
    {"check", qelm::tool::CmdCheck, "judge an update folder as the shell would"},
    {"try", qelm::tool::CmdTry, "apply an update folder to a copy of a device"},
    {"sweep-merge", qelm::tool::CmdSweepMerge, "join the shards of a power-cut sweep"},
    {"compare", qelm::tool::CmdCompare, "hold a real device's boot log against the simulation"},
    {"probe-compare", qelm::tool::CmdProbeCompare,
     "hold a device's platform probe report against the simulation"},
};

const Command* Find(const std::string& name) {
  for (const Command& c : kCommands) {
    if (name == c.name) return &c;
  }
  return nullptr;
}

// The command's own parser sees its name and what followed it.
int Run(const Command& c, const std::vector<std::string>& args) {
  std::vector<std::string> words{c.name};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  // An input too large for the memory ends the command with one line, as any input it cannot
  // take, instead of aborting it.
  try {
    return c.run(static_cast<int>(words.size()), argv.data());
  } catch (const std::bad_alloc&) {
    std::cerr << "qelmtool " << c.name << ": not enough memory for this input\n";
    return 2;
  }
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
  // Each command parses its own arguments: the dispatch hands on everything after its name.
  for (const Command& c : kCommands) {
    CLI::App* sub = app.add_subcommand(c.name, c.summary);
    sub->prefix_command();
    sub->set_help_flag();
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

  if (argc == 2 && std::strcmp(argv[1], qelm::tool::kDefinitionFlag) == 0) {
    // This program's own line, with the commands' summaries; then each command's own line.
    qelm::tool::UseHelpLayout(app);
    std::cout << qelm::tool::DescribeCommandLine(app, "qelmtool") << "\n";
    for (const Command& c : kCommands) {
      if (const int code = Run(c, {qelm::tool::kDefinitionFlag}); code != 0) return code;
    }
    return 0;
  }
  if (argc < 2) {
    qelm::tool::UseHelpLayout(app);
    std::cerr << app.help();
    return 2;
  }
  if (argv[1][0] != '-' && Find(argv[1]) == nullptr && std::strcmp(argv[1], "help") != 0) {
    std::cerr << "qelmtool: no command '" << argv[1] << "' (see 'qelmtool --help')\n";
    return 2;
  }
  // Before a command only --help and --version mean anything; anything else would otherwise be
  // told as a missing command.
  if (argv[1][0] == '-' && std::strcmp(argv[1], "-h") != 0 && std::strcmp(argv[1], "--help") != 0 &&
      std::strcmp(argv[1], "--version") != 0) {
    std::cerr << "qelmtool: no option '" << argv[1]
              << "' before a command (see 'qelmtool --help')\n";
    return 2;
  }
  if (std::optional<int> code = qelm::tool::ParseArguments(app, "qelmtool", argc, argv)) {
    return *code;
  }
  if (help->parsed()) {
    if (topic.empty()) {
      // app.help() would describe the selected subcommand, "help" itself.
      std::cout << app.get_formatter()->make_help(&app, "qelmtool", CLI::AppFormatMode::Normal);
      return 0;
    }
    if (topic.front() == "help" && topic.size() == 1) {
      std::cout << help->help("qelmtool");
      return 0;
    }
    const Command* c = Find(topic.front());
    if (c == nullptr) {
      std::cerr << "qelmtool help: no command '" << topic.front() << "' (see 'qelmtool --help')\n";
      return 2;
    }
    // The rest names a subcommand ("bin make"); the command's own parser tells a wrong one.
    std::vector<std::string> words(topic.begin() + 1, topic.end());
    words.emplace_back("--help");
    return Run(*c, words);
  }
  for (const Command& c : kCommands) {
    if (app.got_subcommand(c.name)) return Run(c, app.get_subcommand(c.name)->remaining());
  }
  return 2;
}
