// The parts of a manual page that no command line can tell (its exit status, environment, files
// and examples), written by hand in tools/manual/pages/PAGE.txt, one file per page:
//
//   EXIT STATUS                  a heading, one of kHeadings, alone on its line
//   0                            a term, and indented below it what it means
//       The package was applied as intended.
//   Some words of a paragraph,   a paragraph: lines that start at the margin
//   which may go on.
//
//       qelmtool try TX90R-Update --device dev
//                                after an empty line, indented lines are shown as they are
#pragma once

#include <map>
#include <string>
#include <vector>

namespace qelm::manual {

// DESCRIPTION goes on from the command's own description; SEE ALSO adds pages, "name(1)" each,
// separated by commas, to those every page names.
inline constexpr const char* kHeadings[] = {
    "DESCRIPTION", "EXIT STATUS", "ENVIRONMENT", "FILES", "EXAMPLES", "SEE ALSO",
};

struct Block {
  enum Kind { kParagraph, kTerm, kExample };
  Kind kind = kParagraph;
  std::string term;               // of a kTerm
  std::vector<std::string> text;  // its lines, without their indentation
};

// Heading -> its blocks, in the order of the file.
using ManualText = std::map<std::string, std::vector<Block>>;

// False with a message naming the line when text breaks the rules above.
[[nodiscard]] bool ReadManualText(const std::string& text, ManualText* out, std::string* error);

}  // namespace qelm::manual
