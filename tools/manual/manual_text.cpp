#include "manual/manual_text.h"

#include <sstream>

namespace qelm::manual {

namespace {

constexpr std::size_t kIndent = 4;

// The headings a page's text may have; a term in capitals ("TMPDIR", "FILE") is none.
bool IsHeading(const std::string& line) {
  for (const char* h : kHeadings) {
    if (line == h) return true;
  }
  return false;
}

bool Indented(const std::string& line) {
  return line.size() > kIndent && line.compare(0, kIndent, std::string(kIndent, ' ')) == 0;
}

}  // namespace

bool ReadManualText(const std::string& text, ManualText* out, std::string* error) {
  std::istringstream in(text);
  std::vector<Block>* section = nullptr;
  Block* open = nullptr;  // the block the next line may continue
  bool afterBlank = true;
  std::size_t number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(' ') == std::string::npos) {
      afterBlank = true;
      if (open != nullptr && open->kind != Block::kExample) open = nullptr;
      if (open != nullptr) open->text.emplace_back();  // an empty line within an example
      continue;
    }
    if (IsHeading(line)) {
      section = &(*out)[line];
      open = nullptr;
      afterBlank = true;
      continue;
    }
    if (section == nullptr) {
      *error = "line " + std::to_string(number) + ": text before the first heading (one of " +
               "DESCRIPTION, EXIT STATUS, ENVIRONMENT, FILES, EXAMPLES, SEE ALSO)";
      return false;
    }
    if (Indented(line)) {
      const std::string body = line.substr(kIndent);
      if (open != nullptr && !afterBlank && open->kind == Block::kParagraph &&
          open->text.size() == 1) {
        // A line at the margin and indented lines right below it: a term and its meaning.
        open->kind = Block::kTerm;
        open->term = open->text.front();
        open->text = {body};
      } else if (open != nullptr && (open->kind == Block::kTerm || open->kind == Block::kExample)) {
        open->text.push_back(body);
      } else {
        section->push_back(Block{Block::kExample, "", {body}});
        open = &section->back();
      }
    } else if (line[0] == ' ') {
      *error = "line " + std::to_string(number) + ": indent by four spaces, or not at all";
      return false;
    } else if (open != nullptr && open->kind == Block::kParagraph && !afterBlank) {
      open->text.push_back(line);
    } else {
      section->push_back(Block{Block::kParagraph, "", {line}});
      open = &section->back();
    }
    afterBlank = false;
  }
  // An example's empty lines at its end belong to no one.
  for (auto& [heading, blocks] : *out) {
    for (Block& b : blocks) {
      while (!b.text.empty() && b.text.back().empty()) b.text.pop_back();
    }
  }
  return true;
}

}  // namespace qelm::manual
