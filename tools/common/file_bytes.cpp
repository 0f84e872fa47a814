/*
 * Reads whole files into a byte vector or a string and replaces files by way of a temporary one.
 * Both readers share ReadWhole, which differs only in the container it fills. Failures come back
 * as false with a message in error, which must not be null.
 */
#include "common/file_bytes.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

namespace qelm::tool {

namespace {

template <typename Whole>
bool ReadWhole(const std::filesystem::path& file, Whole* out, std::string* error) {
  std::error_code ec;
  // The check comes before the open because opening a directory can succeed on Linux. With the
  // error code given, a failed lookup does not throw and reads as a missing file.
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

}  // namespace

bool ReadBytes(const std::filesystem::path& file, std::vector<std::uint8_t>* out,
               std::string* error) {
  return ReadWhole(file, out, error);
}

bool ReadText(const std::filesystem::path& file, std::string* out, std::string* error) {
  return ReadWhole(file, out, error);
}

bool WriteBytesAtomically(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes,
                          std::string* error) {
  // Renaming over the name would replace a device node, a pipe or a link with a plain file.
  std::error_code st;
  // symlink_status looks at the link itself, where status would follow it to its target. A name
  // not yet in use passes.
  const std::filesystem::file_status status = std::filesystem::symlink_status(file, st);
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    *error = file.string() + " exists and is not a plain file; not replacing it";
    return false;
  }
  // It lies in the target's folder so that the rename stays within one file system, and the
  // process number keeps two running programs apart: "nand.img" in process 4711 goes through
  // ".nand.img.tmp4711".
  const std::filesystem::path temp =
      file.parent_path() / ("." + file.filename().string() + ".tmp" + std::to_string(::getpid()));
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Pushes buffered bytes out so that the check below sees a failed write as well as a failed
    // open. The block then closes the stream before the rename.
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
    // The message is built first, because this call overwrites ec.
    std::filesystem::remove(temp, ec);
    return false;
  }
  return true;
}

}  // namespace qelm::tool
