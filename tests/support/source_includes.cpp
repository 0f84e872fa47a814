/*
 * Works on the plain text of the files, with no preprocessing: an include inside a disabled block
 * still counts, an indented one does not.
 */
#include "support/source_includes.h"

#include <algorithm>
#include <fstream>

namespace qelm::testing {

namespace fs = std::filesystem;

std::vector<std::string> QuotedIncludes(const fs::path& file) {
  std::vector<std::string> out;
  std::ifstream in(file);
  const std::string directive = "#include \"";
  for (std::string line; std::getline(in, line);) {
    // The directive must start in the first column with exactly one space, so <...> includes fall
    // out here too.
    if (line.compare(0, directive.size(), directive) != 0) continue;
    const std::size_t end = line.find('"', directive.size());
    if (end != std::string::npos)
      out.push_back(line.substr(directive.size(), end - directive.size()));
  }
  return out;
}

std::vector<fs::path> SourcesIn(const fs::path& folder) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string ext = e.path().extension().string();
    if (e.is_regular_file() && (ext == ".h" || ext == ".cpp")) out.push_back(e.path());
  }
  // directory_iterator gives no fixed order; sorting makes results repeatable.
  std::sort(out.begin(), out.end());
  return out;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  // compare clamps to the text's length, so a text shorter than prefix yields false.
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace qelm::testing
