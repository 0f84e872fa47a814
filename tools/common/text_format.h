// Numbers and text as people read and type them: printf into a string, counts grouped in
// thousands, lists joined with commas, bytes in hexadecimal, and 32-bit numbers given in decimal
// or hexadecimal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qelm::tool {

// printf into a std::string.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// "1,234,567"
std::string Grouped(std::uint64_t value);

// "a, b, c"; "none" for an empty list.
std::string Joined(const std::vector<std::string>& items);

// "0 to 4, 6, 9 to 12" for numbers in rising order; "none" for an empty list.
std::string NumberRuns(const std::vector<std::uint32_t>& rising);

// "00a1ff": two lower-case hexadecimal digits per byte, as digests and stored bytes are shown.
std::string HexBytes(const std::uint8_t* bytes, std::size_t size);

// "0x80020000", "0X8002_0000" or "2147614720"; nothing when the text is no 32-bit number.
std::optional<std::uint32_t> ParseU32(std::string_view text);

}  // namespace qelm::tool
