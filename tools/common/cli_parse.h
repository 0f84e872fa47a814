// The command-line handling every host program shares: --help prints the usage and ends with 0,
// anything CLI11 refuses ends with 2 and one line on stderr.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

namespace qelm::tool {

// Nothing when the program is to go on; otherwise the exit code. program names the program in
// the error line ("qelmshell", "qelmtool init").
inline std::optional<int> ParseArguments(CLI::App& app, const std::string& program, int argc,
                                         char** argv) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return 0;
  } catch (const CLI::ParseError& e) {
    std::cerr << program << ": " << e.what() << "\n";
    return 2;
  }
  return std::nullopt;
}

// The same for a subcommand of qelmtool.
inline std::optional<int> ParseCommandLine(CLI::App& app, const char* command, int argc,
                                           char** argv) {
  return ParseArguments(app, std::string("qelmtool ") + command, argc, argv);
}

}  // namespace qelm::tool
