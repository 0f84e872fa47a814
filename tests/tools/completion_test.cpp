// The completion of qelmtool and qelmshell in each shell it is made for, asked by that shell itself
// (bash through the function it registered, zsh through its completion system in a
// pseudo-terminal, fish through complete --do-complete), over the scripts the build made from the
// programs' command lines: commands, subcommands and options are offered where they may stand,
// and arguments that name a folder offer folders only.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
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

enum class Shell { kBash, kZsh, kFish };

const char* Name(Shell s) {
  return s == Shell::kBash ? "bash" : s == Shell::kZsh ? "zsh" : "fish";
}

// What the shell offers for line, asked in folder: the candidates, a folder's without its slash.
std::set<std::string> Offered(Shell shell, const std::string& line, const fs::path& folder) {
  const fs::path harness = fs::path(QELM_SOURCE_DIR) / "tests/tools/completion";
  const fs::path scripts = fs::path(QELM_BINARY_DIR) / "completion";
  std::string command = "cd " + Quoted(folder) + " && ";
  switch (shell) {
    case Shell::kBash:
      command +=
          "bash " + Quoted(harness / "bash_complete.sh") + " " + Quoted(scripts / "qelm.bash");
      break;
    case Shell::kZsh:
      command += "zsh -f " + Quoted(harness / "zsh_complete.zsh") + " " + Quoted(scripts);
      break;
    case Shell::kFish:
      command += "fish --no-config " + Quoted(harness / "fish_complete.fish") + " " +
                 Quoted(scripts / "qelm.fish");
      break;
  }
  const ToolResult r = RunCommand(command + " " + Quoted(line) + " 2>&1");
  EXPECT_EQ(r.exit, 0) << Name(shell) << " [" << line << "]: " << r.out;
  std::set<std::string> out;
  std::istringstream in(r.out);
  for (std::string c; std::getline(in, c);) {
    if (c.size() > 1 && c.back() == '/') c.pop_back();
    if (!c.empty()) out.insert(c);
  }
  return out;
}

bool ShellPresent(Shell s) {
  return RunCommand(std::string("command -v ") + Name(s) + " >/dev/null 2>&1").exit == 0;
}

class Completion : public ::testing::TestWithParam<Shell> {};

TEST_P(Completion, OffersWhatMayStandAtTheCursorAndOnlyFoldersForAFolder) {
  const Shell shell = GetParam();
  ASSERT_TRUE(ShellPresent(shell)) << Name(shell) << " is not installed (scripts/setup-deps.sh)";
  WorkDir work;
  fs::create_directories(work / "devdir");
  fs::create_directories(work / "pkgdir");
  WriteHostFile(work / "file.txt", std::string("x"));
  std::vector<std::string> commands = TopCommands();
  commands.emplace_back("help");
  const std::set<std::string> all(commands.begin(), commands.end());
  const std::set<std::string> folders = {"devdir", "pkgdir"};
  const std::set<std::string> entries = {"devdir", "pkgdir", "file.txt"};
  const struct {
    const char* line;
    std::set<std::string> exactly;
  } cases[] = {
      {"qelmtool ", all},
      {"qelmtool tr", {"try"}},
      {"qelmtool try --dev", {"--device"}},
      {"qelmtool try --device ", folders},
      {"qelmtool try ", folders},
      {"qelmtool try pkgdir --device devdir --jobs ", {}},
      {"qelmtool package -o out --app-data ", folders},
      {"qelmtool compare --package ", folders},
      {"qelmtool bin info ", entries},
      {"qelmtool sweep-merge s1.json ", entries},
      {"qelmtool bin ", {"make", "info"}},
      {"qelmtool bin make --l", {"--launch"}},
      {"qelmtool help ", all},
      {"qelmtool help bin ", {"make", "info"}},
      {"qelmshell --device ", folders},
      {"qelmshell --", {"--device", "--realtime", "--quiet", "--strict", "--help", "--version"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Offered(shell, c.line, work.path()), c.exactly)
        << Name(shell) << " [" << c.line << "]";
  }
}

INSTANTIATE_TEST_SUITE_P(EachShell, Completion,
                         ::testing::Values(Shell::kBash, Shell::kZsh, Shell::kFish),
                         [](const ::testing::TestParamInfo<Shell>& p) {
                           return std::string(Name(p.param));
                         });

// The long and short options a help text lists in its Options section.
std::set<std::string> HelpOptions(const std::string& help) {
  std::set<std::string> out;
  const std::size_t at = help.find("\nOptions:\n");
  if (at == std::string::npos) return out;
  std::istringstream in(help.substr(at + 10));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != ' ') break;
    if (line.rfind("  -", 0) != 0) continue;
    std::istringstream names(line.substr(2, line.find(' ', 2) - 2));
    for (std::string n; std::getline(names, n, ',');) out.insert(n);
  }
  return out;
}

// Whatever a command's help lists, its completion offers: both come from one definition.
TEST(Completion, OffersEveryOptionTheHelpOfEveryCommandLists) {
  WorkDir work;
  std::vector<std::pair<std::string, std::string>> contexts = {{"qelmshell", "--help"}};
  for (const std::string& c : ToolCommands()) contexts.emplace_back("qelmtool " + c, c + " --help");
  for (const auto& [context, helpArgs] : contexts) {
    const std::string program = context.substr(0, context.find(' '));
    const std::set<std::string> options = HelpOptions(RunSplit(program.c_str(), helpArgs).out);
    ASSERT_FALSE(options.empty()) << context;
    const std::set<std::string> offered = Offered(Shell::kBash, context + " -", work.path());
    for (const std::string& o : options) EXPECT_EQ(offered.count(o), 1u) << context << ": " << o;
  }
}

}  // namespace
}  // namespace qelm::testing
