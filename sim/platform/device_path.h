// Device paths ("\NAND\apps\a.exe") mapped onto the host folder DIR/fs: every component matched
// without regard to ASCII case, "." and ".." applied, and nothing that leaves DIR/fs (through
// "..", a symbolic link or anything else) resolved.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "sim/platform/folder_index.h"

namespace qelm::host {

// What a host entry is to the device.
enum class HostEntry {
  kFileOrFolder,
  kOutside,  // a symbolic link that leads out of DIR/fs, or nowhere: as good as absent
  kOther,    // a socket, pipe or device node: no file of the device
};

enum class PathStatus {
  kFound,        // host names the existing entry
  kMissingLeaf,  // the folder exists, the last component does not; host is where it would go
  kMissingPath,  // a folder on the way is missing (or is a file)
  kTooLong,      // more than 259 code units
  kInvalidName,  // a character the platform refuses in a name
};

struct ResolvedPath {
  PathStatus status = PathStatus::kMissingPath;
  std::filesystem::path host;
  // The device path in comparable form: "\" + components in lower case ("\" for the root).
  std::string key;
  // The device path as given, in UTF-8, for messages and events.
  std::string display;
  bool isDir = false;
  bool isRoot = false;
  // Of a file found: its host mode lacks the owner-write bit (the platform's read-only
  // attribute), and its size, as they were when the path was resolved.
  bool readOnly = false;
  std::uint64_t size = 0;
  // A missing leaf that must not be created: an entry that is not visible yet, or a symbolic
  // link that leads out of DIR/fs.
  bool blocked = false;

  [[nodiscard]] bool found() const { return status == PathStatus::kFound; }
  // The platform's error for a path that is not found: 2, 3, 206 or 123.
  [[nodiscard]] std::uint32_t MissingError() const;
};

class PathResolver {
 public:
  // visible(key) tells whether an existing entry is visible at this moment.
  PathResolver(std::filesystem::path fsRoot, std::function<bool(const std::string&)> visible);

  [[nodiscard]] ResolvedPath Resolve(const char16_t* devicePath) const;
  // For a search: resolves the folder part and returns the last component, which may hold
  // wildcards, in *pattern (UTF-8).
  [[nodiscard]] ResolvedPath ResolveFolderOf(const char16_t* devicePattern,
                                             std::string* pattern) const;
  // Key of a host entry below the root, for entries found by listing a folder.
  [[nodiscard]] bool Visible(const std::string& key) const { return visible_(key); }
  // What the host entry at *host, whose lstat is *st, is to the device. A symbolic link that stays
  // inside DIR/fs is followed: *host and *st become its target's path and stat.
  HostEntry Follow(std::string* host, struct stat* st) const;
  const std::filesystem::path& root() const { return root_; }

  // Around every change the platform makes to the entries of a folder, given the host path of the
  // entry concerned: Changing before it, then Added, Removed, or Touched when the folder's names
  // stay as they were. They keep the index of folder names in step (folder_index.h).
  void Changing(const std::filesystem::path& entry) const;
  void Added(const std::filesystem::path& entry) const;
  void Removed(const std::filesystem::path& entry) const;
  void Touched(const std::filesystem::path& entry) const;

 private:
  // True when the canonical host path lies inside DIR/fs (or is it).
  [[nodiscard]] bool Inside(const std::filesystem::path& canonical) const;
  ResolvedPath Checked(const char16_t* devicePath, bool lastIsPattern, std::string* pattern) const;
  ResolvedPath Walk(const std::string& display, bool lastIsPattern, std::string* pattern) const;
  // The host spelling of name in folder, matched without regard to case, with its lstat in *st;
  // empty when there is none that is visible. *hidden tells whether an invisible one exists.
  std::string Lookup(const std::string& folder, const std::string& name,
                     const std::string& folderKey, bool* hidden, struct stat* st) const;

  std::filesystem::path root_;
  std::function<bool(const std::string&)> visible_;
  mutable FolderIndex index_;
};

// True when name holds a character the platform refuses in a file name (wildcards included).
bool HasInvalidNameChar(const std::string& name, bool allowWildcards);

// True when a host entry's name is one the device's file system could hold. A host file system
// takes names with a "\" in them, which the device would read as folders (a name such as
// "..\..\windows\x.wav" would lead out of its folder), and other characters the device refuses;
// such an entry is not there for the device: no search lists it, so no path is ever made of it.
// Path resolution never meets one, since a device path's component holding any of these
// characters is refused before it is looked up.
bool DeviceCanHoldName(const std::string& hostName);

// True when the host path lies below folder (and is not folder itself); both as the host spells
// them, without a "/" at the end.
bool IsBelow(std::string_view path, std::string_view folder);

// True when a host mode lacks the owner-write bit: the platform's read-only attribute.
inline bool IsReadOnlyMode(mode_t mode) {
  return (mode & S_IWUSR) == 0;
}

}  // namespace qelm::host
