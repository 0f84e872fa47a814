/*
 * Renders raw display cells in two ways that share no state: BrailleText remaps the dot bits of
 * every cell to a Unicode character, while BraillePlainText parses the line from left to right as
 * prefix, digits, percent sign and rest. The parser moves one index forward through these stages,
 * and whatever a stage does not recognise falls through to the last loop.
 */
#include "sim/braille_text.h"

#include <cstring>

#include "appupdate/braille_progress.h"

namespace qelm::sim {

namespace {

// The cells of the percent sign: the shell's cells after the digits without their blanks.
std::size_t PercentSignCells() {
  std::size_t n = sizeof appupdate::kPercentCells;
  while (n > 0 && appupdate::kPercentCells[n - 1] == 0) --n;
  return n;
}

// The length is compared first, so memcmp never reads past the end of the cells.
bool StartsWith(const std::uint8_t* cells, std::size_t count, const std::uint8_t* what,
                std::size_t n) {
  return count >= n && std::memcmp(cells, what, n) == 0;
}

}  // namespace

std::string BrailleText(const std::uint8_t* cells, std::size_t count) {
  // Indexed by dot number less one. A cell of 0x0C has dots 1 and 2, which gives dots = 0x03, the
  // character U+2803 and the bytes E2 A0 83.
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
  using appupdate::kDigitCells;
  using appupdate::kPercentCells;
  using appupdate::kPrefixCells;
  std::string out;
  std::size_t i = 0;
  if (StartsWith(cells, count, kPrefixCells, sizeof kPrefixCells)) {
    out = "progress #";
    i = sizeof kPrefixCells;
    // Digits are read only after the number sign: the same cells are letters elsewhere.
    for (; i < count; ++i) {
      // The position in the table is the digit's value; reaching the table's end means the cell is
      // no digit and ends the number.
      std::size_t d = 0;
      while (d < sizeof kDigitCells && kDigitCells[d] != cells[i]) ++d;
      if (d == sizeof kDigitCells) break;
      out.push_back(static_cast<char>('0' + d));
    }
    const std::size_t percent = PercentSignCells();
    if (StartsWith(cells + i, count - i, kPercentCells, percent)) {
      out.push_back('%');
      i += percent;
    }
  }
  for (; i < count; ++i) out.push_back(cells[i] == 0 ? ' ' : '?');
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace qelm::sim
