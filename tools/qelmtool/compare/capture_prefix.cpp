#include "qelmtool/compare/capture_prefix.h"

#include <re2/re2.h>

#include <algorithm>
#include <string_view>

#include "sim/text_convert.h"

namespace qelm::tool {

namespace {

constexpr std::size_t kNone = std::u16string::npos;

bool IsDigit(char16_t c) {
  return c >= '0' && c <= '9';
}
bool IsHex(char16_t c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool IsLetter(char16_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsSeparator(char16_t c) {
  return c == ' ' || c == '\t' || c == ':' || c == '|' || c == '>' || c == '-' || c == ',';
}

// Length of the digit run at i; 0 when i is at or past the end, so callers may ask about k + 1
// without a check of their own.
std::size_t Digits(const std::u16string& s, std::size_t i) {
  std::size_t k = i;
  while (k < s.size() && IsDigit(s[k])) ++k;
  return k - i;
}

// 12:00, 12:00:01, 12:00:01.250, then a zone (Z, +01:00, -0500) if any.
std::size_t Time(const std::u16string& s, std::size_t i) {
  // Hour and two-digit minutes are required; seconds and a fraction extend the match only when
  // well formed, so "12:00:5" ends after "12:00".
  const std::size_t h = Digits(s, i);
  if (h < 1 || h > 2 || i + h >= s.size() || s[i + h] != ':') return kNone;
  std::size_t k = i + h + 1;
  if (Digits(s, k) != 2) return kNone;
  k += 2;
  if (k < s.size() && s[k] == ':' && Digits(s, k + 1) == 2) k += 3;
  if (k < s.size() && (s[k] == '.' || s[k] == ',') && Digits(s, k + 1) >= 1)
    k += 1 + Digits(s, k + 1);
  if (k < s.size() && s[k] == 'Z') {
    ++k;
  } else if (k < s.size() && (s[k] == '+' || s[k] == '-') && Digits(s, k + 1) == 2) {
    std::size_t z = k + 3;
    if (z < s.size() && s[z] == ':') ++z;
    if (Digits(s, z) == 2) k = z + 2;
  }
  return k;
}

// 2026-01-01, 2026/01/01, 2026.01.01, with a time after a 'T' if any.
std::size_t Date(const std::u16string& s, std::size_t i) {
  if (Digits(s, i) != 4) return kNone;
  std::size_t k = i + 4;
  for (int part = 0; part < 2; ++part) {
    if (k >= s.size() || (s[k] != '-' && s[k] != '/' && s[k] != '.')) return kNone;
    const std::size_t d = Digits(s, k + 1);
    if (d < 1 || d > 2) return kNone;
    k += 1 + d;
  }
  if (k < s.size() && s[k] == 'T') {
    const std::size_t t = Time(s, k + 1);
    if (t != kNone) k = t;
  }
  return k;
}

// [ ... ], < ... >, ( ... ) holding a time stamp or a number: never the shell's "[QelmShell]".
std::size_t Bracketed(const std::u16string& s, std::size_t i) {
  static constexpr std::u16string_view kOpen = u"[<(";
  static constexpr std::u16string_view kClose = u"]>)";
  // The two lists keep the same order, so the index of the opening bracket picks its closing one.
  // s[i] must exist, which Token checks.
  const std::size_t which = kOpen.find(s[i]);
  if (which == std::u16string_view::npos) return kNone;
  const std::size_t close = s.find(kClose[which], i + 1);
  if (close == kNone || close - i > 80) return kNone;
  bool digit = false;
  bool letter = false;
  bool time = false;
  for (std::size_t k = i + 1; k < close; ++k) {
    const char16_t c = s[k];
    if (IsDigit(c)) {
      digit = true;
      if (!time && Time(s, k) != kNone) time = true;
    } else if (IsLetter(c)) {
      letter = true;
    } else if (std::u16string_view(u" .:,-/+_").find(c) == std::u16string_view::npos) {
      return kNone;
    }
  }
  if (!digit) return kNone;
  const bool hexNumber = close - i > 3 && s[i + 1] == '0' && (s[i + 2] == 'x' || s[i + 2] == 'X');
  // Letters need a time or a leading 0x: "[Boot 2]" is refused here, while "[Mon Jan 01
  // 12:00:01.250 2026]" passes because Time matched at the 12.
  if (letter && !time && !hexNumber) return kNone;
  return close + 1;
}

// PID:400002, TID=0x410002, Proc: 3 (the kernel's and the debug tools' process and thread ids).
std::size_t Id(const std::u16string& s, std::size_t i) {
  static constexpr std::u16string_view kWords[] = {u"pid", u"tid", u"prc", u"proc", u"thread"};
  for (std::u16string_view w : kWords) {
    if (i + w.size() >= s.size()) continue;
    bool same = true;
    // Setting bit 0x20 lowers an ASCII capital, so "PID" and "pid" both match the lower-case
    // words.
    for (std::size_t k = 0; k < w.size() && same; ++k) same = (s[i + k] | 0x20) == w[k];
    if (!same || (s[i + w.size()] != ':' && s[i + w.size()] != '=')) continue;
    std::size_t k = i + w.size() + 1;
    while (k < s.size() && s[k] == ' ') ++k;
    if (k + 1 < s.size() && s[k] == '0' && (s[k + 1] == 'x' || s[k + 1] == 'X')) k += 2;
    const std::size_t digits = k;
    while (k < s.size() && IsHex(s[k])) ++k;
    if (k > digits) return k;
  }
  return kNone;
}

// A tick count, 83474 or 0x0001E240, when a separator follows it.
std::size_t Number(const std::u16string& s, std::size_t i) {
  std::size_t k = i;
  if (k + 1 < s.size() && s[k] == '0' && (s[k + 1] == 'x' || s[k + 1] == 'X')) {
    k += 2;
    const std::size_t digits = k;
    while (k < s.size() && IsHex(s[k])) ++k;
    if (k == digits) return kNone;
  } else {
    k += Digits(s, k);
    if (k == i) return kNone;
  }
  // The separator is left for Shape to count. Without one, as in "12abc" or a number that ends the
  // line, the digits count as text.
  return k < s.size() && IsSeparator(s[k]) ? k : kNone;
}

std::size_t Token(const std::u16string& s, std::size_t i) {
  if (i >= s.size()) return kNone;
  // The order matters, as the first form that fits wins: Number would take only the 12 of
  // "12:00:01", since a colon is a separator.
  for (auto* form : {Bracketed, Date, Time, Id, Number}) {
    const std::size_t end = form(s, i);
    if (end != kNone && end > i) return end;
  }
  return kNone;
}

}  // namespace

std::optional<PrefixRule> PrefixRule::FromRegex(const std::string& regex, std::string* error) {
  RE2::Options options;
  options.set_log_errors(false);
  auto compiled = std::make_shared<const RE2>(regex, options);
  if (!compiled->ok()) {
    *error = "--prefix '" + regex + "' is no regular expression: " + compiled->error();
    return std::nullopt;
  }
  PrefixRule rule;
  rule.regex_ = std::move(compiled);
  return rule;
}

namespace {

// The default forms at the start of line: where the last one ends and where the separators after
// it end; both 0 when there is none.
struct PrefixShape {
  std::vector<std::size_t> cuts;  // every place after a form and its separators, longest first
  std::size_t lastEnd = 0;
  std::size_t separatorEnd = 0;
};

PrefixShape Shape(const std::u16string& line) {
  PrefixShape shape;
  std::size_t pos = 0;
  while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
  for (int tokens = 0; tokens < 10; ++tokens) {
    const std::size_t end = Token(line, pos);
    if (end == kNone) break;
    std::size_t after = end;
    while (after < line.size() && IsSeparator(line[after])) ++after;
    // end lies past pos and so is at least 1, which keeps the unsigned countdown from wrapping. In
    // "12:00:01  - TOC_Read" the time ends at 8 and the separators at 12, giving 12, 11, 10, 9, 8.
    for (std::size_t c = after; c >= end; --c) shape.cuts.push_back(c);
    shape.lastEnd = end;
    shape.separatorEnd = after;
    pos = after;
  }
  std::sort(shape.cuts.begin(), shape.cuts.end(),
            [](std::size_t a, std::size_t b) { return a > b; });
  shape.cuts.erase(std::unique(shape.cuts.begin(), shape.cuts.end()), shape.cuts.end());
  return shape;
}

}  // namespace

std::vector<std::size_t> PrefixRule::Cuts(const std::u16string& line,
                                          std::size_t separatorHabit) const {
  std::vector<std::size_t> cuts;
  if (regex_ != nullptr) {
    const std::string text = sim::Utf16ToUtf8(line);
    re2::StringPiece match;
    if (regex_->Match(text, 0, text.size(), RE2::ANCHOR_START, &match, 1) && !match.empty()) {
      cuts.push_back(sim::Utf8ToUtf16(text.substr(0, match.size())).size());
    }
  } else {
    const PrefixShape shape = Shape(line);
    if (separatorHabit != kNoHabit && !shape.cuts.empty())
      cuts.push_back(std::min(shape.lastEnd + separatorHabit, shape.separatorEnd));
    for (const std::size_t c : shape.cuts)
      if (cuts.empty() || c != cuts.front()) cuts.push_back(c);
  }
  if (cuts.empty() || cuts.back() != 0) cuts.push_back(0);
  return cuts;
}

std::size_t PrefixRule::SeparatorAfterPrefix(const std::u16string& line) const {
  if (regex_ != nullptr) return kNoHabit;
  const PrefixShape shape = Shape(line);
  // 0 is a real habit, as after "[12:00:01]" with text right behind it, and differs from kNoHabit.
  return shape.cuts.empty() ? kNoHabit : shape.separatorEnd - shape.lastEnd;
}

}  // namespace qelm::tool
