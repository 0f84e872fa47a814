// What `cmake --install` puts in place: the programs, a manual page for each program and each
// command with the sections people look for, the completion for bash, zsh and fish, and the JSON
// schemas of qelmtool's results.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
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

std::string Text(const fs::path& file) {
  const std::vector<std::uint8_t> bytes = ReadHostFile(file);
  return std::string(bytes.begin(), bytes.end());
}

// An option's name as the page's roff writes it ("\-\-device").
std::string InRoff(const std::string& name) {
  std::string out;
  for (const char c : name) out += c == '-' ? std::string("\\-") : std::string(1, c);
  return out;
}

// The long options a help text lists in its Options section.
std::set<std::string> LongOptions(const std::string& help) {
  std::set<std::string> out;
  const std::size_t at = help.find("\nOptions:\n");
  if (at == std::string::npos) return out;
  std::istringstream in(help.substr(at));
  for (std::string word; in >> word;) {
    if (word.rfind("--", 0) != 0) continue;
    std::size_t end = 2;
    while (end < word.size() &&
           (std::isalnum(static_cast<unsigned char>(word[end])) != 0 || word[end] == '-'))
      ++end;
    if (end > 2) out.insert(word.substr(0, end));
  }
  return out;
}

TEST(Install, TheCommandListIsReadFromTheProgramsHelp) {
  const std::vector<std::string> commands = ToolCommands();
  // A few names that must be there guard the parser itself: if the help's layout changed and the
  // list came out empty, the loops over commands in the other tests would pass without checking
  // anything.
  for (const char* c : {"init", "bin make", "bin info", "try", "sweep-merge", "probe-compare"}) {
    EXPECT_NE(std::find(commands.begin(), commands.end(), c), commands.end()) << c;
  }
}

class Installed : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    prefix_ = new WorkDir;
    const std::string cmd = std::string("cmake --install ") + Quoted(QELM_BINARY_DIR) +
                            " --prefix " + Quoted(prefix_->path()) + " >/dev/null 2>&1";
    installed_ = std::system(cmd.c_str()) == 0;
  }
  static void TearDownTestSuite() {
    delete prefix_;
    prefix_ = nullptr;
  }
  static fs::path At(const std::string& relative) { return prefix_->path() / relative; }

  static WorkDir* prefix_;
  static bool installed_;
};

WorkDir* Installed::prefix_ = nullptr;
bool Installed::installed_ = false;

TEST_F(Installed, PutsTheProgramsPagesAndCompletionInTheUsualPlaces) {
  ASSERT_TRUE(installed_);
  std::vector<std::string> files = {"bin/qelmshell",
                                    "bin/qelmtool",
                                    "share/man/man1/qelmshell.1",
                                    "share/man/man1/qelmtool.1",
                                    "share/bash-completion/completions/qelmtool",
                                    "share/bash-completion/completions/qelmshell",
                                    "share/zsh/site-functions/_qelmtool",
                                    "share/fish/vendor_completions.d/qelmtool.fish",
                                    "share/fish/vendor_completions.d/qelmshell.fish",
                                    "share/qelmtool/schemas/try.schema.json"};
  for (const std::string& c : TopCommands()) files.push_back("share/man/man1/qelmtool-" + c + ".1");
  files.emplace_back("share/man/man1/qelmtool-help.1");
  for (const std::string& f : files) EXPECT_TRUE(fs::exists(At(f))) << f;
  // Every schema, with the common one the others refer to.
  for (const fs::directory_entry& e :
       fs::directory_iterator(fs::path(QELM_SOURCE_DIR) / "docs/schemas")) {
    EXPECT_TRUE(fs::exists(At("share/qelmtool/schemas/" + e.path().filename().string())))
        << e.path().filename();
  }
  // The installed program runs on its own.
  EXPECT_EQ(RunCommand(Quoted(At("bin/qelmtool")) + " --version").out,
            RunSplit("qelmtool", "--version").out);
  // zsh takes a completion file by the commands its first line names.
  EXPECT_EQ(
      Text(At("share/zsh/site-functions/_qelmtool")).rfind("#compdef qelmtool qelmshell\n", 0), 0u);
}

// Every page, of a program or a command, has the sections a manual page is read by and names the
// options its help lists; bin's page holds both its subcommands with their options.
TEST_F(Installed, EachCommandHasAPageWithItsOptionsAndTheUsualSections) {
  ASSERT_TRUE(installed_);
  struct Page {
    std::string file;
    std::vector<std::string> helps;  // the qelmtool arguments whose help the page covers
    std::string program = "qelmtool";
  };
  std::vector<Page> pages = {{"qelmtool.1", {"--help"}},
                             {"qelmshell.1", {"--help"}, "qelmshell"},
                             {"qelmtool-help.1", {"help --help"}}};
  for (const std::string& c : TopCommands()) {
    Page p{"qelmtool-" + c + ".1", {}};
    for (const std::string& full : ToolCommands()) {
      if (full == c || full.rfind(c + " ", 0) == 0) p.helps.push_back(full + " --help");
    }
    pages.push_back(p);
  }
  for (const Page& p : pages) {
    SCOPED_TRACE(p.file);
    const std::string man = Text(At("share/man/man1/" + p.file));
    for (const char* section :
         {".SH NAME\n", ".SH SYNOPSIS\n", ".SH DESCRIPTION\n", ".SH OPTIONS\n", ".SH EXIT STATUS\n",
          ".SH ENVIRONMENT\n", ".SH FILES\n", ".SH EXAMPLES\n", ".SH SEE ALSO\n"}) {
      EXPECT_NE(man.find(section), std::string::npos) << section;
    }
    for (const std::string& help : p.helps) {
      for (const std::string& o : LongOptions(RunSplit(p.program.c_str(), help).out)) {
        EXPECT_NE(man.find(InRoff(o)), std::string::npos) << help << ": " << o;
      }
    }
  }
  const std::string bin = Text(At("share/man/man1/qelmtool-bin.1"));
  EXPECT_NE(bin.find(".SS \"qelmtool bin make\""), std::string::npos);
  EXPECT_NE(bin.find(".SS \"qelmtool bin info\""), std::string::npos);
  // The page is what man shows: a roff error would be told on stderr.
  if (RunCommand("command -v man >/dev/null").exit == 0) {
    const ToolResult shown =
        RunCommand("MANWIDTH=80 man -l " + Quoted(At("share/man/man1/qelmtool-try.1")) + " 2>&1");
    EXPECT_EQ(shown.exit, 0) << shown.out;
    EXPECT_NE(shown.out.find("EXIT STATUS"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("--power-cut-sweep"), std::string::npos) << shown.out;
    EXPECT_EQ(shown.out.find("warning"), std::string::npos) << shown.out;
  }
}

}  // namespace
}  // namespace qelm::testing
