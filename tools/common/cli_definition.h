// A program's command line as data: its description, arguments and options with the kind of value
// each takes, and its subcommands, as CLI11 holds them. The build reads it from the programs
// themselves to write the manual pages and the shells' completion (tools/manual/), so that a new
// command or option appears in both without being listed anywhere else.
//
// Every program prints it, as one line of JSON, when kDefinitionFlag is its only argument; a
// program of commands (qelmtool) names each command with its summary there and then prints one
// line for each command (`qelmtool --cli-definition`), and one command's line alone after the
// command's name (`qelmtool try --cli-definition`).
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace qelm::tool {

inline constexpr char kDefinitionFlag[] = "--cli-definition";

// What a value names, told by the name it has in the help: "DIR" and "FOLDER" a folder (the
// completion offers folders only), "FILE", "LOG", "LOG2", "PREFIX" and "PIECE@ADDRESS" a file
// (or the start of a file's name), "COMMAND" a command of qelmtool; "text" for everything else
// (numbers, tags, addresses: nothing to offer). "none" for a flag.
std::string ValueKind(const std::string& valueName);

// The definition of app as one line of JSON, named name ("qelmtool try", "qelmshell"), with its
// subcommands in it.
std::string DescribeCommandLine(const CLI::App& app, const std::string& name);

}  // namespace qelm::tool
