// What a device holds that an update changes: the files of "\NAND", the bootloader, TOC and OS
// image regions of its flash, the TOC as the shell reads it, and whether a package is pending.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/toc_page.h"
#include "nand/nand_geometry.h"

namespace qelm::sim {
class NandImage;
}  // namespace qelm::sim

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

// Bytes of one block of nand.img as it is stored: each page's data with its spare area.
inline constexpr std::uint64_t kBlockBytes =
    std::uint64_t{nand::kPagesPerBlock} * nand::kPageTransferSize;

// Hashes of each block of nand.img as it is stored (data and spare), and of its three regions:
// blocks 0 to 4 (step loader and bootloader), block 5 (TOC), blocks 6 to the end (OS image).
struct FlashDigest {
  std::vector<std::uint64_t> blocks;
  std::uint64_t bootArea = 0;
  std::uint64_t tocBlock = 0;
  std::uint64_t osArea = 0;
};

// The digest of nand.img; false with a message when it cannot be read whole.
[[nodiscard]] bool DigestFlash(const std::filesystem::path& nandImage, FlashDigest* digest,
                               std::string* error);
// Hashes the given blocks of nand.img again, for a digest kept in step with a changing image.
[[nodiscard]] bool RehashBlocks(const std::filesystem::path& nandImage,
                                const std::vector<std::uint32_t>& blocks, FlashDigest* digest,
                                std::string* error);
// The same read through an open flash, such as a boot's while it runs (nand.img lags behind it by
// the block in hand) or the one a boot over another boot's flash leaves
// (sim::RunOptions::flashBase), which its own nand.img does not hold whole.
[[nodiscard]] bool RehashBlocks(const sim::NandImage& nand,
                                const std::vector<std::uint32_t>& blocks, FlashDigest* digest,
                                std::string* error);

struct DeviceSnapshot {
  // The top-level entries of "\NAND" (lower-case name) and everything below each.
  std::map<std::string, TreeDigest> nand;
  FlashDigest flash;
  bool tocValid = false;  // the shell's TOC_Read accepts block 5
  toc::TocPage toc{};
  bool updatePending = false;   // "\flashdisk\TX90R-Update" exists
  bool osImagePending = false;  // and holds an X7nk_*.bin
};

[[nodiscard]] bool TakeSnapshot(const std::filesystem::path& deviceDir, DeviceSnapshot* snapshot,
                                std::string* error);
// The same with the flash digest already known (kept in step with the image by its caller).
[[nodiscard]] bool TakeSnapshot(const std::filesystem::path& deviceDir, const FlashDigest& flash,
                                DeviceSnapshot* snapshot, std::string* error);
// The same with the TOC read from an open flash instead of the device's nand.img.
[[nodiscard]] bool TakeSnapshot(const std::filesystem::path& deviceDir, const FlashDigest& flash,
                                const sim::NandImage& nand, DeviceSnapshot* snapshot,
                                std::string* error);

// "+ path", "- path", "~ path" for every entry of "\NAND" added, removed or changed.
std::vector<std::string> NandChanges(const DeviceSnapshot& before, const DeviceSnapshot& after);
// The same for one top-level entry's tree.
std::vector<std::string> TreeChanges(const TreeDigest& before, const TreeDigest& after);

}  // namespace qelm::tool
