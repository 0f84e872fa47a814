/*
 * Renders a finished CompareReport, either as text on stdout or as one JSON object; no lines are
 * compared here. Both forms use the indexes held in the hunks and divergences to look into the
 * shell lines of the two sides, so those vectors must be the ones the comparison was made from, in
 * the same order. When matches() is false both take the first hunk as the first divergence, which
 * works because CompareLines records a divergence only out of a hunk it has stored. The text form
 * spells out control characters, while the JSON carries the UTF-8 text unaltered.
 */
#include "qelmtool/compare/compare_report.h"

#include <algorithm>
#include <cstdio>

#include "qelmtool/package/json_document.h"
#include "sim/text_convert.h"

namespace qelm::tool {

namespace {

// Seen lines given as context on each side of the first hunk, in the text and the JSON alike.
constexpr std::size_t kContext = 3;

// A line for a person: control characters (the shell's tabs among them) spelled out.
std::string Shown(const std::u16string& text) {
  std::string out;
  // Going byte by byte does not break up other characters: in UTF-8 every byte of a multi-byte
  // character is 0x80 or more. The cast below matters for those bytes, which a signed char would
  // hold as negative numbers and so count as below 0x20.
  for (const char c : sim::Utf16ToUtf8(text)) {
    if (c == '\t') {
      out += "\\t";
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      // The longest result, such as \x1B, takes four characters and the terminator.
      char buf[8];
      std::snprintf(buf, sizeof(buf), "\\x%02X", static_cast<unsigned char>(c));
      out += buf;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string Quoted(const std::u16string& text) {
  return "\"" + Shown(text) + "\"";
}

std::string Plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Where a line of the expected side is.
std::string ExpectedWhere(const CompareSide& side, std::size_t index) {
  // The number the line carries in its own source, not its index: blank lines and lines set aside
  // make the two differ.
  const std::size_t number = side.lines.shell[index].number;
  return side.simulated ? "simulated line " + std::to_string(number)
                        : side.name + " line " + std::to_string(number);
}

// A line that moved is a single kMoved entry, so it counts neither as missing nor as extra.
std::size_t Count(const LineComparison& c, DivergenceKind kind) {
  return static_cast<std::size_t>(
      std::count_if(c.divergences.begin(), c.divergences.end(),
                    [&](const Divergence& d) { return d.kind == kind; }));
}

std::size_t Joined(const CaptureLines& lines) {
  return static_cast<std::size_t>(std::count_if(lines.shell.begin(), lines.shell.end(),
                                                [](const CaptureLine& l) { return l.parts > 1; }));
}

// An extra line that is the same as a neighbour: a line written (or captured) twice.
bool IsRepeat(const CompareSide& seen, std::size_t index) {
  // Keys are compared, not texts, so neighbours that differ only in what the key leaves out still
  // count as a repeat. Neighbours are those in the shell list; lines set aside between them do not
  // matter. The bounds tests come first because the first and last lines have only one neighbour.
  const std::vector<CaptureLine>& l = seen.lines.shell;
  return (index > 0 && l[index - 1].key() == l[index].key()) ||
         (index + 1 < l.size() && l[index + 1].key() == l[index].key());
}

// A negative format also marks the lines TakeLookalikes brought over from those set aside. The
// leading space lets the caller append the result directly to the quoted text.
const char* Unknown(const CaptureLine& line) {
  return line.parse.format < 0 ? " (no format of the shell writes this line)" : "";
}

// A simulated side reads like "the simulated boot: 9 lines of the shell's". A capture adds its
// encoding and splits the total, as in "12 lines: 9 of the shell's, 2 of others set aside, 1
// blank"; the joined, blank and boot parts appear only when there is something to tell.
std::string Describe(const CompareSide& side) {
  const CaptureLines& l = side.lines;
  std::string s = side.name + ": ";
  if (!side.simulated) s += l.encoding + ", ";
  s += Plural(l.lines, "line", "lines");
  if (side.simulated) {
    s += " of the shell's";
  } else {
    s += ": " + std::to_string(l.shell.size()) + " of the shell's";
    const std::size_t joined = Joined(l);
    if (joined != 0) s += " (" + std::to_string(joined) + " joined from lines the capture split)";
    s += ", " + std::to_string(l.other.size()) + " of others set aside";
  }
  if (l.blank != 0) s += ", " + std::to_string(l.blank) + " blank";
  if (side.boots > 1)
    s += "; boot " + std::to_string(side.boot) + " of the " + std::to_string(side.boots) +
         " it holds";
  return s;
}

// Needs at least one hunk, since front() of an empty vector is undefined; PrintCompareText returns
// before this call when the two sides match.
void PrintFirstDivergence(const CompareReport& r) {
  const Hunk& h = r.comparison.hunks.front();
  const std::vector<CaptureLine>& seen = r.seen.lines.shell;
  const std::vector<CaptureLine>& expected = r.expected.lines.shell;
  // seenBegin equals seen.size() when the seen boot stops short and only expected lines are left,
  // so there is no seen line to take a number from.
  if (h.seenBegin < seen.size()) {
    std::printf("first divergence, at line %zu of %s:\n", seen[h.seenBegin].number,
                r.seen.name.c_str());
  } else {
    std::printf("first divergence, at the end of %s:\n", r.seen.name.c_str());
  }
  auto same = [&](std::size_t i) {
    std::printf("     line %-6zu %s\n", seen[i].number, Shown(seen[i].text).c_str());
  };
  // The test comes before the subtraction because the indexes are unsigned: a hunk at 7 starts its
  // context at 4, while one at 2 starts at 0 instead of wrapping to a huge index.
  for (std::size_t i = h.seenBegin > kContext ? h.seenBegin - kContext : 0; i < h.seenBegin; ++i)
    same(i);
  // Either of the next two loops may run zero times: a hunk of missing lines alone prints no "+"
  // lines, one of extra lines alone no "-" lines.
  for (std::size_t i = h.expectedBegin; i < h.expectedEnd; ++i) {
    std::printf("  -  expected    %s   (%s)\n", Shown(expected[i].text).c_str(),
                ExpectedWhere(r.expected, i).c_str());
  }
  for (std::size_t i = h.seenBegin; i < h.seenEnd; ++i)
    std::printf("  +  line %-6zu %s\n", seen[i].number, Shown(seen[i].text).c_str());
  for (std::size_t i = h.seenEnd; i < seen.size() && i < h.seenEnd + kContext; ++i) same(i);
}

// Each kind may read only the indexes CompareLines fills for it: changed and moved have both,
// missing has expected and at, extra has seen and at. The others hold kNone, which would index far
// outside the vectors.
void PrintDivergences(const CompareReport& r) {
  const LineComparison& c = r.comparison;
  const std::vector<CaptureLine>& seen = r.seen.lines.shell;
  const std::vector<CaptureLine>& expected = r.expected.lines.shell;
  // Every expected line ends up as the same, changed, missing or moved, so those four add up to
  // expected.size(): of 10 lines with 1 changed, 1 missing and 1 moved, 7 match. Extra lines stand
  // outside that sum.
  std::printf(
      "\ndifferences: %zu changed, %zu missing, %zu extra, %zu moved; %zu of %zu expected "
      "lines match\n",
      Count(c, DivergenceKind::kChanged), Count(c, DivergenceKind::kMissing),
      Count(c, DivergenceKind::kExtra), Count(c, DivergenceKind::kMoved), c.same, expected.size());
  for (const Divergence& d : c.divergences) {
    switch (d.kind) {
      case DivergenceKind::kChanged:
        // The remark about an unknown format is for the seen text; the expected line gets none.
        std::printf("  changed, line %zu: %s%s\n      expected: %s (%s)\n", seen[d.seen].number,
                    Quoted(seen[d.seen].text).c_str(), Unknown(seen[d.seen]),
                    Quoted(expected[d.expected].text).c_str(),
                    ExpectedWhere(r.expected, d.expected).c_str());
        break;
      case DivergenceKind::kMissing:
        // at is the index of the seen line the missing one should have preceded; it equals
        // seen.size() when nothing seen follows.
        if (d.at < seen.size()) {
          std::printf("  missing before line %zu: %s (%s)\n", seen[d.at].number,
                      Quoted(expected[d.expected].text).c_str(),
                      ExpectedWhere(r.expected, d.expected).c_str());
        } else {
          std::printf("  missing at the end: %s (%s)\n", Quoted(expected[d.expected].text).c_str(),
                      ExpectedWhere(r.expected, d.expected).c_str());
        }
        break;
      case DivergenceKind::kExtra:
        std::printf("  extra, line %zu: %s%s\n", seen[d.seen].number,
                    Quoted(seen[d.seen].text).c_str(),
                    IsRepeat(r.seen, d.seen) ? " (the same as the line beside it)" : "");
        break;
      case DivergenceKind::kMoved:
        // Listed where the line was seen; the place it was expected follows in brackets.
        std::printf("  moved, line %zu: %s (expected at %s)\n", seen[d.seen].number,
                    Quoted(seen[d.seen].text).c_str(),
                    ExpectedWhere(r.expected, d.expected).c_str());
        break;
    }
  }
}

// Prints nothing for a simulated side. For a capture the heading appears even when the count is 0,
// followed by the shell lines that were put together from several.
void PrintSetAside(const CompareSide& side) {
  const CaptureLines& l = side.lines;
  if (side.simulated) return;
  std::printf("\n%s: lines set aside (not the shell's): %zu\n", side.name.c_str(), l.other.size());
  for (const CaptureLine& o : l.other)
    std::printf("  line %zu: %s\n", o.number, Shown(o.raw).c_str());
  // parts includes the line itself, so a line with parts 3 is told as joined with the next 2
  // lines.
  for (const CaptureLine& s : l.shell) {
    if (s.parts > 1)
      std::printf("  line %zu: joined with the next %zu line%s of the shell's text\n", s.number,
                  s.parts - 1, s.parts == 2 ? "" : "s");
  }
}

// Shown is not used here, as the JSON library escapes control characters when the object is
// written out.
nlohmann::ordered_json LineJson(std::size_t number, const std::u16string& text) {
  nlohmann::ordered_json j;
  j["line"] = number;
  j["text"] = sim::Utf16ToUtf8(text);
  return j;
}

// An empty string stands for an input that was not given, and readers of the JSON see null for it.
nlohmann::ordered_json OrNull(const std::string& s) {
  return s.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(s);
}

}  // namespace

void PrintCompareText(const CompareReport& r) {
  if (r.device.empty()) {
    std::printf("compare of %s with %s\n", r.log.c_str(), r.reference.c_str());
  } else {
    // The conditional gives one std::string temporary whichever arm is taken, and it lives until
    // printf has returned, so its c_str() stays valid. The verdict below relies on the same rule.
    std::printf("compare of %s with a simulated boot of %s%s\n", r.log.c_str(), r.device.c_str(),
                r.package.empty() ? " (no package)" : (" with the package " + r.package).c_str());
  }
  std::printf("%s\n%s\n", Describe(r.seen).c_str(), Describe(r.expected).c_str());
  for (const std::string& n : r.notes) std::printf("note: %s\n", n.c_str());
  if (r.verbose) {
    PrintSetAside(r.expected);
    PrintSetAside(r.seen);
  }
  std::printf("\n");
  // This return also keeps PrintFirstDivergence from running with no hunk to show.
  if (r.matches()) {
    std::printf(
        "matches: %zu shell lines compared, the same in both (fields taken from the clock "
        "are not compared)\n",
        r.comparison.same);
    return;
  }
  PrintFirstDivergence(r);
  PrintDivergences(r);
  std::printf(
      "\nverdict: the shell's lines in %s differ from %s\n", r.seen.name.c_str(),
      r.expected.simulated ? "the simulated boot's" : ("those in " + r.expected.name).c_str());
}

nlohmann::ordered_json CompareJson(const CompareReport& r) {
  using J = nlohmann::ordered_json;
  const std::vector<CaptureLine>& seen = r.seen.lines.shell;
  const std::vector<CaptureLine>& expected = r.expected.lines.shell;
  J j = JsonDocument("compare", !r.matches());
  j["log"] = r.log;
  j["reference"] = OrNull(r.reference);
  j["device"] = OrNull(r.device);
  j["package"] = OrNull(r.package);
  j["encoding"] = r.seen.lines.encoding;
  // The encoding, boot and counts below describe the seen side; of the expected side only the
  // number of shell lines is told.
  j["boot"] = r.seen.boot;
  j["boots"] = r.seen.boots;
  J lines;
  lines["expected"] = expected.size();
  lines["seen"] = seen.size();
  lines["same"] = r.comparison.same;
  lines["set_aside"] = r.seen.lines.other.size();
  lines["blank"] = r.seen.lines.blank;
  lines["joined"] = Joined(r.seen.lines);
  j["lines"] = lines;

  if (r.matches()) {
    j["first_divergence"] = nullptr;
  } else {
    const Hunk& h = r.comparison.hunks.front();
    J f;
    f["line"] = h.seenBegin < seen.size() ? J(seen[h.seenBegin].number) : J(nullptr);
    // The lists are made with J::array() so that an empty one is written as [], where a default J
    // would be null.
    J before = J::array();
    for (std::size_t i = h.seenBegin > kContext ? h.seenBegin - kContext : 0; i < h.seenBegin; ++i)
      before.push_back(LineJson(seen[i].number, seen[i].text));
    J exp = J::array();
    for (std::size_t i = h.expectedBegin; i < h.expectedEnd; ++i)
      exp.push_back(LineJson(expected[i].number, expected[i].text));
    J got = J::array();
    for (std::size_t i = h.seenBegin; i < h.seenEnd; ++i)
      got.push_back(LineJson(seen[i].number, seen[i].text));
    J after = J::array();
    for (std::size_t i = h.seenEnd; i < seen.size() && i < h.seenEnd + kContext; ++i)
      after.push_back(LineJson(seen[i].number, seen[i].text));
    f["context_before"] = before;
    f["expected"] = exp;
    f["seen"] = got;
    f["context_after"] = after;
    j["first_divergence"] = f;
  }

  J changed = J::array();
  J missing = J::array();
  J extra = J::array();
  J moved = J::array();
  // Sorted into four lists by kind, each keeping the order of the seen lines that CompareLines
  // established.
  for (const Divergence& d : r.comparison.divergences) {
    J e;
    switch (d.kind) {
      case DivergenceKind::kChanged:
        e = LineJson(seen[d.seen].number, seen[d.seen].text);
        e["expected_line"] = expected[d.expected].number;
        e["expected"] = sim::Utf16ToUtf8(expected[d.expected].text);
        e["known_format"] = seen[d.seen].parse.format >= 0;
        changed.push_back(e);
        break;
      case DivergenceKind::kMissing:
        // Nothing was seen for this entry, so text is the expected line's; before_line is null
        // when it was missing after the last seen line.
        e["expected_line"] = expected[d.expected].number;
        e["text"] = sim::Utf16ToUtf8(expected[d.expected].text);
        e["before_line"] = d.at < seen.size() ? J(seen[d.at].number) : J(nullptr);
        missing.push_back(e);
        break;
      case DivergenceKind::kExtra:
        e = LineJson(seen[d.seen].number, seen[d.seen].text);
        e["repeat"] = IsRepeat(r.seen, d.seen);
        extra.push_back(e);
        break;
      case DivergenceKind::kMoved:
        e = LineJson(seen[d.seen].number, seen[d.seen].text);
        e["expected_line"] = expected[d.expected].number;
        moved.push_back(e);
        break;
    }
  }
  j["changed"] = changed;
  j["missing"] = missing;
  j["extra"] = extra;
  j["moved"] = moved;
  // These keys are left out, not set to empty, without verbose; reference_set_aside also needs the
  // expected side to be a capture.
  if (r.verbose) {
    J aside = J::array();
    for (const CaptureLine& o : r.seen.lines.other) aside.push_back(LineJson(o.number, o.raw));
    j["set_aside"] = aside;
    if (!r.expected.simulated) {
      J reference = J::array();
      for (const CaptureLine& o : r.expected.lines.other)
        reference.push_back(LineJson(o.number, o.raw));
      j["reference_set_aside"] = reference;
    }
  }
  j["notes"] = r.notes;
  return j;
}

}  // namespace qelm::tool
