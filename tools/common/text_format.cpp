/*
 * Turns numbers, lists and bytes into text for people, and reads a 32-bit number back from text.
 * The functions are independent of each other and keep nothing between calls.
 */
#include "common/text_format.h"

#include <cstdarg>
#include <cstdio>

namespace qelm::tool {

std::string Format(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  // The measuring pass uses up its argument list, so it gets a copy and ap stays fresh for the
  // pass that writes.
  va_list copy;
  va_copy(copy, ap);
  const int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string out;
  if (n > 0) {
    // One more than the length, for the terminating null vsnprintf writes; the second resize cuts
    // it off.
    out.resize(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), fmt, ap);
    out.resize(static_cast<std::size_t>(n));
  }
  va_end(ap);
  return out;
}

std::string Joined(const std::vector<std::string>& items) {
  if (items.empty()) return "none";
  std::string s;
  for (const std::string& x : items) s += (s.empty() ? "" : ", ") + x;
  return s;
}

std::string Grouped(std::uint64_t value) {
  std::string digits = std::to_string(value);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where a multiple of three digits remains: 1234567 gets one before the 2 (six
    // left) and the 5 (three left).
    if (i != 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

std::string HexBytes(const std::uint8_t* bytes, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * size);
  for (std::size_t i = 0; i < size; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

std::optional<std::uint32_t> ParseU32(std::string_view text) {
  std::string digits;
  int base = 10;
  // A bare "0x" is too short for this, so it is read as decimal and refused at the x.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  for (char c : text) {
    if (c == '_') continue;
    digits.push_back(c);
  }
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d < 0) return std::nullopt;
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
    // Tested after each digit, so the 64-bit value cannot wrap before an overlong number is
    // refused.
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::string NumberRuns(const std::vector<std::uint32_t>& rising) {
  if (rising.empty()) return "none";
  std::string out;
  for (std::size_t i = 0; i < rising.size();) {
    // j moves to the last number of the run starting at i: 0, 1, 2, 4 gives "0 to 2", then "4"
    // alone.
    std::size_t j = i;
    while (j + 1 < rising.size() && rising[j + 1] == rising[j] + 1) ++j;
    if (!out.empty()) out += ", ";
    out += std::to_string(rising[i]);
    if (j > i) out += " to " + std::to_string(rising[j]);
    i = j + 1;
  }
  return out;
}

}  // namespace qelm::tool
