/*
 * Reads whole files into a byte vector or a string, and replaces files through a temporary one.
 * Both readers go through one template, which first asks FileProblem whether the name can be read
 * as a file, then loads it in one go. Failures come back as false with a sentence naming the file
 * in *error, which is left untouched on success.
 */
#include "common/file_bytes.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <new>
#include <system_error>

namespace qelm::tool {

namespace {

template <typename Whole>
bool ReadWhole(const std::filesystem::path& file, Whole* out, std::string* error) {
  if (std::optional<std::string> problem = FileProblem(file)) {
    *error = *problem;
    return false;
  }
  std::error_code ec;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    *error = file.string() + ": cannot be opened: " + std::strerror(errno);
    return false;
  }
  // Room for the whole file at once: grown as it is read, a large file would need half as much
  // again while the buffer moves.
  out->clear();
  try {
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    // The size only serves to reserve room; if it cannot be had, the read goes on and the buffer
    // grows as needed.
    if (!ec && size <= out->max_size()) out->reserve(static_cast<std::size_t>(size));
    out->insert(out->end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::bad_alloc&) {
    // Swapping with an empty container gives the memory back, where clear() would keep the
    // capacity.
    Whole().swap(*out);
    *error = file.string() + ": too large to be read into memory";
    return false;
  }
  if (in.bad()) {
    *error = file.string() + ": cannot be read";
    return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> FileProblem(const std::filesystem::path& file) {
  std::error_code ec;
  if (std::filesystem::is_directory(file, ec)) return file.string() + " is a folder, not a file";
  if (!std::filesystem::is_regular_file(file, ec)) return file.string() + ": no such file";
  return std::nullopt;
}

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
  // symlink_status looks at the link itself, not its target, so a link is refused too. A name that
  // does not exist yet passes.
  const std::filesystem::file_status status = std::filesystem::symlink_status(file, st);
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    *error = file.string() + " exists and is not a plain file; not replacing it";
    return false;
  }
  // Being in the same folder keeps the rename within one file system. The process id keeps two
  // programs apart: out/a.bin written by process 42 goes through out/.a.bin.tmp42.
  const std::filesystem::path temp =
      file.parent_path() / ("." + file.filename().string() + ".tmp" + std::to_string(::getpid()));
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Buffered bytes may fail only when flushed, so this must come before the test of the stream.
    out.flush();
    if (!out) {
      *error = file.string() + ": cannot be written";
      std::error_code ignored;
      std::filesystem::remove(temp, ignored);
      return false;
    }
  }
  // The stream was closed by the end of its block, so the rename moves a finished file.
  std::error_code ec;
  std::filesystem::rename(temp, file, ec);
  if (ec) {
    *error = file.string() + ": cannot be written: " + ec.message();
    std::filesystem::remove(temp, ec);
    return false;
  }
  return true;
}

}  // namespace qelm::tool
