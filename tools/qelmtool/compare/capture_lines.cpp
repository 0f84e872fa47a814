#include "qelmtool/compare/capture_lines.h"

#include <algorithm>
#include <optional>

namespace qelm::tool {

namespace {

constexpr std::size_t kMaxParts = 4;     // lines one shell line may be split into
constexpr std::size_t kMaxBetween = 16;  // lines of others between two parts
// Joins tried for one line: every two-part join within reach (17) and the nearer ones of three
// and four parts. Where many lines begin like a shell line and are none (a format that starts
// with a short text and a string), every one of them could start some 5,000 joins, and a capture
// of a thousand such lines took half a minute; a line that needs more tries than this is set
// aside as a line no join makes.
constexpr std::size_t kMaxJoinsTried = 64;

bool IsBlank(const std::u16string& s) {
  for (const char16_t c : s)
    if (c != ' ' && c != '\t') return false;
  return true;
}

struct Reading {
  const PrefixRule& prefix;
  const ShellLineCatalogue& catalogue;
  std::size_t habit = PrefixRule::kNoHabit;

  // The line's text from the first place after which it is a shell line.
  std::optional<CaptureLine> AsShell(const RawLine& line) const {
    for (const std::size_t cut : prefix.Cuts(line.text, habit)) {
      std::u16string rest = line.text.substr(cut);
      if (std::optional<ShellLineParse> p = catalogue.Parse(rest)) {
        CaptureLine c;
        c.number = line.number;
        c.text = std::move(rest);
        c.raw = line.text;
        c.parse = std::move(*p);
        return c;
      }
    }
    return std::nullopt;
  }

  // Without its prefix: how a continuation line is taken.
  std::u16string Stripped(const RawLine& line) const {
    return line.text.substr(prefix.Cuts(line.text, habit).front());
  }

  // The separator the capture puts after its prefixes: the most common length among the lines
  // that are the shell's once every separator is gone.
  void LearnHabit(const std::vector<RawLine>& lines) {
    std::vector<std::size_t> counts;
    for (const RawLine& line : lines) {
      const std::size_t sep = prefix.SeparatorAfterPrefix(line.text);
      if (sep == PrefixRule::kNoHabit || sep > 16) continue;
      if (!catalogue.Parse(line.text.substr(prefix.Cuts(line.text).front()))) continue;
      if (counts.size() <= sep) counts.resize(sep + 1, 0);
      ++counts[sep];
    }
    if (counts.empty()) return;
    habit =
        static_cast<std::size_t>(std::max_element(counts.begin(), counts.end()) - counts.begin());
  }
};

}  // namespace

CaptureLines SortCapture(const CaptureText& text, const PrefixRule& prefix,
                         const ShellLineCatalogue& catalogue) {
  Reading r{prefix, catalogue};
  r.LearnHabit(text.lines);
  CaptureLines out;
  out.encoding = text.encoding;
  out.lines = text.lines.size();
  const std::vector<RawLine>& lines = text.lines;
  std::vector<char> used(lines.size(), 0);
  std::vector<char> alone(lines.size(), 0);  // a shell line by itself
  std::vector<std::optional<CaptureLine>> parsed(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    parsed[i] = r.AsShell(lines[i]);
    alone[i] = parsed[i].has_value();
  }

  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (used[i] != 0) continue;
    if (IsBlank(r.Stripped(lines[i]))) {
      ++out.blank;
      continue;
    }
    if (parsed[i]) {
      out.shell.push_back(std::move(*parsed[i]));
      continue;
    }
    // Joins: the following lines in turn, each next part after at most kMaxBetween others.
    std::optional<CaptureLine> joined;
    std::vector<std::size_t> parts;
    std::size_t tries = kMaxJoinsTried;
    for (const std::size_t cut : prefix.Cuts(lines[i].text, r.habit)) {
      const std::u16string head = lines[i].text.substr(cut);
      if (IsBlank(head) || !catalogue.Viable(head)) continue;
      // Depth-first over the choice of each next part, nearest first.
      struct Frame {
        std::size_t last;
        std::u16string text;
        std::vector<std::size_t> parts;
      };
      std::vector<Frame> stack{{i, head, {i}}};
      while (!stack.empty() && !joined && tries != 0) {
        Frame f = std::move(stack.back());
        stack.pop_back();
        if (f.parts.size() >= kMaxParts) continue;
        std::vector<Frame> next;
        std::size_t others = 0;
        for (std::size_t j = f.last + 1; j < lines.size() && others <= kMaxBetween && tries != 0;
             ++j) {
          if (used[j] != 0 || alone[j] != 0) {
            ++others;
            continue;
          }
          const std::u16string part = r.Stripped(lines[j]);
          if (IsBlank(part)) continue;
          --tries;
          std::u16string candidate = f.text + part;
          std::vector<std::size_t> ps = f.parts;
          ps.push_back(j);
          if (std::optional<ShellLineParse> p = catalogue.Parse(candidate)) {
            CaptureLine c;
            c.number = lines[i].number;
            c.raw = lines[i].text;
            c.parts = ps.size();
            c.text = candidate;
            c.parse = std::move(*p);
            joined = std::move(c);
            parts = ps;
            break;
          }
          if (catalogue.Viable(candidate)) next.push_back({j, std::move(candidate), std::move(ps)});
          ++others;
        }
        for (auto it = next.rbegin(); it != next.rend(); ++it) stack.push_back(std::move(*it));
      }
      if (joined || tries == 0) break;
    }
    if (joined) {
      for (const std::size_t p : parts) used[p] = 1;
      out.shell.push_back(std::move(*joined));
      continue;
    }
    CaptureLine o;
    o.number = lines[i].number;
    o.text = r.Stripped(lines[i]);
    o.raw = lines[i].text;
    out.other.push_back(std::move(o));
  }
  return out;
}

CaptureLines SimulatedLines(const CaptureText& text, const ShellLineCatalogue& catalogue) {
  CaptureLines out;
  out.encoding = text.encoding;
  out.lines = text.lines.size();
  for (const RawLine& line : text.lines) {
    if (IsBlank(line.text)) {
      ++out.blank;
      continue;
    }
    CaptureLine c;
    c.number = line.number;
    c.text = line.text;
    c.raw = line.text;
    if (std::optional<ShellLineParse> p = catalogue.Parse(line.text)) {
      c.parse = std::move(*p);
    } else {
      c.parse.key = line.text;
    }
    out.shell.push_back(std::move(c));
  }
  return out;
}

}  // namespace qelm::tool
