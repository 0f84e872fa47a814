// The command lines of the host programs as they describe themselves (common/cli_definition.h),
// read back into one tree per program: the program, its commands, their subcommands.
#pragma once

#include <string>
#include <vector>

namespace qelm::manual {

struct Argument {
  std::vector<std::string> names;  // "-o", "--output"; a positional's one name ("FOLDER")
  std::string value;               // the value's name ("DIR"); empty for a flag
  std::string kind;                // "folder", "file", "command", "text", "none"
  std::string description;
  bool required = false;
  bool repeats = false;
  std::string defaultValue;
  std::vector<std::string> needs;  // options it is valid only with
};

struct CommandLine {
  std::string name;     // "qelmtool bin make"
  std::string summary;  // one line, as the program's list of commands gives it
  std::string description;
  std::vector<Argument> positionals;
  std::vector<Argument> options;
  std::vector<CommandLine> commands;

  // The last word of the name ("make"); the name itself for a program.
  [[nodiscard]] std::string word() const;
  // The name with dashes: "qelmtool-bin-make", as a manual page is called.
  [[nodiscard]] std::string pageName() const;
};

// A program's definition lines: its own, then one for each of its commands (qelmtool). False with
// a message when the text is not what a program prints for --cli-definition.
[[nodiscard]] bool ReadDefinition(const std::string& text, CommandLine* program,
                                  std::string* error);

// The first sentence of a description up to its full stop or colon, in lower case, for a list of
// commands: what a command's summary is when the program gives it none.
std::string FirstSentence(const std::string& text);

}  // namespace qelm::manual
