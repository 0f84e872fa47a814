// What `cmake --install` puts in place (the programs, their manual pages, the bash completion, the
// JSON schemas),
// and a completion that offers every option the programs' help names.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tools/help_commands.h"
#include "tools/package_tool_run.h"
#include "tools/split_run.h"

namespace qelm::testing {
namespace {

namespace fs = std::filesystem;

std::set<std::string> Words(const std::string& text) {
  std::set<std::string> out;
  std::istringstream in(text);
  for (std::string w; in >> w;) out.insert(w);
  return out;
}

// The long and short options a help text lists in its Options section.
std::set<std::string> HelpOptions(const std::string& help) {
  std::set<std::string> out;
  const std::size_t at = help.find("\nOptions:\n");
  if (at == std::string::npos) return out;
  const std::regex option(R"(^  ((?:-\w|--[\w-]+)(?:,(?:-\w|--[\w-]+))*))");
  std::istringstream in(help.substr(at + 10));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != ' ') break;
    std::smatch m;
    if (!std::regex_search(line, m, option)) continue;
    std::istringstream names(m[1].str());
    for (std::string n; std::getline(names, n, ',');) out.insert(n);
  }
  return out;
}

TEST(Install, TheCommandListIsReadFromTheProgramsHelp) {
  const std::vector<std::string> commands = ToolCommands();
  for (const char* c : {"init", "bin make", "bin info", "try", "sweep-merge", "probe-compare"}) {
    EXPECT_NE(std::find(commands.begin(), commands.end(), c), commands.end()) << c;
  }
}

TEST(Install, PutsTheProgramsManualPagesAndCompletionInTheUsualPlaces) {
  WorkDir work;
  const std::string cmd = std::string("cmake --install ") + Quoted(QELM_BINARY_DIR) + " --prefix " +
                          Quoted(work.path()) + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  for (const char* f : {"bin/qelmshell", "bin/qelmtool", "share/man/man1/qelmshell.1",
                        "share/man/man1/qelmtool.1", "share/bash-completion/completions/qelmtool",
                        "share/bash-completion/completions/qelmshell",
                        "share/qelmtool/schemas/try.schema.json"}) {
    EXPECT_TRUE(fs::exists(work / f)) << f;
  }
  // Every schema, with the common one the others refer to.
  for (const fs::directory_entry& e :
       fs::directory_iterator(fs::path(QELM_SOURCE_DIR) / "docs/schemas")) {
    EXPECT_TRUE(fs::exists(work / "share/qelmtool/schemas" / e.path().filename()))
        << e.path().filename();
  }
  // The installed program runs on its own.
  EXPECT_EQ(RunCommand(Quoted(work / "bin/qelmtool") + " --version").out,
            RunSplit("qelmtool", "--version").out);
  // The manual page of qelmtool describes every command with the command's own help.
  const std::vector<std::uint8_t> page = ReadHostFile(work / "share/man/man1/qelmtool.1");
  const std::string man(page.begin(), page.end());
  for (const std::string& c : ToolCommands()) {
    const std::string command = c.substr(0, c.find(' '));  // bin's subcommands are in bin's part
    EXPECT_NE(man.find(".SS \"qelmtool " + command + "\""), std::string::npos) << c;
  }
  EXPECT_NE(man.find("--image-version TEXT"), std::string::npos);
}

TEST(Install, TheCompletionOffersEveryOptionOfEveryCommand) {
  const std::string script = std::string(QELM_SOURCE_DIR) + "/tools/completion/qelm.bash";
  auto offered = [&](const std::string& context) {
    return Words(
        RunCommand("bash -c 'source " + script + " && _qelm_options \"" + context + "\"'").out);
  };
  struct Context {
    std::string program;
    std::string helpArgs;
    std::string context;
  };
  std::vector<Context> contexts = {{"qelmshell", "--help", "qelmshell"}};
  for (const std::string& c : ToolCommands()) contexts.push_back({"qelmtool", c + " --help", c});
  for (const Context& c : contexts) {
    const std::set<std::string> options = HelpOptions(RunSplit(c.program.c_str(), c.helpArgs).out);
    ASSERT_FALSE(options.empty()) << c.context;
    const std::set<std::string> completion = offered(c.context);
    for (const std::string& o : options) {
      if (o == "-h") continue;  // --help is offered
      EXPECT_TRUE(completion.count(o) == 1) << c.context << ": " << o;
    }
  }
}

TEST(Install, TheCompletionOffersEveryCommand) {
  const std::string script = std::string(QELM_SOURCE_DIR) + "/tools/completion/qelm.bash";
  const std::set<std::string> offered =
      Words(RunCommand("bash -c 'source " + script +
                       " && COMP_WORDS=(qelmtool \"\") COMP_CWORD=1 && _qelm_complete && "
                       "echo \"${COMPREPLY[@]}\"'")
                .out);
  for (const std::string& c : HelpCommands(RunSplit("qelmtool", "--help").out, "Commands")) {
    EXPECT_TRUE(offered.count(c) == 1) << c;
  }
  EXPECT_TRUE(offered.count("--version") == 1);
}

}  // namespace
}  // namespace qelm::testing
