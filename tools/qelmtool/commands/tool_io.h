// Small host-side helpers the package commands share: whole-file reads and writes, numbers as
// people type them, and the one-line messages of a command.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qelm::tool {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFault = 1;
inline constexpr int kExitUsage = 2;

// The whole file; false with a message naming the file.
[[nodiscard]] bool ReadBytes(const std::filesystem::path& file, std::vector<std::uint8_t>* out,
                             std::string* error);
// Replaces file with bytes through a temporary file beside it, so that a failed write never leaves
// half a file where a good one was. Refuses a name that is held by anything but a plain file.
[[nodiscard]] bool WriteBytesAtomically(const std::filesystem::path& file,
                                        const std::vector<std::uint8_t>& bytes, std::string* error);

// "0x80020000", "0X8002_0000" or "2147614720"; nothing when the text is no 32-bit number.
std::optional<std::uint32_t> ParseU32(std::string_view text);

// printf into a std::string.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// "1,234,567"
std::string Grouped(std::uint64_t value);

// Prints "qelmtool <command>: <message>" on stderr and returns code.
int Fail(const char* command, const std::string& message, int code);

}  // namespace qelm::tool
