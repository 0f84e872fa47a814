// The commands qelmtool names in its own help, for tests that go through every command without a
// copy of the list that could fall behind the program.
#pragma once

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tools/split_run.h"

namespace qelm::testing {

// The commands a help text lists in its section, each line "  NAME   what it does".
inline std::vector<std::string> HelpCommands(const std::string& help, const std::string& section) {
  std::vector<std::string> out;
  const std::string heading = "\n" + section + ":\n";
  const std::size_t at = help.find(heading);
  if (at == std::string::npos) return out;
  const std::regex command(R"(^  ([a-z][\w-]*) )");
  std::istringstream in(help.substr(at + heading.size()));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != ' ') break;
    std::smatch m;
    if (std::regex_search(line, m, command)) out.push_back(m[1].str());
  }
  return out;
}

// The top-level commands of qelmtool as its help lists them, "help" left out.
inline std::vector<std::string> TopCommands() {
  std::vector<std::string> out;
  for (const std::string& c : HelpCommands(RunSplit("qelmtool", "--help").out, "Commands")) {
    if (c != "help") out.push_back(c);
  }
  return out;
}

// Every command of qelmtool as its own help lists them, "help" left out, with the subcommands of
// bin in their place ("bin make", "bin info").
inline std::vector<std::string> ToolCommands() {
  std::vector<std::string> out;
  for (const std::string& c : TopCommands()) {
    const std::vector<std::string> subs =
        HelpCommands(RunSplit("qelmtool", c + " --help").out, "Subcommands");
    if (subs.empty()) out.push_back(c);
    for (const std::string& sub : subs) out.push_back(c + " " + sub);
  }
  return out;
}

}  // namespace qelm::testing
