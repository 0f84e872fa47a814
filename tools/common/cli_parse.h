// The command-line handling every host program shares, so that help, errors and exit codes are
// the same everywhere: the help starts with the usage, then the description, wrapped at 80
// columns; --help prints it and ends with 0; anything refused ends with 2 and one line on stderr,
// "PROGRAM: message (see 'PROGRAM --help')".
#pragma once

#include <CLI/CLI.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace qelm::tool {

inline constexpr std::size_t kHelpWidth = 80;

// The group of options the help leaves out: old spellings kept so that existing scripts go on
// working. Unlike CLI11's hidden group (the empty name) its options keep their names, so that a
// mistake with one is told by its name.
inline constexpr char kOldSpellings[] = "old spellings";

// text broken into lines of at most width columns (a longer word stands alone); every line but
// the first starts with indent spaces. An empty line in text separates paragraphs; a single line
// break is taken as a space.
std::string Wrap(const std::string& text, std::size_t width, std::size_t indent = 0);

// The check of an option that takes a whole number from min to max. Anything else (a sign, a
// fraction, a word, a number out of range) is refused before CLI11 converts it, in one plain
// sentence: "--jobs takes a whole number of 1 or more, not 0". A max that is the top of a type's
// range (2^32 - 1, 2^64 - 1) is named only when the value goes beyond it.
CLI::Validator WholeNumber(std::uint64_t min, std::uint64_t max);

// The help layout above, for app and every subcommand it has so far.
void UseHelpLayout(CLI::App& app);

// A command of a program that takes one (qelmtool init, qelmtool try): a subcommand whose
// description is what its own help says, and whose summary is the line its program's help and
// manual list it with. It is made as a program of its own would be (its own help flag, no footer
// of its program), so that its help and its mistakes read as they would if it stood alone. Add it
// with CLI::App::add_subcommand(std::make_shared<CommandApp>(name, summary)).
class CommandApp : public CLI::App {
 public:
  CommandApp(std::string name, std::string summary)
      : CLI::App("", std::move(name)), summary_(std::move(summary)) {}
  [[nodiscard]] const std::string& summary() const { return summary_; }

 private:
  std::string summary_;
};

// The subcommand of app named name, or null.
const CLI::App* FindSubcommand(const CLI::App& app, const std::string& name);

// Nothing when the program is to go on; otherwise the exit code. program names the program in
// the error line ("qelmshell", "qelmtool"); a mistake with a command's or a subcommand's
// arguments is told under its name ("qelmtool init", "qelmtool bin make"). A value an option
// refuses is told in a plain sentence with the option's name, whatever check refused it. A word
// a program of commands cannot place before its command is told as no such command or no such
// option. Given kDefinitionFlag alone, the program prints its command line as data
// (common/cli_definition.h), then one line for each of its commands, and ends with 0; given a
// command and kDefinitionFlag, that command's line alone.
std::optional<int> ParseArguments(CLI::App& app, const std::string& program, int argc, char** argv);

}  // namespace qelm::tool
