#include "signature/checksum_list.h"

#include <string.h>

namespace qelm {
namespace signature {
namespace {

const char kLineStart[] = "SHA256 (";
const size_t kLineStartSize = sizeof kLineStart - 1;
const char kDigestStart[] = ") = ";
const size_t kDigestStartSize = sizeof kDigestStart - 1;
const size_t kHexDigits = 2 * crypto::kSha256Size;
const uint32_t kNoCodePoint = 0xFFFFFFFFu;

int HexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ReadDigest(const uint8_t* hex, uint8_t* digest) {
  for (size_t i = 0; i < crypto::kSha256Size; ++i) {
    const int hi = HexValue(hex[2 * i]);
    const int lo = HexValue(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    digest[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return true;
}

// Decodes the UTF-8 code point at text[*i] (size bytes in all) and moves *i past it. Only the
// shortest form of a scalar value is taken; anything else gives kNoCodePoint.
uint32_t NextUtf8(const uint8_t* text, size_t size, size_t* i) {
  const uint8_t lead = text[(*i)++];
  if (lead < 0x80) return lead;
  size_t more = 0;
  uint32_t cp = 0;
  uint32_t least = 0;
  if ((lead & 0xE0) == 0xC0) {
    more = 1;
    cp = lead & 0x1F;
    least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    more = 2;
    cp = lead & 0x0F;
    least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    more = 3;
    cp = lead & 0x07;
    least = 0x10000;
  } else {
    return kNoCodePoint;
  }
  for (size_t k = 0; k < more; ++k) {
    if (*i >= size || (text[*i] & 0xC0) != 0x80) return kNoCodePoint;
    cp = cp << 6 | (text[(*i)++] & 0x3F);
  }
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kNoCodePoint;
  return cp;
}

// Characters that no file name on the device holds, or that would make a search pattern or a
// second separator of the path.
bool ForbiddenInName(uint32_t cp) {
  if (cp < 0x20 || cp == 0x7F) return true;
  switch (cp) {
    case '\\':
    case '*':
    case '?':
    case ':':
    case '"':
    case '<':
    case '>':
    case '|':
      return true;
    default:
      return false;
  }
}

// Checks a listed path and counts the UTF-16 code units it takes.
ListFault CheckPath(const uint8_t* path, size_t size, size_t maxUnits) {
  size_t units = 0;
  size_t partStart = 0;
  for (size_t i = 0; i <= size;) {
    if (i == size || path[i] == '/') {
      const size_t partSize = i - partStart;
      // An empty part is a leading "/", a doubled "/" or a trailing one.
      if (partSize == 0) return kPathUnsafe;
      if (path[partStart] == '.' &&
          (partSize == 1 || (partSize == 2 && path[partStart + 1] == '.')))
        return kPathUnsafe;
      if (i == size) break;
      ++units;
      ++i;
      partStart = i;
      continue;
    }
    const uint32_t cp = NextUtf8(path, size, &i);
    if (cp == kNoCodePoint || ForbiddenInName(cp)) return kPathUnsafe;
    units += cp >= 0x10000 ? 2 : 1;
  }
  return units > maxUnits ? kPathTooLong : kListRead;
}

uint32_t FoldAscii(uint32_t cp) {
  return cp >= 'A' && cp <= 'Z' ? cp + ('a' - 'A') : cp;
}

// Two listed paths compared as the flash disk tells names apart: code point by code point, with
// ASCII letters of either case alike. On valid UTF-8, comparing folded bytes gives the order of
// the code points.
int CompareListed(const ListedFile& a, const ListedFile& b) {
  const size_t n = a.pathSize < b.pathSize ? a.pathSize : b.pathSize;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t x = FoldAscii(static_cast<uint8_t>(a.path[i]));
    const uint32_t y = FoldAscii(static_cast<uint8_t>(b.path[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.pathSize == b.pathSize) return 0;
  return a.pathSize < b.pathSize ? -1 : 1;
}

// The code point at path[*i] of a device path, with "\" read as "/", moving *i past it. A lone
// surrogate stands for itself: it matches no listed path, since those are valid UTF-8.
uint32_t NextUtf16(const Char16* path, size_t length, size_t* i) {
  const uint32_t u = static_cast<uint32_t>(path[(*i)++]) & 0xFFFFu;
  if (u == '\\') return '/';
  if (u >= 0xD800 && u <= 0xDBFF && *i < length) {
    const uint32_t low = static_cast<uint32_t>(path[*i]) & 0xFFFFu;
    if (low >= 0xDC00 && low <= 0xDFFF) {
      ++*i;
      return 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
    }
  }
  return u;
}

// A device path against a listed path, in the order of CompareListed.
int CompareWithListed(const Char16* path, size_t length, const ListedFile& entry) {
  const uint8_t* listed = reinterpret_cast<const uint8_t*>(entry.path);
  size_t i = 0;
  size_t j = 0;
  while (i < length && j < entry.pathSize) {
    const uint32_t x = FoldAscii(NextUtf16(path, length, &i));
    const uint32_t y = FoldAscii(NextUtf8(listed, entry.pathSize, &j));
    if (x != y) return x < y ? -1 : 1;
  }
  if (i == length && j == entry.pathSize) return 0;
  return i == length ? -1 : 1;
}

// Heapsort: no allocation and no recursion, whatever the number of entries.
void SiftDown(ListedFile* e, size_t root, size_t count) {
  for (;;) {
    size_t child = 2 * root + 1;
    if (child >= count) return;
    if (child + 1 < count && CompareListed(e[child], e[child + 1]) < 0) ++child;
    if (CompareListed(e[root], e[child]) >= 0) return;
    const ListedFile t = e[root];
    e[root] = e[child];
    e[child] = t;
    root = child;
  }
}

void SortListed(ListedFile* e, size_t count) {
  for (size_t i = count / 2; i-- > 0;) SiftDown(e, i, count);
  for (size_t end = count; end-- > 1;) {
    const ListedFile t = e[0];
    e[0] = e[end];
    e[end] = t;
    SiftDown(e, 0, end);
  }
}

ListReading Fault(ListFault fault, uint32_t line) {
  ListReading r;
  r.fault = fault;
  r.line = line;
  return r;
}

}  // namespace

size_t MaxListedFiles(const uint8_t* text, size_t size) {
  size_t lines = 0;
  for (size_t i = 0; i < size; ++i) {
    if (text[i] == '\n') ++lines;
  }
  // A list of that many lines that parses has them all this long at least; a text of line feeds
  // alone gets no room for entries that could never be read.
  const size_t shortest = kLineStartSize + 1 + kDigestStartSize + kHexDigits + 1;
  const size_t fitting = size / shortest;
  return lines < fitting ? lines : fitting;
}

ListReading ReadChecksumList(const uint8_t* text, size_t size, size_t maxPathUnits,
                             ListedFile* entries, size_t capacity, size_t* count) {
  *count = 0;
  size_t start = 0;
  uint32_t line = 0;
  while (start < size) {
    ++line;
    const void* lf = memchr(text + start, '\n', size - start);
    if (lf == NULL || *count == capacity) return Fault(kLineMalformed, line);
    const size_t end = static_cast<size_t>(static_cast<const uint8_t*>(lf) - text);
    const uint8_t* l = text + start;
    const size_t n = end - start;
    // The smallest line has a path of one byte.
    if (n < kLineStartSize + 1 + kDigestStartSize + kHexDigits ||
        memcmp(l, kLineStart, kLineStartSize) != 0) {
      return Fault(kLineMalformed, line);
    }
    // The digest has a fixed length, so the path is whatever lies before ") = " and it: a path
    // may itself hold ") = " without making the line ambiguous.
    const size_t digestAt = n - kHexDigits;
    const size_t pathEnd = digestAt - kDigestStartSize;
    if (memcmp(l + pathEnd, kDigestStart, kDigestStartSize) != 0) {
      return Fault(kLineMalformed, line);
    }
    ListedFile& e = entries[*count];
    if (!ReadDigest(l + digestAt, e.digest)) return Fault(kLineMalformed, line);
    const size_t pathSize = pathEnd - kLineStartSize;
    const ListFault pathFault = CheckPath(l + kLineStartSize, pathSize, maxPathUnits);
    if (pathFault != kListRead) return Fault(pathFault, line);
    e.path = reinterpret_cast<const char*>(l + kLineStartSize);
    e.pathSize = static_cast<uint32_t>(pathSize);
    e.line = line;
    ++*count;
    start = end + 1;
  }

  SortListed(entries, *count);
  for (size_t i = 1; i < *count; ++i) {
    if (CompareListed(entries[i - 1], entries[i]) == 0) {
      const uint32_t later =
          entries[i - 1].line > entries[i].line ? entries[i - 1].line : entries[i].line;
      return Fault(kPathRepeated, later);
    }
  }
  return Fault(kListRead, 0);
}

const ListedFile* FindListed(const ListedFile* entries, size_t count, const Char16* path,
                             size_t length) {
  size_t lo = 0;
  size_t hi = count;
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    const int c = CompareWithListed(path, length, entries[mid]);
    if (c == 0) return &entries[mid];
    if (c < 0) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return NULL;
}

bool AppendListedPath(PathBuffer& out, const ListedFile& entry) {
  // Checked by ReadChecksumList: valid UTF-8 that fits a path buffer below the package folder.
  Char16 units[PathBuffer::kCapacity];
  size_t n = 0;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(entry.path);
  for (size_t i = 0; i < entry.pathSize;) {
    const uint32_t cp = NextUtf8(p, entry.pathSize, &i);
    if (cp == kNoCodePoint || n + 2 >= PathBuffer::kCapacity) return false;
    if (cp == '/') {
      units[n++] = QTEXT('\\');
    } else if (cp >= 0x10000) {
      units[n++] = static_cast<Char16>(0xD800 + ((cp - 0x10000) >> 10));
      units[n++] = static_cast<Char16>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      units[n++] = static_cast<Char16>(cp);
    }
  }
  return out.Append(units, n);
}

}  // namespace signature
}  // namespace qelm
