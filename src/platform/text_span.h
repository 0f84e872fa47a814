// A piece of UTF-16 text that something else owns: where it starts and how many code units it
// has. It is the device code's view of a name or of a part of one; it allocates nothing and
// needs no terminating zero.
#pragma once

#include <stddef.h>

#include "platform/portable.h"

namespace qelm {

// Length of a terminated text, but at most limit: a text that has no zero within its first
// limit code units counts as limit long, so that no search runs past what a caller can take.
inline size_t BoundedTextLength(const Char16* text, size_t limit) {
  size_t n = 0;
  while (n < limit && text[n] != 0) ++n;
  return n;
}

// What TextSpan::Find answers when the text does not hold the code unit.
const size_t kTextNotFound = static_cast<size_t>(-1);

struct TextSpan {
  TextSpan() : data(NULL), size(0) {}
  // A terminated text (none at all for null).
  TextSpan(const Char16* text)  // NOLINT: implicit by design
      : data(text), size(0) {
    if (text != NULL) {
      while (text[size] != 0) ++size;
    }
  }
  TextSpan(const Char16* text, size_t length) : data(text), size(length) {}

  // The position of the first c, or kTextNotFound.
  size_t Find(Char16 c) const {
    for (size_t i = 0; i < size; ++i) {
      if (data[i] == c) return i;
    }
    return kTextNotFound;
  }
  // Up to count code units from pos on (fewer where the text ends first; none past its end).
  TextSpan Sub(size_t pos, size_t count) const {
    if (pos >= size) return TextSpan(data + size, 0);
    const size_t rest = size - pos;
    return TextSpan(data + pos, count < rest ? count : rest);
  }

  const Char16* data;
  size_t size;
};

// Texts compare code unit by code unit, as numbers; a text that is a beginning of another sorts
// before it.
inline int CompareText(const TextSpan& a, const TextSpan& b) {
  const size_t n = a.size < b.size ? a.size : b.size;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t x = static_cast<uint32_t>(a.data[i]);
    const uint32_t y = static_cast<uint32_t>(b.data[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size == b.size) return 0;
  return a.size < b.size ? -1 : 1;
}
inline bool operator==(const TextSpan& a, const TextSpan& b) {
  return CompareText(a, b) == 0;
}
inline bool operator!=(const TextSpan& a, const TextSpan& b) {
  return CompareText(a, b) != 0;
}
inline bool operator<(const TextSpan& a, const TextSpan& b) {
  return CompareText(a, b) < 0;
}

// The device's file system matches names without regard to the case of ASCII letters; this is
// that comparison, for names the shell compares itself.
inline bool SameNameIgnoringCase(const TextSpan& a, const TextSpan& b) {
  if (a.size != b.size) return false;
  for (size_t i = 0; i < a.size; ++i) {
    Char16 x = a.data[i];
    Char16 y = b.data[i];
    if (x >= QTEXT('A') && x <= QTEXT('Z')) x = static_cast<Char16>(x - QTEXT('A') + QTEXT('a'));
    if (y >= QTEXT('A') && y <= QTEXT('Z')) y = static_cast<Char16>(y - QTEXT('A') + QTEXT('a'));
    if (x != y) return false;
  }
  return true;
}

}  // namespace qelm
