// The command-line handling every package command shares: --help prints the usage and ends with
// 0, anything CLI11 refuses ends with 2 and one line on stderr.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <optional>

namespace qelm::tool {

// Nothing when the command is to go on; otherwise the exit code.
inline std::optional<int> ParseCommandLine(CLI::App& app, const char* command, int argc,
                                           char** argv) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return 0;
  } catch (const CLI::ParseError& e) {
    std::cerr << "qelmtool " << command << ": " << e.what() << "\n";
    return 2;
  }
  return std::nullopt;
}

}  // namespace qelm::tool
