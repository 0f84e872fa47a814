/*
 * Does whole-file reads and writes, turns numbers into text and back, and prints a command's
 * failure. The file functions return false and put a message naming the file into *error, which a
 * command can pass on to Fail and return its result as the exit code. The functions share no
 * state.
 */
#include "qelmtool/commands/tool_io.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

namespace qelm::tool {

bool ReadBytes(const std::filesystem::path& file, std::vector<std::uint8_t>* out,
               std::string* error) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) {
    *error = file.string() + ": no such file";
    return false;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    *error = file.string() + ": cannot be opened: " + std::strerror(errno);
    return false;
  }
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    *error = file.string() + ": cannot be read";
    return false;
  }
  return true;
}

bool WriteBytesAtomically(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes,
                          std::string* error) {
  // Renaming over the name would replace a device node, a pipe or a link with a plain file.
  std::error_code st;
  // symlink_status looks at the link itself, so a link to a plain file is refused too. A name that
  // does not exist yet passes.
  const std::filesystem::file_status status = std::filesystem::symlink_status(file, st);
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    *error = file.string() + " exists and is not a plain file; not replacing it";
    return false;
  }
  // The same folder keeps the rename within one file system, and the process id keeps two running
  // processes from writing the same temporary file.
  const std::filesystem::path temp =
      file.parent_path() / ("." + file.filename().string() + ".tmp" + std::to_string(::getpid()));
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Flushing before the test brings out errors that buffered data would hide until the close.
    // The block then closes the stream before the rename.
    out.flush();
    if (!out) {
      *error = file.string() + ": cannot be written";
      std::error_code ignored;
      std::filesystem::remove(temp, ignored);
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, file, ec);
  if (ec) {
    *error = file.string() + ": cannot be written: " + ec.message();
    std::filesystem::remove(temp, ec);
    return false;
  }
  return true;
}

std::optional<std::uint32_t> ParseU32(std::string_view text) {
  std::string digits;
  int base = 10;
  // A bare "0x" is too short for this branch and fails later at the 'x', which is no decimal
  // digit.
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
    // Tested after each digit, so value never outgrows 64 bits. For "4294967296" the last step
    // gives 429496729 * 10 + 6, one above the limit, and nothing is returned.
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::string Format(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list copy;
  // The measuring call uses up its argument list, so it gets a copy and ap stays fresh for the
  // real one.
  va_copy(copy, ap);
  const int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string out;
  if (n > 0) {
    // One extra byte holds the terminating NUL that vsnprintf writes; the second resize drops it
    // again.
    out.resize(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), fmt, ap);
    out.resize(static_cast<std::size_t>(n));
  }
  va_end(ap);
  return out;
}

std::string Grouped(std::uint64_t value) {
  std::string digits = std::to_string(value);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // For 1234567 commas go in at i = 1 and i = 4, with 6 and 3 digits left. The test for 0 keeps
    // 123456 from starting with one.
    if (i != 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

int Fail(const char* command, const std::string& message, int code) {
  std::fprintf(stderr, "qelmtool %s: %s\n", command, message.c_str());
  return code;
}

}  // namespace qelm::tool
