#include "qelmtool/compare/capture_text.h"

#include <algorithm>
#include <string_view>

#include "sim/text_convert.h"

namespace qelm::tool {

namespace {

// Whether the bytes look like UTF-16 without a mark: ASCII text in it has a zero in every other
// byte, which UTF-8 text has nowhere.
bool LooksUtf16(const std::vector<std::uint8_t>& b, std::size_t zeroAt) {
  const std::size_t n = std::min<std::size_t>(b.size(), 8192) & ~std::size_t{1};
  if (n < 4) return false;
  std::size_t zeros = 0;
  std::size_t otherZeros = 0;
  for (std::size_t i = 0; i < n; i += 2) {
    // zeroAt is the place of the high byte in each pair: 1 for little endian, 0 for big endian.
    if (b[i + zeroAt] == 0) ++zeros;
    if (b[i + 1 - zeroAt] == 0) ++otherZeros;
  }
  const std::size_t units = n / 2;
  // At least 60% zeros in the high place and under 10% in the other: of 4096 units, 2458 or more
  // and 409 or fewer. Data that is mostly zeros fails the second test.
  return zeros * 10 >= units * 6 && otherZeros * 10 < units;
}

// Calls emit(begin, end) for every line of the units [0, n) that unit(i) gives: a line ends at
// "\n", the carriage returns before it belonging to the line end, or at a carriage return that
// no "\n" follows.
template <typename Unit, typename Emit>
void ForEachLine(std::size_t n, Unit unit, Emit emit) {
  std::size_t begin = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t c = unit(i);
    if (c == '\r') {
      const std::size_t end = i;
      std::size_t j = i;
      while (j < n && unit(j) == '\r') ++j;
      i = j < n && unit(j) == '\n' ? j : j - 1;
      emit(begin, end);
      begin = i + 1;
    } else if (c == '\n') {
      emit(begin, i);
      begin = i + 1;
    }
  }
  if (begin < n) emit(begin, n);
}

// The lines of UTF-16 text in bytes from `from` on, without the whole text in between: a capture
// can be hundreds of megabytes.
std::vector<RawLine> Utf16Lines(const std::vector<std::uint8_t>& b, std::size_t from, bool little) {
  const std::size_t n = (b.size() - from) / 2;
  auto unit = [&](std::size_t i) {
    const unsigned lo = little ? b[from + 2 * i] : b[from + 2 * i + 1];
    const unsigned hi = little ? b[from + 2 * i + 1] : b[from + 2 * i];
    return static_cast<char16_t>(lo | hi << 8);
  };
  std::vector<RawLine> lines;
  ForEachLine(n, unit, [&](std::size_t begin, std::size_t end) {
    RawLine line{lines.size() + 1, {}};
    line.text.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i) line.text.push_back(unit(i));
    lines.push_back(std::move(line));
  });
  return lines;
}

// The same for UTF-8. A line end is a byte of its own in UTF-8, never part of a longer sequence,
// so each line decodes to what it would be within the whole text.
std::vector<RawLine> Utf8Lines(const std::vector<std::uint8_t>& b, std::size_t from) {
  const char* text = reinterpret_cast<const char*>(b.data()) + from;
  std::vector<RawLine> lines;
  ForEachLine(
      b.size() - from, [&](std::size_t i) { return static_cast<char16_t>(b[from + i]); },
      [&](std::size_t begin, std::size_t end) {
        lines.push_back(
            {lines.size() + 1, sim::Utf8ToUtf16(std::string_view(text + begin, end - begin))});
      });
  return lines;
}

}  // namespace

CaptureText DecodeCapture(const std::vector<std::uint8_t>& bytes) {
  CaptureText c;
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
    c.encoding = "UTF-16LE with byte-order mark";
    c.lines = Utf16Lines(bytes, 2, true);
  } else if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
    c.encoding = "UTF-16BE with byte-order mark";
    c.lines = Utf16Lines(bytes, 2, false);
  } else if (LooksUtf16(bytes, 1)) {
    c.encoding = "UTF-16LE";
    c.lines = Utf16Lines(bytes, 0, true);
  } else if (LooksUtf16(bytes, 0)) {
    c.encoding = "UTF-16BE";
    c.lines = Utf16Lines(bytes, 0, false);
  } else {
    std::size_t from = 0;
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) from = 3;
    c.encoding = from == 3 ? "UTF-8 with byte-order mark" : "UTF-8";
    c.lines = Utf8Lines(bytes, from);
  }
  return c;
}

}  // namespace qelm::tool
