#include "qelmtool/compare/shell_lines.h"

#include <algorithm>
#include <string_view>

#include "platform/trace.h"
#include "sim/text_convert.h"

namespace qelm::tool {

namespace {

constexpr char16_t kClockMark = 0x0001;

// An argument taken from the platform's local time: a member of its date-and-time record. Those
// fields differ between any two boots and are left out of the comparison.
bool IsClockArgument(std::string_view arg) {
  static constexpr std::string_view kMembers[] = {"year", "month",  "dayOfWeek", "day",
                                                  "hour", "minute", "second",    "milliseconds"};
  for (std::string_view m : kMembers) {
    if (arg.size() <= m.size() || arg.substr(arg.size() - m.size()) != m) continue;
    const std::string_view before = arg.substr(0, arg.size() - m.size());
    if (before.ends_with('.') || before.ends_with("->")) return true;
  }
  return false;
}

std::vector<std::string> SplitArgs(const char* args) {
  std::vector<std::string> out;
  std::string current;
  for (const char* p = args; *p != 0; ++p) {
    if (*p == '\n') {
      out.push_back(current);
      current.clear();
    } else {
      current.push_back(*p);
    }
  }
  if (!current.empty() || !out.empty()) out.push_back(current);
  return out;
}

bool IsDigit(char16_t c) {
  return c >= '0' && c <= '9';
}
bool IsLowerHex(char16_t c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f');
}
bool IsUpperHex(char16_t c) {
  return IsDigit(c) || (c >= 'A' && c <= 'F');
}

using Element = ShellLineCatalogue::Element;
using Piece = ShellLineCatalogue::Piece;

// Every position where element el, matched from p, can end.
void Step(const Element& el, const std::u16string& text, std::size_t p,
          std::vector<std::size_t>* out) {
  const std::size_t n = text.size();
  if (el.literal) {
    if (p < n && text[p] == el.ch) out->push_back(p + 1);
    return;
  }
  const ShellLineCatalogue::Conversion& c = el.conv;
  // Padding to the field width: spaces before the body, or after it when left-justified.
  std::vector<std::size_t> starts{p};
  if (!c.left) {
    for (std::size_t q = p; q < n && text[q] == ' ' && static_cast<int>(q - p) < c.width; ++q)
      starts.push_back(q + 1);
  }
  std::vector<std::size_t> bodies;
  for (const std::size_t s : starts) {
    switch (c.kind) {
      case 's':
      case 'S': {
        std::size_t last = n;
        if (c.precision >= 0) last = std::min(n, s + static_cast<std::size_t>(c.precision));
        for (std::size_t q = s; q <= last; ++q) bodies.push_back(q);
        break;
      }
      case 'c':
        if (s < n) bodies.push_back(s + 1);
        break;
      case 'B':
        if (s + 2 <= n && IsUpperHex(text[s]) && IsUpperHex(text[s + 1])) bodies.push_back(s + 2);
        break;
      default: {
        std::size_t q = s;
        if ((c.kind == 'd' || c.kind == 'i') && q < n && text[q] == '-') ++q;
        const std::size_t digits = q;
        if (c.precision == 0) bodies.push_back(q);  // a zero printed with no digits
        while (q < n && (c.kind == 'x'   ? IsLowerHex(text[q])
                         : c.kind == 'X' ? IsUpperHex(text[q])
                                         : IsDigit(text[q]))) {
          ++q;
          if (q > digits) bodies.push_back(q);
        }
        break;
      }
    }
  }
  for (const std::size_t b : bodies) {
    out->push_back(b);
    if (!c.left) continue;
    for (std::size_t q = b; q < n && text[q] == ' ' && static_cast<int>(q - p) < c.width; ++q)
      out->push_back(q + 1);
  }
}

// The spans of the clock fields when piece matches text[from, to) exactly, by trying the
// elements' ends in turn; false when it does not match.
bool ClockSpans(const Piece& piece, std::size_t el, const std::u16string& text, std::size_t from,
                std::size_t to, std::vector<std::pair<std::size_t, std::size_t>>* spans) {
  if (el == piece.elements.size()) return from == to;
  std::vector<std::size_t> ends;
  Step(piece.elements[el], text, from, &ends);
  std::sort(ends.begin(), ends.end());
  ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
  for (const std::size_t e : ends) {
    if (e > to) break;
    const bool clock = !piece.elements[el].literal && piece.elements[el].conv.clock;
    if (clock) spans->emplace_back(from, e);
    if (ClockSpans(piece, el + 1, text, e, to, spans)) return true;
    if (clock) spans->pop_back();
  }
  return false;
}

}  // namespace

ShellLineCatalogue::ShellLineCatalogue(const TraceFormatEntry* entries, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) Add(static_cast<int>(i), entries[i]);
}

const ShellLineCatalogue& ShellLineCatalogue::Shell() {
  static const ShellLineCatalogue catalogue(kShellTraceFormats, kShellTraceFormatCount);
  return catalogue;
}

void ShellLineCatalogue::Add(int format, const TraceFormatEntry& e) {
  const std::u16string f = sim::Utf8ToUtf16(e.format);
  const std::vector<std::string> args = SplitArgs(e.args);
  std::vector<std::vector<Element>> pieces(1);
  std::size_t arg = 0;
  for (std::size_t i = 0; i < f.size(); ++i) {
    const char16_t ch = f[i];
    if (ch == '\r' || ch == '\n') {
      if (ch == '\r' && i + 1 < f.size() && f[i + 1] == '\n') ++i;
      pieces.emplace_back();
      continue;
    }
    if (ch != '%') {
      pieces.back().push_back(Element{true, ch, {}});
      continue;
    }
    if (i + 1 < f.size() && f[i + 1] == '%') {
      pieces.back().push_back(Element{true, '%', {}});
      ++i;
      continue;
    }
    // The formatter's own reading of a conversion; one it does not know is printed as it stands.
    ConversionSpec spec;
    const std::size_t j = ReadConversionSpec(f.c_str(), i + 1, &spec);
    Conversion c;
    c.left = spec.left;
    c.width = spec.width;
    c.precision = spec.precision;
    const char16_t kind = f[j];
    if (kind == 0 || std::u16string_view(u"diuxXBcsS").find(kind) == std::u16string_view::npos) {
      const std::size_t end = kind == 0 ? f.size() : j + 1;
      for (std::size_t k = i; k < end; ++k) pieces.back().push_back(Element{true, f[k], {}});
      i = end - 1;
      continue;
    }
    c.kind = kind;
    c.clock = arg < args.size() && IsClockArgument(args[arg]);
    ++arg;
    pieces.back().push_back(Element{false, 0, c});
    i = j;
  }
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    Piece p;
    p.elements = std::move(pieces[k]);
    p.format = format;
    p.first = k == 0;
    p.closed = k + 1 < pieces.size();
    // An empty piece that ends a format adds nothing; an empty line within one is a blank line,
    // which is never compared.
    if (p.elements.empty() && (!p.closed || !p.first)) continue;
    for (const Element& el : p.elements) p.hasClock = p.hasClock || (!el.literal && el.conv.clock);
    while (p.literalLead < p.elements.size() && p.elements[p.literalLead].literal) ++p.literalLead;
    pieces_.push_back(std::move(p));
  }
}

void ShellLineCatalogue::Ends(const Piece& p, const std::u16string& text, std::size_t start,
                              std::size_t firstElement, std::vector<std::size_t>* ends,
                              bool* reachesEnd) const {
  // The positions reached so far, ascending and each once: a piece's elements reach few places
  // from one start, so a list stays far smaller than a mark for every position of the line.
  const std::size_t n = text.size();
  std::vector<std::size_t> at{start};
  if (start == n) *reachesEnd = true;
  std::vector<std::size_t> to;
  std::vector<std::size_t> step;
  for (std::size_t i = firstElement; i < p.elements.size(); ++i) {
    const Element& el = p.elements[i];
    to.clear();
    for (const std::size_t q : at) {
      step.clear();
      Step(el, text, q, &step);
      to.insert(to.end(), step.begin(), step.end());
      // A string of any length from q reaches every later position: nothing more to find.
      if (!el.literal && (el.conv.kind == 's' || el.conv.kind == 'S') && el.conv.precision < 0)
        break;
    }
    if (to.empty()) return;
    std::sort(to.begin(), to.end());
    to.erase(std::unique(to.begin(), to.end()), to.end());
    at.swap(to);
    if (at.back() == n) *reachesEnd = true;
  }
  ends->insert(ends->end(), at.begin(), at.end());
}

bool ShellLineCatalogue::Viable(const std::u16string& text) const {
  if (text.size() > kLongestLine) return false;
  Search search;
  return Run(text, true, &search);
}

bool ShellLineCatalogue::Run(const std::u16string& line, bool partial, Search* s) const {
  const std::size_t n = line.size();
  // States: the start of the line, and "after an open piece" at each position. Each remembers
  // how it was reached, so that the pieces of the match can be told afterwards.
  s->open.assign(n + 1, Reached{});
  std::vector<std::size_t> ends;
  for (std::size_t state = 0; state <= n + 1; ++state) {
    const bool atStart = state == 0;
    const std::size_t pos = atStart ? 0 : state - 1;
    if (!atStart && !s->open[pos].yes) continue;
    for (std::size_t k = 0; k < pieces_.size(); ++k) {
      const Piece& p = pieces_[k];
      if (!atStart && !p.first) continue;
      // The literal text a piece begins with rules most pieces out before any search.
      std::size_t same = 0;
      while (same < p.literalLead && pos + same < n && line[pos + same] == p.elements[same].ch)
        ++same;
      if (same < p.literalLead) {
        if (pos + same < n || !partial) continue;
        return true;  // the text ends within the piece's literal start
      }
      ends.clear();
      bool reachesEnd = false;
      Ends(p, line, pos + same, same, &ends, &reachesEnd);
      if (partial && reachesEnd) return true;
      for (const std::size_t e : ends) {
        if (p.closed) {
          if (e != n || partial) continue;
          s->last = Reached{true, pos, atStart, k};
          return true;
        }
        if (s->open[e].yes || (e == pos && !atStart)) continue;
        s->open[e] = Reached{true, pos, atStart, k};
      }
    }
  }
  return false;
}

std::optional<ShellLineParse> ShellLineCatalogue::Parse(const std::u16string& line) const {
  const std::size_t n = line.size();
  if (n == 0 || n > kLongestLine) return std::nullopt;
  Search search;
  if (!Run(line, false, &search)) return std::nullopt;
  const std::vector<Reached>& open = search.open;
  const Reached& last = search.last;
  const std::size_t lastFrom = last.from;

  // The pieces of the match, from the last back to the first.
  std::vector<std::pair<std::size_t, std::pair<std::size_t, std::size_t>>> path;
  path.push_back({last.piece, {lastFrom, n}});
  Reached r = last;
  std::size_t end = lastFrom;
  while (!r.fromStart) {
    r = open[end];
    path.push_back({r.piece, {r.from, end}});
    end = r.from;
  }
  std::reverse(path.begin(), path.end());

  ShellLineParse parse;
  parse.format = pieces_[path.front().first].format;
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  for (const auto& [piece, range] : path) {
    if (pieces_[piece].hasClock)
      ClockSpans(pieces_[piece], 0, line, range.first, range.second, &spans);
  }
  if (spans.empty()) return parse;
  std::size_t at = 0;
  for (const auto& [from, to] : spans) {
    parse.key.append(line, at, from - at);
    parse.key.push_back(kClockMark);
    at = to;
  }
  parse.key.append(line, at, std::u16string::npos);
  return parse;
}

}  // namespace qelm::tool
