// What a device folder holds after a boot, as the invariants read it: the whole file system
// entry by entry, the files below one device folder as the device names them, and which of a
// package's images the flash holds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "reliability/reliability_support.h"

namespace qelm::search {

namespace fs = std::filesystem;

// One entry of the file system as the host holds it.
struct EntryState {
  char type = 'f';  // 'f' file, 'd' folder, 'l' symbolic link, 'o' anything else
  std::uint64_t size = 0;
  std::uint64_t hash = 0;
  bool readOnly = false;
  bool operator==(const EntryState&) const = default;
};

// Every entry below fs/, by its host path relative to fs/ ("NAND/apps/x.dll"); links are not
// followed.
using FsSnapshot = std::map<std::string, EntryState>;
FsSnapshot TakeFsSnapshot(const fs::path& deviceDir);

// The files below a device folder by their folded path relative to it ("data/cfg.ini"), with
// their bytes; the folder is found as the device finds it (components without regard to case).
// Empty when there is no such folder; *isFolder tells whether a folder stands there.
using FileTree = std::map<std::string, std::string>;
FileTree ReadFileTree(const fs::path& deviceDir, const std::string& devicePath,
                      bool* isFolder = nullptr);
// The host path of a device path, each component matched without regard to case as the device
// matches it; nullopt when some component is missing.
std::optional<fs::path> ResolveNoCase(const fs::path& deviceDir, const std::string& devicePath);

// Which of the images the flash holds at the start of its region: the index of the one whose
// first page matches (the OS image from block 6 page 1, the bootloader from block 0 page 1), or
// nullopt when none does. Enough to tell apart images of distinct content.
std::optional<std::size_t> OsImageOnFlash(const reliability::NandView& nand,
                                          const std::vector<reliability::OsImage>& images);
std::optional<std::size_t> BootloaderOnFlash(const reliability::NandView& nand,
                                             const std::vector<reliability::Bytes>& files);

}  // namespace qelm::search
