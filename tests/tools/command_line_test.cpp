// One command-line voice for qelmshell and every qelmtool command: the version, the help layout,
// the error line, and the same sentence for the same mistake with a device folder.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/cli_parse.h"
#include "tools/help_commands.h"
#include "tools/package_tool_run.h"
#include "tools/split_run.h"

namespace qelm::testing {
namespace {

// std::getline drops the '\n' and adds no element for a final newline: "a\n\nb\n" gives {"a", "",
// "b"}. A blank line in the middle is kept, which the check on the second help line relies on.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

TEST(CommandLine, BothProgramsTellTheirVersionAndCommit) {
  // The commit part is optional, so "qelmtool 1.2.3\n" passes, and so does "qelmtool 1.2.3 (commit
  // 0123abc-modified)\n"; a hash of fewer than seven digits does not. The text must be exactly one
  // line with its newline.
  const std::regex version(
      R"(^(qelmshell|qelmtool) \d+\.\d+\.\d+( \(commit [0-9a-f]{7,}(-modified)?\))?\n$)");
  for (const char* program : {"qelmshell", "qelmtool"}) {
    const SplitResult r = RunSplit(program, "--version");
    EXPECT_EQ(r.exit, 0) << program;
    EXPECT_TRUE(std::regex_match(r.out, version)) << r.out;
    // The pattern accepts either program name, so this check ties the output to the program that
    // ran. rfind with position 0 looks at the start of the text alone, so it works as a "starts
    // with" test.
    EXPECT_EQ(r.out.rfind(program, 0), 0u) << r.out;
  }
}

TEST(CommandLine, EveryHelpStartsWithTheUsageAndFitsEightyColumns) {
  std::vector<std::pair<std::string, SplitResult>> helps;
  helps.emplace_back("qelmshell", RunSplit("qelmshell", "--help"));
  helps.emplace_back("qelmtool", RunSplit("qelmtool", "--help"));
  helps.emplace_back("qelmtool bin", RunSplit("qelmtool", "bin --help"));
  // Each name serves both as the arguments to run and as the text expected after "Usage: ", so a
  // command must print its full name as it is typed.
  for (const std::string& c : ToolCommands()) {
    helps.emplace_back("qelmtool " + c, RunSplit("qelmtool", c + " --help"));
  }
  for (const auto& [name, r] : helps) {
    EXPECT_EQ(r.exit, 0) << name;
    EXPECT_EQ(r.out.rfind("Usage: " + name, 0), 0u) << r.out;
    const std::vector<std::string> lines = Lines(r.out);
    // This has to be an ASSERT: lines[1] is read next, and a shorter help would put that index out
    // of range.
    ASSERT_GT(lines.size(), 3u) << name;
    EXPECT_TRUE(lines[1].empty()) << name << ": the description follows the usage";
    // size() counts bytes, so a character that takes several bytes in UTF-8 uses up more than one
    // of the 80 columns here.
    for (const std::string& l : lines) EXPECT_LE(l.size(), 80u) << name << ": " << l;
  }
}

// "help" takes a top-level command only: "qelmtool help bin make" is refused.
TEST(CommandLine, HelpCommandDescribesOneCommandOrAll) {
  for (const std::string& c : TopCommands()) {
    const SplitResult help = RunSplit("qelmtool", "help " + c);
    const SplitResult own = RunSplit("qelmtool", c + " --help");
    EXPECT_EQ(help.exit, 0) << c;
    // Comparing the whole output keeps the two ways of asking for help from drifting apart, even
    // by a blank line.
    EXPECT_EQ(help.out, own.out) << c;
  }
  const SplitResult all = RunSplit("qelmtool", "help");
  EXPECT_EQ(all.exit, 0);
  EXPECT_EQ(all.out, RunSplit("qelmtool", "--help").out);
  // The commands scripts call are among those the help lists, and so among those checked above.
  for (const char* c : {"init", "toc", "map", "bin", "sign", "crc", "package", "check", "try",
                        "sweep-merge", "compare", "probe-compare"}) {
    // The line break and two spaces before the name, and the space after it, tie the match to an
    // entry of the command list. Without them "compare" would be found inside "probe-compare", and
    // "map" in the middle of a description.
    EXPECT_NE(all.out.find(std::string("\n  ") + c + " "), std::string::npos) << c;
  }
}

TEST(CommandLine, MistakesAreOneLineOnStderrNamingTheCommand) {
  struct Case {
    const char* args;
    const char* line;  // the whole stderr
  };
  const Case cases[] = {
      {"nosuch", "qelmtool: no command 'nosuch' (see 'qelmtool --help')\n"},
      {"help nosuch", "qelmtool help: no command 'nosuch' (see 'qelmtool --help')\n"},
      {"map", "qelmtool map: DIR is required (see 'qelmtool map --help')\n"},
      {"bin", "qelmtool bin: a subcommand is required (see 'qelmtool bin --help')\n"},
      {"bin info", "qelmtool bin info: FILE is required (see 'qelmtool bin info --help')\n"},
      {"bin info /nonexistent/nk.bin", "qelmtool bin info: /nonexistent/nk.bin: no such file\n"},
      {"--colour map x",
       "qelmtool: no option '--colour' before a command (see 'qelmtool --help')\n"},
      {"toc --colour x",
       "qelmtool toc: the following argument was not expected: --colour "
       "(see 'qelmtool toc --help')\n"},
      {"sign nk.bin --language ENU",
       "qelmtool sign: --image-version is required (see 'qelmtool sign --help')\n"},
      // The old spelling of --image-version is left out of the help but keeps its name.
      {"sign nk.bin --language ENU --version",
       "qelmtool sign: --version: 1 required TEXT missing (see 'qelmtool sign --help')\n"},
      // A mistyped option is told as that, not as the required option it leaves out.
      {"sign nk.bin --langauge ENU",
       "qelmtool sign: the following argument was not expected: --langauge "
       "(see 'qelmtool sign --help')\n"},
      {"bin make --ouput x.bin",
       "qelmtool bin make: the following argument was not expected: --ouput "
       "(see 'qelmtool bin make --help')\n"},
  };
  // Exit code 2 and an empty stdout matter to scripts: a caller that reads the output gets nothing
  // it could take for a result, and the reason is on stderr alone.
  for (const Case& c : cases) {
    const SplitResult r = RunSplit("qelmtool", c.args);
    EXPECT_EQ(r.exit, 2) << c.args;
    EXPECT_EQ(r.err, c.line) << c.args;
    EXPECT_EQ(r.out, "") << c.args;
  }
  // With no arguments the usage goes to stderr with exit code 2, whereas --help prints it to
  // stdout with 0. The beginning is compared here, not the whole text.
  const SplitResult none = RunSplit("qelmtool", "");
  EXPECT_EQ(none.exit, 2);
  EXPECT_EQ(none.err.rfind("Usage: qelmtool", 0), 0u) << none.err;
}

// The same mistake with a device folder gets the same sentence from every program that takes one.
TEST(CommandLine, AnUnusableDeviceFolderGetsOneSentenceEverywhere) {
  WorkDir work;
  WriteHostFile(work / "file", std::string("x"));
  std::filesystem::create_directories(work / "empty");
  // check and try take a package before the device, so one is put there for them; the device
  // folder is then the mistake their error line has to name.
  WriteHostFile(work / "pkg/APP_DATA/apps/ZunTask.exe", std::string("x"));
  struct Mistake {
    std::string dir;
    std::string sentence;
  };
  const std::string missing = (work / "missing").string();
  const std::string file = (work / "file").string();
  const std::string empty = (work / "empty").string();
  // A device whose image does not have the size its configuration gives, and one whose
  // configuration is wrong: named as given, never as the scratch copy some commands boot.
  const std::string shortImage = (work / "short").string();
  // The folder has no device.toml, yet the sentence expected below still counts 512 blocks: 512 x
  // 64 x 2056 = 67371008 bytes, against the 1000 written here.
  WriteHostFile(work / "short/nand.img", std::string(1000, '\xFF'));
  const std::string badConfig = (work / "badconfig").string();
  // This image is just as short as the one above, but the sentence expected is about device.toml.
  // A wrong configuration therefore has to be reported ahead of the image size, which depends on
  // it.
  WriteHostFile(work / "badconfig/nand.img", std::string(1000, '\xFF'));
  WriteHostFile(work / "badconfig/device.toml", std::string("[nand]\nblocks = \"x\"\n"));
  const Mistake mistakes[] = {
      {shortImage, shortImage + "/nand.img has 1000 bytes, but 512 blocks need 67371008 (blocks x "
                                "64 x 2056)"},
      {badConfig, badConfig + "/device.toml: 'nand.blocks' must be an integer (line 2)"},
      {missing,
       missing + " does not exist (make a device there with: qelmtool init " + missing + ")"},
      {file, file + " is a file, not a device folder"},
      {empty, empty + " is no device folder: it holds no nand.img (make a device with: qelmtool "
                      "init DIR)"},
  };
  for (const Mistake& m : mistakes) {
    // The command line needs the quoted path, while the sentences hold the path unquoted, so m.dir
    // itself stays as it is.
    const std::string d = Quoted(m.dir);
    const std::pair<const char*, std::string> runs[] = {
        {"qelmshell", "qelmshell --device " + d},
        {"qelmtool map", "qelmtool map " + d},
        {"qelmtool toc", "qelmtool toc " + d},
        {"qelmtool check", "qelmtool check " + Quoted(work / "pkg") + " --device " + d},
        {"qelmtool try", "qelmtool try " + Quoted(work / "pkg") + " --device " + d},
    };
    for (const auto& [who, line] : runs) {
      // The first space parts the program from its arguments: "qelmtool map X" becomes "qelmtool"
      // and "map X". The error line is headed by `who`, which includes the command, and not by
      // this shorter name.
      const std::string program = line.substr(0, line.find(' '));
      const SplitResult r = RunSplit(program.c_str(), line.substr(line.find(' ') + 1));
      EXPECT_EQ(r.exit, 2) << line;
      EXPECT_EQ(r.err, std::string(who) + ": " + m.sentence + "\n") << line;
    }
  }
}

TEST(CommandLine, WrapKeepsWordsWholeAndIndentsTheFollowingLines) {
  struct Case {
    const char* text;
    std::size_t width;
    std::size_t indent;
    const char* wrapped;
  };
  // "one two" is exactly 7 characters and stays on one line, so the width is inclusive. A single
  // line break in the text counts as a space, while an empty line parts paragraphs and gets no
  // indent itself. A word wider than the limit stands on its own line uncut, the first line is not
  // indented, and empty text still gives one newline.
  const Case cases[] = {
      {"one two three", 7, 0, "one two\nthree\n"},
      {"one\ntwo", 80, 0, "one two\n"},
      {"one\n\ntwo", 80, 2, "one\n\n  two\n"},
      {"a verylongword b", 4, 3, "a\n   verylongword\n   b\n"},
      {"", 10, 0, "\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tool::Wrap(c.text, c.width, c.indent), c.wrapped) << c.text;
  }
}

}  // namespace
}  // namespace qelm::testing
