// What a capture puts before each line of the debug output: time stamps, tick counts, process and
// thread ids. The default recognises the common forms, one after the other at the start of a line:
//
//   [12:00:01.250]  <2026-01-01 12:00:01>  [Mon Jan 01 12:00:01.250 2026]  [   12.345678]
//   2026-01-01T12:00:01.250Z  12:00:01.250  12:00:01  83474  0x0001E240:  PID:400002 TID:410002
//
// each followed by spaces, tabs or one of ": | > - ,". Since the shell's own text may begin with
// such characters (" - TOC_Read", "  dwSignature: ..."), the prefix is not simply cut off: every
// place where the shell's text could begin is offered, and the caller takes the first place from
// which the rest is a line the shell writes. The capture's own habit goes first: a capture puts
// the same separator after every prefix, so the caller learns its length from the lines and
// offers the place after exactly that many separator characters before the others.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace re2 {
class RE2;
}

namespace qelm::tool {

class PrefixRule {
 public:
  // The common forms.
  PrefixRule() = default;
  // A prefix matched by regex (RE2 syntax, over the line in UTF-8) at the start of every line;
  // nothing when regex is not a valid expression (error says why). RE2 matches in time linear in
  // the line, whatever the expression and however long the line.
  static std::optional<PrefixRule> FromRegex(const std::string& regex, std::string* error);

  static constexpr std::size_t kNoHabit = static_cast<std::size_t>(-1);

  // The places where the line's text may begin, in code units: after separatorHabit separator
  // characters behind the prefix first (when given), then longest prefix first, 0 last.
  [[nodiscard]] std::vector<std::size_t> Cuts(const std::u16string& line,
                                              std::size_t separatorHabit = kNoHabit) const;
  // How many separator characters follow the line's prefix; kNoHabit without a prefix or with a
  // rule of one's own (whose prefix includes its separator).
  [[nodiscard]] std::size_t SeparatorAfterPrefix(const std::u16string& line) const;

 private:
  std::shared_ptr<const re2::RE2> regex_;
};

}  // namespace qelm::tool
