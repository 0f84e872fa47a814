#include "qelmtool/compare/line_diff.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>

namespace qelm::tool {

namespace {

enum class Op : std::uint8_t { kSame, kDelete, kInsert };

// The edit script between a and b (Myers' greedy algorithm, remembering each round's frontier
// for the way back). Beyond kMaxRounds differences the rest is taken as all removed, then all
// added: two logs that different need no finer answer, and the frontiers stay a few megabytes.
std::vector<Op> EditScript(const std::vector<const std::u16string*>& a,
                           const std::vector<const std::u16string*>& b) {
  const auto n = static_cast<std::ptrdiff_t>(a.size());
  const auto m = static_cast<std::ptrdiff_t>(b.size());
  std::ptrdiff_t head = 0;
  while (head < n && head < m && *a[head] == *b[head]) ++head;
  std::ptrdiff_t tail = 0;
  while (tail < n - head && tail < m - head && *a[n - 1 - tail] == *b[m - 1 - tail]) ++tail;
  const std::ptrdiff_t an = n - head - tail;
  const std::ptrdiff_t bn = m - head - tail;
  auto same = [&](std::ptrdiff_t x, std::ptrdiff_t y) { return *a[head + x] == *b[head + y]; };

  std::vector<Op> middle;
  constexpr std::ptrdiff_t kMaxRounds = 1000;
  // The frontier reaches no further diagonal than the rounds run: sized for them, not for the
  // lines, which may be millions.
  const std::ptrdiff_t offset = std::min(an + bn, kMaxRounds) + 1;
  std::vector<std::ptrdiff_t> v(static_cast<std::size_t>(2 * offset + 1), 0);
  std::vector<std::vector<std::ptrdiff_t>> rounds;
  bool found = an == 0 && bn == 0;
  std::ptrdiff_t d = 0;
  for (; !found && d <= an + bn && d <= kMaxRounds; ++d) {
    // The frontier as this round finds it, on the diagonals -d to d.
    rounds.emplace_back(v.begin() + (offset - d), v.begin() + (offset + d + 1));
    for (std::ptrdiff_t k = -d; k <= d; k += 2) {
      std::ptrdiff_t x;
      if (k == -d || (k != d && v[offset + k - 1] < v[offset + k + 1])) {
        x = v[offset + k + 1];
      } else {
        x = v[offset + k - 1] + 1;
      }
      std::ptrdiff_t y = x - k;
      while (x < an && y < bn && same(x, y)) {
        ++x;
        ++y;
      }
      v[offset + k] = x;
      if (x >= an && y >= bn) {
        found = true;
        break;
      }
    }
  }
  if (!found) {
    middle.assign(static_cast<std::size_t>(an), Op::kDelete);
    middle.insert(middle.end(), static_cast<std::size_t>(bn), Op::kInsert);
  } else if (an + bn > 0) {
    // Back from the end, through the frontiers each round started from.
    std::ptrdiff_t x = an;
    std::ptrdiff_t y = bn;
    for (std::ptrdiff_t r = static_cast<std::ptrdiff_t>(rounds.size()) - 1; r >= 0; --r) {
      const std::vector<std::ptrdiff_t>& prev = rounds[static_cast<std::size_t>(r)];
      const std::ptrdiff_t k = x - y;
      std::ptrdiff_t prevK;
      auto at = [&](std::ptrdiff_t diagonal) {
        return prev[static_cast<std::size_t>(diagonal + r)];
      };
      if (k == -r || (k != r && at(k - 1) < at(k + 1))) {
        prevK = k + 1;
      } else {
        prevK = k - 1;
      }
      const std::ptrdiff_t prevX = r == 0 ? 0 : at(prevK);
      const std::ptrdiff_t prevY = prevX - prevK;
      while (x > prevX && y > prevY) {
        middle.push_back(Op::kSame);
        --x;
        --y;
      }
      if (r > 0) middle.push_back(x == prevX ? Op::kInsert : Op::kDelete);
      x = prevX;
      y = prevY;
    }
    std::reverse(middle.begin(), middle.end());
  }
  std::vector<Op> script(static_cast<std::size_t>(head), Op::kSame);
  script.insert(script.end(), middle.begin(), middle.end());
  script.insert(script.end(), static_cast<std::size_t>(tail), Op::kSame);
  return script;
}

}  // namespace

LineComparison CompareLines(const std::vector<CaptureLine>& expected,
                            const std::vector<CaptureLine>& seen) {
  std::vector<const std::u16string*> a;
  std::vector<const std::u16string*> b;
  for (const CaptureLine& l : expected) a.push_back(&l.key());
  for (const CaptureLine& l : seen) b.push_back(&l.key());
  const std::vector<Op> script = EditScript(a, b);

  LineComparison out;
  std::vector<Divergence> missing;
  std::vector<Divergence> extra;
  std::size_t ei = 0;
  std::size_t si = 0;
  for (std::size_t k = 0; k < script.size();) {
    if (script[k] == Op::kSame) {
      ++out.same;
      ++ei;
      ++si;
      ++k;
      continue;
    }
    Hunk h{ei, ei, si, si};
    std::vector<std::size_t> dels;
    std::vector<std::size_t> ins;
    for (; k < script.size() && script[k] != Op::kSame; ++k) {
      if (script[k] == Op::kDelete) {
        dels.push_back(ei++);
      } else {
        ins.push_back(si++);
      }
    }
    h.expectedEnd = ei;
    h.seenEnd = si;
    out.hunks.push_back(h);

    // A line of the same format in both halves, in order, is one line changed; so is the one
    // line left on each side.
    std::vector<char> delPaired(dels.size(), 0);
    std::vector<char> insPaired(ins.size(), 0);
    std::size_t from = 0;
    for (std::size_t d = 0; d < dels.size(); ++d) {
      const int format = expected[dels[d]].parse.format;
      if (format < 0) continue;
      for (std::size_t i = from; i < ins.size(); ++i) {
        if (seen[ins[i]].parse.format != format) continue;
        out.divergences.push_back({DivergenceKind::kChanged, dels[d], ins[i], ins[i]});
        delPaired[d] = insPaired[i] = 1;
        from = i + 1;
        break;
      }
    }
    std::vector<std::size_t> leftDels;
    std::vector<std::size_t> leftIns;
    for (std::size_t d = 0; d < dels.size(); ++d)
      if (delPaired[d] == 0) leftDels.push_back(dels[d]);
    for (std::size_t i = 0; i < ins.size(); ++i)
      if (insPaired[i] == 0) leftIns.push_back(ins[i]);
    if (leftDels.size() == 1 && leftIns.size() == 1) {
      out.divergences.push_back({DivergenceKind::kChanged, leftDels[0], leftIns[0], leftIns[0]});
      continue;
    }
    for (const std::size_t d : leftDels)
      missing.push_back({DivergenceKind::kMissing, d, Divergence::kNone, h.seenBegin});
    for (const std::size_t i : leftIns)
      extra.push_back({DivergenceKind::kExtra, Divergence::kNone, i, i});
  }

  // A line missing in one place and extra in another is a line moved: each missing line in turn
  // takes the first extra line of its text not yet taken.
  std::unordered_map<std::u16string_view, std::deque<std::size_t>> extraOfKey;
  for (std::size_t x = 0; x < extra.size(); ++x) extraOfKey[seen[extra[x].seen].key()].push_back(x);
  std::vector<char> extraTaken(extra.size(), 0);
  for (Divergence& m : missing) {
    const auto it = extraOfKey.find(expected[m.expected].key());
    if (it == extraOfKey.end() || it->second.empty()) continue;
    const std::size_t x = it->second.front();
    it->second.pop_front();
    extraTaken[x] = 1;
    m = {DivergenceKind::kMoved, m.expected, extra[x].seen, extra[x].seen};
  }
  for (const Divergence& m : missing) out.divergences.push_back(m);
  for (std::size_t x = 0; x < extra.size(); ++x)
    if (extraTaken[x] == 0) out.divergences.push_back(extra[x]);
  std::stable_sort(
      out.divergences.begin(), out.divergences.end(), [](const Divergence& l, const Divergence& r) {
        if (l.at != r.at) return l.at < r.at;
        // A missing line comes before the seen line it should have preceded.
        return l.kind == DivergenceKind::kMissing && r.kind != DivergenceKind::kMissing;
      });
  return out;
}

namespace {

// The lines set aside that one missing line is held against, at most.
constexpr std::size_t kLookalikesAsked = 256;

// How much of two texts is the same, from both ends, against the longer one.
bool LooksLike(const std::u16string& a, const std::u16string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t head = 0;
  while (head < n && a[head] == b[head]) ++head;
  std::size_t tail = 0;
  while (tail < n - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) ++tail;
  const std::size_t same = head + tail;
  return same >= 8 && same * 10 >= std::max(a.size(), b.size()) * 6;
}

}  // namespace

bool TakeLookalikes(const std::vector<CaptureLine>& expected, const LineComparison& comparison,
                    CaptureLines* seen) {
  std::vector<CaptureLine>& shell = seen->shell;
  std::vector<CaptureLine>& other = seen->other;
  std::vector<char> taken(other.size(), 0);
  bool any = false;
  for (const Divergence& d : comparison.divergences) {
    if (d.kind != DivergenceKind::kMissing) continue;
    // Between the seen shell lines around the place it should be; the others are in the order of
    // the file. Among very many lines set aside there, the nearest ones are asked: a capture that
    // holds thousands of other lines where hundreds of the shell's are missing would otherwise
    // have every missing line held against every other.
    const std::size_t from = d.at > 0 ? shell[d.at - 1].number : 0;
    const std::size_t to = d.at < shell.size() ? shell[d.at].number : static_cast<std::size_t>(-1);
    auto o = std::upper_bound(other.begin(), other.end(), from,
                              [](std::size_t n, const CaptureLine& l) { return n < l.number; }) -
             other.begin();
    std::size_t asked = 0;
    for (auto i = static_cast<std::size_t>(o);
         i < other.size() && other[i].number < to && asked < kLookalikesAsked; ++i) {
      if (taken[i] != 0) continue;
      ++asked;
      if (!LooksLike(other[i].text, expected[d.expected].text)) continue;
      taken[i] = 1;
      any = true;
      break;
    }
  }
  if (!any) return false;
  std::vector<CaptureLine> left;
  for (std::size_t o = 0; o < other.size(); ++o) {
    if (taken[o] == 0) {
      left.push_back(std::move(other[o]));
      continue;
    }
    CaptureLine line = std::move(other[o]);
    line.parse.format = -1;
    line.parse.key.clear();
    shell.push_back(std::move(line));
  }
  other = std::move(left);
  std::stable_sort(shell.begin(), shell.end(),
                   [](const CaptureLine& a, const CaptureLine& b) { return a.number < b.number; });
  return true;
}

std::vector<std::size_t> BootStarts(const std::vector<CaptureLine>& lines,
                                    const CaptureLine& first) {
  // Every recurrence of the first line after its first one starts another boot; whatever comes
  // before the second boot, from the top of the capture on, is the first.
  std::vector<std::size_t> starts{0};
  bool seenFirst = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].key() != first.key()) continue;
    if (seenFirst) starts.push_back(i);
    seenFirst = true;
  }
  return starts;
}

}  // namespace qelm::tool
