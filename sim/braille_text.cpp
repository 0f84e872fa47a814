#include "sim/braille_text.h"

namespace qelm::sim {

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

}  // namespace qelm::sim
