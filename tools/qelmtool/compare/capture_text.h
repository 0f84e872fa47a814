// A debug capture as people save it, read into lines: UTF-8 or UTF-16 (little or big endian),
// with or without a byte-order mark, with CRLF, LF, CR or a mix of them as line ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qelm::tool {

struct RawLine {
  std::size_t number = 0;  // from 1
  std::u16string text;     // without its line end
};

struct CaptureText {
  std::string encoding;  // "UTF-8", "UTF-16LE with byte-order mark", ...
  std::vector<RawLine> lines;
};

// A capture's bytes as text. Without a byte-order mark, UTF-16 is recognised by the zero bytes
// that ASCII text has in every other place; everything else is read as UTF-8, bytes that are no
// UTF-8 becoming U+FFFD.
// Its lines end at "\n" (carriage returns before it belong to the line end, as terminals double
// them) or at a carriage return that no "\n" follows.
CaptureText DecodeCapture(const std::vector<std::uint8_t>& bytes);

}  // namespace qelm::tool
