// Whole files as bytes or text, read and written the way every command that makes or judges a file
// needs them: a read that names the file when it fails, and a write that never leaves half a
// file where a good one was.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qelm::tool {

// Why file cannot be read as one ("... is a folder, not a file", "...: no such file"); nothing
// for a plain file.
std::optional<std::string> FileProblem(const std::filesystem::path& file);

// The whole file; false with a message naming the file.
[[nodiscard]] bool ReadBytes(const std::filesystem::path& file, std::vector<std::uint8_t>* out,
                             std::string* error);
// The same as text.
[[nodiscard]] bool ReadText(const std::filesystem::path& file, std::string* out,
                            std::string* error);
// Replaces file with bytes through a temporary file beside it, so that a failed write never leaves
// half a file where a good one was. Refuses a name that is held by anything but a plain file.
[[nodiscard]] bool WriteBytesAtomically(const std::filesystem::path& file,
                                        const std::vector<std::uint8_t>& bytes, std::string* error);

}  // namespace qelm::tool
