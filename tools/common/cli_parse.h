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

// Nothing when the program is to go on; otherwise the exit code. program names the program in
// the error line ("qelmshell", "qelmtool init"). A value an option refuses is told in a plain
// sentence with the option's name, whatever check refused it. Given kDefinitionFlag alone, the
// program prints its command line as data (common/cli_definition.h) and ends with 0.
std::optional<int> ParseArguments(CLI::App& app, const std::string& program, int argc, char** argv);

// The same for a subcommand of qelmtool.
std::optional<int> ParseCommandLine(CLI::App& app, const char* command, int argc, char** argv);

}  // namespace qelm::tool
