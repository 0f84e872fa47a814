/*
 * Reads a device folder from the host side in two ways, as it lies on disk and as the device sees
 * it. TakeFsSnapshot keeps the host's spelling and records type, size and hash of each entry,
 * links included. ReadFileTree instead resolves the path without regard to ASCII case and returns
 * file contents under lowercase names. The two flash functions name which of several known images
 * or bootloaders is present by comparing a single page, which makes them a quick identification
 * and not a check of the whole content.
 */
#include "search/device_view.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <system_error>

#include "nand/nand_geometry.h"
#include "search/start_state.h"
#include "sim/text_convert.h"
#include "support/fnv1a.h"

namespace qelm::search {

namespace {

EntryState StateOf(const fs::directory_entry& e) {
  EntryState s;
  std::error_code ec;
  // symlink_status describes the link itself, so a link is recorded as a link even when it leads
  // nowhere. Its hash covers the target path, not the content behind it.
  const fs::file_status st = e.symlink_status(ec);
  if (fs::is_symlink(st)) {
    s.type = 'l';
    const std::string target = fs::read_symlink(e.path(), ec).string();
    s.hash = testing::Fnv1a(target.data(), target.size());
  } else if (fs::is_directory(st)) {
    s.type = 'd';
  } else if (fs::is_regular_file(st)) {
    s.type = 'f';
    const std::string bytes = reliability::ReadText(e.path());
    s.size = bytes.size();
    s.hash = testing::Fnv1a(bytes.data(), bytes.size());
    // Only the owner's write permission counts; group and other bits are ignored.
    s.readOnly = (st.permissions() & fs::perms::owner_write) == fs::perms::none;
  } else {
    s.type = 'o';
  }
  return s;
}

void ReadFiles(const fs::path& dir, const std::string& prefix, FileTree& out) {
  std::error_code ec;
  std::vector<fs::directory_entry> entries;
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    // Entries are collected first because the directory iterator gives no fixed order, and the
    // order decides which of two clashing names wins.
    entries.push_back(*it);
  }
  // Of two names equal but for case the device sees the one that sorts first, as here.
  std::sort(entries.begin(), entries.end(),
            [](const fs::directory_entry& a, const fs::directory_entry& b) {
              return a.path().filename().string() < b.path().filename().string();
            });
  for (const fs::directory_entry& e : entries) {
    const std::string rel = prefix + sim::AsciiLower(e.path().filename().string());
    const fs::file_status st = e.symlink_status(ec);
    if (fs::is_directory(st)) {
      // Folders that differ only in case share one prefix, so their files merge into one tree. For
      // files, the count test below keeps the first: "A.txt" sorts before "a.txt" and supplies the
      // content of "a.txt". Links are neither case and are left out.
      ReadFiles(e.path(), rel + "/", out);
    } else if (fs::is_regular_file(st) && out.count(rel) == 0) {
      out[rel] = reliability::ReadText(e.path());
    }
  }
}

}  // namespace

FsSnapshot TakeFsSnapshot(const fs::path& deviceDir) {
  FsSnapshot snap;
  const fs::path root = deviceDir / "fs";
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Keys are relative to the fs folder with '/' between parts, so snapshots of two device
    // folders can be compared directly.
    snap[fs::relative(it->path(), root, ec).generic_string()] = StateOf(*it);
  }
  return snap;
}

std::optional<fs::path> ResolveNoCase(const fs::path& deviceDir, const std::string& devicePath) {
  fs::path at = deviceDir / "fs";
  std::string part;
  std::vector<std::string> parts;
  // The added backslash closes the last part, and empty parts are dropped: \NAND\apps gives NAND
  // and apps. A path with no parts resolves to the fs folder itself.
  for (char c : devicePath + "\\") {
    if (c == '\\') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  std::error_code ec;
  for (const std::string& p : parts) {
    std::optional<fs::path> found;
    std::string best;
    for (auto it = fs::directory_iterator(at, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
      const std::string name = it->path().filename().string();
      // An exact match wins at once. Otherwise the search runs on through the folder and keeps the
      // name that sorts first: for "apps", "APPS" is taken before "Apps" whatever order the
      // iterator gives.
      if (name == p) {
        found = it->path();
        break;
      }
      if (sim::AsciiLower(name) == sim::AsciiLower(p) && (!found || name < best)) {
        found = it->path();
        best = name;
      }
    }
    if (!found) return std::nullopt;
    at = *found;
  }
  return at;
}

FileTree ReadFileTree(const fs::path& deviceDir, const std::string& devicePath, bool* isFolder) {
  FileTree out;
  const std::optional<fs::path> host = ResolveNoCase(deviceDir, devicePath);
  std::error_code ec;
  // A link to a folder does not count as a folder here. The flag lets a caller tell an empty
  // folder from an absent one, as both return an empty tree.
  const bool folder = host.has_value() && fs::is_directory(fs::symlink_status(*host, ec));
  if (isFolder != nullptr) *isFolder = folder;
  if (folder) ReadFiles(*host, "", out);
  return out;
}

std::optional<std::size_t> OsImageOnFlash(const reliability::NandView& nand,
                                          const std::vector<reliability::OsImage>& images) {
  const std::uint32_t page = nand::kFirstOsBlock * nand::kPagesPerBlock + 1;
  if (page >= nand.pages()) return std::nullopt;
  for (std::size_t i = 0; i < images.size(); ++i) {
    // Compares only the image's first page, or less for a shorter image. Empty images are skipped
    // because they would match anything, and of images with the same start the lowest index is
    // returned.
    const std::size_t n = std::min<std::size_t>(nand::kPageDataSize, images[i].flat.size());
    if (n > 0 && std::memcmp(nand.Page(page), images[i].flat.data(), n) == 0) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> BootloaderOnFlash(const reliability::NandView& nand,
                                             const std::vector<reliability::Bytes>& files) {
  if (nand.pages() < 2) return std::nullopt;
  for (std::size_t i = 0; i < files.size(); ++i) {
    // Uses the file's second page because bytes 8 to 11 of the first hold a checksum on flash. The
    // rest is padded with zeros, so a file of one page or less is expected to show a page of
    // zeros.
    reliability::Bytes want(nand::kPageDataSize, 0);
    for (std::size_t j = 0; j < want.size() && nand::kPageDataSize + j < files[i].size(); ++j) {
      want[j] = files[i][nand::kPageDataSize + j];
    }
    if (std::memcmp(nand.Page(1), want.data(), want.size()) == 0) return i;
  }
  return std::nullopt;
}

}  // namespace qelm::search
