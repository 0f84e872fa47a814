/*
 * Turns a capture's raw bytes into numbered lines of UTF-16 text. DecodeCapture settles the
 * encoding, first by byte-order mark, then by counting zero bytes, and falls back to UTF-8; the
 * decoded text then goes through SplitLines, whatever the encoding was.
 */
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

std::u16string Utf16(const std::vector<std::uint8_t>& b, std::size_t from, bool little) {
  std::u16string out;
  // from must not exceed b.size(), or the unsigned difference wraps. The loop drops an odd last
  // byte.
  out.reserve((b.size() - from) / 2);
  for (std::size_t i = from; i + 1 < b.size(); i += 2) {
    const unsigned lo = little ? b[i] : b[i + 1];
    const unsigned hi = little ? b[i + 1] : b[i];
    out.push_back(static_cast<char16_t>(lo | hi << 8));
  }
  return out;
}

}  // namespace

CaptureText DecodeCapture(const std::vector<std::uint8_t>& bytes) {
  CaptureText c;
  std::u16string text;
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
    c.encoding = "UTF-16LE with byte-order mark";
    text = Utf16(bytes, 2, true);
  } else if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
    c.encoding = "UTF-16BE with byte-order mark";
    text = Utf16(bytes, 2, false);
  } else if (LooksUtf16(bytes, 1)) {
    c.encoding = "UTF-16LE";
    text = Utf16(bytes, 0, true);
  } else if (LooksUtf16(bytes, 0)) {
    c.encoding = "UTF-16BE";
    text = Utf16(bytes, 0, false);
  } else {
    std::size_t from = 0;
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) from = 3;
    c.encoding = from == 3 ? "UTF-8 with byte-order mark" : "UTF-8";
    text = sim::Utf8ToUtf16(
        std::string_view(reinterpret_cast<const char*>(bytes.data()) + from, bytes.size() - from));
  }
  c.lines = SplitLines(text);
  return c;
}

std::vector<RawLine> SplitLines(const std::u16string& text) {
  std::vector<RawLine> lines;
  std::u16string current;
  std::size_t number = 1;
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t c = text[i];
    if (c == '\r') {
      std::size_t j = i;
      while (j < n && text[j] == '\r') ++j;
      if (j < n && text[j] == '\n') {
        i = j;
      } else {
        i = j - 1;
      }
    } else if (c != '\n') {
      current.push_back(c);
      continue;
    }
    lines.push_back({number++, std::move(current)});
    current.clear();
  }
  // Text that ends in a line end adds no empty last line.
  if (!current.empty()) lines.push_back({number, std::move(current)});
  return lines;
}

}  // namespace qelm::tool
