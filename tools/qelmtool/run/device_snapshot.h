// What a device holds that an update changes: the files of "\NAND", the bootloader, TOC and OS
// image regions of its flash, the TOC as the shell reads it, and whether a package is pending.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/toc_page.h"

namespace qelm::tool {

struct EntryDigest {
  std::string shown;  // the path as spelled on the host, relative to "\NAND"
  bool folder = false;
  std::uint64_t size = 0;
  std::uint64_t hash = 0;
  [[nodiscard]] bool SameAs(const EntryDigest& o) const {
    return folder == o.folder && size == o.size && hash == o.hash;
  }
};
// Entries of one tree by their path in lower case (the device's names ignore ASCII case).
using TreeDigest = std::map<std::string, EntryDigest>;

bool SameTree(const TreeDigest& a, const TreeDigest& b);

struct DeviceSnapshot {
  // The top-level entries of "\NAND" (lower-case name) and everything below each.
  std::map<std::string, TreeDigest> nand;
  // Raw nand.img (data and spare) of blocks 0 to 4, block 5, and blocks 6 to the end.
  std::uint64_t bootArea = 0;
  std::uint64_t tocBlock = 0;
  std::uint64_t osArea = 0;
  bool tocValid = false;  // the shell's TOC_Read accepts block 5
  toc::TocPage toc{};
  bool updatePending = false;   // "\flashdisk\TX90R-Update" exists
  bool osImagePending = false;  // and holds an X7nk_*.bin
};

[[nodiscard]] bool TakeSnapshot(const std::filesystem::path& deviceDir, DeviceSnapshot* snapshot,
                                std::string* error);

// "+ path", "- path", "~ path" for every entry of "\NAND" added, removed or changed.
std::vector<std::string> NandChanges(const DeviceSnapshot& before, const DeviceSnapshot& after);
// The same for one top-level entry's tree.
std::vector<std::string> TreeChanges(const TreeDigest& before, const TreeDigest& after);

}  // namespace qelm::tool
