// The completion of the host programs for bash, zsh and fish: each shell's script is a driver
// kept in tools/completion/ (how to find where on the command line the cursor is) and the data
// made here from the programs' definitions (which commands, options and arguments there are, and
// what kind of value each takes), put in at the line of the driver that holds kDataMark.
#pragma once

#include <string>
#include <vector>

#include "manual/command_line.h"

namespace qelm::manual {

inline constexpr char kDataMark[] = "@QELM_COMPLETION_DATA@";

enum class Shell { kBash, kZsh, kFish };

// The data of programs in the syntax of shell.
std::string CompletionData(const std::vector<CommandLine>& programs, Shell shell);

// The driver with the data in place of the line holding kDataMark; false when it has none.
[[nodiscard]] bool FillDriver(const std::string& driver, const std::string& data,
                              std::string* script);

}  // namespace qelm::manual
