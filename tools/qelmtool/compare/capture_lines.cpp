#include "qelmtool/compare/capture_lines.h"

#include <algorithm>
#include <optional>
#include <string_view>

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

bool IsBlank(std::u16string_view s) {
  for (const char16_t c : s)
    if (c != ' ' && c != '\t') return false;
  return true;
}

// A line that parses as the shell's by itself: where its text begins and what it is.
struct Found {
  std::size_t cut = 0;
  ShellLineParse parse;
};

struct Reading {
  const PrefixRule& prefix;
  const ShellLineCatalogue& catalogue;
  std::size_t habit = PrefixRule::kNoHabit;

  // The places where the line's prefix may end, the first where its text begins without it.
  std::vector<std::size_t> Cuts(const RawLine& line) const { return prefix.Cuts(line.text, habit); }

  // The first of the cuts after which the line is a shell line. A place that leaves more text
  // than any shell line has is passed over before the text is copied.
  std::optional<Found> AsShell(const RawLine& line, const std::vector<std::size_t>& cuts) const {
    for (const std::size_t cut : cuts) {
      if (line.text.size() - cut > ShellLineCatalogue::kLongestLine) continue;
      if (std::optional<ShellLineParse> p = catalogue.Parse(line.text.substr(cut))) {
        return Found{cut, std::move(*p)};
      }
    }
    return std::nullopt;
  }

  // The separator the capture puts after its prefixes: the most common length among the lines
  // that are the shell's once every separator is gone.
  void LearnHabit(const std::vector<RawLine>& lines) {
    std::vector<std::size_t> counts;
    for (const RawLine& line : lines) {
      const std::size_t sep = prefix.SeparatorAfterPrefix(line.text);
      if (sep == PrefixRule::kNoHabit || sep > 16) continue;
      const std::size_t cut = prefix.Cuts(line.text).front();
      if (line.text.size() - cut > ShellLineCatalogue::kLongestLine) continue;
      if (!catalogue.Parse(line.text.substr(cut))) continue;
      if (counts.size() <= sep) counts.resize(sep + 1, 0);
      ++counts[sep];
    }
    if (counts.empty()) return;
    habit =
        static_cast<std::size_t>(std::max_element(counts.begin(), counts.end()) - counts.begin());
  }
};

// Gives back the memory of a line the sorting is done with.
void Release(RawLine& line) {
  std::u16string().swap(line.text);
}

}  // namespace

CaptureLines SortCapture(CaptureText text, const PrefixRule& prefix,
                         const ShellLineCatalogue& catalogue) {
  Reading r{prefix, catalogue};
  r.LearnHabit(text.lines);
  CaptureLines out;
  out.encoding = std::move(text.encoding);
  out.lines = text.lines.size();
  std::vector<RawLine>& lines = text.lines;
  const std::size_t count = lines.size();
  std::vector<char> used(count, 0);
  std::vector<char> alone(count, 0);  // a shell line by itself
  std::vector<char> blank(count, 0);  // nothing but blanks once the prefix is gone
  std::vector<std::size_t> strippedAt(count, 0);
  std::vector<std::optional<Found>> parsed(count);
  std::size_t shellLines = 0;
  for (std::size_t i = 0; i < count; ++i) {
    // The prefix is matched once a line: with --prefix that is a regular expression over it.
    const std::vector<std::size_t> cuts = r.Cuts(lines[i]);
    parsed[i] = r.AsShell(lines[i], cuts);
    alone[i] = parsed[i].has_value();
    // Where the line's text begins without its prefix: how a continuation line is taken.
    strippedAt[i] = cuts.front();
    blank[i] = IsBlank(std::u16string_view(lines[i].text).substr(strippedAt[i]));
    shellLines += alone[i] != 0 ? 1 : 0;
  }
  out.shell.reserve(shellLines);
  // The text of a line without its prefix, and how long that is without making it.
  auto stripped = [&](std::size_t j) { return lines[j].text.substr(strippedAt[j]); };
  auto strippedSize = [&](std::size_t j) { return lines[j].text.size() - strippedAt[j]; };

  for (std::size_t i = 0; i < count; ++i) {
    if (used[i] != 0) continue;
    if (blank[i] != 0) {
      ++out.blank;
      Release(lines[i]);
      continue;
    }
    if (parsed[i]) {
      CaptureLine c;
      c.number = lines[i].number;
      // The line's own memory, its prefix cut off, becomes the text.
      c.text = std::move(lines[i].text.erase(0, parsed[i]->cut));
      c.parse = std::move(parsed[i]->parse);
      out.shell.push_back(std::move(c));
      parsed[i].reset();
      continue;
    }
    // Joins: the following lines in turn, each next part after at most kMaxBetween others. A join
    // longer than any shell line is not tried.
    std::optional<CaptureLine> joined;
    std::vector<std::size_t> parts;
    std::size_t tries = kMaxJoinsTried;
    for (const std::size_t cut : prefix.Cuts(lines[i].text, r.habit)) {
      if (lines[i].text.size() - cut > ShellLineCatalogue::kLongestLine) continue;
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
        for (std::size_t j = f.last + 1; j < count && others <= kMaxBetween && tries != 0; ++j) {
          if (used[j] != 0 || alone[j] != 0) {
            ++others;
            continue;
          }
          if (blank[j] != 0) continue;
          if (f.text.size() + strippedSize(j) > ShellLineCatalogue::kLongestLine) {
            // As a part it would make too long a line; it stands between the parts as any other.
            ++others;
            continue;
          }
          const std::u16string part = stripped(j);
          --tries;
          std::u16string candidate = f.text + part;
          std::vector<std::size_t> ps = f.parts;
          ps.push_back(j);
          if (std::optional<ShellLineParse> p = catalogue.Parse(candidate)) {
            CaptureLine c;
            c.number = lines[i].number;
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
      for (const std::size_t p : parts) {
        used[p] = 1;
        Release(lines[p]);
      }
      out.shell.push_back(std::move(*joined));
      continue;
    }
    CaptureLine o;
    o.number = lines[i].number;
    o.text = stripped(i);
    o.raw = std::move(lines[i].text);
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
    // A line no format writes is its own key.
    if (std::optional<ShellLineParse> p = catalogue.Parse(line.text)) c.parse = std::move(*p);
    out.shell.push_back(std::move(c));
  }
  return out;
}

}  // namespace qelm::tool
