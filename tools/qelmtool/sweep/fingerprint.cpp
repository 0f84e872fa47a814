/*
 * Reduces a folder tree to one hash that depends on its content, not on where it lies. Both public
 * functions feed a single running hash through AddTree, which hands each file to AddFile. The
 * order of the additions is part of the result, and a failure either helper reports gives an empty
 * string.
 */
#include "qelmtool/sweep/fingerprint.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <system_error>
#include <vector>

#include "qelmtool/inspect/content_hash.h"

namespace qelm::tool {

namespace fs = std::filesystem;

namespace {

bool AddFile(ContentHash& h, const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::vector<char> buf(1 << 20);
  std::uint64_t size = 0;
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    h.Add(buf.data(), got);
    size += got;
  }
  h.AddWord(size);
  // The loop also ends on a read error, so only reaching the end of the file counts as success.
  return in.eof();
}

bool AddTree(ContentHash& h, const fs::path& folder) {
  std::vector<fs::path> entries;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    entries.push_back(it->path());
  }
  if (ec) return false;
  // Directory iteration has no fixed order, so equal trees could hash differently without the
  // sort.
  std::sort(entries.begin(), entries.end());
  for (const fs::path& p : entries) {
    h.AddText(p.lexically_relative(folder).generic_string());
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return false;
    if (S_ISLNK(st.st_mode)) {
      h.AddWord(3);
      h.AddText(fs::read_symlink(p, ec).string());
    } else if (S_ISDIR(st.st_mode)) {
      h.AddWord(2);
    } else {
      h.AddWord((st.st_mode & S_IWUSR) != 0 ? 1 : 4);
      if (!AddFile(h, p)) return false;
    }
  }
  return true;
}

}  // namespace

std::string FolderFingerprint(const fs::path& folder) {
  ContentHash h;
  return AddTree(h, folder) ? HashHex(h.Value()) : std::string();
}

std::string DeviceFingerprint(const fs::path& deviceDir) {
  ContentHash h;
  std::error_code ec;
  const bool toml = fs::exists(deviceDir / "device.toml", ec);
  // Tells a missing device.toml, which is allowed (0), from an empty one (1, then length 0).
  h.AddWord(toml ? 1 : 0);
  if (toml && !AddFile(h, deviceDir / "device.toml")) return {};
  if (!AddFile(h, deviceDir / "nand.img") || !AddTree(h, deviceDir / "fs")) return {};
  return HashHex(h.Value());
}

}  // namespace qelm::tool
