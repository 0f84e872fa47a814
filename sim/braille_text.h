// Braille display cells as Unicode braille and as the text they stand for, for the event record
// and the console.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qelm::sim {

// One character U+2800 + dot bits per cell. The display's cell byte carries dot 1 = 0x08,
// dot 2 = 0x04, dot 3 = 0x02, dot 4 = 0x80, dot 5 = 0x40, dot 6 = 0x20; Unicode numbers the
// dots 1 to 6 as bits 0x01 to 0x20.
std::string BrailleText(const std::uint8_t* cells, std::size_t count);

// What a sighted reader makes of the line: "progress #42%" for the shell's progress line. The
// cells are read with the shell's own cell tables, so the two cannot drift apart: the prefix,
// the digits after the number sign and the percent sign are read as such, a blank cell as a
// space, and any other cell as '?'. Blanks at the end are left out.
std::string BraillePlainText(const std::uint8_t* cells, std::size_t count);

}  // namespace qelm::sim
