/*
 * Matches names against search patterns in two tries: the whole pattern first, then, for a name
 * without a dot, the pattern without its final ".*".
 */
#include "sim/platform/wildcard.h"

#include <cstddef>

namespace qelm::host {

namespace {

char16_t Fold(char16_t c) {
  return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}

// Iterative glob match with backtracking to the last star: linear space, no recursion.
bool Glob(std::u16string_view p, std::u16string_view n) {
  std::size_t pi = 0;
  std::size_t ni = 0;
  std::size_t star = std::u16string_view::npos;
  std::size_t mark = 0;
  while (ni < n.size()) {
    if (pi < p.size() && (p[pi] == u'?' || (p[pi] != u'*' && Fold(p[pi]) == Fold(n[ni])))) {
      ++pi;
      ++ni;
    } else if (pi < p.size() && p[pi] == u'*') {
      star = pi++;
      mark = ni;
    } else if (star != std::u16string_view::npos) {
      // The last star takes one more character: with "*ab" and "aab", 'b' fails on the second 'a',
      // mark becomes 1 and "ab" matches from there.
      pi = star + 1;
      ni = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == u'*') ++pi;
  return pi == p.size();
}

}  // namespace

bool WildcardMatch(std::u16string_view pattern, std::u16string_view name) {
  if (Glob(pattern, name)) return true;
  // Without the test for a dot, "a?b.*" would match "a.b".
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == u".*" &&
      name.find(u'.') == std::u16string_view::npos) {
    return Glob(pattern.substr(0, pattern.size() - 2), name);
  }
  return false;
}

bool HasWildcard(std::u16string_view pattern) {
  return pattern.find_first_of(u"*?") != std::u16string_view::npos;
}

}  // namespace qelm::host
