/*
 * Makes temporary folders, copies folder trees and finds a device's folders on the host without
 * regard to case. PlacePackage joins these parts: UpdateFolderOf finds the target by way of
 * FlashDiskOf, the old folder is removed, and CopyFolder fills the new one.
 */
#include "qelmtool/run/scratch_device.h"

#include <cstdlib>
#include <string_view>
#include <system_error>
#include <vector>

#include "sim/text_convert.h"

namespace qelm::tool {

namespace fs = std::filesystem;

std::unique_ptr<ScratchDir> ScratchDir::Make(const std::string& prefix, std::string* error) {
  std::error_code ec;
  const fs::path base = fs::temp_directory_path(ec);
  if (ec) {
    *error = "no temporary directory: " + ec.message();
    return nullptr;
  }
  std::string pattern = (base / (prefix + "-XXXXXX")).string();
  // mkdtemp writes the final name over the X characters, so it needs a writable buffer with its
  // own terminating null.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) {
    *error = "cannot make a folder in " + base.string();
    return nullptr;
  }
  // The constructor is private, which rules out std::make_unique.
  return std::unique_ptr<ScratchDir>(new ScratchDir(fs::path(buffer.data())));
}

ScratchDir::~ScratchDir() {
  if (keep_) return;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

bool CopyFolder(const fs::path& from, const fs::path& to, std::string* error) {
  std::error_code ec;
  if (!fs::is_directory(from, ec)) {
    *error = from.string() + " is not a folder";
    return false;
  }
  fs::create_directories(to, ec);
  if (!ec) fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  if (ec) {
    *error = "cannot copy " + from.string() + " to " + to.string() + ": " + ec.message();
    return false;
  }
  return true;
}

fs::path FindNoCase(const fs::path& dir, const std::string& name) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return {};
  for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
    if (host::AsciiEqualNoCase(e.path().filename().string(), name)) return e.path();
  }
  return {};
}

namespace {

// Unlike FindNoCase this never returns an empty path, so callers can create what is missing.
fs::path ChildNoCase(const fs::path& dir, const std::string& name) {
  fs::path found = FindNoCase(dir, name);
  return found.empty() ? dir / name : found;
}

}  // namespace

fs::path FlashDiskOf(const fs::path& deviceDir) {
  return ChildNoCase(deviceDir / "fs", "flashdisk");
}

fs::path UpdateFolderOf(const fs::path& deviceDir) {
  return ChildNoCase(FlashDiskOf(deviceDir), "TX90R-Update");
}

fs::path NandVolumeOf(const fs::path& deviceDir) {
  return FindNoCase(deviceDir / "fs", "NAND");
}

bool PlacePackage(const fs::path& deviceDir, const fs::path& packageFolder, bool* replaced,
                  std::string* error) {
  std::error_code ec;
  const fs::path target = UpdateFolderOf(deviceDir);
  *replaced = fs::exists(fs::symlink_status(target, ec));
  // Looking up a missing target can leave an error in ec; uncleared, it would make a first
  // placement fail below.
  ec.clear();
  // Removing the folder first keeps files of an earlier package from mixing with the new ones.
  if (*replaced) fs::remove_all(target, ec);
  if (ec) {
    *error = "cannot remove " + target.string() + ": " + ec.message();
    return false;
  }
  return CopyFolder(packageFolder, target, error);
}

}  // namespace qelm::tool
