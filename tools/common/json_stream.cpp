#include "common/json_stream.h"

#include <cstddef>

namespace qelm::tool {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Where a string that begins at text[at] ends (one past its closing quote).
std::size_t StringEnd(std::string_view text, std::size_t at) {
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return text.size();
}

// Where a value that begins at text[at] ends.
std::size_t ValueEnd(std::string_view text, std::size_t at) {
  const char c = text[at];
  if (c == '"') return StringEnd(text, at);
  if (c != '{' && c != '[') {
    // A number or a word runs to the next blank or bracket.
    std::size_t i = at + 1;
    while (i < text.size() && !IsBlank(text[i]) && text[i] != '{' && text[i] != '[' &&
           text[i] != '"')
      ++i;
    return i;
  }
  // A count of open brackets, not a stack: a mismatched bracket makes the value unparsable,
  // which the parser then says.
  std::size_t depth = 0;
  for (std::size_t i = at; i < text.size(); ++i) {
    const char d = text[i];
    if (d == '"') {
      i = StringEnd(text, i) - 1;
    } else if (d == '{' || d == '[') {
      ++depth;
    } else if ((d == '}' || d == ']') && --depth == 0) {
      return i + 1;
    }
  }
  return text.size();
}

}  // namespace

std::vector<std::string_view> SplitJsonValues(std::string_view text) {
  std::vector<std::string_view> values;
  std::size_t at = 0;
  for (;;) {
    while (at < text.size() && IsBlank(text[at])) ++at;
    if (at == text.size()) return values;
    const std::size_t end = ValueEnd(text, at);
    values.push_back(text.substr(at, end - at));
    at = end;
  }
}

}  // namespace qelm::tool
