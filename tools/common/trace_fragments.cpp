/*
 * Looks up fragments from kTraceFragments in a trace line and reads what follows them. NumberAfter
 * builds on After, which searches the whole line whatever the fragment's kind.
 */
#include "common/trace_fragments.h"

#include <charconv>
#include <system_error>

namespace qelm::tool {

bool Holds(std::string_view line, TraceText id) {
  const std::string_view text = Text(id);
  if (kTraceFragments[static_cast<std::size_t>(id)].kind == FragmentKind::kLineStart) {
    // substr shortens to the line's length, so a line shorter than the fragment simply compares
    // unequal.
    return line.substr(0, text.size()) == text;
  }
  return line.find(text) != std::string_view::npos;
}

std::optional<std::string_view> After(std::string_view line, TraceText id) {
  const std::string_view text = Text(id);
  const std::size_t at = line.find(text);
  if (at == std::string_view::npos) return std::nullopt;
  return line.substr(at + text.size());
}

std::optional<long> NumberAfter(std::string_view line, TraceText id) {
  const std::optional<std::string_view> rest = After(line, id);
  if (!rest) return std::nullopt;
  long value = 0;
  // from_chars skips no spaces and stops at the first non-digit, so "1\r\n" gives 1; a number too
  // large for long gives nothing.
  const std::from_chars_result r =
      std::from_chars(rest->data(), rest->data() + rest->size(), value);
  if (r.ec != std::errc()) return std::nullopt;
  return value;
}

}  // namespace qelm::tool
