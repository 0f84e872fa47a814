// Text as people write it into a help or a manual page: paragraphs separated by an empty line, a
// single line break read as a space. Header-only, for the programs' help and for the maker of the
// manual pages alike.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace qelm::tool {

// The paragraphs of text, each on one line; none for a text of blanks.
inline std::vector<std::string> Paragraphs(const std::string& text) {
  std::vector<std::string> out(1);
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.find_first_not_of(' ') == std::string::npos) {
      if (!out.back().empty()) out.emplace_back();
      continue;
    }
    if (!out.back().empty()) out.back() += ' ';
    out.back() += line;
  }
  if (out.back().empty()) out.pop_back();
  return out;
}

}  // namespace qelm::tool
