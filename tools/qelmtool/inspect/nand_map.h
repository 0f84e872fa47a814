// A device's NAND block by block, classified by what each block is used for, as `qelmtool map`
// shows it in text, JSON and SVG. The classification runs the shell's own block status and TOC
// routines over a read-only view of nand.img, so it sees the flash exactly as a boot would.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qelm::tool {

enum class BlockKind { kStepLoader, kBootloader, kToc, kOsImage, kBad, kReserved, kErased, kOther };
inline constexpr std::size_t kBlockKinds = 8;

struct BlockKindInfo {
  char symbol;         // the character of the text map
  const char* name;    // "step loader"
  const char* colour;  // the fill of the SVG map
};
const BlockKindInfo& KindInfo(BlockKind kind);

struct OsImageRange {
  bool known = false;  // the TOC is valid, so its OS slot tells the image's length
  std::uint32_t ttlSectors = 0;
  std::uint32_t wanted = 0;           // blocks the image needs
  std::vector<std::uint32_t> blocks;  // the good blocks it occupies, in order
  std::uint32_t skipped = 0;          // bad or reserved blocks passed over on the way
};

struct NandMap {
  std::uint32_t blocks = 0;
  std::vector<BlockKind> kinds;  // one per block
  std::array<std::uint32_t, kBlockKinds> counts{};
  OsImageRange os;
  [[nodiscard]] std::uint32_t Count(BlockKind k) const {
    return counts[static_cast<std::size_t>(k)];
  }
};

// The map of the device in dir; false with a message when its flash cannot be read.
[[nodiscard]] bool ReadNandMap(const std::filesystem::path& dir, NandMap* map, std::string* error);

// The sentence about the OS image under the map ("OS image: dwTtlSectors 0xBF covers 3 blocks,
// 6..10 ..."). For a device without a valid TOC it points to `qelmtool toc tocFolder`; with no
// tocFolder (a scratch copy the user cannot name) the pointer is left out.
std::string OsImageLine(const NandMap& map, const std::string& tocFolder);

// The text map: a heading naming the device as shown, 64 blocks per line, the legend with counts
// and the OS image line (with tocFolder as there).
std::vector<std::string> NandMapLines(const NandMap& map, const std::string& shown,
                                      const std::string& tocFolder);
// The text map of the device in the folder dir, on stdout.
void PrintNandMap(const NandMap& map, const std::string& dir);

// True when block 5 holds no TOC the shell accepts: the bootloader then finds no OS image.
[[nodiscard]] bool MapShowsFault(const NandMap& map);

}  // namespace qelm::tool
