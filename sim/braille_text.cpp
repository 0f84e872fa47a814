#include "sim/braille_text.h"

#include <array>
#include <cstring>

#include "appupdate/braille_progress.h"

namespace qelm::sim {

namespace {

// The cells of the shell's progress line, taken from the lines its builder makes: every line
// starts with the same prefix, the one-digit lines carry each digit in the first cell after it,
// and the percent sign follows the digits.
struct ProgressCells {
  static constexpr std::size_t kPrefix = 10;  // "progress", a blank and the number sign
  static constexpr std::size_t kPercent = 3;  // the cells of the percent sign before its blanks
  std::array<std::uint8_t, kPrefix> prefix{};
  std::array<std::uint8_t, 10> digits{};
  std::array<std::uint8_t, kPercent> percent{};

  ProgressCells() {
    std::uint8_t line[kBrailleCells];
    for (int d = 0; d < 10; ++d) {
      appupdate::BuildBrailleLine(d, line);
      digits[static_cast<std::size_t>(d)] = line[kPrefix];
    }
    std::memcpy(prefix.data(), line, kPrefix);
    std::memcpy(percent.data(), line + kPrefix + 1, kPercent);
  }
};

const ProgressCells& Cells() {
  static const ProgressCells cells;
  return cells;
}

bool StartsWith(const std::uint8_t* cells, std::size_t count, const std::uint8_t* what,
                std::size_t n) {
  return count >= n && std::memcmp(cells, what, n) == 0;
}

}  // namespace

std::string BrailleText(const std::uint8_t* cells, std::size_t count) {
  static constexpr std::uint8_t kCellBit[6] = {0x08, 0x04, 0x02, 0x80, 0x40, 0x20};
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    unsigned dots = 0;
    for (unsigned d = 0; d < 6; ++d) {
      if ((cells[i] & kCellBit[d]) != 0) dots |= 1u << d;
    }
    const unsigned c = 0x2800 + dots;  // always three UTF-8 bytes
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

std::string BraillePlainText(const std::uint8_t* cells, std::size_t count) {
  const ProgressCells& pc = Cells();
  std::string out;
  std::size_t i = 0;
  if (StartsWith(cells, count, pc.prefix.data(), pc.prefix.size())) {
    out = "progress #";
    i = pc.prefix.size();
    // Digits are read only after the number sign: the same cells are letters elsewhere.
    for (; i < count; ++i) {
      std::size_t d = 0;
      while (d < pc.digits.size() && pc.digits[d] != cells[i]) ++d;
      if (d == pc.digits.size()) break;
      out.push_back(static_cast<char>('0' + d));
    }
    if (StartsWith(cells + i, count - i, pc.percent.data(), pc.percent.size())) {
      out.push_back('%');
      i += pc.percent.size();
    }
  }
  for (; i < count; ++i) out.push_back(cells[i] == 0 ? ' ' : '?');
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace qelm::sim
